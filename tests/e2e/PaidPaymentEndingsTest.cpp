// Once the customer may have paid (a payment page was opened), every ending of the checkout asks
// the gateway for the transaction and the host hears its word exactly once: the result page, the
// payment screen's close, the session's end and the host's own notification, with the gateway
// stalling, the network going and coming back, and the query's faults. A paid session is never
// paid a second time. While the result is checked nothing else acts on the screens, and the
// customer's wait for it has one bound on the run loop's clock, whatever the fault.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "E2ETestSupport.h"
#include "kestrova/core/PaymentPageGate.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/Timer.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "minimal-host/HostScreen.h"
#include "support/Sanitizers.h"
#include "support/UIDriver.h"

namespace kestrova::e2e {
namespace {

// The check's sentence begins so (the most it may still take follows).
constexpr const char* kChecking = "Checking the result of your payment… Up to ";
// The customer's longest wait at the end: from the check's start to the host's call, on the run
// loop's clock, whatever the fault.
constexpr double kBoundSeconds = 45;

// The host's delegate that notes when, on the run loop's clock, it was first called.
struct ClockedHost : KestrovaDelegate {
    std::shared_ptr<KestrovaDelegate> inner;
    std::optional<double> calledAt;
    void transactionCompleted(std::shared_ptr<TransactionDetails> data,
                              const PaymentReading& reading) override {
        if (!calledAt) calledAt = kestrova::platform::RunLoop::main().now();
        inner->transactionCompleted(std::move(data), reading);
    }
};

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

    // The session's countdown has reached its end.
    static bool countdownEnded() {
        const auto screen = paymentScreen();
        return !screen || !screen->sessionTimer || !screen->sessionTimer->isValid();
    }

    // Notes the run loop's time of the host's call from now on.
    std::shared_ptr<ClockedHost> clockTheHost() {
        auto clocked = std::make_shared<ClockedHost>();
        clocked->inner = payment_->delegate;
        payment_->delegate = clocked;
        return clocked;
    }

    // The customer reads that the result is being checked.
    bool checkingShown() const {
        return test_support::loaderSentence().value_or("").find(
                   "Checking the result of your payment… Up to ") != std::string::npos;
    }

