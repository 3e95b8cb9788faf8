#pragma once
// A fixture for the checkout flow's screens: the gateway simulator over loopback TLS with the
// library's settings pointed at it, a fresh data directory, the manual clock, a key window with a
// host screen, web pages fetched from the simulator, and helpers to start a checkout, wait for the
// network without moving time and follow the links of the simulator's pages.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kestrova/core/CoreTesting.h"
#include "kestrova/SimulatorSuite.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/core/CoreTestSupport.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/core/Settings.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/flow/KestrovaSplashViewController.h"
#include "kestrova/gateway/APIRequestTesting.h"
#include "kestrova/gateways/MobilePaymentViewController.h"
#include "kestrova/gateways/NetBankingPaymentViewController.h"
#include "kestrova/gateways/OtherCardsView.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/Reachability.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "kestrova/platform/webkit/WebKitTesting.h"
#include "kestrova/public/Kestrova.h"
#include "kestrova/public/KestrovaTesting.h"
#include "kestrova/web/KestrovaWebViewController.h"
#include "kestrova/widgets/CardExpiryDateInputView.h"
#include "kestrova/widgets/WidgetsTesting.h"
#include "support/InputDriver.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"

namespace kestrova::testing {

inline constexpr double kTransition =
    kestrova::platform::UIViewController::animatedTransitionDuration;

// A new card as the customer types it on the card page: the number's digits, the expiry picker's
// month and year rows, the CVV and the holder's name. An empty text (or a row below 0) is left
// out.
struct TypedCard {
    std::string digits = "4111111111111111";
    int monthRow = 8;  // "09"
    int yearRow = 3;   // the year source's year + 3
    std::string cvv = "123";
    std::string name = "Rahim Uddin";
};

// The selected saved card, standing in for the saved-card row until the saved-card flows select
// cards on the list.
struct FakeSavedCard : PaymentMehodSavedCardDelegate {
    SavedCardPaymentData data;
    int resets = 0;
    SavedCardPaymentData savedCardPaymentData() override { return data; }
    void resetSavedCardSelection() override {
        ++resets;
        data.card_cvv = "";
        data.cardindex = "";
        data.emi_tenure = "";
        data.emi_bank_id = "";
        if (auto delegate = paymentHandler().paymentDelegate.lock())
            delegate->setPayButtonEnabled(false);
    }
};

struct RecordingHost : KestrovaDelegate {
    std::vector<std::shared_ptr<TransactionDetails>> results;
    std::vector<PaymentReading> readings;
    void transactionCompleted(std::shared_ptr<TransactionDetails> data,
                              const PaymentReading& reading) override {
        results.push_back(std::move(data));
        readings.push_back(reading);
    }
};

// Waits (real time, the clock stands still) until `done`, pumping the main queue.
inline bool waitFor(const std::function<bool()>& done, double seconds = 20) {
    return kestrova::platform::RunLoop::main().runUntil(done, seconds);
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
        kestrova::platform::WKWebView::setLoadsLoopbackPages(true);
        kestrova::platform::WKWebView::setExtraTrustAnchorFiles({sim().caCertificatePath()});
        sim().setConfig({});
        sim().clearScripts();
        sim().clearRequests();
        setCalendarYearSourceForTesting([] { return std::optional<long long>(2026); });
        const gateway_sim::SimulatorConfig config = sim().config();
        integration = std::make_shared<IntegrationInformation>(config.storeId, config.storePassword,
                                                               1500, "BDT", "T-FLOW-1", "goods");
    }

    void TearDown() override {
        QelLoader::shared()->hideLoader();
        releaseStartedMainObjectsForTesting();
        kestrova.reset();
        resetHandlers();
        setCalendarYearSourceForTesting({});
        // Loads still under way (logos) end here, dripped ones cut short by clearing the scripts:
        // a late one reached the simulator during the next test, among that test's requests.
        sim().clearScripts();
        waitFor([] { return pendingImageLoadsForTesting() == 0; }, 10);
        test_support::runUntilIdle(10);
        resetRunModeLatchForTesting();
        kestrova::platform::setReachabilityOverrideForTesting(std::nullopt);
        kestrova::platform::resetWebKitForTesting();
        (void)Settings::shared().setExtraTrustAnchorFiles({});
        Settings::shared() = savedSettings_;
        ui_.reset();
        kestrova::platform::DataDirectory::set("");
        std::error_code ignored;
        std::filesystem::remove_all(dataDir_, ignored);
    }

