// Once the customer may have paid (a payment page was opened), every ending of the checkout asks
// the gateway for the transaction and the host hears its word exactly once: the result page, the
// payment screen's close, the session's end and the host's own notification, with the gateway
// stalling, the network going and coming back, and the query's faults. A paid session is never
// paid a second time.

#include <gtest/gtest.h>

#include <iostream>

#include "E2ETestSupport.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "minimal-host/HostScreen.h"

namespace kestrova::e2e {
namespace {

const std::string kPagePath = "/gw/apps/checkout.php";
constexpr const char* kChecking = "overlay: \"Checking the result of your payment…\"";

class PaidPaymentEndingsTest : public CheckoutTest {
protected:
    std::string sessionKey() const { return sim().lastSessionKey().value_or(""); }
    int paymentsTaken() const { return sim().paymentsTaken(sessionKey()); }

    // The customer pays on the gateway's page, and the gateway takes the payment but stalls
    // before its answer: the page never reaches the result page. The customer then closes the
    // page; the payment screen is there again.
    void payOnAStallingPageAndCloseIt(demo::Checkout& checkout) {
        ASSERT_TRUE(checkout.tapPay()) << transcript();
        auto page = std::dynamic_pointer_cast<KestrovaWebViewController>(demo::frontScreen());
        ASSERT_TRUE(page && page->wkWebView) << transcript();
        auto web = page->wkWebView;
        ASSERT_TRUE(
            automation::runUntil([&] { return !web->isLoading() && !web->pageContent().empty(); }));
        sim().script(kPagePath, {.heldUntilCleared = true, .stallAfterHandling = true});
        ASSERT_TRUE(automation::followLink(*web, "Pay"));
        ASSERT_TRUE(automation::runUntil([&] { return paymentsTaken() == 1; }));
        EXPECT_FALSE(page->hasReachedResultPage());
        web.reset();
        page.reset();
        ASSERT_TRUE(checkout.closePage()) << transcript();
        // Closing the page alone leaves the payment screen, for another way to pay.
        ASSERT_FALSE(screensClosed()) << transcript();
        ASSERT_TRUE(std::dynamic_pointer_cast<KestrovaHomeViewController>(demo::frontScreen()))
            << transcript();
        EXPECT_EQ(checkout.hostCalls(), 0);
    }

    static std::shared_ptr<KestrovaHomeViewController> paymentScreen() {
        const auto navigation = uiHandler().mainNavigationController;
        return navigation ? std::dynamic_pointer_cast<KestrovaHomeViewController>(
                                navigation->topViewController())
                          : nullptr;
    }

    // Lets the session's countdown run until `seconds` are left.
    void waitUntilSecondsLeft(demo::Checkout& checkout, std::int64_t seconds) {
        for (int i = 0; i < 200; ++i) {
            auto screen = paymentScreen();
            ASSERT_TRUE(screen);
            if (screen->timeOutInSeconds <= seconds) return;
            checkout.wait(1);
        }
        FAIL() << "the countdown did not run";
    }

    static void postResultNotification() {
        kestrova::platform::NotificationCenter::defaultCenter().post(
            transactionResultAvailableNotification);
    }

    // Nothing of the library's is over the host's screen, and it takes touches.
    void expectHostScreenFree() const {
        const auto& window = screen_->window;
        EXPECT_TRUE(window->isUserInteractionEnabled()) << "touches are still off";
        for (const auto& view : window->subviews()) {
            EXPECT_NE(view->accessibilityIdentifier(), "CustomLoader") << "the loader stays up";
            EXPECT_FALSE(std::dynamic_pointer_cast<kestrova::platform::UILabel>(view))
                << "a toast stays up: "
                << std::dynamic_pointer_cast<kestrova::platform::UILabel>(view)->text().value_or("");
        }
        EXPECT_FALSE(QelLoader::shared()->isAnimating);
    }

