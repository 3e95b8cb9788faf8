#pragma once
// The web view and its navigation delegate, headless: no page is rendered or scripted. What the
// view does is the platform's sequence of navigation calls, so that code watching navigations
// (a result page recognised by its address) runs as it would on a device.
//
// A navigation. `load(request)` and `loadHTMLString(html, baseURL)` return a navigation at once and
// do the rest on the main queue: the navigation delegate is asked
// `decidePolicyFor(webView, action, decisionHandler)` for the main frame (the request's address, or
// "about:blank" for an HTML text without a base address). The handler must be called exactly once,
// now or later; allow → `didStartProvisionalNavigation` → the page loads → `didCommit` →
// `didFinish`; cancel ends the navigation without further calls. A page that cannot be loaded ends
// in `didFailProvisionalNavigation`: schemes other than http, https and about ("unsupported URL"),
// or a loopback fetch that fails (below). Starting another navigation while one is under way
// drops the older one, which ends in `didFailProvisionalNavigation` with the cancelled code when it
// had started. Without a navigation delegate every navigation is allowed.
//
// Pages. By default nothing is fetched: an http or https page "loads" empty, at the next turn of
// the main queue. With `setLoadsLoopbackPages(true)` (tests and the demo), pages on this machine's
// loopback addresses (127.0.0.0/8, localhost, [::1]) are fetched for real, one hop at a time
// through the shared URL session (its trust anchors, peer verified, its size cap and deadline),
// while the main thread goes on; each redirect is a new navigation action that the delegate decides
// before it is followed (the platform does the same for server redirects). Pages elsewhere are
// never fetched. An HTTP error status is still a loaded page.
//
// The customer's own navigations (a link or a form on the page, a sub-frame loading) are made with
// `navigate(to, mainFrame, type)`. A sub-frame's navigation is decided like any other but reported
// to no other delegate call, as on the platform.
//
// The decision handler check: a handler called twice, or dropped without being called while its
// web view lives, is a programming error on the platform (it raises). Here it goes to the
// violation handler: by default a message on stderr and `std::abort()`; tests can install their
// own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/URL.h"
#include "kestrova/platform/foundation/URLRequest.h"
#include "kestrova/platform/uikit/UIView.h"
#include "kestrova/platform/uikit/WeakDelegate.h"

namespace kestrova::platform {

class WKWebView;

class WKPreferences {
public:
    // JavaScript is on by default, as on the platform. Kept, not used (no script runs here).
    bool javaScriptEnabled = true;
};

class WKWebViewConfiguration {
public:
    WKPreferences preferences;
};

enum class WKNavigationType {
    linkActivated,
    formSubmitted,
    backForward,
    reload,
    formResubmitted,
    other
};
enum class WKNavigationActionPolicy { cancel, allow };

struct WKFrameInfo {
    bool isMainFrame = true;
};

struct WKNavigationAction {
    URLRequest request;
    // The frame the navigation loads into.
    std::optional<WKFrameInfo> targetFrame;
    WKNavigationType navigationType = WKNavigationType::other;
};

// Identifies one main-frame navigation across the delegate calls.
class WKNavigation {
public:
    explicit WKNavigation(std::uint64_t id) : id_(id) {}
    std::uint64_t identifier() const { return id_; }

private:
    std::uint64_t id_;
};

// The error of a failed navigation (the platform's `Error` / `NSError`).
struct WKError {
    static constexpr int cancelled = -999;        // NSURLErrorCancelled
    static constexpr int unsupportedURL = -1002;  // NSURLErrorUnsupportedURL
    static constexpr int cannotConnectToHost = -1004;
    static constexpr int timedOut = -1001;
    static constexpr int unknown = -1;
    int code = unknown;
    std::string domain = "NSURLErrorDomain";
    std::string localizedDescription;
    // Why, for a developer's log, when the load knew more (the URL error's detail); fixed words.
    std::string detail{};
};

// `WKNavigationDelegate`. Every call is optional: the defaults allow every navigation and ignore
// the rest. Each is named after the platform method's distinguishing label
// (`webView(_:decidePolicyFor:decisionHandler:)` → `decidePolicyFor`).
class WKNavigationDelegate {
public:
    using DecisionHandler = std::function<void(WKNavigationActionPolicy)>;
    virtual ~WKNavigationDelegate() = default;

