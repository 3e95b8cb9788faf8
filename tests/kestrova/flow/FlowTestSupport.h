#pragma once
// A fixture for the checkout flow's screens: the gateway simulator over loopback TLS with the
// library's settings pointed at it, a fresh data directory, the manual clock, a key window with a
// host screen, web pages fetched from the simulator, and helpers to start a checkout, wait for the
// network without moving time and follow the links of the simulator's pages.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "kestrova/SimulatorSuite.h"
#include "kestrova/core/CoreTestSupport.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/core/Settings.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/flow/KestrovaSplashViewController.h"
#include "kestrova/flow/KestrovaWebViewController.h"
#include "kestrova/flow/PlaceholderPages.h"
#include "kestrova/gateway/APIRequestTesting.h"
#include "kestrova/public/Kestrova.h"
#include "kestrova/public/KestrovaTesting.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/webkit/WKWebView.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"
#include "support/InputDriver.h"
#include "kestrova/gateways/MobilePaymentViewController.h"
#include "kestrova/gateways/NetBankingPaymentViewController.h"

namespace kestrova::testing {

inline constexpr double kTransition = platform::UIViewController::animatedTransitionDuration;

struct RecordingHost : KestrovaDelegate {
    std::vector<std::shared_ptr<TransactionDetails>> results;
    void transactionCompletedWithTransactionData(std::shared_ptr<TransactionDetails> data) override {
        results.push_back(std::move(data));
    }
};

// Waits (real time, the clock stands still) until `done`, pumping the main queue.
inline bool waitFor(const std::function<bool()>& done, double seconds = 20) {
    return platform::RunLoop::main().runUntil(done, seconds);
}

inline std::string customerPath(const std::string& operation) {
    return "/securepay/api.php/" + operation;
}
inline const std::string kSessionPath = "/gwprocess/v4/sdk.php";
inline const std::string kQueryPath = "/validator/api/merchantTransIDvalidationAPI.php";

class FlowTest : public SimulatorSuite {
protected:
    void SetUp() override {
        ui_ = std::make_unique<test_support::UITestEnvironment>();
        dataDir_ = test_support::useFreshDataDirectory("kestrova-flow");
        ASSERT_FALSE(dataDir_.empty());
        resetHandlers();
        savedSettings_ = Settings::shared();
        ASSERT_TRUE(pointSettingsAtSimulator());
        test_support::setReachable(true);
        resetRunModeLatchForTesting();
        setTransactionQueryForTesting({});
        platform::WKWebView::setLoadsLoopbackPages(true);
        platform::WKWebView::setExtraTrustAnchorFiles({sim().caCertificatePath()});
        sim().setConfig({});
        sim().clearScripts();
        sim().clearRequests();
        const gateway_sim::SimulatorConfig config = sim().config();
        integration = std::make_shared<IntegrationInformation>(
            config.storeId, config.storePassword, 1500, "BDT", "T-FLOW-1", "goods");
    }

    void TearDown() override {
        QelLoader::shared()->hideLoader();
        releaseStartedMainObjectsForTesting();
        kestrova.reset();
        resetHandlers();
        sim().clearScripts();
        resetRunModeLatchForTesting();
        platform::setReachabilityOverrideForTesting(std::nullopt);
        platform::WKWebView::resetForTesting();
        (void)Settings::shared().setExtraTrustAnchorFiles({});
        Settings::shared() = savedSettings_;
        ui_.reset();
        platform::DataDirectory::set("");
        std::error_code ignored;
        std::filesystem::remove_all(dataDir_, ignored);
    }

    const std::shared_ptr<platform::UIViewController>& host() const { return ui_->host; }
    std::shared_ptr<platform::UINavigationController> navigation() const {
        return uiHandler().mainNavigationController;
    }

    // Starts a payment and lets the presentation end; the splash's chain is then under way.
    void start() {
        kestrova = Kestrova::make(integration, nullptr, nullptr, nullptr, nullptr, nullptr);
        kestrova->delegate = hostDelegate;
        kestrova->start(host(), /*shouldRunInTestMode=*/true);
        test_support::advance(kTransition);
    }

    std::shared_ptr<KestrovaHomeViewController> home() const {
        auto nav = navigation();
        return nav ? std::dynamic_pointer_cast<KestrovaHomeViewController>(nav->topViewController())
                   : nullptr;
    }

    // Waits for the chain's end: the payment screen pushed, or an alert shown.
    bool waitForChainEnd() {
        return waitFor([this] { return home() != nullptr || test_support::presentedAlert() != nullptr; });
    }

    // A started payment whose payment screen is on screen (push finished).
    void openPaymentScreen() {
        start();
        ASSERT_TRUE(waitForChainEnd());
        ASSERT_TRUE(home()) << test_support::dumpViewTree();
        test_support::advance(kTransition);
    }

