#pragma once
// The screen that shows one web page inside the library: a gateway's or a bank's payment page,
// the page a card payment's reply names, an offer's page, or an information page. It has a small
// close button and a loading indicator, and it watches every navigation: when one is about to go
// to the gateway's result page (the whole address, exactly), it tells its delegate, once. Only
// http and https addresses load (and the HTML text it was made with); anything else is cancelled.
//
// Presented modally over the library's navigation controller with `presentFromMainNavigation()`.

#include <memory>
#include <optional>
#include <string>

#include "kestrova/core/Enums.h"
#include "kestrova/platform/uikit/UIViewController.h"
#include "kestrova/platform/webkit/WKWebView.h"

namespace kestrova::platform {
class UIActivityIndicatorView;
class UIButton;
}  // namespace kestrova::platform

namespace kestrova {

class KestrovaWebViewController;

class KestrovaWebViewDelegate {
public:
    virtual ~KestrovaWebViewDelegate() = default;
    // A navigation of `controller` is about to reach the result page; the type is always none.
    virtual void didReachResultPage(KestrovaWebViewController& controller,
                                    std::optional<RedirectURLType> redirectURLType) = 0;
};

class KestrovaWebViewController : public platform::UIViewController,
                                  public platform::WKNavigationDelegate {
    struct Key {};

public:
    // The two ways of making the screen: an address to load, or an HTML text to load with no
    // base address.
    static std::shared_ptr<KestrovaWebViewController> withURLString(std::string urlString);
    static std::shared_ptr<KestrovaWebViewController> withHTMLString(std::string htmlString);

    KestrovaWebViewController(Key, std::optional<std::string> urlString,
                              std::optional<std::string> htmlString);
    ~KestrovaWebViewController() override;

    std::optional<std::string> urlString;
    std::optional<std::string> htmlString;
    std::shared_ptr<platform::WKWebView> wkWebView;
    std::shared_ptr<platform::UIButton> butttonClose;
    const std::shared_ptr<platform::UIActivityIndicatorView> loader;
    // Held weakly: the payment screen that set itself here outlives the page it presents.
    std::weak_ptr<KestrovaWebViewDelegate> delegate;

    // Presents this screen, animated, from the library's navigation controller (nothing when
    // there is none).
    void presentFromMainNavigation();
    void closeButtonTapped(platform::UIButton* sender);

    void decidePolicyFor(platform::WKWebView& webView,
                         const platform::WKNavigationAction& navigationAction,
                         DecisionHandler decisionHandler) override;
    void didStartProvisionalNavigation(platform::WKWebView& webView,
                                       const platform::WKNavigation* navigation) override;
    void didFinish(platform::WKWebView& webView, const platform::WKNavigation* navigation) override;
    // A page that fails to load leaves the indicator turning (the close button ends the screen)
    // and tells the developer why in one line on standard error.
    void didFailProvisionalNavigation(platform::WKWebView& webView,
                                      const platform::WKNavigation* navigation,
                                      const platform::WKError& error) override;
    void didFail(platform::WKWebView& webView, const platform::WKNavigation* navigation,
                 const platform::WKError& error) override;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    platform::UIInterfaceOrientationMask supportedInterfaceOrientations() const override;

    // Whether the delegate has been told of the result page.
    bool hasReachedResultPage() const { return reachedResultPage_; }

private:
    bool reachedResultPage_ = false;
};

}  // namespace kestrova
