#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/Timer.h"
#include "support/ThreadState.h"

using namespace kestrova::platform;

namespace {
class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetForTesting(RunLoop::main());
        RunLoop::main().useManualClock(0);
    }
    void TearDown() override {
        resetForTesting(RunLoop::main());
        RunLoop::main().useSteadyClock();
    }
};
}  // namespace

// A background queue's answer promised during one test (a payment's end waiting for the store
// writer) must not run in the next one when it is handed over after the reset between them.
TEST_F(RunLoopTest, ResetDropsWorkPromisedBeforeItThatArrivesAfterwards) {
    std::atomic<bool> ran{false};
    RunLoop::main().promise();
    std::thread worker([&ran] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        RunLoop::main().enqueuePromised([&ran] { ran = true; });
    });
    resetForTesting(RunLoop::main());
    worker.join();
    RunLoop::main().drain();
    EXPECT_FALSE(ran) << "promised before the reset, it ran after it";
    EXPECT_EQ(RunLoop::main().promisedCount(), 0u);
}

TEST_F(RunLoopTest, MainQueueRunsLaterInFifoOrderAndNestedWorkAfterwards) {
    std::vector<std::string> log;
    DispatchQueue::main().async([&] {
        log.push_back("a");
        DispatchQueue::main().async([&] { log.push_back("nested"); });
    });
    DispatchQueue::main().async([&] { log.push_back("b"); });
    EXPECT_TRUE(log.empty()) << "async work never runs inside the call that enqueues it";
    RunLoop::main().drain();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "nested"}));
}

TEST_F(RunLoopTest, AsyncFromOtherThreadsIsDelivered) {
    std::atomic<int> count{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 100; ++j) DispatchQueue::main().async([&] { ++count; });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return count == 400; }, 5));
}

TEST_F(RunLoopTest, SyncRunsInlineOnMainAndHandsOverFromBackground) {
    bool ran = false;
    DispatchQueue::main().sync([&] { ran = true; });
    EXPECT_TRUE(ran) << "sync on the main thread runs inline";

    std::atomic<bool> workerDone{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        DispatchQueue::main().sync([&] { ranOn = std::this_thread::get_id(); });
        workerDone = true;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return workerDone.load(); }, 5));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(RunLoopTest, AsyncAfterFiresInTimeOrderWithQueueDrainedBetween) {
    std::vector<std::string> log;
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 2, [&] { log.push_back("t2"); });
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 1, [&] {
        log.push_back("t1");
        DispatchQueue::main().async([&] { log.push_back("after-t1"); });
    });
    RunLoop::main().advance(0.5);
    EXPECT_TRUE(log.empty());
    RunLoop::main().advance(2);
    EXPECT_EQ(log, (std::vector<std::string>{"t1", "after-t1", "t2"}));
    EXPECT_DOUBLE_EQ(RunLoop::main().now(), 2.5);
}

// What else runs on the test's clock (a server's idle close) is told each time it moves, before
// what fell due then runs, so that both keep one time; a reset forgets the listener.
TEST_F(RunLoopTest, TheClockListenerHearsEachMoveBeforeWhatFellDueRuns) {
    std::vector<std::string> log;
    RunLoop::main().setClockListener(
        [&](double now) { log.push_back("clock " + std::to_string(static_cast<int>(now * 2))); });
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 1, [&] { log.push_back("t1"); });
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 2.5, [&] { log.push_back("t2.5"); });
    RunLoop::main().advance(3);
    RunLoop::main().advance(0);
    RunLoop::main().jump(1);
    RunLoop::main().passTimeSuspended(0.5);
    // Halves of a second: 1 s, 2.5 s, 3 s, then 4 s and 4.5 s.
    EXPECT_EQ(log, (std::vector<std::string>{"clock 2", "t1", "clock 5", "t2.5", "clock 6",
                                             "clock 8", "clock 9"}));
    resetForTesting(RunLoop::main());
    RunLoop::main().advance(1);
    EXPECT_EQ(log.size(), 7u);
}

TEST_F(RunLoopTest, CancelledTimedWorkNeverRuns) {
    bool ran = false;
    auto id = RunLoop::main().schedule(1, [&] { ran = true; });
    RunLoop::main().cancel(id);
    RunLoop::main().advance(5);
    EXPECT_FALSE(ran);
}

TEST_F(RunLoopTest, RepeatingTimerFirstFiresAfterOneIntervalAndStopsWhenInvalidated) {
    std::vector<double> fires;
    auto timer = Timer::scheduledTimer(1.0, true, [&](Timer& t) {
        fires.push_back(RunLoop::main().now());
        if (fires.size() == 3) t.invalidate();
    });
    RunLoop::main().advance(0.99);
    EXPECT_TRUE(fires.empty());
    RunLoop::main().advance(10);
    EXPECT_EQ(fires, (std::vector<double>{1, 2, 3}));
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(pendingTimedCountForTesting(RunLoop::main()), 0u);
}