    // The host's one call with the gateway's word on the session it holds as paid once.
    void expectPaidOnce(const CheckoutOutcome& outcome) {
        expectSimulatorsTransaction(outcome, "VALID", "bkash");
        EXPECT_EQ(paymentsTaken(), 1);
        EXPECT_TRUE(screensClosed());
        expectHostScreenFree();
    }
};

// The network goes as the page reaches the result page. The query is tried again on the clock
// (no alert, Pay stays out of reach, the customer reads what the wait is for), and once the
// network is back the host hears the gateway's word.
TEST_F(PaidPaymentEndingsTest, NoNetworkAtTheQueryIsTriedAgainUntilItComesBack) {
    demo::Checkout& checkout = readyToPay();
    std::shared_ptr<kestrova::platform::WKWebView> web;
    ASSERT_NO_FATAL_FAILURE(payOnGatewayPage(checkout, web));
    web.reset();
    test_support::setReachable(false);
    checkout.wait(1.5);
    EXPECT_FALSE(automation::presentedAlert()) << transcript();
    EXPECT_NE(transcript().find(kChecking), std::string::npos) << transcript();
    EXPECT_FALSE(screensClosed());
    EXPECT_EQ(checkout.hostCalls(), 0);
    EXPECT_FALSE(checkout.tapPay()) << "Pay took a tap while the result was being checked";

    test_support::setReachable(true);
    const CheckoutOutcome outcome = checkout.finish();
    expectPaidOnce(outcome);
    EXPECT_EQ(sim().requests(kQueryPath).size(), 1u);
    EXPECT_EQ(transcript().find("Please check your internet connection"), std::string::npos)
        << transcript();
}

// The host posts its notification with 3 seconds left and the query meets server errors: the
// session's end does not cut the query short; its answer ends the checkout.
TEST_F(PaidPaymentEndingsTest, TheCountdownWaitsForAQueryTheHostsNotificationStarted) {
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 1; });
    demo::Checkout& checkout = readyToPay();
    ASSERT_NO_FATAL_FAILURE(payOnAStallingPageAndCloseIt(checkout));
    ASSERT_NO_FATAL_FAILURE(waitUntilSecondsLeft(checkout, 3));
    sim().script(kQueryPath, {.status = 500, .body = "Internal Server Error", .contentType = "text/plain"});
    ::testing::internal::CaptureStderr();
    postResultNotification();
    for (int second = 0; second < 6; ++second) checkout.wait(1);
    EXPECT_FALSE(screensClosed()) << transcript();
    EXPECT_EQ(checkout.hostCalls(), 0);
    EXPECT_EQ(transcript().find("Transaction session time exceeded"), std::string::npos)
        << transcript();
    EXPECT_GE(sim().requests(kQueryPath).size(), 2u);

    sim().clearScripts();
    const CheckoutOutcome outcome = checkout.finish();
    (void)::testing::internal::GetCapturedStderr();
    expectPaidOnce(outcome);
    checkout.wait(8);  // no later try brings the loader back
    expectHostScreenFree();
}

// An app extension's host becomes active while the query waits to try again: the overlay stays,
// so the close button cannot end the checkout under the query.
TEST_F(PaidPaymentEndingsTest, AnExtensionHostBecomingActiveKeepsTheQuerysOverlay) {
    demo::Checkout& checkout = readyToPay();
    ASSERT_NO_FATAL_FAILURE(payOnAStallingPageAndCloseIt(checkout));
    sim().script(kQueryPath, {.status = 500, .body = "Internal Server Error", .contentType = "text/plain"});
    ::testing::internal::CaptureStderr();
    postResultNotification();
    checkout.wait(0.5);
    kestrova::platform::NotificationCenter::defaultCenter().post(
        NSExtensionHostDidBecomeActiveNotification);
    automation::runUntilIdle();
    EXPECT_FALSE(screen_->window->isUserInteractionEnabled());
    EXPECT_FALSE(checkout.tapClose()) << "the close button took a tap during the query";
    EXPECT_FALSE(screensClosed());

    sim().clearScripts();
    const CheckoutOutcome outcome = checkout.finish();
    (void)::testing::internal::GetCapturedStderr();
    expectPaidOnce(outcome);
    checkout.wait(8);
    expectHostScreenFree();
}

// The gateway took the payment but its page stalled; the customer closes the page, then the
// payment screen. The close asks the gateway, and the host hears it was paid.
TEST_F(PaidPaymentEndingsTest, AClosedStalledPaymentReachesTheHost) {
    demo::Checkout& checkout = readyToPay();
    ASSERT_NO_FATAL_FAILURE(payOnAStallingPageAndCloseIt(checkout));
    ASSERT_TRUE(checkout.tapClose()) << transcript();
    const CheckoutOutcome outcome = checkout.finish();
    expectPaidOnce(outcome);
}

// A close before any payment page is what it was: the screens go at once, nothing is asked, and
// the start's toast goes with them.
TEST_F(PaidPaymentEndingsTest, AQuickCloseBeforeAnyPageLeavesNothingOverTheHost) {
    demo::Checkout& checkout = readyToPay();
    ASSERT_TRUE(checkout.tapClose()) << transcript();
    EXPECT_NE(transcript().find("Transaction expire time 30 minutes"), std::string::npos)
        << transcript();
    const CheckoutOutcome outcome = checkout.finish(0);
    EXPECT_EQ(outcome.ending, Ending::NotCalled) << transcript();
    EXPECT_TRUE(sim().requests(kQueryPath).empty());
    expectHostScreenFree();
}

// After a stalled payment the customer tries again: the gateway refuses a second payment for the
// paid session and leads to its result, and the host hears of the first payment once.
TEST_F(PaidPaymentEndingsTest, ASecondPaymentForAPaidSessionIsRefused) {
    demo::Checkout& checkout = readyToPay();
    ASSERT_NO_FATAL_FAILURE(payOnAStallingPageAndCloseIt(checkout));
    sim().clearScripts();  // the gateway answers again
    ASSERT_TRUE(checkout.tapPay()) << transcript();
    const CheckoutOutcome outcome = checkout.finish();
    expectPaidOnce(outcome);
    EXPECT_EQ(sim().requests(kQueryPath).size(), 1u);
}

