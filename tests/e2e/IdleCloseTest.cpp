// A Pay that comes when the server closes its idle connections: the payment screen keeps the
// pages' connection open meanwhile with a HEAD of a logo, so that the gateway's page goes on a
// kept connection (no new connection and TLS handshake first), and sends nothing where the server
// said nothing of its keep-alive or once the page is open. One clock for all: the server counts
// its idle time on the test's clock, as the session counts its connections' and the screen its
// timers', so the test moves time and waits only for the network.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "E2ETestSupport.h"
#include "kestrova/gateways/GatewayLogoView.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/uikit/UIApplication.h"

namespace kestrova::e2e {
namespace {

// Short, so that the test waits little; long enough for a HEAD ahead of the session's margin.
constexpr double kKeepAlive = 3;

class IdleCloseTest : public CheckoutTest {
protected:
    void SetUp() override {
        CheckoutTest::SetUp();
        kestrova::platform::URLSession::setClockForTesting(testClock);
        // The server's idle close comes as the clock passes its time, before what the screen
        // does then.
        kestrova::platform::RunLoop::main().setClockListener([](double) { sim().clockMoved(); });
    }
    void TearDown() override {
        CheckoutTest::TearDown();
        restartSimulator(gateway_sim::SimulatorConfig{}, false);
    }

    static double testClock() { return kestrova::platform::RunLoop::main().now(); }

    // The simulator's keep-alive and clock are read at its start (the ports stay).
    static void restartSimulator(gateway_sim::SimulatorConfig config, bool onTheTestsClock = true) {
        if (onTheTestsClock) config.clock = testClock;
        sim().stop();
        sim().setConfig(config);
        sim().start();
    }

    // The customer's time passes in quarter seconds until `done` holds (a request the screen's
    // timer sends reaches the server), the network waited for at each step, or until `done`.
    static bool passUntil(const std::function<bool()>& done, double seconds = 20) {
        auto& loop = kestrova::platform::RunLoop::main();
        const double until = loop.now() + seconds;
        for (;;) {
            automation::runUntil([&] { return done() || automation::isIdle(); }, kAnswered);
            if (done()) return true;
            if (loop.now() >= until) return false;
            automation::advance(0.25);
        }
    }
    static void keepAlive(bool announced) {
        gateway_sim::SimulatorConfig config;
        config.idleTimeoutSeconds = kKeepAlive;
        config.announcesKeepAlive = announced;
        restartSimulator(config);
    }

    static bool logosShown() {
        const auto screen = paymentScreen();
        if (!screen || !screen->merchantLogo()->image()) return false;
        const auto tiles = automation::findViews<GatewayLogoView>(screen->view());
        return !tiles.empty() && std::all_of(tiles.begin(), tiles.end(), [](const auto& tile) {
            return tile->image() != nullptr;
        });
    }

    static std::set<int> portsSeen() {
        std::set<int> ports;
        for (const auto& r : sim().requests()) ports.insert(r.clientPort);
        return ports;
    }
    static std::vector<gateway_sim::RecordedRequest> heads() {
        auto all = sim().requests();
        std::erase_if(all, [](const auto& r) { return r.method != "HEAD"; });
        return all;
    }