TEST_F(RunLoopTest, NonRepeatingTimerFiresOnceAndIsInvalidated) {
    int fires = 0;
    auto timer = Timer::scheduledTimer(2.0, false, [&](Timer&) { ++fires; });
    RunLoop::main().advance(10);
    EXPECT_EQ(fires, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, MissedFiresCoalesce) {
    int fires = 0;
    auto timer = Timer::scheduledTimer(1.0, true, [&](Timer&) { ++fires; });
    RunLoop::main().jump(5.5);  // the main thread was busy for 5.5 s
    EXPECT_EQ(fires, 1);
    EXPECT_DOUBLE_EQ(timer->fireDate(), 6.0);
    RunLoop::main().advance(0.5);
    EXPECT_EQ(fires, 2);
    timer->invalidate();
}

TEST_F(RunLoopTest, TimerKeepsRunningWithoutOwnerAndNeverOwnsItsTarget) {
    struct Target {
        int ticks = 0;
        void tick(Timer&) { ++ticks; }
    };
    auto target = std::make_shared<Target>();
    std::weak_ptr<Timer> weakTimer = Timer::scheduledTimer(1.0, target, &Target::tick, true);
    RunLoop::main().advance(2);
    EXPECT_EQ(target->ticks, 2) << "the run loop keeps a scheduled timer alive";
    std::weak_ptr<Target> weakTarget = target;
    target.reset();
    EXPECT_TRUE(weakTarget.expired()) << "the timer must not keep its target alive";
    RunLoop::main().advance(1);
    EXPECT_TRUE(weakTimer.expired()) << "a timer whose target is gone invalidates itself";
}

TEST_F(RunLoopTest, MediaClockFollowsAndCanMoveAlone) {
    double start = CACurrentMediaTime();
    RunLoop::main().advance(3);
    EXPECT_DOUBLE_EQ(CACurrentMediaTime() - start, 3);
    RunLoop::main().advanceMediaTime(30);
    EXPECT_DOUBLE_EQ(CACurrentMediaTime() - start, 33);
    EXPECT_DOUBLE_EQ(RunLoop::main().now(), 3);
}

namespace {
// Work that takes at least `ms` of the main thread's time.
void busy(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}  // namespace

TEST_F(RunLoopTest, WorkStretchesEndWhereTheMainThreadWouldWait) {
    RunLoop& loop = RunLoop::main();
    loop.resetWorkStretches();
    // Queued work, what it queues and a timer due at the same moment run back to back: one
    // stretch. The manual clock moving on to a later timer is a wait: a second stretch.
    DispatchQueue::main().async([] {
        busy(4);
        DispatchQueue::main().async([] { busy(4); });
    });
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 0, [] { busy(1); });
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 1, [] { busy(3); });
    loop.advance(2);
    RunLoop::WorkStretches work = loop.workStretches();
    EXPECT_EQ(work.pieces, 4u);
    EXPECT_EQ(work.stretches, 2u);
    EXPECT_GE(work.longestSeconds, 0.009);
    EXPECT_GE(work.totalSeconds - work.longestSeconds, 0.003) << "the later timer is apart";

    // Waiting for another thread's work ends a stretch as well. The other thread posts once the
    // first work is done and the main thread sleeps in the loop's wait (as the kernel shows it):
    // a time guessed for that, a busy machine outlasts.
    loop.resetWorkStretches();
    const pid_t mainThread = test_support::currentThreadId();
    std::atomic<bool> firstDone{false};
    DispatchQueue::main().async([&] {
        busy(5);
        firstDone = true;
    });
    std::atomic<bool> arrived{false};
    std::thread other([&] {
        while (!firstDone) std::this_thread::yield();
        test_support::waitUntilAsleep(mainThread);
        DispatchQueue::main().async([&] {
            busy(5);
            arrived = true;
        });
    });
    EXPECT_TRUE(loop.runUntil([&] { return arrived.load(); }, 10));
    other.join();
    work = loop.workStretches();
    EXPECT_EQ(work.stretches, 2u);
    EXPECT_GE(work.longestSeconds, 0.005);
    EXPECT_GE(work.totalSeconds - work.longestSeconds, 0.005) << "the work after the wait is apart";
}

TEST_F(RunLoopTest, PerformedWorkJoinsTheStretchItStartsAndCountsOnceWhenNested) {
    RunLoop& loop = RunLoop::main();
    loop.resetWorkStretches();
    // A touch delivered from outside the loop, and the work it queues, run without a wait.
    loop.perform([] {
        busy(3);
        RunLoop::main().perform([] { busy(3); });
        DispatchQueue::main().async([] { busy(3); });
    });
    RunLoop::WorkStretches work = loop.workStretches();
    EXPECT_EQ(work.pieces, 1u) << "a piece inside another is part of it";
    EXPECT_EQ(work.stretches, 1u) << "the stretch under way counts";
    EXPECT_GE(work.longestSeconds, 0.006);
    loop.drain();
    work = loop.workStretches();
    EXPECT_EQ(work.pieces, 2u);
    EXPECT_EQ(work.stretches, 1u);
    EXPECT_GE(work.longestSeconds, 0.009);

    loop.resetWorkStretches();
    work = loop.workStretches();
    EXPECT_EQ(work.pieces, 0u);
    EXPECT_EQ(work.stretches, 0u);
    EXPECT_EQ(work.longestSeconds, 0);
}
