// A gateway's page that does not load: its connection dropped, no reply at all, or an address too
// long to be asked for. The customer is never left under a turning indicator: within the page's
// bound a sentence in the screen's language says what happened and what to do, the close button
// goes back, and leaving the checkout then ends it as any close does once a payment page was
// opened: the host hears, once, what the gateway holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "E2ETestSupport.h"
#include "kestrova/core/PaymentPageGate.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIActivityIndicatorView.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "support/UIDriver.h"

namespace kestrova::e2e {
namespace {

constexpr double kPageBound = 30;  // as the guide states it
// The real time given to the network between a held page's steps: it never answers, so the page's
// bound on the run loop's clock alone ends the wait; a few milliseconds a step keep the 140 steps
// to its bound short.
constexpr double kHeldPatience = 0.002;

// What the web page screen itself says, in words: its visible labels' texts, one after the other.
std::optional<std::string> sentenceOn(KestrovaWebViewController& page) {
    std::optional<std::string> said;
    for (const auto& view : page.view()->subviews()) {
        const auto label = std::dynamic_pointer_cast<kestrova::platform::UILabel>(view);
        if (!label || label->isHidden() || label->text().value_or("").empty()) continue;
        said = said ? *said + " " + *label->text() : *label->text();
    }
    return said;
}

class GatewayPageFailuresTest : public CheckoutTest {
protected:
    static std::shared_ptr<KestrovaWebViewController> page() {
        return std::dynamic_pointer_cast<KestrovaWebViewController>(demo::frontScreen());
    }

    // Lets the customer's time pass in quarter seconds (the network answering in real time for
    // `patience` seconds between them) until the page in front shows its sentence, for at most
    // `limit` seconds of the run loop's clock; how long that took, or none.
    static std::optional<double> waitForSentence(double limit, double patience) {
        auto& loop = kestrova::platform::RunLoop::main();
        const double from = loop.now();
        const auto shown = [] {
            const auto p = page();
            return p && sentenceOn(*p).has_value();
        };
        while (loop.now() - from <= limit) {
            automation::runUntil([&] { return shown() || automation::isIdle(); }, patience);
            if (shown()) return loop.now() - from;
            automation::advance(0.25);
        }
        return std::nullopt;
    }

    // Taps Pay without waiting for the page (whose load may never end).
    void tapPayNow() {
        const auto navigation = uiHandler().mainNavigationController;
        ASSERT_TRUE(navigation);
        auto screen =
            std::dynamic_pointer_cast<KestrovaHomeViewController>(navigation->topViewController());
        ASSERT_TRUE(screen);
        ASSERT_TRUE(automation::tap(screen->buttonPay()));
        automation::advance(0.05);
        ASSERT_TRUE(automation::runUntil([] { return page() != nullptr; }, 5)) << transcript();
    }

