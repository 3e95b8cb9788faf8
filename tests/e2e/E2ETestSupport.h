#pragma once
// Whole checkouts against the gateway simulator over loopback TLS, driven through the library's
// real screens by the demonstration host's customer (examples/demo-host/Checkout.h) with the
// manual clock. Each test starts from a clean library, platform and data directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "demo-host/Checkout.h"
#include "demo-host/SamplePayment.h"
#include "demo-host/Transcript.h"
#include "kestrova/SimulatorSuite.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/host/TransactionDetails.h"
#include "kestrova/platform/automation/Automation.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "kestrova/public/Kestrova.h"
#include "kestrova/public/KestrovaTesting.h"
#include "kestrova/web/KestrovaWebViewController.h"
#include "support/TestEnvironment.h"

namespace kestrova::e2e {

using demo::CheckoutOutcome;
using Ending = CheckoutOutcome::Ending;
namespace automation = kestrova::platform::automation;

inline const std::string kSessionPath = "/gwprocess/v4/sdk.php";
inline const std::string kQueryPath = "/validator/api/merchantTransIDvalidationAPI.php";
// The gateway's page that a Pay opens (the simulator's checkout page).
inline const std::string kPagePath = "/gw/apps/checkout.php";
inline std::string customerPath(const std::string& operation) {
    return "/securepay/api.php/" + operation;
}

// A request for one of the simulator's images (logos, banners, offer pictures), not an exchange.
inline bool isImageRequest(const gateway_sim::RecordedRequest& request) {
    return request.path.rfind("/gw/images/", 0) == 0;
}

// The texts of the toasts on the key window.
inline std::vector<std::string> toastTexts() {
    std::vector<std::string> texts;
    for (const auto& label : automation::findViews<platform::UILabel>()) {
        if (label->accessibilityIdentifier() == "KestrovaToast")
            texts.push_back(label->text().value_or(""));
    }
    return texts;
}

// What every whole-checkout test starts from and leaves: a library and platform reset, a screen for
// the host, and a data directory of the test's own, removed at its end.
class CleanHost {
protected:
    // From SetUp; a fatal failure when no data directory could be made.
    void startCleanHost(const std::string& dataDirectoryPrefix) {
        resetLibraryForTesting();
        automation::resetPlatform();
        screen_ = std::make_unique<automation::UIEnvironment>();
        dataDir_ = test_support::useFreshDataDirectory(dataDirectoryPrefix);
        ASSERT_FALSE(dataDir_.empty());
    }

    // From TearDown, once what drives the host is gone.
    void endCleanHost() {
        resetLibraryForTesting();
        screen_.reset();
        automation::resetPlatform();
        kestrova::platform::DataDirectory::set("");
        std::error_code ignored;
        std::filesystem::remove_all(dataDir_, ignored);
    }