    virtual void decidePolicyFor(WKWebView& webView, const WKNavigationAction& navigationAction,
                                 DecisionHandler decisionHandler) {
        (void)webView, (void)navigationAction;
        decisionHandler(WKNavigationActionPolicy::allow);
    }
    virtual void didStartProvisionalNavigation(WKWebView& webView, const WKNavigation* navigation) {
        (void)webView, (void)navigation;
    }
    virtual void didReceiveServerRedirectForProvisionalNavigation(WKWebView& webView,
                                                                  const WKNavigation* navigation) {
        (void)webView, (void)navigation;
    }
    virtual void didFailProvisionalNavigation(WKWebView& webView, const WKNavigation* navigation,
                                              const WKError& error) {
        (void)webView, (void)navigation, (void)error;
    }
    virtual void didCommit(WKWebView& webView, const WKNavigation* navigation) {
        (void)webView, (void)navigation;
    }
    virtual void didFinish(WKWebView& webView, const WKNavigation* navigation) {
        (void)webView, (void)navigation;
    }
    virtual void didFail(WKWebView& webView, const WKNavigation* navigation, const WKError& error) {
        (void)webView, (void)navigation, (void)error;
    }
};

class WKWebView : public UIView {
public:
    explicit WKWebView(const CGRect& frame, WKWebViewConfiguration configuration = {});
    ~WKWebView() override;

    const WKWebViewConfiguration& configuration() const { return configuration_; }

    // Held weakly (a controller may pass `this`, even in its constructor).
    template <class T>
    void setNavigationDelegate(T&& delegate) {
        navigationDelegate_.set(std::forward<T>(delegate));
    }
    WKNavigationDelegate* navigationDelegate() const { return navigationDelegate_.get(); }

    // Loads a request (main frame). Returns the navigation that the delegate calls will name.
    std::shared_ptr<WKNavigation> load(const URLRequest& request);
    // Loads an HTML text; its navigation's address is `baseURL`, or "about:blank" without one.
    std::shared_ptr<WKNavigation> loadHTMLString(const std::string& html,
                                                 const std::optional<URL>& baseURL);
    // Drops the navigation under way, without further delegate calls.
    void stopLoading();
    // Loads the page shown again (the same request, or the same HTML text), as a new navigation
    // of type `reload` that the delegate decides; none when nothing was loaded yet.
    std::shared_ptr<WKNavigation> reload();

    // The customer following a link or sending a form on the page (`mainFrame` false: inside a
    // sub-frame). Decided by the delegate; a main-frame navigation then loads as `load` does.
    std::shared_ptr<WKNavigation> navigate(const URL& to, bool mainFrame = true,
                                           WKNavigationType type = WKNavigationType::linkActivated);

    // ---- What the page shows ----
    // The address of the page shown (or being loaded, once allowed); none before the first.
    const std::optional<URL>& url() const { return url_; }
    bool isLoading() const { return loading_; }
    // The HTML of the page shown: the text given to `loadHTMLString`, the body of a fetched page,
    // empty for a page that was not fetched.
    const std::string& pageContent() const { return content_; }
    // HTTP status of the fetched page, if it was fetched.
    std::optional<int> pageStatusCode() const { return statusCode_; }
    // Every main-frame address that was allowed and loaded or started loading, oldest first
    // (redirect hops included).
    const std::vector<std::string>& visitedURLs() const { return visited_; }

    std::string inspectableDetails() const override;

    // ---- Process-wide settings (tests and the demo) ----
    static void setLoadsLoopbackPages(bool loads);
    static bool loadsLoopbackPages();
    // PEM files trusted, besides the system's roots, by loopback fetches (the simulator's test
    // authority): the URL session's own setting, as pages load through it. Verification is never
    // turned off.
    static void setExtraTrustAnchorFiles(std::vector<std::string> pemPaths);
    // Called with a description of each decision-handler misuse; nullptr restores the default
    // (stderr and abort).
    static void setDecisionHandlerViolationHandler(std::function<void(const std::string&)> handler);
    // (A test makes page loads fail, or puts the settings back: WebKitTesting.h.)

private:
    struct Pending;
    // Starts the policy question for `request` (a new navigation, or the next hop of `pending`).
    void decide(const std::shared_ptr<Pending>& pending, const URLRequest& request, bool mainFrame,
                WKNavigationType type, bool isRedirect);
    void allowed(const std::shared_ptr<Pending>& pending, const URLRequest& request,
                 bool isRedirect);
    void loadPage(const std::shared_ptr<Pending>& pending, const URLRequest& request);
    void finish(const std::shared_ptr<Pending>& pending);
    void fail(const std::shared_ptr<Pending>& pending, const WKError& error);
    std::shared_ptr<Pending> startNavigation(std::optional<std::string> html);
    void supersede();
    bool isCurrent(const std::shared_ptr<Pending>& pending) const {
        return pending && pending == current_;
    }

    WKWebViewConfiguration configuration_;
    WeakDelegate<WKNavigationDelegate> navigationDelegate_;
    std::shared_ptr<Pending> current_;
    std::optional<URL> url_;
    bool loading_ = false;
    std::string content_;
    std::optional<int> statusCode_;
    std::vector<std::string> visited_;
    std::optional<URLRequest> lastRequest_;  // the main frame's last allowed request, for reload
    std::optional<std::string> lastHTML_;    // its HTML text, when it was one
    std::uint64_t nextNavigationId_ = 1;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace kestrova::platform
