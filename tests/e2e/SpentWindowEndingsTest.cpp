// Endings after a spent window: page 1's Pay is held by the gateway and the page closed; Pay's
// check asks through its window and the customer reads that the gateway has no payment yet. Then
// the checkout ends: the close button (in either language), a card the gateway refuses for its CVV
// and then the close, the host's result notification, or the session's count running out. The
// gateway takes page 1's Pay 5 s after the ending began: the ending waits a window of its own, so
// the host is told VALID and reads it paid, as a customer who closed before any window would.
//
// Beside them, a closed page whose own request the gateway declined says that no payment was
// made: the gateway's word is that request's own and final.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "E2ETestSupport.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/PaymentPageGate.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/public/Kestrova.h"
#include "support/UIDriver.h"

namespace kestrova::e2e {
namespace {

class SpentWindowEndingsTest : public CheckoutTest {
protected:
    std::string sessionKey() const { return sim().lastSessionKey().value_or(""); }

    // The gateway holds page 1's "pay" before it acts, until the scripts are cleared.
    static void holdThePay() {
        gateway_sim::ScriptedReply stall;
        stall.heldUntilCleared = true;
        stall.stallBeforeHandling = true;
        stall.appliesTo = [](const gateway_sim::RecordedRequest& r) {
            return r.value("action") == "pay";
        };
        sim().script(kPagePath, stall);
    }

    // The gateway takes page 1's Pay once `takeAt_` has come; never true (a wait's `done`).
    bool due() {
        if (takeAt_ && kestrova::platform::RunLoop::main().now() >= *takeAt_) {
            takeAt_.reset();
            sim().clearScripts();
            (void)automation::runUntil([&] { return sim().paymentsTaken(sessionKey()) > 0; }, 5);
        }
        return false;
    }

    // Page 1's Pay held and the page closed; Pay's check spends its window on it and the customer
    // is back on the payment screen, told that the gateway has nothing yet.
    void spendTheWindow(demo::Checkout& checkout, const std::string& nothingYet) {
        std::shared_ptr<KestrovaWebViewController> page;
        ASSERT_NO_FATAL_FAILURE(openGatewayPage(checkout, page));
        holdThePay();
        ASSERT_TRUE(automation::followLink(*page->wkWebView, "Pay"));
        ASSERT_TRUE(automation::runUntil([] { return pageRequests("pay") == 1; }));
        page.reset();
        ASSERT_TRUE(checkout.closePage()) << transcript();
        ASSERT_TRUE(checkout.tapPay()) << transcript();
        bool told = false;
        letTimePass(45, kHeld, [&] {
            for (const std::string& text : toastsShown()) told = told || text == nothingYet;
            return told && !uiHandler().checkingResult();
        });
        ASSERT_TRUE(told) << transcript();
        ASSERT_EQ(checkout.hostCalls(), 0) << transcript();
    }