    // The texts of the library's toasts on the key window.
    std::vector<std::string> toasts() const {
        std::vector<std::string> texts;
        for (const auto& view : screen_->window->subviews()) {
            if (auto label = std::dynamic_pointer_cast<kestrova::platform::UILabel>(view))
                texts.push_back(label->text().value_or(""));
        }
        return texts;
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
// session's end does not cut the query short (its count shows 00:00:00, and the check's sentence,
// not a toast or an alert, says the session is over); its answer ends the checkout.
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
    EXPECT_EQ(paymentScreen()->timeOutLabel->text(), "00:00:00");
    EXPECT_NE(transcript().find("overlay: \"Transaction session time exceeded. Checking the "
                                "result of your payment… Up to "),
              std::string::npos)
        << transcript();
    EXPECT_TRUE(std::find(toasts().begin(), toasts().end(), "Transaction session time exceeded") ==
                toasts().end());
    EXPECT_FALSE(automation::presentedAlert());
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

// The customer follows the page's Pay and the gateway stalls before it acts on it (a gateway
// under load, or a stopped process); the customer closes the page and the payment screen at once.
// The check's first answer says the session is not paid: the page's request has not been acted
// on yet, and its load was stopped by the close. The gateway takes the payment a moment later,
// from at once after that answer to just before the check stops asking; the host hears, once,
// what the gateway holds then: VALID. A gateway that acts only after the check stopped asking
// leaves the host with the "UNATTEMPTED" it held at the end of the asking (not known, never
// unpaid: the host's server asks again).
TEST_F(PaidPaymentEndingsTest, APayTheGatewayTakesAfterTheChecksFirstAnswerReachesTheHostAsPaid) {
    // When the gateway takes it, after the check's first answer, and what the host hears.
    const std::pair<double, const char*> takenAfter[] = {
        {0, "VALID"}, {0.5, "VALID"}, {1, "VALID"},  {2, "VALID"},  {3, "VALID"},      {5, "VALID"},
        {8, "VALID"}, {13, "VALID"},  {20, "VALID"}, {26, "VALID"}, {35, "UNATTEMPTED"}};
    std::ostringstream table;
    for (const auto& [after, heard] : takenAfter) {
        SCOPED_TRACE("the payment taken " + std::to_string(after) + " s after the first answer");
        startAfresh();
        demo::Checkout& checkout = readyToPay();
        auto host = clockTheHost();
        std::shared_ptr<KestrovaWebViewController> page;
        ASSERT_NO_FATAL_FAILURE(openGatewayPage(checkout, page));
        sim().script(kPagePath, {.heldUntilCleared = true, .stallBeforeHandling = true});
        ASSERT_TRUE(automation::followLink(*page->wkWebView, "Pay"));
        ASSERT_TRUE(automation::runUntil([&] {
            const auto asked = sim().requests(kPagePath);
            return std::any_of(asked.begin(), asked.end(), [](const auto& request) {
                return request.value("action") == "pay";
            });
        }));
        page.reset();
        ASSERT_TRUE(checkout.closePage()) << transcript();
        const double start = kestrova::platform::RunLoop::main().now();
        ASSERT_TRUE(checkout.tapClose()) << transcript();
        // The check's first answer is in: nothing was paid yet.
        ASSERT_EQ(sim().requests(kQueryPath).size(), 1u);
        EXPECT_EQ(paymentsTaken(), 0);
        EXPECT_EQ(checkout.hostCalls(), 0) << transcript();
        EXPECT_TRUE(checkingShown());
        letTimePass(after, kAnswered, [&] { return checkout.hostCalls() > 0; });
        // The gateway acts on the page's request now.
        sim().clearScripts();
        ASSERT_TRUE(automation::runUntil([&] { return paymentsTaken() == 1; }));
        letTimePass(60, kAnswered, [&] { return checkout.hostCalls() > 0; });
        const CheckoutOutcome outcome = checkout.finish(1);
        ASSERT_TRUE(host->calledAt) << transcript();
        EXPECT_LE(*host->calledAt - start, kBoundSeconds);
        if (std::string(heard) == "VALID") {
            expectPaidOnce(outcome);
        } else {
            // The check stopped asking before the gateway acted: the host hears what it held.
            EXPECT_EQ(outcome.hostCalls, 1);
            ASSERT_TRUE(outcome.details) << transcript();
            EXPECT_EQ(outcome.details->status, heard);
            EXPECT_GE(*host->calledAt - start, PaymentPageGate::kAskingWindowSeconds);
            EXPECT_LE(*host->calledAt - start, PaymentPageGate::kAskingWindowSeconds + 2);
        }
        char row[160];
        std::snprintf(row, sizeof row, "  taken %5.1f s after the first answer -> %s after %.2f s, %zu asks\n",
                      after, outcome.details ? outcome.details->status.value_or("(none)").c_str() : "no object",
                      *host->calledAt - start, sim().requests(kQueryPath).size());
        table << row;
    }
    std::cout << "a Pay the gateway takes late:\n" << table.str();
}

// A checkout whose gateway page sent nothing of its own ends as it did: the page's first document
// shown and closed, still loading at the close, or failed. The close asks the gateway once, and
// the host hears at once.
TEST_F(PaidPaymentEndingsTest, ACloseAfterAPageThatSentNothingOfItsOwnAsksOnce) {
    struct Case {
        const char* name;
        std::optional<gateway_sim::ScriptedReply> firstDocument;
        double patience;  // real seconds for the network between steps
    };
    const Case cases[] = {
        {"its first document shown", std::nullopt, kAnswered},
        {"its first document still loading", gateway_sim::ScriptedReply{.heldUntilCleared = true},
         kHeld},
        {"its first document failed", gateway_sim::ScriptedReply{.dropConnection = true},
         kAnswered},
    };
    std::ostringstream table;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        demo::Checkout& checkout = readyToPay();
        auto host = clockTheHost();
        if (c.firstDocument) sim().script(kPagePath, *c.firstDocument);
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(automation::tap(paymentScreen()->buttonPay())) << transcript();
        letTimePass(1, c.patience);
        auto page = std::dynamic_pointer_cast<KestrovaWebViewController>(demo::frontScreen());
        ASSERT_TRUE(page) << transcript();
        ASSERT_TRUE(automation::tap(page->butttonClose)) << transcript();
        page.reset();
        letTimePass(1, c.patience);
        // The check's query is waited for, but not the page's first document the simulator
        // still holds: a busy machine's reply is not outrun by the clock.
        const double start = kestrova::platform::RunLoop::main().now();
        ASSERT_TRUE(automation::tap(paymentScreen()->butttonClose)) << transcript();
        letTimePass(60, kAnswered, [&] { return checkout.hostCalls() > 0; });
        (void)::testing::internal::GetCapturedStderr();
        sim().clearScripts();
        const CheckoutOutcome outcome = checkout.finish(1);
        ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
        EXPECT_EQ(outcome.hostCalls, 1);
        EXPECT_EQ(outcome.details->status, "UNATTEMPTED");
        EXPECT_EQ(sim().requests(kQueryPath).size(), 1u) << "asked again";
        ASSERT_TRUE(host->calledAt);
        // The screens' close and the store's commit, no wait of the check's own.
        EXPECT_LT(*host->calledAt - start, 1.0);
        char row[120];
        std::snprintf(row, sizeof row, "  %s -> the host called %.2f s after the close\n", c.name,
                      *host->calledAt - start);
        table << row;
    }
    std::cout << "a close after a page that sent nothing of its own:\n" << table.str();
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

// After a stalled payment the customer taps Pay again: the page's request was never answered, so
// the gateway is asked before any new page opens; it holds the payment, and the host hears of the
// first payment once. No second payment page opens.
TEST_F(PaidPaymentEndingsTest, ASecondPaymentForAPaidSessionIsRefused) {
    demo::Checkout& checkout = readyToPay();
    ASSERT_NO_FATAL_FAILURE(payOnAStallingPageAndCloseIt(checkout));
    sim().clearScripts();  // the gateway answers again
    const auto pagesAsked = sim().requests(kPagePath).size();
    ASSERT_TRUE(checkout.tapPay()) << transcript();
    EXPECT_FALSE(std::dynamic_pointer_cast<KestrovaWebViewController>(demo::frontScreen()))
        << "Pay opened another page\n" << transcript();
    const CheckoutOutcome outcome = checkout.finish();
    expectPaidOnce(outcome);
    EXPECT_EQ(sim().requests(kQueryPath).size(), 1u);
    EXPECT_EQ(sim().requests(kPagePath).size(), pagesAsked) << "a page was asked for again";
}

// The guide's host: its screen starts the payment and takes the host's pointer to it, so the host
// holds none. Its check for "ended without a result" says nothing before the first start or while
// the screens are up, and says it after a close before any page.
TEST_F(PaidPaymentEndingsTest, TheHostsEndCheckIsFalseBeforeTheFirstStart) {
    auto hostScreen = std::make_shared<minimal_host::HostScreen>();
    screen_->window->setRootViewController(hostScreen);
    screen_->window->makeKeyAndVisible();
    automation::runUntilIdle();
    EXPECT_FALSE(hostScreen->endedWithoutResult(false)) << "ended before any start";

    auto payment =
        demo::makeSamplePayment(sim().config().storeId, sim().config().storePassword, "E2E-1");
    demo::CheckoutOptions options;
    options.networkLimitSeconds = 20;
    // The customer's driver holds the payment too, until it is let go below.
    checkout_ = std::make_unique<demo::Checkout>(hostScreen, payment, options, transcript_);
    demo::Checkout& checkout = *checkout_;
    kestrova::platform::RunLoop::main().perform(
        [&] { hostScreen->startPayment(std::move(payment), /*shouldRunInTestMode=*/true); });
    EXPECT_FALSE(payment) << "the host still holds the payment it started";
    automation::advance(0.35);  // the splash comes up while its exchanges run
    ASSERT_TRUE(automation::runUntil([] { return paymentScreen() != nullptr; }, 20)) << transcript();
    checkout.wait(0.35);
    EXPECT_FALSE(hostScreen->endedWithoutResult(false)) << "ended while the screens are up";
    ASSERT_TRUE(checkout.tapClose()) << transcript();
    EXPECT_EQ(checkout.finish(1).ending, Ending::NotCalled) << transcript();
    checkout_.reset();  // the customer's driver held the payment too
    EXPECT_TRUE(automation::runUntil([&] { return hostScreen->endedWithoutResult(false); }, 5));
}

// A new card's payment request is still out when the check of the result begins: at the session's
// end (a one-minute session, after a gateway's page was opened and closed unpaid) or at the host's
// notification half a second after the card's Pay (a 30-minute session). Its reply comes during
// the check, or once the check has ended the checkout. Either way the check owns the screens: the
// card's page does not open under it (or, should it open, its payment is what the host hears),
// the check's loader stays up, and nothing of the library shows over the host's screen after the
// screens have closed. The host's one call carries the status the gateway holds at the end.
TEST_F(PaidPaymentEndingsTest, ACardReplyDuringTheCheckActsOnNothing) {
    enum class Trigger { Countdown, Notification };
    const std::pair<Trigger, const char*> triggers[] = {
        {Trigger::Countdown, "the countdown's end"},
        {Trigger::Notification, "the host's notification"}};
    const std::pair<bool, const char*> replies[] = {{true, "the card's reply during the check"},
                                                    {false, "the card's reply after the end"}};
    const std::string cardReplyText = "Please complete your payment";
    for (const auto& [trigger, triggerName] : triggers) {
        for (const auto& [duringCheck, replyName] : replies) {
            SCOPED_TRACE(std::string(triggerName) + ", " + replyName);
            startAfresh();
            if (trigger == Trigger::Countdown) {
                sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 1; });
            }
            demo::Checkout& checkout = readyToPay();
            if (trigger == Trigger::Countdown) {
                // A gateway's page opened and closed unpaid: the session's end asks the gateway.
                ASSERT_TRUE(checkout.tapPay()) << transcript();
                ASSERT_TRUE(checkout.closePage()) << transcript();
            }
            ASSERT_TRUE(checkout.openTab(0) && checkout.skipLogin() &&
                        checkout.typeCard({.number = "4012888888881881"}) &&
                        checkout.closeKeyboard())
                << transcript();
            if (trigger == Trigger::Countdown) {
                ASSERT_NO_FATAL_FAILURE(waitUntilSecondsLeft(checkout, 1));
            }

            // The gateway takes the card's request at once and answers it later on the
            // customer's clock: after the check has begun (the countdown's end or the
            // notification), or well after the end; the check's first try is read at once and
            // answered later still, or at once when the card's reply is to come after the end.
            const double cardReplyAfter = duringCheck ? 1.5 : 5.0;
            delaysOnTheTestsClock();
            sim().script(customerPath("transact"), {.delaySeconds = cardReplyAfter,
                                                    .delayOnTestsClock = true,
                                                    .stallAfterHandling = true});
            if (duringCheck) {
                sim().script(kQueryPath, {.delaySeconds = cardReplyAfter + 1.5,
                                          .delayOnTestsClock = true,
                                          .stallAfterHandling = true});
            }
            ASSERT_TRUE(automation::tap(paymentScreen()->buttonPay())) << transcript();
            // Its time runs from its arrival, before the clock moves.
            ASSERT_TRUE(automation::runUntil([] { return sim().heldCount() == 1; }, kAnswered));
            if (trigger == Trigger::Countdown) {
                letTimePass(3, kHeld, [&] { return countdownEnded(); });
            } else {
                automation::advance(0.5);
                postResultNotification();
            }
            ASSERT_TRUE(checkingShown() || !duringCheck) << "the check has not begun";
            ASSERT_TRUE(automation::runUntil(
                [&] { return sim().requests(customerPath("transact")).size() == 1; }, 5));

            bool cardPageOpened = false;
            if (duringCheck) {
                // The card's reply comes while the check waits for the gateway's answer.
                letTimePass(cardReplyAfter + 0.5, kAnswered);
                checkout.transcript().look();
                EXPECT_TRUE(checkingShown()) << "the check's loader went with the card's reply";
                EXPECT_FALSE(screen_->window->isUserInteractionEnabled());
                const auto shown = toasts();
                EXPECT_EQ(std::find(shown.begin(), shown.end(), cardReplyText), shown.end())
                    << "the card's reply showed its toast during the check";
                auto page =
                    std::dynamic_pointer_cast<KestrovaWebViewController>(demo::frontScreen());
                cardPageOpened = page != nullptr;
                EXPECT_FALSE(cardPageOpened) << "the card's page opened during the check";
                if (cardPageOpened) {
                    // The customer pays on the page that opened.
                    auto web = page->wkWebView;
                    ASSERT_TRUE(automation::runUntil(
                        [&] { return !web->isLoading() && !web->pageContent().empty(); }));
                    ASSERT_TRUE(automation::followLink(*web, "Pay"));
                    ASSERT_TRUE(automation::runUntil([&] { return paymentsTaken() == 1; }));
                }
            }
            if (duringCheck) {
                letTimePass(10, kAnswered, [&] { return !checkingShown(); });  // the check's answer
            }
            // The check's answer takes the loader down; the card's reply may still be held.
            ASSERT_TRUE(automation::runUntil([&] { return !checkingShown(); }));
            letTimePass(10, kHeld, [&] { return checkout.hostCalls() > 0; });
            ASSERT_EQ(checkout.hostCalls(), 1) << transcript();
            EXPECT_TRUE(duringCheck || kestrova::platform::URLSession::openTaskCount() > 0)
                << "the card's reply came before the end";
            // The host's screen is watched for a while, as whatever is still to come (the card's
            // reply after the end) comes on the customer's clock.
            ASSERT_TRUE(automation::runUntilIdle());
            for (int second = 0; second < 5; ++second) {
                letTimePass(1, kAnswered);
                SCOPED_TRACE("second " + std::to_string(second + 1) + " after the host's call");
                expectHostScreenFree();
            }
            ASSERT_TRUE(automation::runUntil(
                [] { return kestrova::platform::URLSession::openTaskCount() == 0; }, kAnswered))
                << "the card's reply never came";
            const CheckoutOutcome outcome = checkout.finish(0);
            EXPECT_EQ(outcome.hostCalls, 1);
            ASSERT_TRUE(outcome.details) << transcript();
            const std::string held = paymentsTaken() == 1 ? "VALID" : "UNATTEMPTED";
            EXPECT_EQ(outcome.details->status, held) << "the gateway holds " << held;
            if (cardPageOpened) {
                EXPECT_EQ(outcome.details->status, "VALID");
            }
            EXPECT_TRUE(screensClosed());
        }
    }
}

// The customer's wait at the end has one bound, whatever the fault: the gateway holding every try
// of the check after the gateway page's Pay, or trickling its reply a byte at a time (each try
// ends at its own time-out, not the network's), and no network for 10 or 30 seconds, after which
// the gateway's answer still comes. The host is called within the bound on the run loop's clock.
TEST_F(PaidPaymentEndingsTest, TheCustomersWaitAtTheEndHasOneBound) {
    struct Case {
        const char* name;
        std::optional<gateway_sim::ScriptedReply> fault;  // the query's, through every try
        double noNetworkSeconds;
        const char* answer;  // the host's, or "" for no object
    };
    const Case cases[] = {
        {"the gateway holds every try", gateway_sim::ScriptedReply{.heldUntilCleared = true}, 0,
         ""},
        {"the gateway trickles a byte at a time",
         gateway_sim::ScriptedReply{
             .body = "{\"status\":\"VALID\"", .endless = true, .dripIntervalSeconds = 0.05},
         0, ""},
        {"no network for 10 s", std::nullopt, 10, "VALID"},
        {"no network for 30 s", std::nullopt, 30, "VALID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        demo::Checkout& checkout = readyToPay();
        auto host = clockTheHost();
        std::shared_ptr<kestrova::platform::WKWebView> web;
        ASSERT_NO_FATAL_FAILURE(payOnGatewayPage(checkout, web));
        web.reset();
        // The page has reached the result page: the customer waits from here.
        const double start = kestrova::platform::RunLoop::main().now();
        if (c.fault) sim().script(kQueryPath, *c.fault);
        if (c.noNetworkSeconds > 0) {
            test_support::setReachable(false);
            letTimePass(c.noNetworkSeconds, kAnswered);
            EXPECT_EQ(checkout.hostCalls(), 0) << "the check gave up while the network was away";
            test_support::setReachable(true);
        }
        ::testing::internal::CaptureStderr();
        letTimePass(60, c.fault ? kHeld : kAnswered, [&] { return checkout.hostCalls() > 0; });
        (void)::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(host->calledAt) << "the host is not called after 60 s";
        EXPECT_LE(*host->calledAt - start, kBoundSeconds);
        sim().clearScripts();
        const CheckoutOutcome outcome = checkout.finish(1);
        EXPECT_EQ(outcome.hostCalls, 1);
        if (*c.answer) {
            expectPaidOnce(outcome);
        } else {
            EXPECT_EQ(outcome.ending, Ending::NoObject) << transcript();
            EXPECT_EQ(paymentsTaken(), 1);
            expectHostScreenFree();
        }
        std::printf("  %s -> %s after %.2f s\n", c.name, *c.answer ? c.answer : "no object",
                    *host->calledAt - start);
    }
}

// Every ending after the gateway took the payment, against every fault of the gateway at the
// query through all of its tries: the host is called exactly once, within the bound on the run
// loop's clock from the check's start, and the session is paid once.
TEST_F(PaidPaymentEndingsTest, EveryEndingAgainstEveryFaultAtTheQueryCallsTheHostOnce) {
    enum class End { ResultPage, Close, Countdown, Notification };
    using Fault = QueryFault;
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
            startAfresh();
            if (end == End::Countdown) {
                sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 1; });
            }
            demo::Checkout& checkout = readyToPay();
            auto host = clockTheHost();
            if (end == End::ResultPage) {
                std::shared_ptr<kestrova::platform::WKWebView> web;
                ASSERT_NO_FATAL_FAILURE(payOnGatewayPage(checkout, web));
            } else {
                ASSERT_NO_FATAL_FAILURE(payOnAStallingPageAndCloseIt(checkout));
            }
            if (end == End::Countdown) {
                ASSERT_NO_FATAL_FAILURE(waitUntilSecondsLeft(checkout, 2));
            }
            scriptQueryFault(fault);
            ::testing::internal::CaptureStderr();
            // The check's start: the customer's last act, or the countdown's end (the last look
            // before the customer reads that the result is being checked).
            double start = kestrova::platform::RunLoop::main().now();
            switch (end) {
                case End::ResultPage:
                    break;  // the page already reached it
                case End::Close:
                    EXPECT_TRUE(automation::tap(paymentScreen()->butttonClose)) << transcript();
                    break;
                case End::Countdown: {
                    const double limit = start + 5;
                    while (!countdownEnded() && kestrova::platform::RunLoop::main().now() < limit) {
                        start = kestrova::platform::RunLoop::main().now();
                        letTimePass(0.25, kHeld);
                    }
                    EXPECT_TRUE(countdownEnded());
                    break;
                }
                case End::Notification:
                    postResultNotification();
                    break;
            }
            letTimePass(60, fault == Fault::Stall ? kHeld : kAnswered,
                        [&] { return checkout.hostCalls() > 0; });
            sim().clearScripts();
            const CheckoutOutcome outcome = checkout.finish(2);
            (void)::testing::internal::GetCapturedStderr();
            EXPECT_EQ(outcome.hostCalls, 1) << transcript();
            EXPECT_TRUE(outcome.ending == Ending::Result || outcome.ending == Ending::NoObject)
                << transcript();
            ASSERT_TRUE(host->calledAt);
            EXPECT_LE(*host->calledAt - start, kBoundSeconds);
            EXPECT_EQ(paymentsTaken(), 1);
            EXPECT_TRUE(screensClosed());
            expectHostScreenFree();
            char waited[32];
            std::snprintf(waited, sizeof waited, "%.2f s", *host->calledAt - start);
            table << "  " << endName << " x " << faultName << " -> host calls " << outcome.hostCalls
                  << ", "
                  << (outcome.details ? outcome.details->status.value_or("(none)") : "no object")
                  << " after " << waited << ", query tries " << sim().requests(kQueryPath).size()
                  << ", payments taken " << paymentsTaken() << "\n";
        }
    }
    std::cout << "ending x fault at the query:\n" << table.str();
}

}  // namespace
}  // namespace kestrova::e2e