    // The payment screen with bKash chosen and every logo shown, then the customer waits past the
    // time the server keeps the logos' connections idle; Pay opens the gateway's page. The page's
    // request: on one of the connections seen before Pay, or not.
    bool payAtTheIdleClose() {
        const double started = kestrova::platform::RunLoop::main().now();
        demo::Checkout& checkout = readyToPay("bkash");
        EXPECT_TRUE(automation::runUntil(logosShown, 20)) << transcript();
        letTimePass(kKeepAlive + 1, kAnswered);
        const std::set<int> before = portsSeen();
        std::shared_ptr<KestrovaWebViewController> page;
        openGatewayPage(checkout, page);
        onScreenSeconds_ = kestrova::platform::RunLoop::main().now() - started;
        const auto pages = sim().requests(kPagePath);
        EXPECT_EQ(pages.size(), 1u);
        return !pages.empty() && before.count(pages.back().clientPort) > 0;
    }
    double onScreenSeconds_ = 0;  // from the start to the page, at most
};

TEST_F(IdleCloseTest, APayAtTheServersIdleCloseGoesOnTheKeptConnection) {
    keepAlive(true);
    EXPECT_TRUE(payAtTheIdleClose()) << "the page waited for a new connection";
    // A HEAD of a logo of the pages' server kept it: one each keep-alive less 1.5 s at most.
    const auto sent = heads();
    ASSERT_FALSE(sent.empty());
    EXPECT_LE(sent.size(), static_cast<std::size_t>(onScreenSeconds_ / (kKeepAlive - 1.5)) + 1);
    for (const auto& head : sent) {
        EXPECT_TRUE(isImageRequest(head)) << head.path;
        EXPECT_EQ(head.host, gateway_sim::Host::LivePayment);
    }
    // The page is open: nothing more goes out while it shows, whatever the server's idle close.
    sim().clearRequests();
    letTimePass(kKeepAlive + 1, kAnswered);
    EXPECT_TRUE(heads().empty());
}

TEST_F(IdleCloseTest, AServerThatAnnouncesNoKeepAliveGetsNoHead) {
    keepAlive(false);
    // No guess at its time: the Pay after its idle close opens a connection of its own.
    EXPECT_FALSE(payAtTheIdleClose());
    EXPECT_TRUE(heads().empty());
}

TEST_F(IdleCloseTest, NothingGoesOutOnceTheScreenIsLeftOrTheAppInTheBackground) {
    keepAlive(true);
    demo::Checkout& checkout = readyToPay("bkash");
    ASSERT_TRUE(automation::runUntil(logosShown, 20)) << transcript();
    letTimePass(kKeepAlive + 1, kAnswered);
    ASSERT_FALSE(heads().empty());
    auto& application = kestrova::platform::UIApplication::shared();
    application.enterBackground();
    // A HEAD that left before is answered (a busy machine's server records it late): what leaves
    // from now on counts.
    ASSERT_TRUE(automation::runUntil(
        [] { return kestrova::platform::URLSession::openTaskCount() == 0; }, 20));
    sim().clearRequests();
    letTimePass(kKeepAlive + 1, kAnswered);
    EXPECT_TRUE(heads().empty()) << "in the background";
    // Back in front: its connection closed meanwhile, the screen opens none to keep.
    application.enterForeground();
    application.becomeActive();
    letTimePass(kKeepAlive, kAnswered);
    EXPECT_TRUE(heads().empty()) << "with no connection kept";
    (void)checkout;
}

// Pay comes while the screen's HEAD is out on the pages' connection, the only one kept: the page
// waits for the HEAD's answer and goes on that connection, rather than open one beside it.
TEST_F(IdleCloseTest, APayWhileTheScreensHeadIsOutGoesOnItsConnection) {
    keepAlive(true);
    // Only the HEAD's end lets the page go, however slow the machine.
    kestrova::platform::URLSession::setHeadWaitOverrideForTesting(60);
    demo::Checkout& checkout = readyToPay("bkash");
    ASSERT_TRUE(automation::runUntil(logosShown, 20)) << transcript();
    // The first HEAD keeps one connection while the server closes the others; the next is
    // answered a second late, and Pay comes while it is out.
    ASSERT_TRUE(passUntil([] { return !heads().empty(); }));
    sim().script(heads().front().path,
                 gateway_sim::ScriptedReply{.status = 200, .delaySeconds = 1});
    ASSERT_TRUE(passUntil([] { return heads().size() >= 2; }));
    const int warm = heads().back().clientPort;
    std::shared_ptr<KestrovaWebViewController> page;
    ASSERT_NO_FATAL_FAILURE(openGatewayPage(checkout, page));
    const auto pages = sim().requests(kPagePath);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].clientPort, warm) << "the page opened a connection beside the HEAD's";
}

// From the tap of Pay nothing more goes out to keep the connection, also where the page comes
// only after a request of its own (a card's payment, held here at the gateway).
TEST_F(IdleCloseTest, NothingGoesOutFromTheTapOfPay) {
    keepAlive(true);
    demo::Checkout& checkout = newCheckout();
    ASSERT_TRUE(checkout.start() && checkout.openTab(1)) << transcript();
    ASSERT_TRUE(automation::runUntil(logosShown, 20)) << transcript();
    ASSERT_TRUE(passUntil([] { return !heads().empty(); }));
    demo::NewCard card;
    card.number = "4012888888881881";
    ASSERT_TRUE(checkout.openTab(0) && checkout.skipLogin() && checkout.typeCard(card) &&
                checkout.closeKeyboard())
        << transcript();
    sim().script(customerPath("transact"), gateway_sim::ScriptedReply{.heldUntilCleared = true});
    sim().clearRequests();
    // Tapped as a customer does (the driver's Pay waits for the screens to settle).
    ASSERT_TRUE(automation::tap(paymentScreen()->buttonPay()));
    letTimePass(2 * kKeepAlive, kAnswered);
    EXPECT_EQ(sim().requests(customerPath("transact")).size(), 1u);
    EXPECT_TRUE(heads().empty()) << "a HEAD while the card's payment was out";
    sim().clearScripts();
}

// The connection kept warm is that of the page the chosen tile opens: here a gateway whose page
// and logo another server serves (the same simulator under another name).
TEST_F(IdleCloseTest, TheConnectionKeptWarmIsThatOfTheChosenTilesPage) {
    gateway_sim::SimulatorConfig config;
    config.idleTimeoutSeconds = kKeepAlive;
    const std::string other =
        "localhost:" + std::to_string(sim().port(gateway_sim::Host::LivePayment));
    for (auto& gateway : config.gateways) {
        if (gateway.name != "nagad") continue;
        gateway.logo = "https://" + other + "/gw/images/nagad.png";
        gateway.redirectGatewayURL = "https://" + other + "/gw/apps/checkout.php?method=nagad";
    }
    restartSimulator(config);
    demo::Checkout& checkout = readyToPay("nagad");
    ASSERT_TRUE(automation::runUntil(logosShown, 20)) << transcript();
    const auto warmed = [] {
        std::set<std::string> hosts;
        for (const auto& head : heads()) hosts.insert(head.header("Host").value_or(""));
        return hosts;
    };
    sim().clearRequests();
    letTimePass(kKeepAlive + 1, kAnswered);
    EXPECT_EQ(warmed(), std::set<std::string>{other}) << "not the chosen tile's server";
    // Another tile, served beside the session's pages: the first tile's server is let go.
    ASSERT_TRUE(checkout.chooseGateway("bkash")) << transcript();
    sim().clearRequests();
    letTimePass(kKeepAlive + 1, kAnswered);
    EXPECT_EQ(warmed().count(other), 0u);
}

}  // namespace
}  // namespace kestrova::e2e
