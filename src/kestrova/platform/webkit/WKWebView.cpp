/*
 * Drives the sequence of delegate calls for each navigation without rendering a page. An entry
 * point makes a Pending, stores it as current_ and queues the policy question on the main queue.
 * From there control runs through decide, allowed and loadPage to finish or fail, and a server
 * redirect goes back to decide with the same Pending. Queued steps first check the alive_ token
 * and then that their Pending is still current_, which is how a destroyed view or a replaced
 * navigation drops out. The settings are shared by the whole process.
 */
#include "kestrova/platform/webkit/WKWebView.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/webkit/WebKitTesting.h"

namespace kestrova::platform {

namespace {

struct Settings {
    bool loadsLoopback = false;
    std::function<void(const std::string&)> violation;
    std::optional<WKError> pageLoadFailure;
};

Settings& settings() {
    static Settings s;
    return s;
}

// With a handler installed this returns, so callers must be able to carry on afterwards. It can
// also run inside a destructor (see Decision), where an exception leaving the installed handler
// would end the process.
void reportViolation(const std::string& what) {
    if (settings().violation) {
        settings().violation(what);
        return;
    }
    std::fprintf(stderr, "WKWebView: %s\n", what.c_str());
    std::abort();
}

std::string lower(std::string s) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isLoopbackHost(const std::string& hostText) {
    const std::string host = lower(hostText);
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8 written as a dotted quad.
    if (host.rfind("127.", 0) != 0) return false;
    int parts = 0;
    std::size_t start = 0;
    while (start <= host.size()) {
        std::size_t dot = host.find('.', start);
        if (dot == std::string::npos) dot = host.size();
        const std::string part = host.substr(start, dot - start);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(),
                         [](unsigned char c) { return std::isdigit(c) != 0; }) ||
            std::stoi(part) > 255)
            return false;
        ++parts;
        start = dot + 1;
    }
    return parts == 4;
}

// The navigation error for a load that failed in the URL session.
WKError navigationError(const URLError& error) {
    // Codes without a case of their own keep this value; the session's text and detail are passed
    // on either way.
    int code = WKError::unknown;
    switch (error.code) {
        case URLError::Code::timedOut:
            code = WKError::timedOut;
            break;
        case URLError::Code::cannotConnectToHost:
            code = WKError::cannotConnectToHost;
            break;
        case URLError::Code::cannotFindHost:
            code = -1003;  // NSURLErrorCannotFindHost
            break;
        case URLError::Code::secureConnectionFailed:
            code = -1200;  // NSURLErrorSecureConnectionFailed
            break;
        case URLError::Code::unsupportedURL:
            code = WKError::unsupportedURL;
            break;
        case URLError::Code::networkConnectionLost:
            code = -1005;  // NSURLErrorNetworkConnectionLost
            break;
        case URLError::Code::cancelled:
            code = WKError::cancelled;
            break;
        case URLError::Code::dataLengthExceedsMaximum:
            code = -1103;  // NSURLErrorDataLengthExceedsMaximum
            break;
        case URLError::Code::redirectNotAllowed:
        case URLError::Code::unknown:
            break;
    }
    return WKError{code, "NSURLErrorDomain", error.localizedDescription, error.detail};
}

URL aboutBlank() {
    // Parsed once and copied out on each call. The dereference relies on URL::make accepting this
    // literal.
    static const URL blank = *URL::make("about:blank");
    return blank;
}

// Compared after the count is raised, so the 20th redirect of a navigation is still followed and
// the 21st fails it.
constexpr int maxRedirects = 20;

}  // namespace

// The state of one navigation, shared by its queued steps and its decision handler. isCurrent
// compares the pointer, so a navigation keeps the same Pending through all its redirects.
struct WKWebView::Pending {
    std::shared_ptr<WKNavigation> navigation;
    // Set for an HTML text, even an empty one; loadPage then takes the page from here and fetches
    // nothing.
    std::optional<std::string> html;
    // Turns true when the first hop is allowed. Until then, being refused or replaced ends the
    // navigation without a delegate call.
    bool started = false;
    int hops = 0;
    // The page's load in the URL session, while it runs.
    std::shared_ptr<URLSessionDataTask> task;

