// A later page's not-paid word while the gateway still holds an earlier page's Pay: page 1's Pay
// is held and the page closed (or given up past its bound); the customer's next road asks the
// gateway through its window and, asked once more, opens a later page, where the customer cancels
// or the gateway declines. That word is the later page's, not page 1's: the host is told once,
// with what the gateway holds when the check's window has given the held request its time, and
// reads it not known while page 1's Pay is out: never not paid when the gateway takes it later.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "E2ETestSupport.h"
#include "kestrova/core/PaymentPageGate.h"
#include "kestrova/info/OffersViewController.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "support/UIDriver.h"

namespace kestrova::e2e {
namespace {

// Where the customer goes after the window spent on page 1's held Pay.
enum class Later {
    Cancel,              // page 2's Cancel
    Decline,             // page 2's Pay, which the gateway declines
    OfferAfterFailed,    // page 1 given up past its bound, then an offer's own page's Cancel
    OfferAfterTwoFailed  // the same with page 2's Pay dropped unanswered in between
};
// When the gateway takes page 1's Pay.
enum class Take {
    FiveSecondsAfterTheLaterPage,
    FortyFiveSecondsAfterTheClose,
    // After the ending's own window: the host was told the later page's word.
    AfterTheEndingsWindow,
    // 90 s after page 1's Pay went, as a front that holds it would.
    NinetySecondsAfterThePay,
    Never
};

const char* name(Later later) {
    switch (later) {
        case Later::Cancel:
            return "page 2's Cancel";
        case Later::Decline:
            return "page 2's decline";
        case Later::OfferAfterFailed:
            return "an offer's page after a failed page";
        case Later::OfferAfterTwoFailed:
            return "an offer's page after two failed pages";
    }
    return "";
}
const char* name(Take take) {
    switch (take) {
        case Take::FiveSecondsAfterTheLaterPage:
            return "taken 5 s after the later page's end";
        case Take::FortyFiveSecondsAfterTheClose:
            return "taken 45 s after page 1's close";
        case Take::AfterTheEndingsWindow:
            return "taken 35 s after the later page's end";
        case Take::NinetySecondsAfterThePay:
            return "taken 90 s after page 1's Pay";
        case Take::Never:
            return "never taken";
    }
    return "";
}

class LaterPagesWordTest : public CheckoutTest {
protected:
    std::string sessionKey() const { return sim().lastSessionKey().value_or(""); }

    // The gateway holds the first "pay" that reaches it, before it acts, until the scripts are
    // cleared; later ones of the page are answered as usual.
    static void holdTheFirstPay() {
        gateway_sim::ScriptedReply stall;
        stall.heldUntilCleared = true;
        stall.stallBeforeHandling = true;
        stall.appliesTo =
            [seen = std::make_shared<std::atomic<int>>(0)](const gateway_sim::RecordedRequest& r) {
                return r.value("action") == "pay" && (*seen)++ == 0;
            };
        sim().script(kPagePath, stall);
    }
    // Later "pay"s are dropped unanswered; the first stays held (a new script releases nothing).
    static void dropLaterPays() {
        gateway_sim::ScriptedReply drop;
        drop.dropConnection = true;
        drop.appliesTo = [](const gateway_sim::RecordedRequest& r) {
            return r.value("action") == "pay";
        };
        sim().script(kPagePath, drop);
    }

    static std::shared_ptr<KestrovaWebViewController> frontPage() {
        return std::dynamic_pointer_cast<KestrovaWebViewController>(demo::frontScreen());
    }

    // Time passes until the check under way has answered; the gateway takes page 1's Pay when
    // its time comes.
    void waitForTheCheck(double seconds = 45) {
        letTimePass(0.5, kHeld, [&] { return due(); });
        letTimePass(seconds, kHeld, [&] { return due() || !uiHandler().checkingResult(); });
        letTimePass(0.5, kHeld, [&] { return due(); });
    }

    // The gateway takes page 1's Pay once `takeAt_` has come; never true (a wait's `done`).
    bool due() {
        if (takeAt_ && kestrova::platform::RunLoop::main().now() >= *takeAt_) {
            takeAt_.reset();
            sim().configure([](gateway_sim::SimulatorConfig& c) { c.finalStatus = "VALID"; });
            sim().clearScripts();
            (void)automation::runUntil([&] { return sim().paymentsTaken(sessionKey()) > 0; }, 5);
        }
        return false;
    }

