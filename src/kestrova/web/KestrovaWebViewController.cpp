#include "kestrova/web/KestrovaWebViewController.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/PaymentPageGate.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/gateway/ExchangeLog.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIActivityIndicatorView.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/records/DeviceModelName.h"

namespace kestrova {

namespace {

// Only web pages load here; other schemes (files, telephone, custom application addresses) are
// refused. "about:blank" is the address of the HTML text the screen was made with.
bool isLoadable(const std::string& address) {
    if (address == "about:blank") return true;
    const auto url = platform::URL::make(address);
    if (!url) return false;
    const std::string scheme = url->scheme();
    return scheme == "http" || scheme == "https";
}

// The developer's line for a page that did not load. The page's address is not named: it may
// carry the payment's session.
void logLoadFailure(std::string_view account) {
    ExchangeLog::about("the web page failed to load").failed(account);
}

void logLoadFailure(const platform::WKError& error) {
    logLoadFailure(error.detail.empty() ? error.localizedDescription
                                        : error.localizedDescription + " (" + error.detail + ")");
}

// What the customer reads for a load that failed: the library's sentence for its kind, whatever
// the platform says (its words are the developer's).
const TextPair& customerSentence(const platform::WKError& error) {
    if (error.domain != "NSURLErrorDomain") {
        // The web view's own: a load interrupted because this screen refused where it went.
        return pageAddressNotWebText;
    }
    switch (error.code) {
        case platform::WKError::timedOut: return requestTimedOutText;
        case platform::WKError::cannotConnectToHost: return couldNotConnectToServerText;
        case -1003: return serverNotFoundText;           // cannot find host
        case -1200: return secureConnectionFailedText;   // secure connection failed
        case platform::WKError::unsupportedURL: return pageAddressNotWebText;
        case -1005: return connectionLostText;           // network connection lost
        case -1103: return replyTooLargeText;            // data length exceeds maximum
        default: return unknownErrorText;
    }
}

// The bytes of the request line that asking for `request` takes (method, target with its query,
// version, without the line's end), as the URL session writes it: the fragment stays home.
std::size_t requestLineBytes(const platform::URLRequest& request) {
    const platform::URL& url = request.url;
    const std::size_t target = std::max<std::size_t>(url.path().size(), 1) + 1 + url.query().size();
    return request.httpMethod.size() + 1 + target + std::string_view(" HTTP/1.1").size();
}

// Why `request` cannot be asked for (its request line longer than servers take), for the
// developer's line; none when it can.
std::optional<std::string> overlongRequestLine(const platform::URLRequest& request) {
    const std::size_t line = requestLineBytes(request);
    if (line <= APIRequest::maxRequestLineBytes) return std::nullopt;
    return "not asked for: its address (" + std::to_string(request.url.absoluteString().size()) +
           " bytes) makes a request line of " + std::to_string(line) + " bytes, over the " +
           std::to_string(APIRequest::maxRequestLineBytes) + " that servers take";
}

}  // namespace

std::shared_ptr<KestrovaWebViewController> KestrovaWebViewController::withURLString(
    std::string urlString) {
    return std::make_shared<KestrovaWebViewController>(Key{}, std::move(urlString), std::nullopt);
}

std::shared_ptr<KestrovaWebViewController> KestrovaWebViewController::withHTMLString(
    std::string htmlString) {
    return std::make_shared<KestrovaWebViewController>(Key{}, std::nullopt, std::move(htmlString));
}

KestrovaWebViewController::KestrovaWebViewController(Key, std::optional<std::string> urlString,
                                                     std::optional<std::string> htmlString)
    : urlString(std::move(urlString)),
      htmlString(std::move(htmlString)),
      loader(std::make_shared<platform::UIActivityIndicatorView>(
          platform::UIActivityIndicatorView::Style::whiteLarge)),
      failureLabel(std::make_shared<platform::UILabel>()),
      failureCauseLabel(std::make_shared<platform::UILabel>()),
      failureWayOutLabel(std::make_shared<platform::UILabel>()) {}

KestrovaWebViewController::~KestrovaWebViewController() {
    if (loadBound_) platform::RunLoop::main().cancel(*loadBound_);
}

void KestrovaWebViewController::startLoadBound() {
    endLoadBound();
    std::weak_ptr<KestrovaWebViewController> weak = weakAs<KestrovaWebViewController>();
    auto& loop = platform::RunLoop::main();
    loadBound_ = loop.schedule(loop.now() + pageLoadBoundSeconds, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->loadBound_.reset();
        if (!self->wkWebView || !self->wkWebView->isLoading()) return;
        self->wkWebView->stopLoading();
        char why[96];
        std::snprintf(why, sizeof why, "The request timed out. (no page within %.0f s)",
                      pageLoadBoundSeconds);
        logLoadFailure(why);
        self->showLoadFailure(localized(requestTimedOutText));
    });
}

