/*
 * Runs web view navigations as a chain of steps on the main queue, without rendering anything. A
 * load makes a Pending and queues decide, which asks the delegate; allowed records the address and
 * tells the delegate, then queues loadPage, which ends in finish, in fail, or in decide again for
 * a redirect. Only loopback pages are ever fetched, and only when the settings permit it; other
 * web pages finish empty. Since delegates can destroy the view or start another navigation, steps
 * check the alive_ token and isCurrent before they go on.
 */
#include "platform/webkit/WKWebView.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/foundation/DispatchQueue.h"

namespace platform {

namespace {

// Shared by every web view in the process and read at the moment of use, so a change also affects
// navigations already queued.
struct Settings {
    bool loadsLoopback = false;
    std::vector<std::string> anchors;
    std::function<void(const std::string&)> violation;
    std::optional<WKError> pageLoadFailure;
};

Settings& settings() {
    static Settings s;
    return s;
}

// Without a handler installed, a broken delegate contract ends the process; with one, execution
// continues after the report.
void reportViolation(const std::string& what) {
    if (settings().violation) {
        settings().violation(what);
        return;
    }
    std::fprintf(stderr, "WKWebView: %s\n", what.c_str());
    std::abort();
}

// The characters go through unsigned char because tolower is undefined for negative values.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isLoopbackHost(const std::string& hostText) {
    const std::string host = lower(hostText);
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8 written as a dotted quad.
    if (host.rfind("127.", 0) != 0) return false;
    int parts = 0;
    std::size_t start = 0;
    // The bound is inclusive so that a trailing dot yields one last empty part, which is refused:
    // "127." is 4 long and start reaches 4.
    while (start <= host.size()) {
        std::size_t dot = host.find('.', start);
        if (dot == std::string::npos) dot = host.size();
        const std::string part = host.substr(start, dot - start);
        // The length is checked before stoi, so the number has at most three digits and cannot
        // overflow.
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c) != 0; }) ||
            std::stoi(part) > 255)
            return false;
        ++parts;
        start = dot + 1;
    }
    return parts == 4;
}

// A file that cannot be opened reads as empty, so a missing trust anchor adds no certificate.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Either error is set, or status and body hold the reply. An HTTP status such as 404 is a reply,
// not an error.
struct FetchResult {
    std::optional<WKError> error;
    int status = 0;
    std::string body;
    std::optional<std::string> redirect;  // absolute address of a 3xx reply's Location
};

// curl calls this once per chunk and aborts the transfer if the returned count differs from what
// it handed over.
size_t appendBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One hop, no redirect followed, the peer verified.
FetchResult fetchOnce(const URLRequest& request) {
    FetchResult result;
    CURL* e = curl_easy_init();
    if (!e) {
        result.error = WKError{WKError::unknown, "NSURLErrorDomain", "The page could not be loaded."};
        return result;
    }
    // A CA blob replaces curl's default CA file instead of adding to it, so the default file is
    // read in first and the extra anchors are appended. With no extra anchors the blob stays unset
    // and curl uses its defaults.
    std::string bundle;
    if (!settings().anchors.empty()) {
        char* cainfo = nullptr;
        if (curl_easy_getinfo(e, CURLINFO_CAINFO, &cainfo) == CURLE_OK && cainfo) bundle = readFile(cainfo);
        // The newline keeps the end line of one PEM file apart from the begin line of the next.
        for (const auto& path : settings().anchors) bundle += "\n" + readFile(path);
    }
    double timeout = request.timeoutInterval;
    // Written as a negated comparison so that NaN falls back to 60 seconds too, along with zero
    // and negative values.
    if (!(timeout > 0) || !std::isfinite(timeout)) timeout = 60;

    curl_easy_setopt(e, CURLOPT_URL, request.url.absoluteString().c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its time-outs, which would affect the whole process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!bundle.empty()) {
        // curl takes its own copy of the bytes, so the blob struct may go out of scope before the
        // transfer.
        curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_COPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
    // Rounded up because curl takes 0 as no time-out: 0.0004 s becomes 1 ms, not 0.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(timeout * 1000)));
    const std::string method = request.httpMethod.empty() ? "GET" : request.httpMethod;
    if (method == "POST" || request.httpBody) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        const std::string& body = request.httpBody ? *request.httpBody : std::string();
        // The size must be set before COPYPOSTFIELDS, which copies that many bytes; otherwise curl
        // would measure the body with strlen and stop at the first zero byte.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    // A PUT with a body uses curl's POST handling for the body, and this replaces the verb on the
    // request line.
    if (method != "GET" && method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &result.body);

    const CURLcode code = curl_easy_perform(e);
    if (code != CURLE_OK) {
        WKError error;
        switch (code) {
            case CURLE_OPERATION_TIMEDOUT:
                error.code = WKError::timedOut;
                error.localizedDescription = "The request timed out.";
                break;
            case CURLE_COULDNT_CONNECT:
                error.code = WKError::cannotConnectToHost;
                error.localizedDescription = "Could not connect to the server.";
                break;
            default:
                error.code = WKError::unknown;
                error.localizedDescription = "The page could not be loaded.";
                break;
        }
        result.error = error;
    } else {
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        result.status = static_cast<int>(status);
        char* location = nullptr;
        // As redirects are not followed, curl reports where it would have gone, with a relative
        // Location already resolved. The string belongs to the handle, so it is copied before the
        // cleanup.
        if (status >= 300 && status < 400 && curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
            location)
            result.redirect = std::string(location);
    }
    curl_easy_cleanup(e);
    return result;
}

URL aboutBlank() {
    static const URL blank = *URL::make("about:blank");
    return blank;
}

constexpr int maxRedirects = 20;

}  // namespace

