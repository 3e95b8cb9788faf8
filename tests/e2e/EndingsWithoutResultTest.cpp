// The ways a payment ends without a result: the session's time-out on the payment screen, a
// failure at each step of the start-up chain, and no network. In every case the host is never
// called, the library's screens close, and nothing further is sent. (Once the gateway's page has
// been opened, the time-out asks the gateway instead.)

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "E2ETestSupport.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "support/PlainHTTPServer.h"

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

// The session ends while the gateway's page is up: the customer may have paid there, so the
// end asks the gateway, and the host hears its answer (here: nobody paid) once, with no alert.
TEST_F(EndingsTest, TheSessionTimesOutOverTheGatewaysPageAndAsksTheGateway) {
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 1; });
    demo::Checkout& checkout = readyToPay();
    ASSERT_TRUE(checkout.tapPay());
    ASSERT_NE(transcript().find("[Web page]"), std::string::npos) << transcript();
    checkout.wait(61);
    EXPECT_FALSE(automation::presentedAlert()) << transcript();
    const CheckoutOutcome outcome = checkout.finish();
    ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
    EXPECT_EQ(outcome.hostCalls, 1);
    EXPECT_EQ(outcome.details->status, "UNATTEMPTED");
    expectNoScreensKept();
    postLateResultNotification();
    EXPECT_EQ(checkout.hostCalls(), 1);
    EXPECT_EQ(sim().requests(kQueryPath).size(), 1u);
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

// A failed start shows the customer the general alert and the host nothing, but tells the
// developer on standard error which exchange failed and why, in one line, never with a secret.
TEST_F(EndingsTest, AFailedStartTellsTheDeveloperWhichExchangeFailedAndWhy) {
    // A well-formed authority that did not sign the simulator's certificate.
    const std::string otherAuthorityPEM = gateway_sim::Simulator().caCertificatePEM();
    // A loopback port with nobody listening: bound, never listened on.
    const auto closedPort = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        return std::pair{fd, static_cast<int>(ntohs(address.sin_port))};
    }();
    // A gateway's address that drops every connection in the TLS handshake.
    test_support::HandshakeDroppingServer dropper;
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string logged;
    };
    const Case cases[] = {
        {"wrong trust anchor",
         [&] {
             const std::string file = dataDir_ + "/other-ca.pem";
             std::ofstream(file) << otherAuthorityPEM;
             ASSERT_TRUE(Settings::shared().setExtraTrustAnchorFiles({file}));
         },
         "Kestrova: the gateway exchange sdk.php failed: An SSL error has occurred and a secure "
         "connection to the server cannot be made. (certificate verification failed: unable to "
         "get local issuer certificate) [tran_id E2E-1]\n"},
        {"handshake dropped by the gateway",
         [&] {
             ASSERT_TRUE(Settings::shared().setSandboxHost(dropper.httpsBase()));
         },
         "Kestrova: the gateway exchange sdk.php failed: An SSL error has occurred and a secure "
         "connection to the server cannot be made. (the server closed the connection during the "
         "TLS handshake) [tran_id E2E-1]\n"},
        {"refused connection",
         [&] {
             ASSERT_TRUE(Settings::shared().setSandboxHost("https://127.0.0.1:" +
                                                           std::to_string(closedPort.second)));
         },
         "Kestrova: the gateway exchange sdk.php failed: Could not connect to the server. "
         "[tran_id E2E-1]\n"},
        {"HTTP error",
         [&] {
             sim().script(customerPath("get_token"),
                          {.status = 503, .body = "Service Unavailable", .contentType = "text/plain"});
         },
         "Kestrova: the gateway exchange get_token failed: HTTP status 503 [tran_id E2E-1]\n"},
        {"unreadable reply",
         [&] {
             sim().script(customerPath("get_emi"),
                          {.status = 200, .body = "<html>maintenance</html>", .contentType = "text/html"});
         },
         "Kestrova: the gateway exchange get_emi failed: unreadable reply (not valid JSON (at byte 1)) "
         "[tran_id E2E-1]\n"},
        {"the gateway refuses the session",
         [&] { sim().configure([](gateway_sim::SimulatorConfig& c) { c.storePassword = "changed"; }); },
         "Kestrova: the gateway exchange sdk.php failed: the gateway refused to open the session "
         "(status \"FAILED\"): Store Credential Error Or Store is De-active [tran_id E2E-1]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        demo::Checkout& checkout = newCheckout();
        ASSERT_NO_FATAL_FAILURE(c.arrange());
        ::testing::internal::CaptureStderr();
        const bool started = checkout.start();
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(started);
        EXPECT_NE(transcript().find("[Alert] \u26A0\uFE0F Something went wrong! Please try again"),
                  std::string::npos)
            << transcript();
        EXPECT_EQ(logged.rfind(c.logged, 0), 0u) << logged;
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        for (const std::string& secret : {gateway_sim::SimulatorConfig{}.storePassword,
                                          sim().lastSessionKey().value_or("(no session)")}) {
            EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " in " << logged;
        }
        ASSERT_TRUE(checkout.tapAlertButton());
        EXPECT_EQ(checkout.finish().ending, Ending::NotCalled) << transcript();
    }
    ::close(closedPort.first);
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

}  // namespace
}  // namespace kestrova::e2e