    const std::shared_ptr<kestrova::platform::UIViewController>& host() const { return ui_->host; }
    std::shared_ptr<kestrova::platform::UINavigationController> navigation() const {
        return uiHandler().mainNavigationController;
    }

    // Starts a payment without running the main queue: nothing of the splash's chain has run.
    void beginStart(std::shared_ptr<ProductInformation> product = nullptr) {
        kestrova =
            Kestrova::make(integration, nullptr, nullptr, nullptr, std::move(product), nullptr);
        kestrova->delegate = hostDelegate;
        kestrova->start(host(), /*shouldRunInTestMode=*/true);
    }

    // Starts a payment and lets the presentation end; the splash's chain is then under way.
    void start(std::shared_ptr<ProductInformation> product = nullptr) {
        beginStart(std::move(product));
        test_support::advance(kTransition);
    }

    // The pay button's title as the customer reads it.
    std::string payTitle() const {
        return home()
            ->buttonPay()
            ->title(kestrova::platform::UIControl::State::normal)
            .value_or("<none>");
    }

    std::shared_ptr<KestrovaHomeViewController> home() const {
        auto nav = navigation();
        return nav ? std::dynamic_pointer_cast<KestrovaHomeViewController>(nav->topViewController())
                   : nullptr;
    }

    // Waits for the chain's end: the payment screen pushed, or an alert shown.
    bool waitForChainEnd() {
        return waitFor(
            [this] { return home() != nullptr || test_support::presentedAlert() != nullptr; });
    }

    // A started payment whose payment screen is on screen (push finished).
    // The payment screen's close button, then the end of the payment: once a payment page was
    // opened the close asks the gateway first, and its answer closes the screens.
    void closeThePayment() {
        if (auto screen = home()) screen->closeButtonTapped(nullptr);
        for (int i = 0; i < 20 && uiHandler().mainNavigationController &&
                        uiHandler().mainNavigationController->presentingViewController();
             ++i) {
            test_support::runUntilIdle();
            test_support::advance(1);
        }
    }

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

    std::shared_ptr<CardsPaymentViewController> cardsPage() const {
        return std::dynamic_pointer_cast<CardsPaymentViewController>(
            paymentHandler().paymentMethodCardDelegate.lock());
    }

    // The next payment is made by a customer logged in on this device: `mobile` with its saved
    // cards on the simulator, or, for a number the simulator does not know, none (then the card
    // page opens on the card form).
    void logInKnownCustomer(const std::string& mobile = "01733000000") {
        const gateway_sim::DeviceCredentials device = sim().registerDevice();
        setRegistrationIdForTesting(device.regId);
        setEncryptionKeyForTesting(device.encKey);
        setCustomerSessionForTesting(sim().openCustomerSession(device.regId, mobile));
        setUserPhoneForTesting(mobile);
        sim().configure([mobile](gateway_sim::SimulatorConfig& c) { c.customerMobile = mobile; });
    }

    // A payment screen whose card page shows the card form (a known customer without saved
    // cards).
    void openPaymentScreenOnTheCardForm() {
        logInKnownCustomer();
        ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
        ASSERT_TRUE(cardsPage());
        ASSERT_EQ(cardsPage()->getVisibleView(), 2) << test_support::dumpViewTree();
    }

    // A tap beside the card form's fields (on the Remember Me words) puts the keyboard away and
    // brings the screen back down. (A tap on the pay button while the keyboard is up only
    // does that: the screen moves down under the finger.)
    ::testing::AssertionResult putKeyboardAway() {
        auto page = cardsPage();
        if (!page) return ::testing::AssertionFailure() << "no card page";
        if (!home()->isKeyboardAppear) return ::testing::AssertionSuccess();
        if (auto tapped = test_support::tap(page->llRememberMe()); !tapped) {
            return ::testing::AssertionFailure() << tapped.message;
        }
        if (home()->isKeyboardAppear) return ::testing::AssertionFailure() << "the keyboard stayed";
        return ::testing::AssertionSuccess();
    }