void KestrovaWebViewController::endLoadBound() {
    if (auto bound = std::exchange(loadBound_, std::nullopt)) platform::RunLoop::main().cancel(*bound);
}

void KestrovaWebViewController::showLoadFailure(const std::string& cause) {
    endLoadBound();
    loader->stopAnimating();
    failureLabel->setText(localized(pageNotLoadedText));
    failureCauseLabel->setText(cause);
    // After a request that may have paid, going back to pay again is not offered: the close asks
    // the gateway first.
    failureWayOutLabel->setText(
        localized(requestOut_ ? closePageToCheckPaymentText : closePageToGoBackText));
    const auto root = viewIfLoaded();
    for (const auto& label : {failureLabel, failureCauseLabel, failureWayOutLabel}) {
        label->setHidden(false);
        if (root) root->bringSubviewToFront(label);
    }
    layoutFailure();
    if (butttonClose && root) root->bringSubviewToFront(butttonClose);
}

void KestrovaWebViewController::hideLoadFailure() {
    for (const auto& label : {failureLabel, failureCauseLabel, failureWayOutLabel}) {
        label->setHidden(true);
        label->setText(std::nullopt);
    }
}

void KestrovaWebViewController::layoutFailure() {
    double y = failureArea_.origin.y;
    for (const auto& label : {failureLabel, failureCauseLabel, failureWayOutLabel}) {
        const platform::CGSize fits =
            label->sizeThatFits(platform::CGSize{failureArea_.width(), failureArea_.height()});
        label->setFrame(platform::CGRect{failureArea_.origin.x, y, failureArea_.width(),
                                         std::max(fits.height, 20.0)});
        y += label->frame().height() + 12;
    }
}

std::optional<std::string> KestrovaWebViewController::failureText() const {
    if (failureLabel->isHidden()) return std::nullopt;
    std::string said;
    for (const auto& label : {failureLabel, failureCauseLabel, failureWayOutLabel}) {
        const std::string text = label->text().value_or("");
        if (text.empty()) continue;
        said += said.empty() ? text : " " + text;
    }
    return said;
}

void KestrovaWebViewController::settleRequest() {
    if (!std::exchange(requestOut_, false)) return;
    if (const auto gate = gate_.lock()) gate->requestAnswered(request_);
}

void KestrovaWebViewController::presentFromMainNavigation() {
    const auto navigation = uiHandler().mainNavigationController;
    if (!navigation) return;
    auto self = sharedAs<KestrovaWebViewController>();
    // A page that reports to a screen can take a payment: it opens only through its checkout's
    // gate, whatever road opened it, and reports what it sends there. (Help and information pages
    // report to nobody.)
    const auto gate = delegate.expired() ? nullptr : dataHandler().pageGate;
    if (!gate) {
        navigation->present(self, true);
        return;
    }
    gate_ = gate;
    std::weak_ptr<platform::UINavigationController> presenter = navigation;
    gate->pass([self, presenter] {
        // The checkout's screens, as they were when the page was asked for.
        if (const auto shown = presenter.lock()) shown->present(self, true);
    });
}