    void cancelLoad() {
        // The task is moved out before it is cancelled, so a repeated call finds nothing to do.
        if (auto t = std::move(task)) t->cancel();
    }
};

WKWebView::WKWebView(const CGRect& frame, WKWebViewConfiguration configuration)
    : UIView(frame), configuration_(std::move(configuration)) {}

WKWebView::~WKWebView() {
    // The token goes first, so that whatever the cancel sets off, and any step still queued,
    // already sees the view as gone.
    alive_.reset();
    if (current_) current_->cancelLoad();
}

std::shared_ptr<WKWebView::Pending> WKWebView::startNavigation(std::optional<std::string> html) {
    // The older navigation's failure is reported before the new one gets its identifier and
    // becomes current_.
    supersede();
    auto pending = std::make_shared<Pending>();
    pending->navigation = std::make_shared<WKNavigation>(nextNavigationId_++);
    pending->html = std::move(html);
    current_ = pending;
    return pending;
}

void WKWebView::supersede() {
    // current_ is emptied before the cancel and the delegate call, so during both the old
    // navigation no longer counts as current.
    auto old = std::move(current_);
    current_ = nullptr;
    if (old) old->cancelLoad();
    if (old && old->started && loading_) {
        loading_ = false;
        if (auto d = navigationDelegate_.lock())
            d->didFailProvisionalNavigation(
                *this, old->navigation.get(),
                WKError{WKError::cancelled, "NSURLErrorDomain", "cancelled"});
    }
}

std::shared_ptr<WKNavigation> WKWebView::load(const URLRequest& request) {
    auto pending = startNavigation(std::nullopt);
    std::weak_ptr<char> alive = alive_;
    DispatchQueue::main().async([this, alive, pending, request] {
        // The token is tested before isCurrent, which reads a member and must not run on a
        // destroyed view. The other queued steps keep the same order.
        if (alive.expired() || !isCurrent(pending)) return;
        decide(pending, request, true, WKNavigationType::other, false);
    });
    return pending->navigation;
}

std::shared_ptr<WKNavigation> WKWebView::loadHTMLString(const std::string& html,
                                                        const std::optional<URL>& baseURL) {
    auto pending = startNavigation(html);
    URLRequest request(baseURL ? *baseURL : aboutBlank());
    std::weak_ptr<char> alive = alive_;
    DispatchQueue::main().async([this, alive, pending, request] {
        if (alive.expired() || !isCurrent(pending)) return;
        decide(pending, request, true, WKNavigationType::other, false);
    });
    return pending->navigation;
}