// One navigation from its request to its end, kept across redirects. html is set for pages given
// as a string, started turns true once the delegate has heard of the start, and hops counts the
// redirects taken.
struct WKWebView::Pending {
    std::shared_ptr<WKNavigation> navigation;
    std::optional<std::string> html;
    bool started = false;
    int hops = 0;
};

WKWebView::WKWebView(const CGRect& frame, WKWebViewConfiguration configuration)
    : UIView(frame), configuration_(std::move(configuration)) {}

// Expires the weak tokens held by queued blocks and decision handlers, which capture a raw this
// and must not touch it afterwards.
WKWebView::~WKWebView() { alive_.reset(); }

// The old navigation is cancelled before the new one becomes current, so the delegate hears of the
// cancellation first.
std::shared_ptr<WKWebView::Pending> WKWebView::startNavigation(std::optional<std::string> html) {
    supersede();
    auto pending = std::make_shared<Pending>();
    pending->navigation = std::make_shared<WKNavigation>(nextNavigationId_++);
    pending->html = std::move(html);
    current_ = pending;
    return pending;
}

// A navigation the delegate never saw start is dropped silently; a started one fails with
// cancelled. current_ is cleared before that call, so the delegate does not find the old
// navigation still in place.
void WKWebView::supersede() {
    auto old = std::move(current_);
    current_ = nullptr;
    if (old && old->started && loading_) {
        loading_ = false;
        if (auto d = navigationDelegate_.lock())
            d->didFailProvisionalNavigation(*this, old->navigation.get(),
                                            WKError{WKError::cancelled, "NSURLErrorDomain", "cancelled"});
    }
}

// Returns before the policy is asked: the decision waits for a later block on the main queue, and
// a newer load made in between drops this one.
std::shared_ptr<WKNavigation> WKWebView::load(const URLRequest& request) {
    auto pending = startNavigation(std::nullopt);
    std::weak_ptr<char> alive = alive_;
    DispatchQueue::main().async([this, alive, pending, request] {
        if (alive.expired() || !isCurrent(pending)) return;
        decide(pending, request, true, WKNavigationType::other, false);
    });
    return pending->navigation;
}

// Takes the same path as load, policy question included. Without a base address the request names
// about:blank, which allowed accepts.
std::shared_ptr<WKNavigation> WKWebView::loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) {
    auto pending = startNavigation(html);
    URLRequest request(baseURL ? *baseURL : aboutBlank());
    std::weak_ptr<char> alive = alive_;
    DispatchQueue::main().async([this, alive, pending, request] {
        if (alive.expired() || !isCurrent(pending)) return;
        decide(pending, request, true, WKNavigationType::other, false);
    });
    return pending->navigation;
}

std::shared_ptr<WKNavigation> WKWebView::navigate(const URL& to, bool mainFrame, WKNavigationType type) {
    URLRequest request(to);
    if (type == WKNavigationType::formSubmitted || type == WKNavigationType::formResubmitted) request.httpMethod = "POST";
    std::weak_ptr<char> alive = alive_;
    if (!mainFrame) {
        // A subframe's Pending never becomes current_, so the main frame's load goes on
        // undisturbed. The delegate is only asked; nothing loads whatever it answers.
        auto pending = std::make_shared<Pending>();
        DispatchQueue::main().async([this, alive, pending, request, type] {
            if (alive.expired()) return;
            decide(pending, request, false, type, false);
        });
        return nullptr;
    }
    auto pending = startNavigation(std::nullopt);
    DispatchQueue::main().async([this, alive, pending, request, type] {
        if (alive.expired() || !isCurrent(pending)) return;
        decide(pending, request, true, type, false);
    });
    return pending->navigation;
}

