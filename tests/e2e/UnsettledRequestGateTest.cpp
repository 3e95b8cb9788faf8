// A payment page's request that the gateway holds unanswered (a gateway that stalls before it
// acts) while the customer goes on: every road to a new payment asks the gateway first, no
// sentence says more than the gateway said, the wait says how long it may take, and the
// session's count goes on to its end under it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "E2ETestSupport.h"
#include "kestrova/core/PaymentPageGate.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/info/OffersViewController.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/Timer.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "support/UIDriver.h"

namespace kestrova::e2e {
namespace {

const std::string kNoPaymentEnglish = "No payment was made";
const std::string kNoPaymentBangla = "কোনো পেমেন্ট করা হয়নি";

class UnsettledRequestGateTest : public CheckoutTest {
protected:
    std::string sessionKey() const { return sim().lastSessionKey().value_or(""); }

    // The requests of the gateway's page that reached it: its links' ("pay"), or the page itself
    // (no action).
    static std::size_t pageRequests(const std::optional<std::string>& action) {
        const auto all = sim().requests(kPagePath);
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& r) {
            return r.value("action") == action;
        }));
    }

    // The gateway stalls before it acts on a page's `action` ("pay", "cancel"), until the scripts
    // are cleared; the pages themselves come at once.
    static void stallPageAction(const std::string& action) {
        gateway_sim::ScriptedReply stall;
        stall.heldUntilCleared = true;
        stall.stallBeforeHandling = true;
        stall.appliesTo = [action](const gateway_sim::RecordedRequest& r) {
            return r.value("action") == action;
        };
        sim().script(kPagePath, stall);
    }

    // The customer follows the gateway page's "Pay", which the gateway holds; `page` is the page.
    void payOnAStalledPage(demo::Checkout& checkout,
                           std::shared_ptr<KestrovaWebViewController>& page) {
        ASSERT_NO_FATAL_FAILURE(openGatewayPage(checkout, page));
        stallPageAction("pay");
        ASSERT_TRUE(automation::followLink(*page->wkWebView, "Pay"));
        ASSERT_TRUE(automation::runUntil([] { return pageRequests("pay") == 1; }));
    }

    static std::shared_ptr<KestrovaWebViewController> frontPage() {
        return std::dynamic_pointer_cast<KestrovaWebViewController>(demo::frontScreen());
    }

    // Notes every toast as it shows, and any that says no payment was made, in either language.
    bool noteNoPaymentSaid() {
        for (const std::string& text : toastsShown()) {
            toastsSeen_.push_back(text);
            if (text.find(kNoPaymentEnglish) != std::string::npos ||
                text.find(kNoPaymentBangla) != std::string::npos) {
                noPaymentSaid_ = text;
            }
        }
        return false;
    }
    bool toastSeen(const std::string& text) const {
        return std::find(toastsSeen_.begin(), toastsSeen_.end(), text) != toastsSeen_.end();
    }

    std::optional<std::string> noPaymentSaid_;
    std::vector<std::string> toastsSeen_;
};

