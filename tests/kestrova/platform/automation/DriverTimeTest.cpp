// Waiting and moving time are different verbs: the driver waits for the network and the main
// queue without moving the manual clock; only `advance` and a stay in the background move it, and
// a repeating timer never keeps a run from being idle.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gateway-sim/Simulator.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/Timer.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;

namespace {

class DriverTimeTest : public test_support::UIKitTest {
protected:
    static void SetUpTestSuite() {
        sim_ = new gateway_sim::Simulator();
        sim_->start();
        URLSession::setExtraTrustAnchorFiles({sim_->caCertificatePath()});
    }
    static void TearDownTestSuite() {
        URLSession::setExtraTrustAnchorFiles({});
        sim_->stop();
        delete sim_;
        sim_ = nullptr;
    }
    void TearDown() override {
        URLSession::setClockForTesting({});
        URLSession::setTimeoutOverrideForTesting(std::nullopt);
        test_support::setHeldLoads({});
        sim_->clearScripts();
        UIKitTest::TearDown();
    }

    // Starts a GET to the simulator whose reply, `delay` seconds of real time later, is handed to
    // the main queue as the platform's callers do.
    void startRequest(double delay, std::shared_ptr<bool> replied) {
        sim_->script("/slow", {.status = 200, .body = "{}", .delaySeconds = delay});
        startRequestTo("/slow", std::move(replied));
    }
    void startRequestTo(const std::string& path, std::shared_ptr<bool> replied) {
        auto url = URL::make(sim_->baseURL(gateway_sim::Host::Sandbox) + path);
        ASSERT_TRUE(url);
        URLSession::shared()
            .dataTask(URLRequest(*url),
                      [replied](auto data, auto, auto) {
                          const bool ok = data.has_value();
                          DispatchQueue::main().async([replied, ok] { *replied = ok; });
                      })
            ->resume();
    }