    std::unique_ptr<automation::UIEnvironment> screen_;
    std::string dataDir_;
};

class CheckoutTest : public testing::SimulatorSuite, protected CleanHost {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startCleanHost("kestrova-e2e"));
        ASSERT_TRUE(pointSettingsAtSimulator());
        test_support::setReachable(true);
        kestrova::platform::WKWebView::setLoadsLoopbackPages(true);
        kestrova::platform::WKWebView::setExtraTrustAnchorFiles({sim().caCertificatePath()});
        sim().setConfig({});
        sim().clearScripts();
        sim().clearRequests();
    }

    void TearDown() override {
        checkout_.reset();
        sim().clearScripts();
        endCleanHost();
    }

    // How many of the gateway page's requests with this "action" reached the simulator.
    static std::size_t pageRequests(const std::string& action) {
        const auto all = sim().requests(kPagePath);
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [&](const auto& r) { return r.value("action") == action; }));
    }

    // The payment screen on top of the library's navigation, and the card page it holds.
    static std::shared_ptr<KestrovaHomeViewController> paymentScreen() {
        const auto navigation = uiHandler().mainNavigationController;
        return navigation ? std::dynamic_pointer_cast<KestrovaHomeViewController>(
                                navigation->topViewController())
                          : nullptr;
    }
    static std::shared_ptr<CardsPaymentViewController> cardPage() {
        return std::dynamic_pointer_cast<CardsPaymentViewController>(
            paymentHandler().paymentMethodCardDelegate.lock());
    }

    // The exchanges the simulator received, in order: its requests less the images'. Logos are
    // fetched beside the start's chain from its session on, so they may reach the simulator
    // before, between or after its exchanges.
    static std::vector<gateway_sim::RecordedRequest> exchangesSeen() {
        std::vector<gateway_sim::RecordedRequest> exchanges = sim().requests();
        std::erase_if(exchanges, isImageRequest);
        return exchanges;
    }

    // The texts of the library's toasts on the key window.
    std::vector<std::string> toastsShown() const {
        std::vector<std::string> texts;
        for (const auto& view : screen_->window->subviews()) {
            if (auto label = std::dynamic_pointer_cast<kestrova::platform::UILabel>(view))
                texts.push_back(label->text().value_or(""));
        }
        return texts;
    }

    // The customer's time passes in steps of a quarter second. Between them the main queue runs
    // and the network answers in real time, for `patience` seconds at most; a request that the
    // simulator holds until it is cleared is not waited for (it waits for the test), and a
    // reply the simulator delays in real time keeps a short patience waiting no longer. Stops
    // early once `done` holds.
    static void letTimePass(
        double seconds, double patience, const std::function<bool()>& done = [] { return false; }) {
        auto& loop = kestrova::platform::RunLoop::main();
        const double until = loop.now() + seconds;
        while (!done() && loop.now() < until) {
            automation::runUntil(automation::isIdle, patience);
            if (done()) break;
            automation::advance(std::min(0.25, until - loop.now()));
        }
    }
    // The simulator's delays that ask for it (`delayOnTestsClock`) count on this test's clock: the
    // reply comes as the test moves its clock past it, and is held (not waited for) until then.
    static void delaysOnTheTestsClock() {
        sim().configure([](gateway_sim::SimulatorConfig& c) {
            c.clock = [] { return kestrova::platform::RunLoop::main().now(); };
        });
    }

    // Short enough that a reply delayed in real time costs little, long enough for the main
    // queue.
    static constexpr double kHeld = 0.005;
    // Whatever the network has to bring.
    static constexpr double kAnswered = 10;

    // A payment in `language` whose payment screen is up on mobile banking, bKash chosen.
    demo::Checkout& readyToPayIn(demo::Language language) {
        demo::CheckoutOptions options;
        options.language = language;
        demo::Checkout& checkout = newCheckout(options);
        EXPECT_TRUE(checkout.start()) << transcript();
        EXPECT_TRUE(checkout.chooseLanguage()) << transcript();
        EXPECT_TRUE(checkout.openTab(1)) << transcript();
        EXPECT_TRUE(checkout.chooseGateway("bkash")) << transcript();
        return checkout;
    }

    // The next row of a table starts as its own test would: a clean host and simulator.
    void startAfresh() {
        TearDown();
        SetUp();
    }

    // The faults the transaction query can meet, each lasting until the scripts are cleared (or
    // the network comes back).
    enum class QueryFault { Transport, Http500, Unreadable, NoNetwork, Stall };
    void scriptQueryFault(QueryFault fault) {
        switch (fault) {
            case QueryFault::Transport:
                sim().script(kQueryPath, {.dropConnection = true});
                break;
            case QueryFault::Http500:
                sim().script(
                    kQueryPath,
                    {.status = 500, .body = "Internal Server Error", .contentType = "text/plain"});
                break;
            case QueryFault::Unreadable:
                sim().script(kQueryPath, {.body = "{\"status\":\"VALID\",\"amount\":"});
                break;
            case QueryFault::NoNetwork:
                test_support::setReachable(false);
                break;
            case QueryFault::Stall:
                sim().script(kQueryPath, {.heldUntilCleared = true});
                break;
        }
    }

    // A new payment of the sample store, and the customer who will take it.
    demo::Checkout& newCheckout(demo::CheckoutOptions options = {},
                                const std::string& tranId = "E2E-1") {
        options.networkLimitSeconds = 20;
        payment_ =
            demo::makeSamplePayment(sim().config().storeId, sim().config().storePassword, tranId);
        transcript_.str("");
        checkout_ = std::make_unique<demo::Checkout>(screen_->host, payment_, options, transcript_);
        return *checkout_;
    }

    // A checkout by saved card whose customer logs in with the code the simulator sent.
    static demo::CheckoutOptions savedCardWithTheSentCode() {
        demo::CheckoutOptions options;
        options.path = demo::Path::SavedCard;
        options.readOneTimePassword = [](const std::string& mobile) {
            return sim().lastOneTimePassword(mobile);
        };
        return options;
    }

    // A whole checkout along `options.path`.
    CheckoutOutcome run(demo::CheckoutOptions options, const std::string& tranId = "E2E-1") {
        options.networkLimitSeconds = 20;
        payment_ =
            demo::makeSamplePayment(sim().config().storeId, sim().config().storePassword, tranId);
        transcript_.str("");
        return demo::runCheckout(screen_->host, payment_, options, transcript_);
    }

    // A whole checkout along `options.path` in live mode; `printed` is what the library wrote on
    // standard error meanwhile.
    CheckoutOutcome runLive(demo::CheckoutOptions options, std::string& printed) {
        options.networkLimitSeconds = 20;
        payment_ =
            demo::makeSamplePayment(sim().config().storeId, sim().config().storePassword, "E2E-1");
        transcript_.str("");
        ::testing::internal::CaptureStderr();
        const CheckoutOutcome outcome =
            demo::runCheckout(screen_->host, payment_, options, transcript_, /*testMode=*/false);
        printed = ::testing::internal::GetCapturedStderr();
        return outcome;
    }

    // Starts `checkout` expecting the start to fail with the error alert; returns what the library
    // wrote on standard error meanwhile.
    std::string startRefused(demo::Checkout& checkout) {
        ::testing::internal::CaptureStderr();
        const bool started = checkout.start();
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(started);
        EXPECT_NE(transcript().find("[Alert] \u26A0\uFE0F Something went wrong! Please try again"),
                  std::string::npos)
            << transcript();
        return logged;
    }

    // A payment whose payment screen is up, on the tab of mobile banking with `gateway` chosen.
    demo::Checkout& readyToPay(const std::string& gateway = "bkash") {
        demo::Checkout& checkout = newCheckout();
        EXPECT_TRUE(checkout.start()) << transcript();
        EXPECT_TRUE(checkout.openTab(1)) << transcript();
        EXPECT_TRUE(checkout.chooseGateway(gateway)) << transcript();
        return checkout;
    }

    // Taps Pay on a payment that is ready and waits until the gateway's page has loaded; `page` is
    // then that page.
    void openGatewayPage(demo::Checkout& checkout,
                         std::shared_ptr<KestrovaWebViewController>& page) {
        ASSERT_TRUE(checkout.tapPay()) << transcript();
        page = std::dynamic_pointer_cast<KestrovaWebViewController>(demo::frontScreen());
        ASSERT_TRUE(page && page->wkWebView) << transcript();
        const auto web = page->wkWebView;
        ASSERT_TRUE(
            automation::runUntil([&] { return !web->isLoading() && !web->pageContent().empty(); }));
    }

    // Taps Pay on a payment that is ready and pays on the gateway's page until the page reaches the
    // result page; `web` is then the page's web view.
    void payOnGatewayPage(demo::Checkout& checkout,
                          std::shared_ptr<kestrova::platform::WKWebView>& web) {
        std::shared_ptr<KestrovaWebViewController> page;
        ASSERT_NO_FATAL_FAILURE(openGatewayPage(checkout, page));
        web = page->wkWebView;
        ASSERT_TRUE(automation::followLink(*web, "Pay"));
        ASSERT_TRUE(automation::runUntil([&] { return page->hasReachedResultPage(); }));
    }

    // Whether the library's screens are gone from the host.
    bool screensClosed() const { return !screen_->host->presentedViewController(); }

    std::string transcript() const { return transcript_.str(); }

    // Each of `texts` stands in the transcript after the one before it.
    void expectShownInOrder(const std::vector<std::string>& texts) const {
        const std::string shown = transcript();
        std::size_t at = 0;
        for (const std::string& text : texts) {
            const auto found = shown.find(text, at);
            ASSERT_NE(found, std::string::npos) << "\"" << text << "\" missing (in order) from:\n"
                                                << shown;
            at = found + text.size();
        }
    }

    // The transcript ends with the status of a valid payment.
    void expectEndsValid() const {
        const std::string shown = transcript();
        const std::string last = "status: VALID\n";
        ASSERT_GE(shown.size(), last.size()) << shown;
        EXPECT_EQ(shown.substr(shown.size() - last.size()), last) << shown;
    }

    // The amount on the pay button when the customer last tapped it, as the transcript shows it
    // (taps "<pay word> <amount>"); empty when Pay was never tapped.
    std::string amountTappedToPay() const {
        const std::string shown = transcript();
        const std::string marker = "taps \"";
        for (auto at = shown.rfind(marker); at != std::string::npos;
             at = at == 0 ? std::string::npos : shown.rfind(marker, at - 1)) {
            const auto begin = at + marker.size();
            const std::string title = shown.substr(begin, shown.find('"', begin) - begin);
            const std::string last = title.substr(title.rfind(' ') + 1);
            if (!last.empty() && last.front() >= '0' && last.front() <= '9') return last;
        }
        return "";
    }

    // The simulator's transaction of the last session, as the host must receive it.
    void expectSimulatorsTransaction(const CheckoutOutcome& outcome, const std::string& status,
                                     const std::string& gateway,
                                     const std::string& tranId = "E2E-1") {
        ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
        EXPECT_EQ(outcome.hostCalls, 1) << transcript();
        ASSERT_TRUE(outcome.details);
        const TransactionDetails& d = *outcome.details;
        EXPECT_EQ(d.status, status);
        EXPECT_EQ(d.sessionkey, sim().lastSessionKey());
        EXPECT_EQ(d.tran_id, tranId);
        // What the gateway charged, which is what the pay button showed when it was tapped.
        EXPECT_EQ(d.amount, amountTappedToPay()) << transcript();
        EXPECT_EQ(d.card_issuer, gateway);
        EXPECT_EQ(d.value_a, "demo-host");
    }

    // The host's sign-out, and its completion's answer (on disk or not); none when it was refused
    // or did not answer within 15 s.
    static std::optional<bool> signOut(bool deviceRegistration = false) {
        auto answer = std::make_shared<std::optional<bool>>();
        if (!Kestrova::clearUserData(deviceRegistration,
                                     [answer](bool onDisk) { *answer = onDisk; })) {
            return std::nullopt;
        }
        (void)platform::RunLoop::main().runUntil([answer] { return answer->has_value(); }, 15);
        return *answer;
    }

    // Every file the library keeps in the data directory (user defaults, keychain), as text.
    std::string storedText() const {
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDir_)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    }

    // After the end the library holds none of the payment's screens: not its navigation
    // controller, and none of the pages (the card form among them) that answer for a payment.
    static void expectNoScreensKept() {
        EXPECT_FALSE(uiHandler().mainNavigationController) << "the library's screens are kept";
        const KestrovaPaymentHandler& pages = paymentHandler();
        EXPECT_FALSE(pages.paymentDelegate.lock()) << "the payment screen is kept";
        EXPECT_FALSE(pages.paymentMethodCardDelegate.lock()) << "the card form is kept";
        EXPECT_FALSE(pages.paymentMethodMobileBankingDelegate.lock());
        EXPECT_FALSE(pages.paymentMethodInternetBankingDelegate.lock());
        EXPECT_FALSE(pages.paymentMethodOtherCardDelegate.lock());
        EXPECT_FALSE(pages.paymentMethodSaveCardDelegate.lock()) << "the saved card chosen is kept";
        EXPECT_FALSE(logoutHandler().logoutDelegate.lock());
    }

    // No secret is left in any store nor in what was printed, nor any screen that held one.
    void expectNothingLeft(const std::vector<std::string>& secrets,
                           const std::string& printed) const {
        expectNoScreensKept();
        const std::string stored = storedText();
        for (const std::string& secret : secrets) {
            EXPECT_EQ(stored.find(secret), std::string::npos) << "stored: " << secret;
            EXPECT_EQ(transcript().find(secret), std::string::npos)
                << "in the transcript: " << secret;
            EXPECT_EQ(printed.find(secret), std::string::npos) << "printed: " << secret;
        }
    }

    std::shared_ptr<Kestrova> payment_;
    std::ostringstream transcript_;
    std::unique_ptr<demo::Checkout> checkout_;
};

}  // namespace kestrova::e2e