// The customer follows the page's Pay, closes the page while the gateway holds that request (it
// acts on it 6 s later), then chooses an offer whose own page is a payment page of the session. The
// offer's page does not open before the gateway was asked: the gateway takes the first request
// while it is asked, the checkout ends paid, and one pay request reached the gateway.
TEST_F(UnsettledRequestGateTest, AnOffersOwnPageAsksFirstAfterAPageClosedWithItsRequestOut) {
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.offers[0].ownPaymentPage = true; });
    demo::Checkout& checkout = readyToPayIn(demo::Language::English);
    std::shared_ptr<KestrovaWebViewController> page;
    ASSERT_NO_FATAL_FAILURE(payOnAStalledPage(checkout, page));
    page.reset();
    ASSERT_TRUE(checkout.closePage()) << transcript();
    const double closedAt = kestrova::platform::RunLoop::main().now();
    const std::size_t pagesShown = pageRequests(std::nullopt);

    // The offers, and the offer with its own page.
    auto screen = paymentScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(automation::tap(screen->btnOffer())) << transcript();
    letTimePass(kestrova::platform::UIViewController::animatedTransitionDuration, kHeld);
    auto offers = std::dynamic_pointer_cast<OffersViewController>(
        uiHandler().mainNavigationController->presentedViewController());
    ASSERT_TRUE(offers) << transcript();
    ASSERT_TRUE(automation::tapRow(offers->offerTableView(),
                                   kestrova::platform::IndexPath::forRow(0, 0)));
    offers.reset();
    letTimePass(1, kHeld);
    // A customer who finds a payment page pays there.
    if (auto offerPage = frontPage()) {
        automation::runUntil([&] { return !offerPage->wkWebView->isLoading(); }, 5);
        (void)automation::followLink(*offerPage->wkWebView, "Pay");
        letTimePass(0.5, kHeld);
    }
    // The gateway acts on what it holds 6 s after the close.
    letTimePass(closedAt + 6 - kestrova::platform::RunLoop::main().now(), kHeld);
    sim().clearScripts();
    ASSERT_TRUE(automation::runUntil([&] { return sim().paymentsTaken(sessionKey()) == 1; }));
    letTimePass(45, kAnswered, [&] { return checkout.hostCalls() > 0; });
    const CheckoutOutcome outcome = checkout.finish(1);

    EXPECT_EQ(pageRequests("pay"), 1u) << "pay requests reached the gateway\n" << transcript();
    EXPECT_EQ(pageRequests(std::nullopt), pagesShown) << "the offer's page opened";
    ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
    EXPECT_EQ(outcome.hostCalls, 1);
    ASSERT_TRUE(outcome.details);
    EXPECT_EQ(outcome.details->status, "VALID");
    EXPECT_EQ(sim().paymentsTaken(sessionKey()), 1);
}

