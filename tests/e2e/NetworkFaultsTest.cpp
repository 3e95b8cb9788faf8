// The faults a real network brings, at the end of a payment (the transaction query) and around it:
// a slow reply near the time-out, an HTTP error with a body, a connection dropped mid-reply, an
// unreadable reply, the result page loaded twice, a stay in the background during the countdown,
// and a second payment after a closed one. The host hears of each payment once at most.

#include <gtest/gtest.h>

#include "E2ETestSupport.h"
#include "kestrova/core/K.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIApplication.h"

namespace kestrova::e2e {
namespace {

// A query reply the simulator did not make: what the host receives comes from it alone.
std::string queryReply(const std::string& sessionKey, const std::string& status) {
    return "{\"status\":\"" + status + "\",\"sessionkey\":\"" + sessionKey +
           "\",\"tran_id\":\"E2E-1\",\"amount\":\"1500.00\",\"card_issuer\":\"bkash\"}";
}

class NetworkFaultsTest : public CheckoutTest {
protected:
    // The client port of each query the simulator took, in order: a try sent again on another
    // connection shows as a port of its own.
    static std::string queryConnections() {
        std::string ports = "queries' client ports:";
        for (const auto& request : sim().requests(kQueryPath)) {
            ports += " " + std::to_string(request.clientPort);
        }
        return ports;
    }

