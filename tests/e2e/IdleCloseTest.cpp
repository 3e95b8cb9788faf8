// A Pay that comes when the server closes its idle connections: the payment screen keeps the
// pages' connection open meanwhile with a HEAD of a logo, so that the gateway's page goes on a
// kept connection (no new connection and TLS handshake first), and sends nothing where the server
// said nothing of its keep-alive or once the page is open. On the real clock: the server's idle
// time is its own.

#include <gtest/gtest.h>

#include <algorithm>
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
        kestrova::platform::RunLoop::main().useSteadyClock();
    }
    void TearDown() override {
        CheckoutTest::TearDown();
        restartSimulator(gateway_sim::SimulatorConfig{});
    }

    // The simulator's keep-alive is read at its start (the ports stay).
    static void restartSimulator(gateway_sim::SimulatorConfig config) {
        sim().stop();
        sim().setConfig(config);
        sim().start();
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
        automation::advance(kKeepAlive + 1);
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
    automation::advance(kKeepAlive + 1);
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
    automation::advance(kKeepAlive + 1);
    ASSERT_FALSE(heads().empty());
    auto& application = kestrova::platform::UIApplication::shared();
    application.enterBackground();
    // A HEAD that left before is answered (a busy machine's server records it late): what leaves
    // from now on counts.
    ASSERT_TRUE(automation::runUntil(
        [] { return kestrova::platform::URLSession::openTaskCount() == 0; }, 20));
    sim().clearRequests();
    automation::advance(kKeepAlive + 1);
    EXPECT_TRUE(heads().empty()) << "in the background";
    // Back in front: its connection closed meanwhile, the screen opens none to keep.
    application.enterForeground();
    application.becomeActive();
    automation::advance(kKeepAlive);
    EXPECT_TRUE(heads().empty()) << "with no connection kept";
    (void)checkout;
}

}  // namespace
}  // namespace kestrova::e2e