void KestrovaWebViewController::closeButtonTapped(platform::UIButton* sender) {
    (void)sender;
    // A failed request that may have paid: whoever opened the page has the gateway asked before
    // the customer can pay again.
    const bool paymentUnknown = requestOut_ && !failureLabel->isHidden();
    auto keep = sharedAs<KestrovaWebViewController>();
    dismiss(true);
    if (!paymentUnknown) return;
    if (const auto gate = gate_.lock()) gate->askNow();
}

void KestrovaWebViewController::viewDidLoad() {
    platform::UIViewController::viewDidLoad();
    const auto& root = view();
    root->setBackgroundColor(platform::UIColor::white());
    const ColorStore& colors = uiHandler().colorStore;

    platform::WKWebViewConfiguration configuration;
    configuration.preferences.javaScriptEnabled = true;
    wkWebView = std::make_shared<platform::WKWebView>(root->bounds(), configuration);
    wkWebView->setNavigationDelegate(weakAs<KestrovaWebViewController>());
    root->addSubview(wkWebView);
    root->bringSubviewToFront(wkWebView);

    const std::string& model = deviceModelName();
    const bool smallPhone = model.find("iPhone SE") != std::string::npos ||
                            model.find("iPhone 5s") != std::string::npos;
    const double side = smallPhone ? 35 : 25;
    const double inset = smallPhone ? 45 : 35;
    butttonClose = std::make_shared<platform::UIButton>(platform::CGRect{
        root->bounds().width() - inset, K::UI::statusBarHeight() + 10, side, side});
    butttonClose->setContentMode(platform::UIView::ContentMode::scaleAspectFit);
    butttonClose->setTintColor(colors.primary_color);
    setImageFromBundle(*butttonClose, "close", platform::UIControl::State::normal);
    butttonClose->setClipsToBounds(true);
    butttonClose->addTarget(this, &KestrovaWebViewController::closeButtonTapped,
                            platform::UIControl::Event::touchUpInside);
    root->addSubview(butttonClose);
    root->bringSubviewToFront(butttonClose);

    loader->setColor(colors.primary_color);
    loader->setCenter(root->center());
    root->addSubview(loader);
    root->bringSubviewToFront(loader);

    // In the page's middle, under the close button, over whatever the page showed: one sentence
    // a label, so that each can be read (and found) as it is.
    const double top = K::UI::statusBarHeight() + 10 + side + 20;
    failureArea_ = platform::CGRect{20, top, root->bounds().width() - 40,
                                    std::max(root->bounds().height() - 2 * top, 60.0)};
    for (const auto& label : {failureLabel, failureCauseLabel, failureWayOutLabel}) {
        label->setFont(K::UI::font(K::UI::FontStyle::regular, 16));
        label->setTextColor(platform::UIColor::darkText());
        label->setTextAlignment(platform::NSTextAlignment::center);
        label->setNumberOfLines(0);
        label->setHidden(true);
        root->addSubview(label);
    }
    layoutFailure();

    if (urlString) {
        // An address text that forms no web address, or one too long to be asked for, loads
        // nothing: the customer reads why at once, and the close button works.
        const auto url = platform::URL::make(*urlString);
        if (!url || !isLoadable(url->absoluteString())) {
            logLoadFailure("not asked for: the address handed over is not a web address");
            showLoadFailure(localized(pageAddressNotWebText));
        } else {
            const platform::URLRequest request(
                *url, platform::URLRequest::CachePolicy::useProtocolCachePolicy, 60);
            if (auto overlong = overlongRequestLine(request)) {
                logLoadFailure(*overlong);
                showLoadFailure(localized(pageAddressTooLongText));
            } else {
                wkWebView->load(request);
            }
        }
    }
    if (htmlString) wkWebView->loadHTMLString(*htmlString, std::nullopt);
    root->layoutIfNeeded();
}