    std::optional<double> takeAt_;
};

enum class EndingAfter { Close, CardRefusedThenClose, HostNotification, CountRunsOut };

TEST_F(SpentWindowEndingsTest, AnEndingWaitsItsOwnWindowForAHeldPayAndTheHostReadsPaid) {
    struct Case {
        const char* name;
        EndingAfter ending;
        demo::Language language;
        const char* nothingYet;
    };
    const char* const english = "The payment gateway has no payment from you yet.";
    const Case cases[] = {
        {"the close 5 s after", EndingAfter::Close, demo::Language::English, english},
        {"the close 5 s after, in Bangla", EndingAfter::Close, demo::Language::Bangla,
         "পেমেন্ট গেটওয়ের কাছে এখনও আপনার কোনো পেমেন্ট নেই।"},
        {"a card refused for its CVV, then the close", EndingAfter::CardRefusedThenClose,
         demo::Language::English, english},
        {"the host's notification", EndingAfter::HostNotification, demo::Language::English,
         english},
        {"the session's count running out", EndingAfter::CountRunsOut, demo::Language::English,
         english},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) startAfresh();
        takeAt_.reset();
        if (c.ending == EndingAfter::CountRunsOut) {
            sim().configure(
                [](gateway_sim::SimulatorConfig& config) { config.timeoutMinutes = 1; });
        }
        demo::CheckoutOptions options;
        options.language = c.language;
        options.card.number = "4012888888881881";
        options.card.cvv = "000";
        demo::Checkout& checkout = newCheckout(options);
        ASSERT_TRUE(checkout.start()) << transcript();
        ASSERT_TRUE(checkout.chooseLanguage()) << transcript();
        ASSERT_TRUE(checkout.openTab(1)) << transcript();
        ASSERT_TRUE(checkout.chooseGateway("bkash")) << transcript();
        ASSERT_NO_FATAL_FAILURE(spendTheWindow(checkout, c.nothingYet));

        auto& loop = kestrova::platform::RunLoop::main();
        std::optional<std::string> sentence;
        switch (c.ending) {
            case EndingAfter::Close:
                letTimePass(5, kHeld);
                ASSERT_TRUE(checkout.tapClose()) << transcript();
                break;
            case EndingAfter::CardRefusedThenClose:
                // Pay asks once (the window is spent) and sends the card, which is refused.
                ASSERT_TRUE(checkout.openTab(0) && checkout.skipLogin() &&
                            checkout.typeCard(options.card) && checkout.closeKeyboard() &&
                            checkout.tapPay())
                    << checkout.problem() << transcript();
                ASSERT_TRUE(automation::runUntil([&] {
                    return automation::findViewWithText(gateway_sim::kRefusedCVVMessage) != nullptr;
                }));
                letTimePass(1, kHeld);
                ASSERT_TRUE(checkout.tapClose()) << transcript();
                break;
            case EndingAfter::HostNotification:
                kestrova::platform::NotificationCenter::defaultCenter().post(
                    transactionResultAvailableNotification);
                break;
            case EndingAfter::CountRunsOut:
                letTimePass(60, kHeld, [] { return uiHandler().checkingResult(); });
                break;
        }
        takeAt_ = loop.now() + 5;
        if (c.ending == EndingAfter::CountRunsOut) {
            // What the customer reads while the ending waits: the session is over.
            letTimePass(3, kHeld);
            sentence = test_support::loaderSentence();
        }
        ::testing::internal::CaptureStderr();
        letTimePass(45, kHeld, [&] { return due() || checkout.hostCalls() > 0; });
        const CheckoutOutcome outcome = checkout.finish(1);
        (void)::testing::internal::GetCapturedStderr();
        takeAt_.reset();
        sim().clearScripts();

        if (c.ending == EndingAfter::CountRunsOut) {
            ASSERT_TRUE(sentence) << "nothing said 3 s into the session's end\n" << transcript();
            EXPECT_EQ(sentence->rfind("Transaction session time exceeded. Checking the result of "
                                      "your payment… Up to ",
                                      0),
                      0u)
                << *sentence;
        }
        ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
        EXPECT_EQ(outcome.hostCalls, 1);
        ASSERT_TRUE(outcome.details);
        EXPECT_EQ(outcome.details->status, "VALID") << transcript();
        ASSERT_TRUE(outcome.reading);
        EXPECT_EQ(outcome.reading->paid, PaymentReading::Paid::paid) << outcome.reading->reason;
        EXPECT_EQ(sim().paymentsTaken(sessionKey()), 1);
        EXPECT_EQ(pageRequests("pay"), 1u);
    }
}

// Page 1's Pay is declined by the gateway, whose reply stalls: the page gives the request up and
// the customer closes it. That request is the checkout's only one and the gateway's word is its
// own: the payment screen says that no payment was made, and the customer may pay again.
TEST_F(SpentWindowEndingsTest, AClosedPageWhoseOnlyRequestWasDeclinedSaysNoPaymentWasMade) {
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.finalStatus = "FAILED"; });
    demo::Checkout& checkout = readyToPayIn(demo::Language::English);
    std::shared_ptr<KestrovaWebViewController> page;
    ASSERT_NO_FATAL_FAILURE(openGatewayPage(checkout, page));
    gateway_sim::ScriptedReply stall;
    stall.heldUntilCleared = true;
    stall.stallAfterHandling = true;
    stall.appliesTo = [](const gateway_sim::RecordedRequest& r) {
        return r.value("action") == "pay";
    };
    sim().script(kPagePath, stall);
    ASSERT_TRUE(automation::followLink(*page->wkWebView, "Pay"));
    letTimePass(KestrovaWebViewController::pageLoadBoundSeconds + 1, kHeld,
                [&] { return page->failureText().has_value(); });
    ASSERT_TRUE(page->failureText()) << "the page did not give its Pay up\n" << transcript();
    ASSERT_EQ(sim().transactionStatus(sessionKey()).value_or(""), "FAILED");
    page.reset();
    ASSERT_TRUE(checkout.closePage()) << transcript();
    bool said = false;
    letTimePass(5, kHeld, [&] {
        for (const std::string& text : toastsShown()) {
            said = said || text ==
                               "No payment was made. You can try again or choose another way "
                               "to pay.";
        }
        return said;
    });
    EXPECT_TRUE(said) << transcript();
    EXPECT_EQ(checkout.hostCalls(), 0);
    sim().clearScripts();
}

}  // namespace
}  // namespace kestrova::e2e
