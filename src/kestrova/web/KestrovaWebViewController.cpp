#include "kestrova/web/KestrovaWebViewController.h"

#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Util.h"
#include "kestrova/gateway/ExchangeLog.h"
#include "kestrova/platform/uikit/UIActivityIndicatorView.h"
#include "kestrova/platform/uikit/UIButton.h"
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

// The developer's line for a page that did not load. A navigation the web view dropped for a
// newer one (or that this screen cancelled) failed nothing. The page's address is not named: it
// may carry the payment's session.
void logLoadFailure(const platform::WKError& error) {
    if (error.code == platform::WKError::cancelled) return;
    ExchangeLog::about("the web page failed to load")
        .failed(error.detail.empty() ? error.localizedDescription
                                     : error.localizedDescription + " (" + error.detail + ")");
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
          platform::UIActivityIndicatorView::Style::whiteLarge)) {}

KestrovaWebViewController::~KestrovaWebViewController() = default;

void KestrovaWebViewController::presentFromMainNavigation() {
    if (auto navigation = uiHandler().mainNavigationController) {
        navigation->present(sharedAs<KestrovaWebViewController>(), true);
    }
}

void KestrovaWebViewController::closeButtonTapped(platform::UIButton* sender) {
    (void)sender;
    dismiss(true);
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

    if (urlString) {
        // An address text that forms no address loads nothing; the close button still works.
        if (auto url = platform::URL::make(*urlString)) {
            wkWebView->load(platform::URLRequest(
                *url, platform::URLRequest::CachePolicy::useProtocolCachePolicy, 60));
        }
    }
    if (htmlString) wkWebView->loadHTMLString(*htmlString, std::nullopt);

    loader->setColor(colors.primary_color);
    loader->setCenter(root->center());
    root->addSubview(loader);
    root->bringSubviewToFront(loader);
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
    (void)webView;
    const std::string address = navigationAction.request.url.absoluteString();
    if (!isLoadable(address)) {
        decisionHandler(platform::WKNavigationActionPolicy::cancel);
        return;
    }
    // The result page itself loads too: it shows for the moment that closing this screen takes.
    decisionHandler(platform::WKNavigationActionPolicy::allow);
    if (address != K::Transaction::resultURL()) return;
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
    (void)webView, (void)navigation;
    loader->startAnimating();
}

void KestrovaWebViewController::didFinish(platform::WKWebView& webView,
                                          const platform::WKNavigation* navigation) {
    (void)webView, (void)navigation;
    loader->stopAnimating();
}

void KestrovaWebViewController::didFailProvisionalNavigation(
    platform::WKWebView& webView, const platform::WKNavigation* navigation,
    const platform::WKError& error) {
    (void)webView, (void)navigation;
    logLoadFailure(error);
}

void KestrovaWebViewController::didFail(platform::WKWebView& webView,
                                        const platform::WKNavigation* navigation,
                                        const platform::WKError& error) {
    (void)webView, (void)navigation;
    logLoadFailure(error);
}

}  // namespace kestrova
