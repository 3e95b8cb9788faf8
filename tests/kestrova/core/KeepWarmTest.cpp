// The pages' connection kept warm, on the manual clock against a server of the test's own: it
// keeps one connection, announces (or not) its keep-alive, closes the connection idle that long,
// and answers a HEAD a round trip later.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "kestrova/core/KeepWarm.h"
#include "kestrova/platform/foundation/RunLoop.h"

namespace kestrova {
namespace {

using platform::RunLoop;

const std::string kPage = "https://pages.example:443/gw/apps/checkout.php?session=s";
const std::string kLogo = "https://pages.example/gw/images/bkash.png";
const std::string kOtherLogo = "https://images.example/gw/images/store.png";

struct Server {
    double keepAlive = 5;
    bool announces = true;
    double roundTrip = 0.3;
    bool answers = true;
    // The one connection: when its last reply came (client's clock), and whether it is open.
    double idleSince = 0;
    bool open = true;
    bool busy = false;
    std::vector<std::string> fetched = {kLogo};
    std::vector<std::string> heads;
    std::vector<double> headTimes;

    // The server closes the connection idle for its keep-alive (seen a half trip later).
    void closeIfIdle() {
        if (open && !busy && RunLoop::main().now() - idleSince >= keepAlive + roundTrip / 2)
            open = false;
    }

    KeepWarm::Link link() {
        KeepWarm::Link l;
        l.freshest = [this](const std::string& address) -> std::optional<platform::KeptConnection> {
            EXPECT_EQ(platform::URLSession::originOf(address), platform::URLSession::originOf(kPage));
            closeIfIdle();
            if (!open) return std::nullopt;
            platform::KeptConnection c;
            c.idleSeconds = busy ? 0 : RunLoop::main().now() - idleSince;
            if (announces) c.keepAliveSeconds = keepAlive;
            return c;
        };
        l.fetched = [this](const std::string& address) {
            for (const auto& f : fetched) {
                if (f == address) return true;
            }
            return false;
        };
        l.head = [this](const std::string& address, std::function<void(bool)> done) {
            closeIfIdle();
            heads.push_back(address);
            headTimes.push_back(RunLoop::main().now());
            // The session would not send on a connection past its margin: a new one would open.
            EXPECT_TRUE(open);
            EXPECT_LT(RunLoop::main().now() - idleSince,
                      keepAlive - platform::URLSession::keptConnectionMarginSeconds);
            busy = true;
            RunLoop::main().schedule(RunLoop::main().now() + roundTrip, [this, done] {
                busy = false;
                idleSince = RunLoop::main().now();
                done(answers);
            });
        };
        return l;
    }