// Repeats the last request that was allowed, which after a redirect is the address it led to. A
// page loaded from a string gets its HTML again; with nothing allowed yet there is no navigation.
std::shared_ptr<WKNavigation> WKWebView::reload() {
    if (!lastRequest_) return nullptr;
    auto pending = startNavigation(lastHTML_);
    std::weak_ptr<char> alive = alive_;
    DispatchQueue::main().async([this, alive, pending, request = *lastRequest_] {
        if (alive.expired() || !isCurrent(pending)) return;
        decide(pending, request, true, WKNavigationType::reload, false);
    });
    return pending->navigation;
}

// Tells the delegate nothing. Blocks already queued for the navigation end at their isCurrent
// check.
void WKWebView::stopLoading() {
    current_ = nullptr;
    loading_ = false;
}

// Without a delegate, main-frame navigations are allowed at once and subframe ones end here. With
// one, the handler may answer during the call or later, so whatever it needs is captured by value.
void WKWebView::decide(const std::shared_ptr<Pending>& pending, const URLRequest& request, bool mainFrame,
                       WKNavigationType type, bool isRedirect) {
    WKNavigationAction action{request, WKFrameInfo{mainFrame}, type};
    auto delegate = navigationDelegate_.lock();
    if (!delegate) {
        if (mainFrame) allowed(pending, request, isRedirect);
        return;
    }

    // Tracks the one answer the handler owes; a handler dropped unanswered reports itself.
    struct Decision {
        std::weak_ptr<char> webViewAlive;
        bool called = false;
        ~Decision() {
            if (!called && !webViewAlive.expired())
                reportViolation("the navigation policy decision handler was never called");
        }
    };
    // Shared by all copies of the handler, so calling two copies counts as calling twice, and the
    // unanswered report comes only when the last copy is gone.
    auto decision = std::make_shared<Decision>();
    decision->webViewAlive = alive_;
    std::weak_ptr<char> alive = alive_;
    WKNavigationDelegate::DecisionHandler handler = [this, alive, decision, pending, request, mainFrame,
                                                     isRedirect](WKNavigationActionPolicy policy) {
        if (decision->called) {
            reportViolation("the navigation policy decision handler was called more than once");
            return;
        }
        decision->called = true;
        // The token is tested first, since isCurrent may only be called on a view that still
        // exists. A late answer to a superseded navigation has no effect.
        if (alive.expired() || !mainFrame || !isCurrent(pending)) return;
        if (policy == WKNavigationActionPolicy::allow) {
            allowed(pending, request, isRedirect);
            return;
        }
        // Refused. A refused redirect interrupts a navigation that has started.
        const bool started = pending->started;
        current_ = nullptr;
        loading_ = false;
        // A first request refused before its start brings no failure callback.
        if (started) {
            if (auto d = navigationDelegate_.lock())
                d->didFailProvisionalNavigation(*this, pending->navigation.get(),
                                                WKError{102, "WebKitErrorDomain", "Frame load interrupted"});
        }
    };
    delegate->decidePolicyFor(*this, action, std::move(handler));
}

// Runs once for the first request and once per redirect. An unsupported scheme fails before any
// state changes, so url_ and the reload request keep their earlier values.
void WKWebView::allowed(const std::shared_ptr<Pending>& pending, const URLRequest& request, bool isRedirect) {
    const std::string scheme = lower(request.url.scheme());
    const bool supported = scheme == "http" || scheme == "https" || lower(request.url.absoluteString()) == "about:blank";
    if (!supported) {
        fail(pending, WKError{WKError::unsupportedURL, "NSURLErrorDomain", "unsupported URL"});
        return;
    }
    url_ = request.url;
    // Recorded before the fetch, so a page that then fails to load can still be reloaded.
    lastRequest_ = request;
    lastHTML_ = pending->html;
    loading_ = true;
    visited_.push_back(request.url.absoluteString());
    std::weak_ptr<char> alive = alive_;
    auto delegate = navigationDelegate_.lock();
    if (isRedirect) {
        if (delegate) delegate->didReceiveServerRedirectForProvisionalNavigation(*this, pending->navigation.get());
    } else {
        pending->started = true;
        if (delegate) delegate->didStartProvisionalNavigation(*this, pending->navigation.get());
    }
    // The delegate may have let the view go, or started something else, meanwhile.
    if (alive.expired() || !isCurrent(pending)) return;
    DispatchQueue::main().async([this, alive, pending, request] {
        if (alive.expired() || !isCurrent(pending)) return;
        loadPage(pending, request);
    });
}