    // Pays on the gateway's page, with the query's reply scripted once the session is known. With
    // `timeout`, the loads from the page's link on (the query among them) have that time-out; the
    // start and the page keep theirs, however long a busy machine makes them.
    CheckoutOutcome payWithQueryReply(
        std::function<gateway_sim::ScriptedReply(const std::string&)> reply,
        std::optional<double> timeout = std::nullopt) {
        demo::Checkout& checkout = readyToPay();
        sim().script(kQueryPath, reply(sim().lastSessionKey().value_or("")));
        EXPECT_TRUE(checkout.tapPay()) << transcript();
        if (timeout) kestrova::platform::URLSession::setTimeoutOverrideForTesting(timeout);
        EXPECT_TRUE(checkout.followGatewayLink("Pay")) << transcript();
        return checkout.finish(2);
    }
};

TEST_F(NetworkFaultsTest, ASlowReplyJustInsideTheTimeOutIsTheResultOneJustOutsideIsNone) {
    // One clock for the gateway's delay and the session's time-outs: the customer's.
    const auto onTheCustomersClock = [] {
        kestrova::platform::URLSession::setClockForTesting(
            [] { return kestrova::platform::RunLoop::main().now(); });
        delaysOnTheTestsClock();
    };
    // The query's time-out scaled down from 60 seconds to 1: a reply held a tenth of it comes in
    // time.
    onTheCustomersClock();
    const CheckoutOutcome inTime = payWithQueryReply(
        [](const std::string& key) {
            return gateway_sim::ScriptedReply{
                .body = queryReply(key, "VALID"), .delaySeconds = 0.1, .delayOnTestsClock = true};
        },
        1.0);
    ASSERT_EQ(inTime.ending, Ending::Result) << transcript();
    EXPECT_EQ(inTime.hostCalls, 1);
    EXPECT_EQ(inTime.details->status, "VALID");
    EXPECT_EQ(inTime.details->sessionkey, sim().lastSessionKey());

    // Scaled down to 0.3 s, with the reply held ten times that: every try ends at its time-out (a
    // timer never fires early).
    startAfresh();
    onTheCustomersClock();
    const CheckoutOutcome late = payWithQueryReply(
        [](const std::string& key) {
            return gateway_sim::ScriptedReply{
                .body = queryReply(key, "VALID"), .delaySeconds = 3.0, .delayOnTestsClock = true};
        },
        0.3);
    EXPECT_EQ(late.ending, Ending::NoObject) << transcript();
    EXPECT_EQ(late.hostCalls, 1);
}

// The reply's own status is judged, not the HTTP status: a body that decodes is the result at the
// first try. A server's error page or a dropped connection is tried again (the query only reads)
// until its time is up; an unreadable reply with a success status is the gateway's answer and is
// not.
TEST_F(NetworkFaultsTest, FaultsOfTheTransactionQuery) {
    struct Case {
        std::string name;
        std::function<gateway_sim::ScriptedReply(const std::string&)> reply;
        Ending ending;
        std::optional<std::string> status;
        bool retried;
    };
    const Case cases[] = {
        {"HTTP 500 with a decodable body",
         [](const std::string& key) {
             return gateway_sim::ScriptedReply{.status = 500, .body = queryReply(key, "FAILED")};
         },
         Ending::Result, "FAILED", false},
        {"HTTP 500 with an error page",
         [](const std::string&) {
             return gateway_sim::ScriptedReply{.status = 500, .body = "Internal Server Error", .contentType = "text/plain"};
         },
         Ending::NoObject, std::nullopt, true},
        {"connection dropped",
         [](const std::string&) { return gateway_sim::ScriptedReply{.dropConnection = true}; },
         Ending::NoObject, std::nullopt, true},
        {"unreadable reply",
         [](const std::string&) {
             return gateway_sim::ScriptedReply{.body = "{\"status\":\"VALID\",\"amount\":"};
         },
         Ending::NoObject, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        ::testing::internal::CaptureStderr();
        const CheckoutOutcome outcome = payWithQueryReply(c.reply);
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(outcome.ending, c.ending) << transcript();
        EXPECT_EQ(outcome.hostCalls, 1);
        if (c.status) {
            ASSERT_TRUE(outcome.details);
            EXPECT_EQ(outcome.details->status, c.status);
        }
        EXPECT_TRUE(screensClosed());
        const std::size_t tries = sim().requests(kQueryPath).size();
        EXPECT_TRUE(c.retried ? tries > 1 : tries == 1) << tries;
        // One line for each failed try.
        std::size_t lines = 0;
        for (auto at = logged.find("merchantTransIDvalidationAPI.php failed"); at != std::string::npos;
             at = logged.find("merchantTransIDvalidationAPI.php failed", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, c.ending == Ending::Result ? 0 : tries) << logged;
    }
}

// A fault at the first try, gone by the next: the customer who paid is known to the host as paid.
// The next try waits for the run loop's clock, a second first, then the waits grow.
// The waits are read on the clock from each failed try, whenever its reply came: the first
// failure may be handled before or after the page's own steps move the clock, so the clock is
// moved in small steps, the network let go quiet after each, and each try's time noted.
TEST_F(NetworkFaultsTest, TheQueryIsTriedAgainOnTheClockUntilTheGatewayAnswers) {
    const gateway_sim::ScriptedReply faults[] = {
        {.status = 503, .body = "Service Unavailable", .contentType = "text/plain"},
        {.dropConnection = true},
    };
    constexpr double kStep = 0.01;
    for (const gateway_sim::ScriptedReply& fault : faults) {
        SCOPED_TRACE(fault.dropConnection ? "connection dropped" : "HTTP 503");
        startAfresh();
        demo::Checkout& checkout = readyToPay();
        sim().script(kQueryPath, fault);
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(checkout.tapPay()) << transcript();
        ASSERT_TRUE(checkout.followGatewayLink("Pay")) << transcript();
        const auto tries = [] { return sim().requests(kQueryPath).size(); };
        auto& loop = kestrova::platform::RunLoop::main();
        // However long the machine takes, no second try without the clock moving.
        ASSERT_TRUE(automation::runUntil([&] { return tries() == 1; }));
        ASSERT_TRUE(automation::runUntilIdle());
        EXPECT_EQ(tries(), 1u);
        EXPECT_FALSE(screensClosed()) << "the host was answered before the query was tried again";
        const double firstSeen = loop.now();
        // The clock on, a step at a time, until the next try; its time on the clock. Each step
        // waits for the network to go quiet, so a failed try is handled within its own step.
        const auto stepToTry = [&](std::size_t number, double limit) {
            const double from = loop.now();
            while (tries() < number && loop.now() - from < limit) {
                automation::advance(kStep);
                EXPECT_TRUE(automation::runUntilIdle());
            }
            return loop.now();
        };
        // The second try a second after the first failed, which was at most when it was seen.
        const double second = stepToTry(2, 3);
        ASSERT_EQ(tries(), 2u) << queryConnections();
        EXPECT_LE(second, firstSeen + 1 + 2 * kStep);
        EXPECT_GE(second, firstSeen + 1 - 0.5) << "the second try came before its wait";
        // It failed too, within its step: the third comes two seconds later, not one.
        const double third = stepToTry(3, 5);
        ASSERT_EQ(tries(), 3u) << queryConnections();
        EXPECT_NEAR(third - second, 2, 2 * kStep) << queryConnections();
        sim().clearScripts();
        const CheckoutOutcome outcome = checkout.finish();
        (void)::testing::internal::GetCapturedStderr();
        expectSimulatorsTransaction(outcome, "VALID", "bkash");
    }
}

TEST_F(NetworkFaultsTest, TheResultPageLoadedTwiceEndsThePaymentOnce) {
    demo::Checkout& checkout = readyToPay();
    std::shared_ptr<kestrova::platform::WKWebView> web;
    ASSERT_NO_FATAL_FAILURE(payOnGatewayPage(checkout, web));
    // The result page again, before the page has gone: reloaded, then its address once more.
    web->reload();
    automation::runUntilIdle();
    const auto resultPage = kestrova::platform::URL::make(K::Transaction::resultURL());
    ASSERT_TRUE(resultPage);
    web->load(kestrova::platform::URLRequest(*resultPage));
    automation::runUntilIdle();
    const CheckoutOutcome outcome = checkout.finish();
    EXPECT_EQ(outcome.ending, Ending::Result) << transcript();
    EXPECT_EQ(outcome.hostCalls, 1);
    EXPECT_EQ(sim().requests(kQueryPath).size(), 1u);
}

TEST_F(NetworkFaultsTest, TimeInTheBackgroundCountsAgainstTheSession) {
    // Back within the session: the countdown has lost the time away, the payment goes on.
    demo::Checkout& checkout = readyToPay();
    checkout.wait(2);
    automation::spendTimeInBackground(600);
    checkout.wait(1);
    EXPECT_NE(transcript().find("countdown: 00:19:5"), std::string::npos) << transcript();
    ASSERT_TRUE(checkout.tapPay());
    ASSERT_TRUE(checkout.followGatewayLink("Pay"));
    const CheckoutOutcome paid = checkout.finish();
    expectSimulatorsTransaction(paid, "VALID", "bkash");

    // Away longer than the session: it ends at the first tick back, without a result.
    startAfresh();
    demo::Checkout& second = readyToPay();
    automation::spendTimeInBackground(31 * 60);
    second.wait(2);
    const CheckoutOutcome expired = second.finish();
    EXPECT_EQ(expired.ending, Ending::NotCalled) << transcript();
    EXPECT_NE(transcript().find("Transaction session time exceeded"), std::string::npos) << transcript();
}

TEST_F(NetworkFaultsTest, APaymentAfterAClosedOneCallsOnlyItsOwnHostOnce) {
    demo::Checkout& first = readyToPay();
    ASSERT_TRUE(first.tapClose());
    const CheckoutOutcome closed = first.finish(1);
    EXPECT_EQ(closed.ending, Ending::NotCalled) << transcript();
    const std::string firstSession = sim().lastSessionKey().value_or("");

    auto firstCheckout = std::move(checkout_);  // still listening, if it wrongly were
    auto firstPayment = payment_;
    demo::CheckoutOptions options;
    const CheckoutOutcome second = run(options, "E2E-2");
    expectSimulatorsTransaction(second, "VALID", "bkash", "E2E-2");
    EXPECT_NE(second.details->sessionkey, firstSession);
    EXPECT_EQ(firstCheckout->hostCalls(), 0);
}

}  // namespace
}  // namespace kestrova::e2e