    // Whether a Pay now would find the connection usable: open, and idle less than the session's
    // bound for it.
    bool payFindsItKept() {
        closeIfIdle();
        return open && (busy || RunLoop::main().now() - idleSince <
                                    keepAlive - platform::URLSession::keptConnectionMarginSeconds);
    }
};

class KeepWarmTest : public testing::CoreTest {};

TEST_F(KeepWarmTest, APayAnyTimeWithinTheBoundFindsTheConnectionKeptThenNothingMoreIsSent) {
    for (const double keepAlive : {5.0, 2.0, 60.0}) {
        SCOPED_TRACE(keepAlive);
        RunLoop::main().useManualClock(1000);
        Server server;
        server.keepAlive = keepAlive;
        server.idleSince = RunLoop::main().now();
        KeepWarm warm(kPage, {kOtherLogo, kLogo}, server.link());
        warm.start();
        int missed = 0;
        for (double t = 0; t < kKeepWarmSeconds - 1; t += 0.05) {
            RunLoop::main().advance(0.05);
            if (!server.payFindsItKept()) ++missed;
        }
        EXPECT_EQ(missed, 0);
        // Only the logo fetched from the pages' server, once a keep-alive less the margin and
        // the lead at most.
        ASSERT_FALSE(server.heads.empty());
        for (const auto& h : server.heads) EXPECT_EQ(h, kLogo);
        const double period =
            keepAlive - platform::URLSession::keptConnectionMarginSeconds - KeepWarm::kLeadSeconds;
        EXPECT_LE(server.heads.size(), static_cast<std::size_t>(kKeepWarmSeconds / period) + 1);
        RunLoop::main().advance(1000 + kKeepWarmSeconds - RunLoop::main().now());
        const std::size_t sent = server.heads.size();
        RunLoop::main().advance(120);
        EXPECT_EQ(server.heads.size(), sent) << "past its bound";
        EXPECT_FALSE(server.payFindsItKept());
    }
}

TEST_F(KeepWarmTest, SendsNothingWhereItWouldGuessOrOpenAConnection) {
    struct Case {
        const char* what;
        bool announces;
        double keepAlive;
        std::vector<std::string> fetched;
        bool open;
    };
    const Case cases[] = {
        {"no keep-alive announced", false, 5, {kLogo}, true},
        {"kept too briefly", true, 1, {kLogo}, true},
        {"no logo of the pages' server fetched", true, 5, {kOtherLogo}, true},
        {"no connection kept", true, 5, {kLogo}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunLoop::main().useManualClock(1000);
        Server server;
        server.announces = c.announces;
        server.keepAlive = c.keepAlive;
        server.fetched = c.fetched;
        server.open = c.open;
        server.idleSince = RunLoop::main().now();
        KeepWarm warm(kPage, {kOtherLogo, kLogo}, server.link());
        warm.start();
        RunLoop::main().advance(30);
        EXPECT_TRUE(server.heads.empty());
    }
}

TEST_F(KeepWarmTest, StopsAndStartsWithinItsOneBound) {
    RunLoop::main().useManualClock(1000);
    Server server;
    server.idleSince = RunLoop::main().now();
    KeepWarm warm(kPage, {kLogo}, server.link());
    warm.start();
    RunLoop::main().advance(10);
    const std::size_t before = server.heads.size();
    EXPECT_GE(before, 2u);
    // Left (a page opened, the app in the background): the server closes the connection.
    warm.stop();
    RunLoop::main().advance(30);
    EXPECT_EQ(server.heads.size(), before);
    EXPECT_FALSE(server.payFindsItKept());
    // Back with a new connection (the page's): kept again, until 180 s from the first start.
    server.open = true;
    server.idleSince = RunLoop::main().now();
    warm.start();
    RunLoop::main().advance(20);
    EXPECT_GT(server.heads.size(), before);
    EXPECT_TRUE(server.payFindsItKept());
    RunLoop::main().advance(kKeepWarmSeconds - 60);
    const std::size_t sent = server.heads.size();
    EXPECT_LT(server.headTimes.back(), 1000 + kKeepWarmSeconds);
    RunLoop::main().advance(30);
    EXPECT_EQ(server.heads.size(), sent);
}

TEST_F(KeepWarmTest, AFailedHeadOrALateTurnSendsNoMore) {
    {
        SCOPED_TRACE("the HEAD unanswered");
        RunLoop::main().useManualClock(1000);
        Server server;
        server.answers = false;
        server.idleSince = RunLoop::main().now();
        KeepWarm warm(kPage, {kLogo}, server.link());
        warm.start();
        RunLoop::main().advance(30);
        EXPECT_EQ(server.heads.size(), 1u);
    }
    {
        // The main thread stalls past the connection's usable time: the turn lets it go rather
        // than have the session open a new connection for the HEAD.
        SCOPED_TRACE("a stalled main thread");
        RunLoop::main().useManualClock(1000);
        Server server;
        server.idleSince = RunLoop::main().now();
        KeepWarm warm(kPage, {kLogo}, server.link());
        warm.start();
        RunLoop::main().drain();
        RunLoop::main().jump(3.95);
        RunLoop::main().advance(30);
        EXPECT_TRUE(server.heads.empty());
    }
    {
        // A request on the connection (a logo, a page) keeps it: the turn waits for its end.
        SCOPED_TRACE("the connection busy");
        RunLoop::main().useManualClock(1000);
        Server server;
        server.busy = true;
        KeepWarm warm(kPage, {kLogo}, server.link());
        warm.start();
        RunLoop::main().advance(20);
        EXPECT_TRUE(server.heads.empty());
        server.busy = false;
        server.idleSince = RunLoop::main().now();
        RunLoop::main().advance(4);
        EXPECT_EQ(server.heads.size(), 1u);
    }
}

TEST_F(KeepWarmTest, ItsEndLeavesNoTurnBehind) {
    RunLoop::main().useManualClock(1000);
    Server server;
    server.idleSince = RunLoop::main().now();
    {
        KeepWarm warm(kPage, {kLogo}, server.link());
        warm.start();
        RunLoop::main().advance(3.6);  // a HEAD under way
        EXPECT_EQ(server.heads.size(), 1u);
    }
    RunLoop::main().advance(30);  // its answer finds nothing to call
    EXPECT_EQ(server.heads.size(), 1u);
}

}  // namespace
}  // namespace kestrova
