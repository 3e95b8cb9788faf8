#pragma once
// The screen that shows one web page inside the library: a gateway's or a bank's payment page,
// the page a card payment's reply names, an offer's page, or an information page. It has a small
// close button and a loading indicator, and it watches every navigation: when one is about to go
// to the gateway's result page (the whole address, exactly), it tells its delegate, once. Only
// http and https addresses load (and the HTML text it was made with); anything else is cancelled.
//
// A page that does not load never leaves the customer under a turning indicator: when its load
// fails (the connection refused or dropped, the server gone), when it has not finished within
// `pageLoadBoundSeconds` of its start (on the main run loop's clock), or when its address cannot
// be asked for at all (no web address, or a request line longer than servers take), the indicator
// stops and sentences in the screen's language say what happened and that closing the page goes
// back, where the customer can try again. The developer gets one line on standard error.
//
// A payment page's request after its first document (a link, a form, a redirect) may be acted on
// by the gateway whatever becomes of it here: from its start until it is answered (its page
// finishes, or the result page is reached) it is the checkout's gate's to hold as unsettled
// (core/PaymentPageGate.h): the page hands the gate its start and its answer. When such a request
// fails, the page says that the payment may have been made, invites no new payment, and its close
// has the gate ask the gateway before anything else.
//
// Presented modally over the library's navigation controller with `presentFromMainNavigation()`;
// a page with a delegate (one that can take a payment) opens through the checkout's gate.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kestrova/core/Enums.h"
#include "kestrova/platform/uikit/UIViewController.h"
#include "kestrova/platform/webkit/WKWebView.h"

namespace kestrova::platform {
class UIActivityIndicatorView;
class UIButton;
class UILabel;
}  // namespace kestrova::platform

namespace kestrova {

class KestrovaWebViewController;
class PaymentPageGate;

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
    // there is none). With a delegate, through the checkout's gate: at once while no payment
    // page's request is unsettled, else once the gateway was asked (PaymentPageGate.h).
    void presentFromMainNavigation();
    void closeButtonTapped(platform::UIButton* sender);

    void decidePolicyFor(platform::WKWebView& webView,
                         const platform::WKNavigationAction& navigationAction,
                         DecisionHandler decisionHandler) override;
    void didStartProvisionalNavigation(platform::WKWebView& webView,
                                       const platform::WKNavigation* navigation) override;
    void didFinish(platform::WKWebView& webView, const platform::WKNavigation* navigation) override;
    // A page that fails to load stops the indicator and shows why in the customer's words (the
    // close button ends the screen), and tells the developer why in one line on standard error.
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

    // The longest a page's navigation may take, from its start to its end, before the screen
    // gives it up and says so: a gateway's page comes in a few seconds over a mobile network, and
    // a page that has not come in this time will not come while the customer waits for it.
    static constexpr double pageLoadBoundSeconds = 30;
    // The sentences in the page's place once a load failed, one label each, one under the other:
    // that the page could not be loaded, why, and what closing it does. Hidden, without text,
    // until then.
    const std::shared_ptr<platform::UILabel> failureLabel;
    const std::shared_ptr<platform::UILabel> failureCauseLabel;
    const std::shared_ptr<platform::UILabel> failureWayOutLabel;
    // The shown sentences, one after the other, or none while no failure is shown.
    std::optional<std::string> failureText() const;
    // A request of this page after its first document went out and has not been answered.
    bool hasRequestOut() const { return requestOut_; }

private:
    // A navigation started, ended, or was refused: the bound follows the navigation under way.
    void startLoadBound();
    void endLoadBound();
    // Gives up the load under way, stops the indicator and shows the sentence that `cause` (the
    // library's sentence for what happened) begins.
    void showLoadFailure(const std::string& cause);
    void hideLoadFailure();

    // The request under way, or the last one, has been answered (or has become the result
    // page): the checkout no longer holds it as unsettled.
    void settleRequest();
    // The failure sentences laid one under the other in the page's middle.
    void layoutFailure();

    bool reachedResultPage_ = false;
    // A navigation of this page has finished: its first document is shown.
    bool firstDocumentShown_ = false;
    // A navigation after the first document went out and was not answered, and its number at the
    // gate of the checkout that opened this page.
    bool requestOut_ = false;
    std::uint64_t request_ = 0;
    std::weak_ptr<PaymentPageGate> gate_;
    // A hop under way was refused for its address's length (its sentence is shown).
    bool refusedOverlong_ = false;
    std::optional<std::uint64_t> loadBound_;
    // Where the failure's sentences go: the page's middle, under the close button.
    platform::CGRect failureArea_{};
};

}  // namespace kestrova
