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
#include <cstdio>
#include <functional>

#include "E2ETestSupport.h"
#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/ImagePrefetch.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UINavigationController.h"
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

// The session's time-out leaves its toast over the host's screen, and the host starts its next
// checkout at once: what the ended checkout showed ends with it, and its toast is not over the
// next one's screens.
TEST_F(EndingsTest, TheTimeOutsToastDoesNotStayOverTheNextCheckout) {
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 1; });
    const std::string exceeded = "Transaction session time exceeded";
    demo::Checkout& ended = readyToPay();
    ended.wait(61);
    ASSERT_FALSE(screen_->host->presentedViewController()) << transcript();
    ASSERT_EQ(toastsShown(), std::vector<std::string>{exceeded}) << transcript();
    ASSERT_EQ(ended.hostCalls(), 0);

    sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 30; });
    demo::Checkout& next = newCheckout({}, "E2E-2");
    kestrova::platform::RunLoop::main().perform([&] { payment_->start(screen_->host, true); });
    const auto shown = toastsShown();
    EXPECT_EQ(std::find(shown.begin(), shown.end(), exceeded), shown.end())
        << "the ended checkout's toast is over the next one's splash";
    ASSERT_TRUE(automation::runUntil([] { return !uiHandler().mainNavigationController ||
                                                 uiHandler().mainNavigationController
                                                         ->viewControllers()
                                                         .size() > 1; },
                                     20));
    next.wait(0.5);
    const auto later = toastsShown();
    EXPECT_EQ(std::find(later.begin(), later.end(), exceeded), later.end())
        << "the ended checkout's toast is over the next one's payment screen\n"
        << transcript();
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
        startAfresh();
        sim().clearRequests();
        sim().script(step.path, step.reply);
        demo::Checkout& checkout = newCheckout();
        EXPECT_FALSE(checkout.start());
        ASSERT_TRUE(automation::presentedAlert()) << transcript();
        EXPECT_NE(transcript().find("[Alert] \u26A0\uFE0F Something went wrong! Please try again   buttons: [OK]"),
                  std::string::npos)
            << transcript();
        // The failed step is the last exchange asked for. (The logos that left beside the chain
        // before the failure may reach the simulator after it; the failure cancels them.)
        const auto requests = exchangesSeen();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().path, step.path);
        EXPECT_EQ(ImagePrefetch::addressesForTesting(), 0u) << "the failed start still fetches logos";
        ASSERT_TRUE(checkout.tapAlertButton());
        const CheckoutOutcome outcome = checkout.finish();
        EXPECT_EQ(outcome.ending, Ending::NotCalled) << transcript();
        EXPECT_EQ(exchangesSeen().size(), requests.size()) << "nothing further is sent";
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
        startAfresh();
        demo::Checkout& checkout = newCheckout();
        ASSERT_NO_FATAL_FAILURE(c.arrange());
        const std::string logged = startRefused(checkout);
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

// A gateway that takes the connection and never answers holds the start no longer than its bound:
// each start-up exchange waits 15 s for its reply (on the run loop's clock, from its sending),
// then the start ends as at any failed step, the customer on "Please Wait" until then. The check
// of a stored login is no such step: without its answer the start goes on, the customer a guest
// in this checkout and the login kept.
TEST_F(EndingsTest, AStartUpExchangeThatNeverAnswersEndsTheStartWithinItsBound) {
    constexpr double kStartExchangeBound = 15;  // as the guide states it
    const struct {
        std::string path;
        bool knownCustomer;  // a login stored by an earlier checkout (the login check runs)
    } steps[] = {
        {kSessionPath, false},
        {customerPath("get_token"), false},
        {customerPath("login_status"), true},
        {customerPath("get_emi"), false},
        {customerPath("get_offer"), false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.path);
        startAfresh();
        std::optional<std::string> login;
        if (step.knownCustomer) {
            sim().configure([](gateway_sim::SimulatorConfig& c) { c.customerMobile = "01711000000"; });
            const gateway_sim::DeviceCredentials device = sim().registerDevice();
            setRegistrationIdForTesting(device.regId);
            setEncryptionKeyForTesting(device.encKey);
            login = sim().openCustomerSession(device.regId, "01711000000");
            setCustomerSessionForTesting(login);
            setUserPhoneForTesting(std::string("01711000000"));
        }
        sim().script(step.path, {.heldUntilCleared = true});
        demo::Checkout& checkout = newCheckout();
        ::testing::internal::CaptureStderr();
        kestrova::platform::RunLoop::main().perform([&] { payment_->start(screen_->host, true); });
        // The steps before it answer in real time, the clock standing.
        ASSERT_TRUE(automation::runUntil([&] { return !sim().requests(step.path).empty(); }, 20));
        checkout.transcript().look();
        auto& loop = kestrova::platform::RunLoop::main();
        const double sent = loop.now();
        // The alert, or the next exchange sent (not a logo: logos go beside the chain).
        const auto movedOn = [&] {
            return automation::presentedAlert() || exchangesSeen().back().path != step.path;
        };
        // Each step of the clock gives the next exchange time to reach the simulator in real
        // time (the held one aside), so that a busy machine's slowness is not read as the clock's.
        while (!movedOn() && loop.now() - sent < 30) {
            automation::runUntil([&] { return movedOn() || automation::isIdle(); }, kAnswered);
            if (!movedOn()) automation::advance(0.25);
        }
        const double waited = loop.now() - sent;
        if (!movedOn()) {
            (void)::testing::internal::GetCapturedStderr();
            sim().clearScripts();
            ADD_FAILURE() << "the start still waits 30 s after its exchange was sent";
            continue;
        }
        automation::runUntil(
            [] {
                const auto navigation = uiHandler().mainNavigationController;
                return automation::presentedAlert() ||
                       (navigation && navigation->viewControllers().size() > 1);
            },
            20);
        checkout.wait(0.5);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        sim().clearScripts();
        EXPECT_LE(waited, kStartExchangeBound + 0.5);
        std::printf("  %s held: the start moved on %.2f s after it was sent\n", step.path.c_str(),
                    waited);
        EXPECT_NE(transcript().find("Please Wait"), std::string::npos) << transcript();
        EXPECT_NE(printed.find("(no reply within 15 s)"), std::string::npos) << printed;
        EXPECT_EQ(sim().requests(step.path).size(), 1u) << "sent again";
        if (step.knownCustomer) {
            // The start went on: the payment screen, the customer a guest, the login kept.
            EXPECT_FALSE(automation::presentedAlert()) << transcript();
            EXPECT_FALSE(dataHandler().existingUser());
            EXPECT_EQ(dataHandler().customerSession(), login);
            continue;
        }
        EXPECT_NE(transcript().find("[Alert] \u26A0\uFE0F Something went wrong! Please try again"),
                  std::string::npos)
            << transcript();
        ASSERT_TRUE(checkout.tapAlertButton());
        EXPECT_EQ(checkout.finish().ending, Ending::NotCalled) << transcript();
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

}  // namespace
}  // namespace kestrova::e2e