    // The customer fills the card form as a person does: types the number, picks the expiry on
    // the expiry picker, types the CVV and the name, each field emptied first, then taps beside
    // the fields to put the keyboard away.
    ::testing::AssertionResult typeCard(const TypedCard& card) {
        auto page = cardsPage();
        if (!page) return ::testing::AssertionFailure() << "no card page";
        for (const auto& field :
             {page->tfEnterCardNumber(), page->tfCVV(), page->tfCardHolderName()}) {
            test_support::backspace(field, static_cast<int>(field->text().size()));
        }
        if (!card.digits.empty() &&
            !test_support::typeText(page->tfEnterCardNumber(), card.digits)) {
            return ::testing::AssertionFailure() << "the number was refused";
        }
        if (card.monthRow >= 0) {
            if (!test_support::focus(page->tfExpiryDate())) {
                return ::testing::AssertionFailure() << "the expiry field took no focus";
            }
            auto picker = std::dynamic_pointer_cast<CardExpiryDateInputView>(
                page->tfExpiryDate()->inputView());
            if (!picker) return ::testing::AssertionFailure() << "no expiry picker";
            if (auto r = test_support::pick(*picker->pickerViewMonth, card.monthRow, 0); !r)
                return r;
            if (auto r = test_support::pick(*picker->pickerViewYear, card.yearRow, 0); !r) return r;
        }
        if (!card.cvv.empty() && !test_support::typeText(page->tfCVV(), card.cvv)) {
            return ::testing::AssertionFailure() << "the CVV was refused";
        }
        if (!card.name.empty() && !test_support::typeText(page->tfCardHolderName(), card.name)) {
            return ::testing::AssertionFailure() << "the name was refused";
        }
        return putKeyboardAway();
    }

    // The texts of the toasts on the key window.
    static std::vector<std::string> toasts() {
        std::vector<std::string> texts;
        for (const auto& view :
             kestrova::platform::UIApplication::shared().keyWindow()->subviews()) {
            if (auto label = std::dynamic_pointer_cast<kestrova::platform::UILabel>(view)) {
                texts.push_back(label->text().value_or(""));
            }
        }
        return texts;
    }

    // The grid of a payment method, as the payment screen sees it.
    static std::shared_ptr<PaymentMethodGatewayGridDelegate> grid(PaymentMethod method) {
        KestrovaPaymentHandler& handlers = paymentHandler();
        switch (method) {
            case PaymentMethod::MobileBanking:
                return handlers.paymentMethodMobileBankingDelegate.lock();
            case PaymentMethod::InternetBanking:
                return handlers.paymentMethodInternetBankingDelegate.lock();
            case PaymentMethod::OtherCards:
                return handlers.paymentMethodOtherCardDelegate.lock();
            default:
                return nullptr;
        }
    }
    // The gateway selected on that grid.
    static std::optional<Desc> gridSelection(PaymentMethod method) {
        auto g = grid(method);
        return g ? g->getSelectedGateway() : std::nullopt;
    }
    // The customer taps tile `index` of that grid.
    static bool pickGateway(PaymentMethod method, std::size_t index) {
        auto g = grid(method);
        const auto item = kestrova::platform::IndexPath::forItem(static_cast<int>(index), 0);
        // The screen's layout pass first, so a grid just shown has its tiles.
        if (auto window = kestrova::platform::UIApplication::shared().keyWindow())
            window->layoutIfNeeded();
        if (auto page = std::dynamic_pointer_cast<MobilePaymentViewController>(g)) {
            return test_support::tapItem(page->mobilePaymentOptionsCollectionView(), item)
                .reachedTarget;
        }
        if (auto page = std::dynamic_pointer_cast<NetBankingPaymentViewController>(g)) {
            return test_support::tapItem(page->netBankingPaymentOptionsCollectionView(), item)
                .reachedTarget;
        }
        if (auto other = std::dynamic_pointer_cast<OtherCardsView>(g)) {
            return test_support::tapItem(other->otherCardOptionsCollectionView(), item)
                .reachedTarget;
        }
        return false;
    }

    // The web page screen the library's navigation controller presents, if any.
    std::shared_ptr<KestrovaWebViewController> webPage() const {
        auto nav = navigation();
        return nav ? std::dynamic_pointer_cast<KestrovaWebViewController>(
                         nav->presentedViewController())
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
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << "no link " << id << " in " << html;
        const auto begin = at + marker.size();
        std::string href = html.substr(begin, html.find('"', begin) - begin);
        for (std::size_t i; (i = href.find("&amp;")) != std::string::npos;) href.replace(i, 5, "&");
        auto url = kestrova::platform::URL::make(href);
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