// The page's Pay is held past the page's bound: the page says the payment may have been made, and
// its close asks the gateway, which takes the payment 29.6 s or 31.6 s after the close. The wait
// says the most it may take, counting down. Taken within the asking's window, the checkout ends
// paid at its last ask (30 s); taken after it, the payment screen says only that the gateway has
// nothing yet, and the next Pay asks once and ends the checkout paid without a new page. No
// sentence says that no payment was made, in English or in Bangla.
TEST_F(UnsettledRequestGateTest, APaymentTakenAroundTheEndOfTheAskingIsNeverSaidNotMade) {
    struct Case {
        double takenAfter;
        demo::Language language;
        std::string waitAtClose, waitTenSecondsOn, nothingYet;
    };
    const std::string english = "Checking the result of your payment… Up to ";
    const std::string bangla = "আপনার পেমেন্টের ফলাফল যাচাই করা হচ্ছে… আর সর্বোচ্চ ";
    const std::string englishNothingYet = "The payment gateway has no payment from you yet.";
    const std::string banglaNothingYet = "পেমেন্ট গেটওয়ের কাছে এখনও আপনার কোনো পেমেন্ট নেই।";
    const Case cases[] = {
        {29.6, demo::Language::English, english + "42 seconds left.", english + "32 seconds left.",
         englishNothingYet},
        {31.6, demo::Language::English, english + "42 seconds left.", english + "32 seconds left.",
         englishNothingYet},
        {29.6, demo::Language::Bangla, bangla + "42 সেকেন্ড বাকি।", bangla + "32 সেকেন্ড বাকি।",
         banglaNothingYet},
        {31.6, demo::Language::Bangla, bangla + "42 সেকেন্ড বাকি।", bangla + "32 সেকেন্ড বাকি।",
         banglaNothingYet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.takenAfter) + " s, " +
                     (c.language == demo::Language::English ? "English" : "Bangla"));
        startAfresh();
        noPaymentSaid_.reset();
        toastsSeen_.clear();
        demo::Checkout& checkout = readyToPayIn(c.language);
        std::shared_ptr<KestrovaWebViewController> page;
        ::testing::internal::CaptureStderr();
        ASSERT_NO_FATAL_FAILURE(payOnAStalledPage(checkout, page));
        letTimePass(KestrovaWebViewController::pageLoadBoundSeconds + 1, kHeld);
        ASSERT_TRUE(page->failureText()) << "the page gave its request up\n" << transcript();
        page.reset();
        ASSERT_TRUE(checkout.closePage()) << transcript();
        auto& loop = kestrova::platform::RunLoop::main();
        const double closedAt = loop.now();
        EXPECT_EQ(test_support::loaderSentence(), c.waitAtClose);
        letTimePass(10, kHeld, [&] { return noteNoPaymentSaid(); });
        EXPECT_EQ(test_support::loaderSentence(), c.waitTenSecondsOn);

        letTimePass(closedAt + c.takenAfter - loop.now(), kHeld, [&] { return noteNoPaymentSaid(); });
        sim().clearScripts();
        ASSERT_TRUE(automation::runUntil([&] { return sim().paymentsTaken(sessionKey()) == 1; }));
        const std::size_t pagesShown = pageRequests(std::nullopt);
        letTimePass(closedAt + 35 - loop.now(), kAnswered, [&] {
            noteNoPaymentSaid();
            return checkout.hostCalls() > 0;
        });
        (void)noteNoPaymentSaid();
        if (c.takenAfter < PaymentPageGate::kAskingWindowSeconds) {
            EXPECT_EQ(checkout.hostCalls(), 1) << "the check's last ask found the payment\n"
                                               << transcript();
        } else {
            EXPECT_EQ(checkout.hostCalls(), 0) << transcript();
            EXPECT_TRUE(toastSeen(c.nothingYet)) << transcript();
            // Pay asks once, and the gateway holds the payment.
            const std::size_t asked = sim().requests(kQueryPath).size();
            ASSERT_TRUE(checkout.tapPay()) << transcript();
            EXPECT_EQ(sim().requests(kQueryPath).size(), asked + 1);
        }
        const CheckoutOutcome outcome = checkout.finish(1);
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(noPaymentSaid_) << "said: " << noPaymentSaid_.value_or("");
        EXPECT_EQ(transcript().find(kNoPaymentEnglish), std::string::npos) << transcript();
        EXPECT_EQ(transcript().find(kNoPaymentBangla), std::string::npos) << transcript();
        EXPECT_EQ(pageRequests(std::nullopt), pagesShown) << "a new page opened";
        ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
        EXPECT_EQ(outcome.hostCalls, 1);
        ASSERT_TRUE(outcome.details);
        EXPECT_EQ(outcome.details->status, "VALID");
        EXPECT_EQ(sim().paymentsTaken(sessionKey()), 1);
        EXPECT_EQ(pageRequests("pay"), 1u);
    }
}