void KestrovaWebViewController::viewDidLayoutSubviews() {
    platform::UIViewController::viewDidLayoutSubviews();
}

platform::UIInterfaceOrientationMask KestrovaWebViewController::supportedInterfaceOrientations()
    const {
    return platform::UIInterfaceOrientationMask::portrait;
}

void KestrovaWebViewController::decidePolicyFor(platform::WKWebView& webView,
                                                const platform::WKNavigationAction& navigationAction,
                                                DecisionHandler decisionHandler) {
    const std::string address = navigationAction.request.url.absoluteString();
    const bool mainFrame = !navigationAction.targetFrame || navigationAction.targetFrame->isMainFrame;
    if (!isLoadable(address)) {
        decisionHandler(platform::WKNavigationActionPolicy::cancel);
        return;
    }
    // A hop or a link whose address servers would refuse is not sent: the load ends here (a hop
    // of a navigation under way ends it as interrupted, which says why).
    if (mainFrame) {
        if (auto overlong = overlongRequestLine(navigationAction.request)) {
            logLoadFailure(*overlong);
            // The interruption the web view reports for a hop refused here says nothing more.
            refusedOverlong_ = webView.isLoading();
            decisionHandler(platform::WKNavigationActionPolicy::cancel);
            showLoadFailure(localized(pageAddressTooLongText));
            return;
        }
    }
    // The result page itself loads too: it shows for the moment that closing this screen takes.
    decisionHandler(platform::WKNavigationActionPolicy::allow);
    if (address != K::Transaction::resultURL()) return;
    // The gateway has answered with its result: the check that follows takes its word.
    settleRequest();
    // One result per payment: a reload or a second frame reaching the page again is not news.
    if (reachedResultPage_) return;
    auto target = delegate.lock();
    if (!target) return;
    reachedResultPage_ = true;
    auto keep = sharedAs<KestrovaWebViewController>();
    target->didReachResultPage(*this, std::nullopt);
}

void KestrovaWebViewController::didStartProvisionalNavigation(
    platform::WKWebView& webView, const platform::WKNavigation* navigation) {
    (void)navigation;
    // A payment page's navigation once its first document is shown is the customer's act (a
    // link, a form, a reload, a script's redirect): the gateway may act on it from here on.
    const auto gate = gate_.lock();
    if (firstDocumentShown_ && gate && !reachedResultPage_) {
        // One out already, dropped by the web view for this one unanswered, stays unsettled: the
        // gateway may act on both.
        requestOut_ = true;
        const auto& asked = webView.url();
        request_ = gate->requestSent(urlString.value_or(""), asked ? asked->absoluteString() : "");
    }
    hideLoadFailure();
    loader->startAnimating();
    startLoadBound();
}

void KestrovaWebViewController::didFinish(platform::WKWebView& webView,
                                          const platform::WKNavigation* navigation) {
    (void)webView, (void)navigation;
    firstDocumentShown_ = true;
    settleRequest();
    endLoadBound();
    loader->stopAnimating();
}

void KestrovaWebViewController::didFailProvisionalNavigation(
    platform::WKWebView& webView, const platform::WKNavigation* navigation,
    const platform::WKError& error) {
    (void)navigation;
    // A navigation the web view dropped for a newer one failed nothing: the newer one is under
    // way, with its own bound.
    if (error.code == platform::WKError::cancelled) return;
    if (std::exchange(refusedOverlong_, false) && error.domain != "NSURLErrorDomain") return;
    logLoadFailure(error);
    if (webView.isLoading()) return;
    // The result page reached closes this screen: nothing more to say on it.
    if (reachedResultPage_) {
        endLoadBound();
        loader->stopAnimating();
        return;
    }
    showLoadFailure(localized(customerSentence(error)));
}

void KestrovaWebViewController::didFail(platform::WKWebView& webView,
                                        const platform::WKNavigation* navigation,
                                        const platform::WKError& error) {
    didFailProvisionalNavigation(webView, navigation, error);
}

}  // namespace kestrova