    static inline gateway_sim::Simulator* sim_ = nullptr;
};

TEST_F(DriverTimeTest, ARequestARepeatingTimerAndABackgroundStayMoveTheClockOnlyWhenAsked) {
    auto& loop = RunLoop::main();
    std::vector<std::string> events;
    int ticks = 0;
    auto timer = Timer::scheduledTimer(1, true, [&](Timer&) { ++ticks; });
    auto replied = std::make_shared<bool>(false);
    startRequest(0.3, replied);

    // Waiting for the network: the timer is pending, the request open; the clock stays at 0.
    EXPECT_GE(URLSession::openTaskCount(), 1u);
    EXPECT_FALSE(test_support::isIdle());
    ASSERT_TRUE(test_support::runUntilIdle(10));
    EXPECT_TRUE(*replied);
    EXPECT_EQ(URLSession::openTaskCount(), 0u);
    EXPECT_EQ(loop.now(), 0);
    EXPECT_EQ(ticks, 0);

    // A condition that never holds gives up after its real-time limit, the clock still at 0.
    EXPECT_FALSE(test_support::runUntil([] { return false; }, 0.05));
    EXPECT_EQ(loop.now(), 0);

    // Only advance moves it, firing the timer on its way.
    test_support::advance(2.5);
    EXPECT_EQ(loop.now(), 2.5);
    EXPECT_EQ(ticks, 2);

    // Ten seconds in the background: the platform's order of notifications, the clock moved
    // meanwhile, and the overdue tick (one, coalesced) only after the application is active again.
    auto& center = NotificationCenter::defaultCenter();
    std::vector<std::shared_ptr<NotificationObserverToken>> tokens;
    for (const std::string& name :
         {UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
          UIApplicationWillEnterForegroundNotification, UIApplicationDidBecomeActiveNotification}) {
        tokens.push_back(center.addObserver(name, [&, name](const Notification&) {
            events.push_back(name + " at " + std::to_string(static_cast<int>(loop.now())) +
                             " after " + std::to_string(ticks) + " ticks");
        }));
    }
    test_support::spendTimeInBackground(10);
    EXPECT_EQ(events, (std::vector<std::string>{
                          UIApplicationWillResignActiveNotification + " at 2 after 2 ticks",
                          UIApplicationDidEnterBackgroundNotification + " at 2 after 2 ticks",
                          UIApplicationWillEnterForegroundNotification + " at 12 after 2 ticks",
                          UIApplicationDidBecomeActiveNotification + " at 12 after 2 ticks",
                      }));
    EXPECT_EQ(loop.now(), 12.5);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(UIApplication::shared().applicationState(), UIApplication::State::active);

    // A second request while the timer still repeats: waiting is again not moving time.
    auto again = std::make_shared<bool>(false);
    startRequest(0.1, again);
    ASSERT_TRUE(test_support::runUntil([&] { return *again; }, 10));
    EXPECT_EQ(loop.now(), 12.5);
    EXPECT_EQ(ticks, 3);
    timer->invalidate();
}

// A request the server holds until the test lets it go waits for the test, not for the wall: once
// the server says it holds it, a wait for idle does not wait for it, while a request still on its
// way (or answered, its reply not yet handed over) is waited for as before.
TEST_F(DriverTimeTest, ARequestTheServerHoldsIsNotWaitedForAndTheOthersAre) {
    sim_->script("/held", {.status = 200, .body = "{}", .heldUntilCleared = true});
    auto held = std::make_shared<bool>(false);
    startRequestTo("/held", held);
    ASSERT_TRUE(test_support::runUntil([] { return sim_->heldCount() == 1; }, 10));
    EXPECT_EQ(URLSession::openTaskCount(), 1u);
    EXPECT_FALSE(test_support::isIdle()) << "nobody said the server holds it";
    test_support::setHeldLoads([](int port) { return sim_->holds(port); });
    EXPECT_EQ(URLSession::openTaskCountBesides([](int port) { return sim_->holds(port); }), 0u);
    EXPECT_TRUE(test_support::isIdle());

    // Another request, answered after a while: waited for, the held one still open.
    auto other = std::make_shared<bool>(false);
    startRequest(0.2, other);
    EXPECT_FALSE(test_support::isIdle());
    ASSERT_TRUE(test_support::runUntilIdle(10));
    EXPECT_TRUE(*other);
    EXPECT_FALSE(*held);
    EXPECT_EQ(URLSession::openTaskCount(), 1u);

    // Let go, it is answered and waited for like any other.
    sim_->clearScripts();
    ASSERT_TRUE(test_support::runUntil([] { return URLSession::openTaskCount() == 0; }, 10));
    ASSERT_TRUE(test_support::runUntilIdle(10));
    EXPECT_TRUE(*held);
    EXPECT_EQ(RunLoop::main().now(), 0);
}

// On the test's clock a held load's time-out is that clock's: it does not end while the wall
// passes, and once the clock has passed it the load is waited for again, and ends timed out.
TEST_F(DriverTimeTest, OnTheTestsClockAHeldLoadTimesOutWhenThatClockPassesItsTimeOut) {
    URLSession::setClockForTesting([] { return RunLoop::main().now(); });
    URLSession::setTimeoutOverrideForTesting(1);
    test_support::setHeldLoads([](int port) { return sim_->holds(port); });
    sim_->script("/held", {.status = 200, .body = "{}", .heldUntilCleared = true});
    auto error = std::make_shared<std::optional<URLError::Code>>();
    auto completed = std::make_shared<bool>(false);
    auto url = URL::make(sim_->baseURL(gateway_sim::Host::Sandbox) + "/held");
    ASSERT_TRUE(url);
    URLSession::shared()
        .dataTask(URLRequest(*url),
                  [error, completed](auto, auto, auto failure) {
                      const auto code = failure ? std::optional(failure->code) : std::nullopt;
                      DispatchQueue::main().async([error, completed, code] {
                          *error = code;
                          *completed = true;
                      });
                  })
        ->resume();
    ASSERT_TRUE(test_support::runUntil([] { return sim_->heldCount() == 1; }, 10));
    EXPECT_TRUE(test_support::isIdle()) << "held, within its time-out";
    EXPECT_FALSE(test_support::runUntil([&] { return *completed; }, 0.2)) << "the wall's time";

    test_support::advance(1.5);
    ASSERT_TRUE(test_support::runUntilIdle(10));
    EXPECT_TRUE(*completed);
    EXPECT_EQ(*error, std::optional(URLError::Code::timedOut));
}

TEST_F(DriverTimeTest, OneShotWorkCountsOnlyOnceItsTimeHasCome) {
    int fired = 0;
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 1, [&] { ++fired; });
    DispatchQueue::main().async([&] { ++fired; });
    EXPECT_FALSE(test_support::isIdle()) << "queued work";
    ASSERT_TRUE(test_support::runUntilIdle(1));
    EXPECT_EQ(fired, 1) << "the delayed block is still to come";
    EXPECT_TRUE(test_support::isIdle());

    RunLoop::main().passTimeSuspended(1);
    EXPECT_FALSE(test_support::isIdle()) << "the delayed block's time has come";
    ASSERT_TRUE(test_support::runUntilIdle(1));
    EXPECT_EQ(fired, 2);
}

// On the steady clock (a driver that lets real network time pass, as the benchmarks' does) the
// clock cannot be moved: `advance` lets that much real time pass, running what falls due in it.
TEST_F(DriverTimeTest, OnTheSteadyClockAdvanceLetsRealTimePass) {
    RunLoop::main().useSteadyClock();
    int fired = 0;
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 0.05, [&] { ++fired; });
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 5, [&] { fired += 10; });
    const auto before = std::chrono::steady_clock::now();
    test_support::advance(0.2);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - before;
    RunLoop::main().useManualClock(0);
    EXPECT_EQ(fired, 1);
    EXPECT_GE(took.count(), 0.19);
}

}  // namespace