// The order of the cases matters: HTML given as a string needs no network and ignores the test
// failure, and that failure comes before the loopback check, so it applies to any http or https
// address.
void WKWebView::loadPage(const std::shared_ptr<Pending>& pending, const URLRequest& request) {
    if (pending->html) {
        content_ = *pending->html;
        statusCode_.reset();
        finish(pending);
        return;
    }
    const std::string scheme = lower(request.url.scheme());
    if ((scheme == "http" || scheme == "https") && settings().pageLoadFailure) {
        fail(pending, *settings().pageLoadFailure);
        return;
    }
    const bool fetchable = (scheme == "http" || scheme == "https") && settings().loadsLoopback &&
                           isLoopbackHost(request.url.host());
    // Pages outside loopback, and about:blank, finish successfully with empty content and no
    // status code, without network access.
    if (!fetchable) {
        content_.clear();
        statusCode_.reset();
        finish(pending);
        return;
    }
    FetchResult result = fetchOnce(request);
    if (!isCurrent(pending)) return;
    if (result.error) {
        fail(pending, *result.error);
        return;
    }
    if (result.redirect) {
        auto next = URL::make(*result.redirect);
        if (!next) {
            fail(pending, WKError{WKError::unsupportedURL, "NSURLErrorDomain", "unsupported URL"});
            return;
        }
        // Counted before the comparison, so 20 redirects are followed and the 21st fails.
        if (++pending->hops > maxRedirects) {
            fail(pending, WKError{-1007, "NSURLErrorDomain", "too many HTTP redirects"});
            return;
        }
        // Each hop gets the request's full time-out anew.
        URLRequest hop(*next, request.cachePolicy, request.timeoutInterval);
        // 307 and 308 repeat the method and body; the other redirects continue with a GET.
        if (result.status == 307 || result.status == 308) {
            hop.httpMethod = request.httpMethod;
            hop.httpBody = request.httpBody;
        }
        // Every redirect goes back to the delegate for a decision, with the same Pending, so the
        // hop count and the navigation object carry over.
        decide(pending, hop, true, WKNavigationType::other, true);
        return;
    }
    content_ = std::move(result.body);
    statusCode_ = result.status;
    finish(pending);
}

// The state is cleared before the callbacks, so a delegate that starts a new load from one of them
// does not have it wiped afterwards. didCommit may also destroy the view, hence the check before
// didFinish.
void WKWebView::finish(const std::shared_ptr<Pending>& pending) {
    current_ = nullptr;
    loading_ = false;
    std::weak_ptr<char> alive = alive_;
    if (auto d = navigationDelegate_.lock()) {
        d->didCommit(*this, pending->navigation.get());
        if (alive.expired()) return;
        d->didFinish(*this, pending->navigation.get());
    }
}

// Clears the state first for the same reason as finish. Content and status of the earlier page are
// left as they were.
void WKWebView::fail(const std::shared_ptr<Pending>& pending, const WKError& error) {
    current_ = nullptr;
    loading_ = false;
    if (auto d = navigationDelegate_.lock()) d->didFailProvisionalNavigation(*this, pending->navigation.get(), error);
}

// Addresses can carry session keys, so dumps name only the state.
std::string WKWebView::inspectableDetails() const { return loading_ ? "loading" : (url_ ? "loaded" : "empty"); }

void WKWebView::setLoadsLoopbackPages(bool loads) { settings().loadsLoopback = loads; }
bool WKWebView::loadsLoopbackPages() { return settings().loadsLoopback; }
// Replaces the whole list; the files are read anew for each fetch, so the change counts from the
// next hop on.
void WKWebView::setExtraTrustAnchorFiles(std::vector<std::string> pemPaths) { settings().anchors = std::move(pemPaths); }
void WKWebView::setDecisionHandlerViolationHandler(std::function<void(const std::string&)> handler) {
    settings().violation = std::move(handler);
}
void WKWebView::setPageLoadFailureForTesting(std::optional<WKError> error) {
    settings().pageLoadFailure = std::move(error);
}
// Also removes the violation handler, after which a violation aborts the process again.
void WKWebView::resetForTesting() { settings() = Settings{}; }

}  // namespace platform