// The session says CANCELLED from an earlier page (the customer's Cancel, which the gateway acted
// on after that page was closed) when the next page's Pay is held by the gateway and that page is
// closed too. The CANCELLED is the earlier request's word, not the held one's: Pay asks the
// gateway and opens no page while the gateway may still act on the held request, and when the
// gateway does, the checkout ends with that payment.
TEST_F(UnsettledRequestGateTest, AnEarlierPagesCancelDoesNotSettleALaterPagesRequest) {
    demo::Checkout& checkout = readyToPayIn(demo::Language::English);
    std::shared_ptr<KestrovaWebViewController> page;
    ASSERT_NO_FATAL_FAILURE(openGatewayPage(checkout, page));
    stallPageAction("cancel");
    ASSERT_TRUE(automation::followLink(*page->wkWebView, "Cancel"));
    ASSERT_TRUE(automation::runUntil([] { return pageRequests("cancel") == 1; }));
    page.reset();
    ASSERT_TRUE(checkout.closePage()) << transcript();
    sim().clearScripts();
    ASSERT_TRUE(automation::runUntil(
        [&] { return sim().transactionStatus(sessionKey()).value_or("") == "CANCELLED"; }));

    // The next page opens once the gateway said CANCELLED of the first; its Pay is held.
    ASSERT_NO_FATAL_FAILURE(payOnAStalledPage(checkout, page));
    page.reset();
    ASSERT_TRUE(checkout.closePage()) << transcript();
    const std::size_t pagesShown = pageRequests(std::nullopt);
    const std::size_t asked = sim().requests(kQueryPath).size();
    auto screen = paymentScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(automation::tap(screen->buttonPay())) << transcript();
    letTimePass(10, kHeld, [&] { return noteNoPaymentSaid(); });
    EXPECT_EQ(pageRequests(std::nullopt), pagesShown)
        << "a page opened while the gateway held a request\n" << transcript();
    EXPECT_GT(sim().requests(kQueryPath).size(), asked + 1) << "the gateway was asked again";

    // The gateway acts on the held Pay and the session is paid: the check, which kept asking,
    // ends the checkout with that payment, with no page opened and the host told once.
    sim().clearScripts();
    letTimePass(PaymentPageGate::kAskingWindowSeconds, kAnswered,
                [&] { return checkout.hostCalls() > 0 || noteNoPaymentSaid(); });
    EXPECT_EQ(pageRequests(std::nullopt), pagesShown) << transcript();
    EXPECT_FALSE(noPaymentSaid_) << "said: " << noPaymentSaid_.value_or("");
    EXPECT_EQ(pageRequests("pay"), 1u);
    const CheckoutOutcome outcome = checkout.finish(1);
    ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
    EXPECT_EQ(outcome.hostCalls, 1);
    ASSERT_TRUE(outcome.details);
    EXPECT_EQ(outcome.details->status, "VALID");
}

// The session's count reaches its end while Pay's check asks the gateway about a page closed with
// its request out: the count shows 00:00:00 under the check's loader, whose sentence then says the
// session is over, and the check's answer reaches the host once.
TEST_F(UnsettledRequestGateTest, TheCountEndsAtZeroUnderTheCheckWhichSaysTheSessionIsOver) {
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 1; });
    demo::Checkout& checkout = readyToPayIn(demo::Language::English);
    std::shared_ptr<KestrovaWebViewController> page;
    ASSERT_NO_FATAL_FAILURE(payOnAStalledPage(checkout, page));
    page.reset();
    ASSERT_TRUE(checkout.closePage()) << transcript();
    auto screen = paymentScreen();
    ASSERT_TRUE(screen);
    letTimePass(60, kHeld, [&] { return screen->timeOutInSeconds <= 20; });
    ASSERT_EQ(screen->timeOutInSeconds, 20);

    // Pay: the gate asks first, and the count runs out under its loader.
    ASSERT_TRUE(automation::tap(screen->buttonPay())) << transcript();
    letTimePass(0.5, kHeld);
    ASSERT_TRUE(test_support::loaderSentence()) << transcript();
    std::optional<std::string> countAtItsEnd, sentenceAtItsEnd;
    letTimePass(25, kHeld, [&] {
        if (!countAtItsEnd && screen->sessionTimer && !screen->sessionTimer->isValid()) {
            countAtItsEnd = screen->timeOutLabel->text();
            sentenceAtItsEnd = test_support::loaderSentence();
        }
        return checkout.hostCalls() > 0;
    });
    ASSERT_TRUE(countAtItsEnd) << "the count did not end";
    EXPECT_EQ(countAtItsEnd, "00:00:00");
    ASSERT_TRUE(sentenceAtItsEnd) << "no loader when the count ended";
    EXPECT_EQ(sentenceAtItsEnd->rfind("Transaction session time exceeded. Checking the result of "
                                      "your payment… Up to ",
                                      0),
              0u)
        << *sentenceAtItsEnd;
    letTimePass(20, kHeld, [&] { return checkout.hostCalls() > 0; });
    sim().clearScripts();
    const CheckoutOutcome outcome = checkout.finish(1);
    ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
    EXPECT_EQ(outcome.hostCalls, 1);
    ASSERT_TRUE(outcome.details);
    EXPECT_EQ(outcome.details->status, "UNATTEMPTED");
}

}  // namespace
}  // namespace kestrova::e2e