    // A page opened by the last road: its first document loaded.
    void pageLoaded(std::shared_ptr<KestrovaWebViewController>& page) {
        page = frontPage();
        ASSERT_TRUE(page && page->wkWebView) << "no page opened\n" << transcript();
        const auto web = page->wkWebView;
        ASSERT_TRUE(
            automation::runUntil([&] { return !web->isLoading() && !web->pageContent().empty(); }));
    }

    // Pay on the page in front, held (page 1) or dropped (page 2): the page gives it up and the
    // customer closes it after its sentence, which asks the gateway.
    void failedPay(std::shared_ptr<KestrovaWebViewController>& page, bool held) {
        ASSERT_TRUE(automation::followLink(*page->wkWebView, "Pay"));
        letTimePass(held ? KestrovaWebViewController::pageLoadBoundSeconds + 1 : 1, kHeld,
                    [&] { return due() || page->failureText().has_value(); });
        ASSERT_TRUE(page->failureText()) << "the page did not give its Pay up\n" << transcript();
        page.reset();
        ASSERT_TRUE(checkout_->closePage()) << transcript();
    }

    void run(Later later, Take take) {
        const bool offer = later == Later::OfferAfterFailed || later == Later::OfferAfterTwoFailed;
        sim().configure(
            [offer](gateway_sim::SimulatorConfig& c) { c.offers[0].ownPaymentPage = offer; });
        demo::Checkout& checkout = readyToPayIn(demo::Language::English);
        auto& loop = kestrova::platform::RunLoop::main();
        std::shared_ptr<KestrovaWebViewController> page;
        ASSERT_NO_FATAL_FAILURE(openGatewayPage(checkout, page));
        holdTheFirstPay();

        // Page 1: its Pay held; the customer closes the page, or gives it up past its bound.
        const double paidAt = loop.now();
        if (take == Take::NinetySecondsAfterThePay) takeAt_ = paidAt + 90;
        if (offer) {
            ASSERT_NO_FATAL_FAILURE(failedPay(page, true));
        } else {
            ASSERT_TRUE(automation::followLink(*page->wkWebView, "Pay"));
            ASSERT_TRUE(automation::runUntil([] { return pageRequests("pay") == 1; }));
            page.reset();
            ASSERT_TRUE(checkout.closePage()) << transcript();
        }
        const double closedAt = loop.now();
        if (take == Take::FortyFiveSecondsAfterTheClose) takeAt_ = closedAt + 45;
        // The closed page's check, or Pay's: the window passes with nothing yet.
        if (!offer) {
            ASSERT_TRUE(checkout.tapPay()) << transcript();
        }
        waitForTheCheck();
        ASSERT_EQ(checkout.hostCalls(), 0) << transcript();

        if (later == Later::OfferAfterTwoFailed) {
            // Pay asks once and opens page 2, whose Pay is dropped unanswered.
            ASSERT_TRUE(checkout.tapPay()) << transcript();
            waitForTheCheck();
            if (checkout.hostCalls() == 0) {
                ASSERT_NO_FATAL_FAILURE(pageLoaded(page));
                dropLaterPays();
                ASSERT_NO_FATAL_FAILURE(failedPay(page, false));
                waitForTheCheck();
            }
        }
        if (checkout.hostCalls() == 0) {
            // The later road asks once and opens its page, where the customer cancels or the
            // gateway declines.
            if (offer) {
                auto screen = paymentScreen();
                ASSERT_TRUE(screen);
                ASSERT_TRUE(automation::tap(screen->btnOffer())) << transcript();
                letTimePass(kestrova::platform::UIViewController::animatedTransitionDuration,
                            kHeld);
                auto offers = std::dynamic_pointer_cast<OffersViewController>(
                    uiHandler().mainNavigationController->presentedViewController());
                ASSERT_TRUE(offers) << transcript();
                ASSERT_TRUE(automation::tapRow(offers->offerTableView(),
                                               kestrova::platform::IndexPath::forRow(0, 0)));
            } else {
                ASSERT_TRUE(checkout.tapPay()) << transcript();
            }
            waitForTheCheck();
            ASSERT_NO_FATAL_FAILURE(pageLoaded(page));
            if (later == Later::Decline) {
                sim().configure([](gateway_sim::SimulatorConfig& c) { c.finalStatus = "FAILED"; });
            }
            ASSERT_TRUE(automation::followLink(*page->wkWebView,
                                               later == Later::Decline ? "Pay" : "Cancel"));
            ASSERT_TRUE(automation::runUntil([&] { return page->hasReachedResultPage(); }))
                << transcript();
            page.reset();
            if (take == Take::FiveSecondsAfterTheLaterPage) takeAt_ = loop.now() + 5;
            if (take == Take::AfterTheEndingsWindow) takeAt_ = loop.now() + 35;
        }
        ::testing::internal::CaptureStderr();
        letTimePass(80, kHeld, [&] { return due() || checkout.hostCalls() > 0; });
        const CheckoutOutcome outcome = checkout.finish(1);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        // The gateway acts on page 1's Pay after the host was told, if it is to.
        letTimePass(100, kHeld, [&] { return due() || !takeAt_; });
        // What the gateway holds now: page 1's Pay let go if it was not.
        const std::string heldThen = sim().transactionStatus(sessionKey()).value_or("");
        const int takenThen = sim().paymentsTaken(sessionKey());
        takeAt_.reset();
        sim().clearScripts();

        ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
        EXPECT_EQ(outcome.hostCalls, 1) << transcript();
        ASSERT_TRUE(outcome.details);
        ASSERT_TRUE(outcome.reading);
        const std::string laterWord = later == Later::Decline ? "FAILED" : "CANCELLED";
        const bool toldValid = outcome.details->status == "VALID";
        if (take == Take::FiveSecondsAfterTheLaterPage ||
            take == Take::FortyFiveSecondsAfterTheClose) {
            EXPECT_TRUE(toldValid) << transcript();
        } else if (take != Take::NinetySecondsAfterThePay) {
            EXPECT_EQ(outcome.details->status, laterWord) << transcript();
        }
        if (toldValid) {
            EXPECT_EQ(outcome.reading->paid, PaymentReading::Paid::paid);
        } else {
            // Page 1's Pay was out when the host was told the later page's word: not known, and
            // the developer's line says so, naming the order.
            EXPECT_EQ(outcome.details->status, laterWord) << transcript();
            EXPECT_EQ(outcome.reading->paid, PaymentReading::Paid::notKnown)
                << outcome.reading->reason;
            EXPECT_NE(printed.find(" still out (the oldest sent "), std::string::npos) << printed;
            EXPECT_NE(printed.find("[tran_id E2E-1]"), std::string::npos) << printed;
        }
        if (take == Take::Never) {
            EXPECT_EQ(outcome.details->status, heldThen) << transcript();
            EXPECT_EQ(takenThen, 0);
        } else {
            // Taken, before or after the host was told: one payment.
            EXPECT_EQ(sim().transactionStatus(sessionKey()).value_or(""), "VALID");
            EXPECT_EQ(sim().paymentsTaken(sessionKey()), 1);
        }
    }

    std::optional<double> takeAt_;
};

// Each later road, each moment the gateway takes page 1's Pay (5 s after the later page's end,
// which the host used to be told before; 45 s after page 1's close), and never.
TEST_F(LaterPagesWordTest, TheHostIsToldWhatTheGatewayHoldsOnceTheHeldPayHadItsWindow) {
    for (const Later later :
         {Later::Cancel, Later::Decline, Later::OfferAfterFailed, Later::OfferAfterTwoFailed}) {
        for (const Take take :
             {Take::FiveSecondsAfterTheLaterPage, Take::FortyFiveSecondsAfterTheClose,
              Take::AfterTheEndingsWindow, Take::NinetySecondsAfterThePay, Take::Never}) {
            SCOPED_TRACE(std::string(name(later)) + ", " + name(take));
            startAfresh();
            takeAt_.reset();
            run(later, take);
        }
    }
}

}  // namespace
}  // namespace kestrova::e2e
