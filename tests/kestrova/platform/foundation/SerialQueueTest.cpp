// The serial background queue itself: order, delayed jobs, a wait from inside refused, and a
// stop that drops what waits without waiting for the job under way.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestrova/platform/foundation/SerialQueue.h"
#include "support/Peer.h"
#include "support/Sanitizers.h"

using kestrova::platform::SerialQueue;
using namespace std::chrono_literals;

TEST(SerialQueueTest, JobsRunInOrderOnOneThreadDelayedOnesAtTheirTime) {
    SerialQueue queue("test", SerialQueue::StopAtExit::no);
    std::mutex mutex;
    std::vector<std::string> ran;
    std::vector<std::thread::id> threads;
    auto note = [&](std::string what) {
        return [&, what] {
            std::lock_guard lock(mutex);
            ran.push_back(what);
            threads.push_back(std::this_thread::get_id());
        };
    };
    std::promise<void> lateRan;
    const auto began = SerialQueue::Clock::now();
    queue.postAt(began + 80ms, [&, late = note("late")] {
        late();
        lateRan.set_value();
    });
    queue.postAt(began + 40ms, note("soon"));
    queue.post(note("first"));
    queue.post(note("second"), false);  // not woken for: runs with the others anyway
    EXPECT_TRUE(queue.waitUntilDone());
    ASSERT_EQ(lateRan.get_future().wait_for(10s), std::future_status::ready);
    // The last job has returned too: nothing of this test's is touched once it ends.
    EXPECT_TRUE(queue.waitUntilDone());
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "soon", "late"}));
    for (const auto& id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(SerialQueueTest, AWaitFromTheQueueItselfIsRefusedAndIsCurrentTellsItsThread) {
    SerialQueue queue("self", SerialQueue::StopAtExit::no);
    EXPECT_FALSE(queue.isCurrent());
    std::promise<std::pair<bool, bool>> inside;
    ::testing::internal::CaptureStderr();
    queue.post([&] { inside.set_value({queue.isCurrent(), queue.waitUntilDone()}); });
    auto result = inside.get_future();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready) << "the queue waited for itself";
    const auto [current, waited] = result.get();
    EXPECT_TRUE(queue.waitUntilDone());  // the job has left `inside` alone
    EXPECT_TRUE(current);
    EXPECT_FALSE(waited);
    EXPECT_NE(
        ::testing::internal::GetCapturedStderr().find("\"self\" waited for its own queue; refused"),
        std::string::npos);
}

TEST(SerialQueueTest, AStopDropsTheWaitingJobsAndDoesNotWaitForTheOneUnderWay) {
    auto queue = std::make_unique<SerialQueue>("stopped", SerialQueue::StopAtExit::no);
    // Shared with the jobs: the one under way outlives the queue, and may outlive a wait here.
    struct Shared {
        std::promise<void> began;
        std::promise<void> release;
        std::promise<void> ended;
        std::atomic<bool> droppedRan{false};
    };
    auto shared = std::make_shared<Shared>();
    queue->post([shared] {
        shared->began.set_value();
        shared->release.get_future().wait();
        shared->ended.set_value();
    });
    queue->post([shared] { shared->droppedRan = true; });
    shared->began.get_future().wait();
    const auto before = SerialQueue::Clock::now();
    queue->stop();
    queue.reset();  // the running job keeps what it needs of the queue
    EXPECT_LT(SerialQueue::Clock::now() - before, test_support::allowingForSanitizers(100ms));
    shared->release.set_value();
    ASSERT_EQ(shared->ended.get_future().wait_for(10s), std::future_status::ready);
    std::this_thread::sleep_for(20ms);  // time for the dropped job, were it run after all
    EXPECT_FALSE(shared->droppedRan.load());
}

// A forked child's queue is its own and starts empty: it runs the child's jobs at once, though the
// parent's queue is in the middle of a job that ends only once the child has, and it never runs
// the jobs that waited in the parent (the parent runs them).
//
// Run only in a process of its own, started by the next test, so that the fork finds no thread
// but this test's (the main one and the queue's worker, parked in its job). In a test program
// shared with other tests, threads they left (a stopped queue's worker on its way out, an
// exchange's) may be inside the sanitizers' allocator at the fork: GCC 12's AddressSanitizer
// takes none of its locks around a fork, so the child inherits a lock held for ever and its first
// thread hangs as it starts, before any code of the queue runs. The library's own builds use
// the C library's allocator, which does take its locks around a fork.
TEST(SerialQueueForkedProcess, AForkedChildsQueueIsItsOwn) {
    if (!std::getenv("KESTROVA_SERIAL_QUEUE_FORK")) {
        GTEST_SKIP() << "runs in a process of its own, started by SerialQueueTest";
    }
    SerialQueue queue("forked", SerialQueue::StopAtExit::no);
    std::promise<void> began;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    queue.post([&began, released] {
        began.set_value();
        released.wait();
    });
    began.get_future().wait();
    std::atomic<int> waitingRan{0};
    queue.post([&waitingRan] { ++waitingRan; });  // behind the job under way
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ran = false;
        queue.post([&ran] { ran = true; });
        const bool done = queue.waitUntilDone();
        _exit(done && ran && waitingRan.load() == 0 ? 0 : 1);
    }
    EXPECT_TRUE(test_support::exitsCleanlyWithin(child, 10s))
        << "the child's queue refused, hung or ran the parent's jobs";
    release.set_value();
    EXPECT_TRUE(queue.waitUntilDone());
    EXPECT_EQ(waitingRan.load(), 1);
}

TEST(SerialQueueTest, AForkedChildsQueueIsItsOwnWhateverTheParentsIsDoing) {
    KESTROVA_SKIP_FORKED_CHILDREN_WITH_THREADS_UNDER_TSAN();
    std::string log = (std::filesystem::temp_directory_path() / "kestrova-fork-XXXXXX").string();
    const int fd = ::mkstemp(log.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Once: a second round in the same process would fork while the first round's worker ends.
    const pid_t peer = test_support::spawnPeer(
        "SerialQueueForkedProcess.*", {"KESTROVA_SERIAL_QUEUE_FORK=1", "GTEST_REPEAT=1"}, log);
    ASSERT_GT(peer, 0);
    const bool passed = test_support::exitsCleanlyWithin(peer, 60s);
    std::ifstream in(log);
    const std::string printed{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(log);
    EXPECT_TRUE(passed) << printed;
    EXPECT_NE(printed.find("[  PASSED  ] 1 test"), std::string::npos) << printed;
}