    // The customer reads the sentence, closes the page, then the payment screen: the checkout ends
    // through the check of its result, and the host hears the gateway's word once.
    CheckoutOutcome leave(demo::Checkout& checkout) {
        sim().clearScripts();
        EXPECT_TRUE(checkout.closePage()) << transcript();
        EXPECT_FALSE(screensClosed()) << "closing the page alone goes back to the payment screen";
        EXPECT_EQ(checkout.hostCalls(), 0);
        EXPECT_TRUE(checkout.tapClose()) << transcript();
        return checkout.finish();
    }
};

TEST_F(GatewayPageFailuresTest, APageThatDoesNotLoadSaysSoWithinItsBoundAndLeavingEndsWithTheGatewaysWord) {
    const std::string longAddress = sim().baseURL(gateway_sim::Host::Sandbox) + kPagePath +
                                    "?session=x&pad=" + std::string(64 * 1024, 'a');
    const std::string hugeAddress = sim().baseURL(gateway_sim::Host::Sandbox) + kPagePath +
                                    "?session=x&pad=" + std::string(1024 * 1024, 'a');
    struct Case {
        const char* what;
        demo::Language language;
        std::optional<gateway_sim::ScriptedReply> script;
        std::optional<std::string> address;  // the page address the session hands over
        double patience;                     // real seconds for the network between steps
        double within;                       // the most the sentence may take to come
        std::string shown;
        std::string logged;
    };
    const std::string english = "This page could not be loaded. ";
    const std::string englishWayOut =
        " Close this page to go back, then try again or choose another way to pay.";
    const std::string bangla = "পেজটি লোড করা যায়নি। ";
    const std::string banglaWayOut =
        " এই পেজটি বন্ধ করে ফিরে যান, তারপর আবার চেষ্টা করুন অথবা অন্য উপায়ে পেমেন্ট করুন।";
    const Case cases[] = {
        {"dropped", demo::Language::English, gateway_sim::ScriptedReply{.dropConnection = true},
         std::nullopt, 5, 2, english + "The network connection was lost." + englishWayOut,
         "the web page failed to load: The network connection was lost."},
        {"dropped, Bangla", demo::Language::Bangla,
         gateway_sim::ScriptedReply{.dropConnection = true}, std::nullopt, 5, 2,
         bangla + "নেটওয়ার্ক সংযোগ বিচ্ছিন্ন হয়ে গেছে।" + banglaWayOut,
         "the web page failed to load: The network connection was lost."},
        {"unanswered", demo::Language::English,
         gateway_sim::ScriptedReply{.heldUntilCleared = true}, std::nullopt, kHeldPatience,
         kPageBound + 0.5, english + "The request timed out." + englishWayOut,
         "the web page failed to load: The request timed out. (no page within 30 s)"},
        {"unanswered, Bangla", demo::Language::Bangla,
         gateway_sim::ScriptedReply{.heldUntilCleared = true}, std::nullopt, kHeldPatience,
         kPageBound + 0.5,
         bangla + "নির্ধারিত সময়ের মধ্যে সার্ভার থেকে কোনো উত্তর আসেনি।" + banglaWayOut,
         "the web page failed to load: The request timed out. (no page within 30 s)"},
        {"64 KiB address", demo::Language::English, std::nullopt, longAddress, 5, 0.5,
         english + "Its address is longer than a server takes." + englishWayOut,
         "the web page failed to load: not asked for: its address (" +
             std::to_string(longAddress.size()) + " bytes) makes a request line of "},
        {"64 KiB address, Bangla", demo::Language::Bangla, std::nullopt, longAddress, 5, 0.5,
         bangla + "এর ঠিকানাটি সার্ভারের গ্রহণযোগ্য দৈর্ঘ্যের চেয়ে বড়।" + banglaWayOut,
         "over the 8190 that servers take"},
        {"1 MiB address", demo::Language::English, std::nullopt, hugeAddress, 5, 0.5,
         english + "Its address is longer than a server takes." + englishWayOut,
         "over the 8190 that servers take"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        if (c.address) {
            sim().configure([&](gateway_sim::SimulatorConfig& config) {
                for (auto& g : config.gateways)
                    if (g.name == "bkash") g.redirectGatewayURL = *c.address;
            });
        }
        demo::Checkout& checkout = readyToPayIn(c.language);
        if (c.script) sim().script(kPagePath, *c.script);
        ::testing::internal::CaptureStderr();
        ASSERT_NO_FATAL_FAILURE(tapPayNow());
        const std::optional<double> took = waitForSentence(kPageBound + 5, c.patience);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        if (took) {
            std::printf("  %s: the sentence came %.2f s after Pay\n", c.what, *took);
        } else {
            std::printf("  %s: no sentence %.0f s after Pay\n", c.what, kPageBound + 5);
        }
        if (!took) {
            ADD_FAILURE() << "the indicator still turns, without words\n" << transcript();
            sim().clearScripts();
            continue;
        }
        EXPECT_LE(*took, c.within);
        const auto shownPage = page();
        ASSERT_TRUE(shownPage);
        EXPECT_EQ(sentenceOn(*shownPage).value_or(""), c.shown);
        EXPECT_FALSE(shownPage->loader->isAnimating());
        EXPECT_FALSE(shownPage->wkWebView->isLoading());
        EXPECT_NE(printed.find(c.logged), std::string::npos) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_EQ(printed.find("pad="), std::string::npos) << "the address is not printed";
        if (c.address) {
            EXPECT_TRUE(sim().requests(kPagePath).empty()) << "nothing was asked for";
        }
        // Each sentence is a label of its own, found by its text as the guide gives it.
        const bool inEnglish = c.language == demo::Language::English;
        const std::string headline = (inEnglish ? english : bangla).substr(0, (inEnglish ? english : bangla).size() - 1);
        const std::string wayOut = (inEnglish ? englishWayOut : banglaWayOut).substr(1);
        for (const std::string& sentence : {headline, wayOut}) {
            EXPECT_TRUE(automation::findViewWithText(sentence)) << sentence << "\n" << transcript();
        }
        checkout.transcript().look();
        for (const std::string& sentence : {headline, wayOut}) {
            EXPECT_NE(transcript().find("says: \"" + sentence + "\""), std::string::npos)
                << transcript();
        }

        const CheckoutOutcome outcome = leave(checkout);
        ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
        EXPECT_EQ(outcome.hostCalls, 1);
        ASSERT_TRUE(outcome.details);
        EXPECT_EQ(outcome.details->status, "UNATTEMPTED");
        EXPECT_EQ(outcome.details->sessionkey, sim().lastSessionKey());
        expectNoScreensKept();
        EXPECT_EQ(sim().requests(kQueryPath).size(), 1u);
    }
}

// The customer pays on the page and the gateway takes the payment, but the page's reply is held
// past the page's bound. The page says it could not be loaded and that the payment may have been
// made: no sentence invites another payment, in English or in Bangla. Its close asks the gateway
// before the payment screen can take Pay again, and the host hears, once, that it was paid.
TEST_F(GatewayPageFailuresTest, APaymentTakenBehindAPageThatNeverAnsweredEndsAtThePagesClose) {
    struct Case {
        demo::Language language;
        std::string shown;
        std::vector<std::string> inviting;  // words that would invite another payment
    };
    const Case cases[] = {
        {demo::Language::English,
         "This page could not be loaded. The request timed out. Your payment may have been made. "
         "Close this page to find out from the payment gateway.",
         {"try again", "another way to pay"}},
        {demo::Language::Bangla,
         "পেজটি লোড করা যায়নি। নির্ধারিত সময়ের মধ্যে সার্ভার থেকে কোনো উত্তর আসেনি। আপনার পেমেন্ট হয়ে থাকতে "
         "পারে। পেমেন্ট গেটওয়ে থেকে জানতে এই পেজটি বন্ধ করুন।",
         {"আবার চেষ্টা", "অন্য উপায়ে"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language == demo::Language::English ? "English" : "Bangla");
        startAfresh();
        demo::Checkout& checkout = readyToPayIn(c.language);
        std::shared_ptr<KestrovaWebViewController> shown;
        ASSERT_NO_FATAL_FAILURE(openGatewayPage(checkout, shown));
        sim().script(kPagePath, {.heldUntilCleared = true, .stallAfterHandling = true});
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(automation::followLink(*shown->wkWebView, "Pay"));
        const std::string key = sim().lastSessionKey().value_or("");
        ASSERT_TRUE(automation::runUntil([&] { return sim().paymentsTaken(key) == 1; }, 10));
        const std::optional<double> took = waitForSentence(kPageBound + 5, kHeldPatience);
        (void)::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(took) << transcript();
        EXPECT_LE(*took, kPageBound + 0.5);
        const std::string said = sentenceOn(*shown).value_or("");
        EXPECT_EQ(said, c.shown);
        for (const std::string& words : c.inviting) {
            EXPECT_EQ(said.find(words), std::string::npos) << "invites another payment: " << said;
        }
        shown.reset();

        // Only the page is closed: its close asks the gateway, which holds the payment.
        sim().clearScripts();
        ASSERT_TRUE(checkout.closePage()) << transcript();
        const CheckoutOutcome outcome = checkout.finish();
        expectSimulatorsTransaction(outcome, "VALID", "bkash");
        EXPECT_EQ(sim().paymentsTaken(key), 1);
        EXPECT_EQ(sim().requests(kQueryPath).size(), 1u);
        expectNoScreensKept();
        for (const std::string& words : c.inviting) {
            EXPECT_EQ(transcript().find(words), std::string::npos)
                << "invited another payment:\n" << transcript();
        }
    }
}

// The customer follows the page's Pay and its connection drops before the gateway acted on it. The
// page says the payment may have been made; its close asks the gateway, again while the dropped
// request might still be acted on, for the check's whole window, and the gateway has nothing: the
// payment screen comes back saying only that (not that no payment was made), the host is not
// called, and the request stays unsettled. Pay then asks once more (one query) and, the gateway
// still holding nothing, opens the gateway's page again, where the customer pays.
TEST_F(GatewayPageFailuresTest, APageThatFailedBeforeTheGatewayActedComesBackSayingTheGatewayHasNothingYet) {
    demo::Checkout& checkout = readyToPayIn(demo::Language::English);
    std::shared_ptr<KestrovaWebViewController> shown;
    ASSERT_NO_FATAL_FAILURE(openGatewayPage(checkout, shown));
    sim().script(kPagePath, {.dropConnection = true});
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(automation::followLink(*shown->wkWebView, "Pay"));
    const std::optional<double> took = waitForSentence(5, 5);
    ASSERT_TRUE(took) << transcript();
    EXPECT_NE(sentenceOn(*shown).value_or("").find("Your payment may have been made."),
              std::string::npos);
    shown.reset();
    sim().clearScripts();
    const auto& loop = kestrova::platform::RunLoop::main();
    ASSERT_TRUE(checkout.closePage()) << transcript();
    const double closedAt = loop.now();
    EXPECT_EQ(test_support::loaderSentence(),
              "Checking the result of your payment… Up to 42 seconds left.");
    const std::string nothingYet = "The payment gateway has no payment from you yet.";
    const auto toastShown = [&](const std::string& text) {
        const auto texts = toastsShown();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    for (int step = 0; step < 200 && !toastShown(nothingYet); ++step) {
        automation::runUntil([] { return automation::isIdle(); }, 5);
        if (toastShown(nothingYet)) break;
        automation::advance(0.25);
    }
    const double waited = loop.now() - closedAt;
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(toastShown(nothingYet)) << transcript();
    const std::size_t asks = sim().requests(kQueryPath).size();
    std::printf("  the payment screen said the gateway had nothing yet %.2f s after the close, %zu "
                "asks\n",
                waited, asks);
    // The last ask at the window's end, its answer at once (the check began as the close did,
    // its animation's time before `closedAt`).
    EXPECT_GE(waited, PaymentPageGate::kAskingWindowSeconds - 0.5);
    EXPECT_LE(waited, PaymentPageGate::kAskingWindowSeconds + 1);
    EXPECT_EQ(asks, 10u) << "asked at 0, 1, 3, 7, 11, 15, 19, 23, 27 and 30 s";
    EXPECT_EQ(transcript().find("No payment was made"), std::string::npos) << transcript();
    EXPECT_EQ(checkout.hostCalls(), 0);
    EXPECT_FALSE(screensClosed());
    EXPECT_FALSE(test_support::loaderSentence());
    EXPECT_EQ(sim().paymentsTaken(sim().lastSessionKey().value_or("")), 0);

    // Pay asks once more, then opens the page again, and the customer pays there.
    ASSERT_TRUE(checkout.tapPay()) << transcript();
    checkout.wait(1);
    EXPECT_EQ(sim().requests(kQueryPath).size(), asks + 1);
    ASSERT_TRUE(page()) << "Pay opened no page";
    ASSERT_TRUE(checkout.followGatewayLink("Pay")) << transcript();
    const CheckoutOutcome outcome = checkout.finish();
    expectSimulatorsTransaction(outcome, "VALID", "bkash");
    EXPECT_EQ(sim().paymentsTaken(sim().lastSessionKey().value_or("")), 1);
}

}  // namespace
}  // namespace kestrova::e2e