// The guide's check for "ended without a result" says nothing before the first start, and says
// it after a close before any page.
TEST_F(PaidPaymentEndingsTest, TheHostsEndCheckIsFalseBeforeTheFirstStart) {
    auto hostScreen = std::make_shared<minimal_host::HostScreen>();
    screen_->window->setRootViewController(hostScreen);
    screen_->window->makeKeyAndVisible();
    automation::runUntilIdle();
    EXPECT_FALSE(hostScreen->endedWithoutResult(false)) << "ended before any start";

    payment_ = demo::makeSamplePayment(sim().config().storeId, sim().config().storePassword, "E2E-1");
    demo::CheckoutOptions options;
    options.networkLimitSeconds = 20;
    checkout_ = std::make_unique<demo::Checkout>(hostScreen, payment_, options, transcript_);
    demo::Checkout& checkout = *checkout_;
    ASSERT_TRUE(checkout.start()) << transcript();
    hostScreen->paymentStarted(payment_);
    payment_.reset();
    EXPECT_FALSE(hostScreen->endedWithoutResult(false)) << "ended while the screens are up";
    ASSERT_TRUE(checkout.tapClose()) << transcript();
    EXPECT_EQ(checkout.finish(1).ending, Ending::NotCalled) << transcript();
    checkout_.reset();  // the customer's driver held the payment too
    EXPECT_TRUE(automation::runUntil([&] { return hostScreen->endedWithoutResult(false); }, 5));
}

// Every ending after the gateway took the payment, against every fault of the gateway at the
// query: the host is called exactly once, the session is paid once.
TEST_F(PaidPaymentEndingsTest, EveryEndingAgainstEveryFaultAtTheQueryCallsTheHostOnce) {
    enum class End { ResultPage, Close, Countdown, Notification };
    enum class Fault { Transport, Http500, Unreadable, NoNetwork, Stall };
    const std::pair<End, const char*> endings[] = {{End::ResultPage, "result page"},
                                                   {End::Close, "close"},
                                                   {End::Countdown, "countdown"},
                                                   {End::Notification, "notification"}};
    const std::pair<Fault, const char*> faults[] = {{Fault::Transport, "transport error"},
                                                    {Fault::Http500, "HTTP 500"},
                                                    {Fault::Unreadable, "unreadable reply"},
                                                    {Fault::NoNetwork, "no network"},
                                                    {Fault::Stall, "stall past the tries"}};
    std::ostringstream table;
    for (const auto& [end, endName] : endings) {
        for (const auto& [fault, faultName] : faults) {
            SCOPED_TRACE(std::string(endName) + " x " + faultName);
            TearDown();
            SetUp();
            if (end == End::Countdown) {
                sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 1; });
            }
            demo::Checkout& checkout = readyToPay();
            if (end == End::ResultPage) {
                std::shared_ptr<kestrova::platform::WKWebView> web;
                ASSERT_NO_FATAL_FAILURE(payOnGatewayPage(checkout, web));
            } else {
                ASSERT_NO_FATAL_FAILURE(payOnAStallingPageAndCloseIt(checkout));
            }
            switch (fault) {
                case Fault::Transport:
                    sim().script(kQueryPath, {.dropConnection = true});
                    break;
                case Fault::Http500:
                    sim().script(kQueryPath, {.status = 500, .body = "Internal Server Error", .contentType = "text/plain"});
                    break;
                case Fault::Unreadable:
                    sim().script(kQueryPath, {.body = "{\"status\":\"VALID\",\"amount\":"});
                    break;
                case Fault::NoNetwork:
                    test_support::setReachable(false);
                    break;
                case Fault::Stall:
                    sim().script(kQueryPath, {.heldUntilCleared = true});
                    kestrova::platform::URLSession::setTimeoutOverrideForTesting(0.3);
                    break;
            }
            ::testing::internal::CaptureStderr();
            switch (end) {
                case End::ResultPage:
                    break;  // the page already reached it
                case End::Close:
                    EXPECT_TRUE(checkout.tapClose()) << transcript();
                    break;
                case End::Countdown:
                    checkout.wait(61);
                    break;
                case End::Notification:
                    postResultNotification();
                    break;
            }
            const CheckoutOutcome outcome = checkout.finish(2);
            (void)::testing::internal::GetCapturedStderr();
            kestrova::platform::URLSession::setTimeoutOverrideForTesting(std::nullopt);
            EXPECT_EQ(outcome.hostCalls, 1) << transcript();
            EXPECT_TRUE(outcome.ending == Ending::Result || outcome.ending == Ending::NoObject)
                << transcript();
            EXPECT_EQ(paymentsTaken(), 1);
            EXPECT_TRUE(screensClosed());
            expectHostScreenFree();
            table << "  " << endName << " x " << faultName << " -> host calls " << outcome.hostCalls
                  << ", " << (outcome.details ? outcome.details->status.value_or("(none)") : "no object")
                  << ", query tries " << sim().requests(kQueryPath).size() << ", payments taken "
                  << paymentsTaken() << "\n";
        }
    }
    std::cout << "ending x fault at the query:\n" << table.str();
}

}  // namespace
}  // namespace kestrova::e2e
