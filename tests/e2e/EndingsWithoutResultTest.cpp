// The ways a payment ends without a result: the session's time-out (over the payment screen and
// over the gateway's page), a failure at each step of the start-up chain, and no network. In every
// case the host is never called, the library's screens close, and nothing further is sent.

#include <gtest/gtest.h>

#include "E2ETestSupport.h"
#include "kestrova/platform/foundation/NotificationCenter.h"

namespace kestrova::e2e {
namespace {

class EndingsTest : public CheckoutTest {
protected:
    // The result notification a host might post late: a payment that ended without a result
    // must not answer it.
    void postLateResultNotification() {
        kestrova::platform::NotificationCenter::defaultCenter().post(
            "TransactionResultAvailableNotification");
        checkout_->wait(1);
    }
};

TEST_F(EndingsTest, TheSessionTimesOutOnThePaymentScreen) {
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 1; });
    demo::Checkout& checkout = readyToPay();
    checkout.wait(30);
    EXPECT_NE(transcript().find("countdown: 00:00:3"), std::string::npos) << transcript();
    checkout.wait(31);
    const CheckoutOutcome outcome = checkout.finish();
    EXPECT_EQ(outcome.ending, Ending::NotCalled) << transcript();
    EXPECT_NE(transcript().find("toast: \"Transaction session time exceeded\""), std::string::npos)
        << transcript();
    expectNoScreensKept();
    postLateResultNotification();
    EXPECT_EQ(checkout.hostCalls(), 0);
    EXPECT_TRUE(sim().requests(kQueryPath).empty());
}

TEST_F(EndingsTest, TheSessionTimesOutOverTheGatewaysPageWithAnAlert) {
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 1; });
    demo::Checkout& checkout = readyToPay();
    ASSERT_TRUE(checkout.tapPay());
    ASSERT_NE(transcript().find("[Web page]"), std::string::npos) << transcript();
    checkout.wait(61);
    ASSERT_TRUE(automation::presentedAlert()) << transcript();
    EXPECT_NE(transcript().find("[Alert] \u231B\uFE0F Transaction session time exceeded   buttons: [OK]"),
              std::string::npos)
        << transcript();
    ASSERT_TRUE(checkout.tapAlertButton());
    const CheckoutOutcome outcome = checkout.finish();
    EXPECT_EQ(outcome.ending, Ending::NotCalled) << transcript();
    expectNoScreensKept();
    postLateResultNotification();
    EXPECT_EQ(checkout.hostCalls(), 0);
    EXPECT_TRUE(sim().requests(kQueryPath).empty());
}

// A failed step shows the error alert; its button closes the screens; nothing after the step is
// asked for and the host hears nothing.
TEST_F(EndingsTest, AFailureAtEachStepOfTheStartUpChain) {
    struct Step {
        std::string path;
        gateway_sim::ScriptedReply reply;
        // (The login-status step runs only for a customer logged in on the card page.)
    };
    // A reply that decodes is a success of the exchange whatever its HTTP status (its own status
    // is the caller's to judge); these do not decode, or do not arrive.
    const gateway_sim::ScriptedReply serverError{.status = 500, .body = "Internal Server Error", .contentType = "text/plain"};
    const gateway_sim::ScriptedReply unreadable{.status = 200, .body = "<html>maintenance</html>", .contentType = "text/html"};
    const gateway_sim::ScriptedReply dropped{.dropConnection = true};
    const Step steps[] = {
        {kSessionPath, serverError},
        {kSessionPath, dropped},
        {customerPath("get_token"), serverError},
        {customerPath("get_token"), dropped},
        {customerPath("get_emi"), unreadable},
        {customerPath("get_offer"), serverError},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.path + " " + std::to_string(step.reply.status) + " " + step.reply.body);
        TearDown();
        SetUp();
        sim().clearRequests();
        sim().script(step.path, step.reply);
        demo::Checkout& checkout = newCheckout();
        EXPECT_FALSE(checkout.start());
        ASSERT_TRUE(automation::presentedAlert()) << transcript();
        EXPECT_NE(transcript().find("[Alert] \u26A0\uFE0F Something went wrong! Please try again   buttons: [OK]"),
                  std::string::npos)
            << transcript();
        // The failed step is the last one asked for.
        const auto requests = sim().requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().path, step.path);
        ASSERT_TRUE(checkout.tapAlertButton());
        const CheckoutOutcome outcome = checkout.finish();
        EXPECT_EQ(outcome.ending, Ending::NotCalled) << transcript();
        EXPECT_EQ(sim().requests().size(), requests.size()) << "nothing further is sent";
        postLateResultNotification();
        EXPECT_EQ(checkout.hostCalls(), 0);
    }
}

TEST_F(EndingsTest, WithoutANetworkNothingIsSentAndTheAlertClosesTheScreens) {
    // The start-up exchange runs while the library's screens are still being put on screen; its
    // alert must still appear, or the customer stays on the splash screen with no way out.
    test_support::setReachable(false);
    demo::Checkout& checkout = newCheckout();
    EXPECT_FALSE(checkout.start());
    ASSERT_TRUE(automation::presentedAlert()) << transcript();
    ASSERT_TRUE(checkout.tapAlertButton());
    const CheckoutOutcome outcome = checkout.finish();
    EXPECT_EQ(outcome.ending, Ending::NotCalled) << transcript();
    EXPECT_TRUE(sim().requests().empty());
}

// The network goes when the gateway's page has reached the result page: the transaction cannot
// be asked for. The plain alert says so and closes only itself; the host has heard nothing. When
// the network is back, the host's result notification asks again, and the host hears once.
TEST_F(EndingsTest, TheNetworkLostBeforeTheTransactionQueryThenTheHostAsksAgain) {
    demo::Checkout& checkout = readyToPay();
    std::shared_ptr<kestrova::platform::WKWebView> web;
    ASSERT_NO_FATAL_FAILURE(payOnGatewayPage(checkout, web));
    test_support::setReachable(false);
    checkout.wait(1);
    EXPECT_TRUE(sim().requests(kQueryPath).empty());
    ASSERT_TRUE(automation::presentedAlert()) << transcript();
    EXPECT_NE(transcript().find("[Alert] \u26A0\uFE0F Please check your internet connection"), std::string::npos)
        << transcript();
    ASSERT_TRUE(checkout.tapAlertButton());
    checkout.wait(1);
    EXPECT_FALSE(screensClosed()) << transcript();
    EXPECT_EQ(checkout.hostCalls(), 0);

    test_support::setReachable(true);
    kestrova::platform::NotificationCenter::defaultCenter().post(
        "TransactionResultAvailableNotification");
    const CheckoutOutcome outcome = checkout.finish();
    expectSimulatorsTransaction(outcome, "VALID", "bkash");
    EXPECT_TRUE(screensClosed());
}

}  // namespace
}  // namespace kestrova::e2e