    std::vector<std::string> customerOperations() const {
        std::vector<std::string> ops;
        for (const auto& r : sim().requests()) {
            const std::string prefix = "/securepay/api.php/";
            if (r.path.rfind(prefix, 0) == 0) ops.push_back(r.path.substr(prefix.size()));
            if (r.path == kSessionPath) ops.push_back("sdk.php");
        }
        return ops;
    }

    std::shared_ptr<PlaceholderCardsPage> cardsPage() const {
        return std::dynamic_pointer_cast<PlaceholderCardsPage>(
            paymentHandler().paymentMethodCardDelegate.lock());
    }
    std::shared_ptr<PlaceholderMobileBankingPage> mobilePage() const {
        return std::dynamic_pointer_cast<PlaceholderMobileBankingPage>(
            paymentHandler().paymentMethodMobileBankingDelegate.lock());
    }
    std::shared_ptr<PlaceholderNetBankingPage> netPage() const {
        return std::dynamic_pointer_cast<PlaceholderNetBankingPage>(
            paymentHandler().paymentMethodInternetBankingDelegate.lock());
    }

    // The grid of a payment method, as the payment screen sees it.
    static std::shared_ptr<PaymentMethodGatewayGridDelegate> grid(PaymentMethod method) {
        KestrovaPaymentHandler& handlers = paymentHandler();
        switch (method) {
            case PaymentMethod::MobileBanking: return handlers.paymentMethodMobileBankingDelegate.lock();
            case PaymentMethod::InternetBanking: return handlers.paymentMethodInternetBankingDelegate.lock();
            case PaymentMethod::OtherCards: return handlers.paymentMethodOtherCardDelegate.lock();
            default: return nullptr;
        }
    }
    // The gateway selected on that grid.
    static std::optional<Desc> gridSelection(PaymentMethod method) {
        auto g = grid(method);
        return g ? g->getSelectedGateway() : std::nullopt;
    }
    // The customer picks tile `index` of that grid. (The one place that knows the grids are
    // stand-ins.)
    static bool pickGateway(PaymentMethod method, std::size_t index) {
        auto g = grid(method);
        const auto item = platform::IndexPath::forItem(static_cast<int>(index), 0);
        if (auto page = std::dynamic_pointer_cast<MobilePaymentViewController>(g)) {
            return test_support::tapItem(page->mobilePaymentOptionsCollectionView(), item);
        }
        if (auto page = std::dynamic_pointer_cast<NetBankingPaymentViewController>(g)) {
            return test_support::tapItem(page->netBankingPaymentOptionsCollectionView(), item);
        }
        if (auto page = std::dynamic_pointer_cast<PlaceholderMobileBankingPage>(g)) return page->grid.select(index);
        if (auto page = std::dynamic_pointer_cast<PlaceholderNetBankingPage>(g)) return page->grid.select(index);
        if (auto other = std::dynamic_pointer_cast<PlaceholderOtherCardsGrid>(g)) return other->grid.select(index);
        return false;
    }

    // The web page screen the library's navigation controller presents, if any.
    std::shared_ptr<KestrovaWebViewController> webPage() const {
        auto nav = navigation();
        return nav ? std::dynamic_pointer_cast<KestrovaWebViewController>(nav->presentedViewController())
                   : nullptr;
    }

    // Follows the link with this id on the web page's loaded content (waits for the page first).
    ::testing::AssertionResult followLink(const std::string& id) {
        auto page = webPage();
        if (!page || !page->wkWebView) return ::testing::AssertionFailure() << "no web page";
        auto web = page->wkWebView;
        if (!waitFor([&] { return !web->isLoading() && !web->pageContent().empty(); })) {
            return ::testing::AssertionFailure() << "the page did not load";
        }
        const std::string& html = web->pageContent();
        const std::string marker = "id=\"" + id + "\" href=\"";
        const auto at = html.find(marker);
        if (at == std::string::npos) return ::testing::AssertionFailure() << "no link " << id << " in " << html;
        const auto begin = at + marker.size();
        std::string href = html.substr(begin, html.find('"', begin) - begin);
        for (std::size_t i; (i = href.find("&amp;")) != std::string::npos;) href.replace(i, 5, "&");
        auto url = platform::URL::make(href);
        if (!url) return ::testing::AssertionFailure() << "bad link " << href;
        web->navigate(*url);
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<test_support::UITestEnvironment> ui_;
    std::string dataDir_;
    Settings savedSettings_;
    std::shared_ptr<IntegrationInformation> integration;
    std::shared_ptr<RecordingHost> hostDelegate = std::make_shared<RecordingHost>();
    std::shared_ptr<Kestrova> kestrova;
};

}  // namespace kestrova::testing