std::shared_ptr<WKNavigation> WKWebView::navigate(const URL& to, bool mainFrame,
                                                  WKNavigationType type) {
    URLRequest request(to);
    if (type == WKNavigationType::formSubmitted || type == WKNavigationType::formResubmitted)
        request.httpMethod = "POST";
    std::weak_ptr<char> alive = alive_;
    if (!mainFrame) {
        // A sub-frame's Pending has no WKNavigation and never becomes current_, so it leaves the
        // main frame's load undisturbed and there is nothing to return.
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

std::shared_ptr<WKNavigation> WKWebView::reload() {
    if (!lastRequest_) return nullptr;
    // lastRequest_ and lastHTML_ are written only in allowed, so a refused navigation does not
    // change what is reloaded. After redirects the request is that of the last allowed hop, not
    // the first address.
    auto pending = startNavigation(lastHTML_);
    std::weak_ptr<char> alive = alive_;
    DispatchQueue::main().async([this, alive, pending, request = *lastRequest_] {
        if (alive.expired() || !isCurrent(pending)) return;
        decide(pending, request, true, WKNavigationType::reload, false);
    });
    return pending->navigation;
}

void WKWebView::stopLoading() {
    if (current_) current_->cancelLoad();
    // Steps already queued, and a policy answer still owed, find their Pending no longer current
    // and do nothing.
    current_ = nullptr;
    loading_ = false;
}

void WKWebView::decide(const std::shared_ptr<Pending>& pending, const URLRequest& request,
                       bool mainFrame, WKNavigationType type, bool isRedirect) {
    WKNavigationAction action{request, WKFrameInfo{mainFrame}, type};
    auto delegate = navigationDelegate_.lock();
    if (!delegate) {
        // Without a delegate a main-frame request goes straight on; a sub-frame's has nobody to
        // ask and nothing to load.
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
    // Shared because std::function can be copied: all copies of the handler count as one answer,
    // and the destructor runs when the last is gone. The local reference here delays that until
    // decide returns at the earliest.
    auto decision = std::make_shared<Decision>();
    decision->webViewAlive = alive_;
    std::weak_ptr<char> alive = alive_;
    WKNavigationDelegate::DecisionHandler handler = [this, alive, decision, pending, request,
                                                     mainFrame,
                                                     isRedirect](WKNavigationActionPolicy policy) {
        if (decision->called) {
            reportViolation("the navigation policy decision handler was called more than once");
            return;
        }
        // Marked before the checks below, so a late answer for a replaced navigation still counts
        // as given, although it has no effect.
        decision->called = true;
        if (alive.expired() || !mainFrame || !isCurrent(pending)) return;
        if (policy == WKNavigationActionPolicy::allow) {
            allowed(pending, request, isRedirect);
            return;
        }
        // Refused. A refused redirect interrupts a navigation that has started.
        const bool started = pending->started;
        current_ = nullptr;
        loading_ = false;
        if (started) {
            if (auto d = navigationDelegate_.lock())
                d->didFailProvisionalNavigation(
                    *this, pending->navigation.get(),
                    WKError{102, "WebKitErrorDomain", "Frame load interrupted"});
        }
    };
    delegate->decidePolicyFor(*this, action, std::move(handler));
}

void WKWebView::allowed(const std::shared_ptr<Pending>& pending, const URLRequest& request,
                        bool isRedirect) {
    const std::string scheme = lower(request.url.scheme());
    // The check covers HTML texts too, through their base address. For the about scheme the whole
    // address must match, so "about:srcdoc" is unsupported.
    const bool supported = scheme == "http" || scheme == "https" ||
                           lower(request.url.absoluteString()) == "about:blank";
    // Tested before anything is recorded, so url(), reload() and visitedURLs() still describe the
    // earlier page after this failure.
    if (!supported) {
        fail(pending, WKError{WKError::unsupportedURL, "NSURLErrorDomain", "unsupported URL"});
        return;
    }
    url_ = request.url;
    lastRequest_ = request;
    lastHTML_ = pending->html;
    loading_ = true;
    visited_.push_back(request.url.absoluteString());
    std::weak_ptr<char> alive = alive_;
    auto delegate = navigationDelegate_.lock();
    // With one redirect the delegate sees decidePolicyFor, didStartProvisionalNavigation,
    // decidePolicyFor, didReceiveServerRedirectForProvisionalNavigation, didCommit, didFinish.
    if (isRedirect) {
        if (delegate)
            delegate->didReceiveServerRedirectForProvisionalNavigation(*this,
                                                                       pending->navigation.get());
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

void WKWebView::loadPage(const std::shared_ptr<Pending>& pending, const URLRequest& request) {
    // Comes before the scheme tests, so an HTML text with an https base address is neither fetched
    // nor failed by the test setting.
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
    // Tested again for every hop: a redirect from a loopback page to another host is not fetched
    // but finishes as an empty page without a status.
    const bool fetchable = (scheme == "http" || scheme == "https") && settings().loadsLoopback &&
                           isLoopbackHost(request.url.host());
    if (!fetchable) {
        content_.clear();
        statusCode_.reset();
        finish(pending);
        return;
    }
    // One hop through the URL session (the one HTTP client: its trust anchors, TLS verified,
    // its caps), redirects handed back so that the delegate decides each. The main thread goes on
    // meanwhile; the result comes back on the main queue.
    std::weak_ptr<char> alive = alive_;
    // Pending owns the task, so the task's completion holds Pending only weakly; otherwise the two
    // could keep each other alive. If Pending has gone, lock() gives null, which isCurrent
    // rejects.
    std::weak_ptr<Pending> weakPending = pending;
    auto task = URLSession::shared().dataTask(request, [this, alive, weakPending, request](
                                                           std::optional<Data> data,
                                                           std::optional<HTTPURLResponse> response,
                                                           std::optional<URLError> error) {
        DispatchQueue::main().async([this, alive, weakPending, request, data = std::move(data),
                                     response = std::move(response),
                                     error = std::move(error)]() mutable {
            auto pending = weakPending.lock();
            if (alive.expired() || !isCurrent(pending)) return;
            // This hop's task is over. While the delegate considers a redirect there is no task
            // for cancelLoad to cancel.
            pending->task = nullptr;
            // With neither an error nor a response, a default URLError stands in, so the
            // navigation still ends in a failure.
            if (error || !response) {
                fail(pending, navigationError(error.value_or(URLError{})));
                return;
            }
            if (response->redirectURL) {
                // Each hop is a new navigation action, decided before it is followed.
                auto next = URL::make(*response->redirectURL);
                if (!next) {
                    fail(pending,
                         WKError{WKError::unsupportedURL, "NSURLErrorDomain", "unsupported URL"});
                } else if (++pending->hops > maxRedirects) {
                    fail(pending, WKError{-1007, "NSURLErrorDomain", "too many HTTP redirects"});
                } else {
                    // The new request takes over only the cache policy and timeout; the method and
                    // body follow in the branch below. A POST answered with 302 thus goes on
                    // without its body, one answered with 307 keeps it.
                    URLRequest hop(*next, request.cachePolicy, request.timeoutInterval);
                    // 307 and 308 repeat the method and body; the others continue with a GET.
                    if (response->statusCode == 307 || response->statusCode == 308) {
                        hop.httpMethod = request.httpMethod;
                        hop.httpBody = request.httpBody;
                    }
                    decide(pending, hop, true, WKNavigationType::other, true);
                }
                return;
            }
            // Content and status are stored before finish, so a delegate reading them in didCommit
            // sees the new page.
            content_ = data.value_or(Data());
            statusCode_ = response->statusCode;
            finish(pending);
        });
    });
    // Redirect handling is set and the task stored before resume, so cancelLoad can reach the load
    // from the moment it runs.
    task->setFollowsRedirects(false);
    pending->task = task;
    task->resume();
}

void WKWebView::finish(const std::shared_ptr<Pending>& pending) {
    // Cleared before the delegate is told, so a load started from didCommit or didFinish does not
    // treat this navigation as one to supersede. Callers must pass a reference of their own, never
    // current_ itself, because pending is still used below.
    current_ = nullptr;
    loading_ = false;
    std::weak_ptr<char> alive = alive_;
    if (auto d = navigationDelegate_.lock()) {
        d->didCommit(*this, pending->navigation.get());
        // The delegate may destroy the view in didCommit, and *this must not be touched after
        // that.
        if (alive.expired()) return;
        d->didFinish(*this, pending->navigation.get());
    }
}

void WKWebView::fail(const std::shared_ptr<Pending>& pending, const WKError& error) {
    // State is settled first and the delegate call comes last, as the delegate may start another
    // load or let the view go.
    current_ = nullptr;
    loading_ = false;
    if (auto d = navigationDelegate_.lock())
        d->didFailProvisionalNavigation(*this, pending->navigation.get(), error);
}

// Addresses can carry session keys, so dumps name only the state.
std::string WKWebView::inspectableDetails() const {
    // loading_ is tested first because url_ is already set while the page loads.
    return loading_ ? "loading" : (url_ ? "loaded" : "empty");
}

void WKWebView::setLoadsLoopbackPages(bool loads) {
    // loadPage reads this for each hop, so a change applies from the next hop on and leaves a
    // running fetch alone.
    settings().loadsLoopback = loads;
}
bool WKWebView::loadsLoopbackPages() {
    return settings().loadsLoopback;
}
void WKWebView::setExtraTrustAnchorFiles(std::vector<std::string> pemPaths) {
    // Pages load through the URL session, so they trust what it trusts: one setting, one loader.
    (void)URLSession::setExtraTrustAnchorFiles(std::move(pemPaths));
}
void WKWebView::setDecisionHandlerViolationHandler(
    std::function<void(const std::string&)> handler) {
    settings().violation = std::move(handler);
}
void setPageLoadFailureForTesting(std::optional<WKError> error) {
    // Also read in loadPage, so it reaches a navigation that was allowed but whose page has not
    // yet begun to load.
    settings().pageLoadFailure = std::move(error);
}
void resetWebKitForTesting() {
    settings() = Settings{};
}

}  // namespace kestrova::platform
