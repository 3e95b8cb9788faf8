// The platform's background work (the store writer above all) at the edges of a process's life:
// an exit that comes at once or while a job runs, a fork, a wait from the queue itself, and
// another process that holds the database's lock and is stopped.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "DataDirectoryFixture.h"
#include "kestrova/platform/foundation/NoDestructor.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/SerialQueue.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "support/CountingVfs.h"
#include "support/Peer.h"
#include "support/Sanitizers.h"
#include "support/StoredValues.h"

using namespace kestrova::platform;
using foundation_test::DataDirectoryFixture;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

class BackgroundWorkTest : public DataDirectoryFixture {
protected:
    // Runs this program again on `filter` with `environment`; its exit status (-1: not a normal
    // exit) and how long it ran.
    struct Ended {
        int status = -1;
        double seconds = 0;
    };
    Ended runPeer(const std::string& filter, const std::vector<std::string>& environment) {
        const auto began = Clock::now();
        const pid_t pid = test_support::spawnPeer(filter, environment, root() + "/peer.log");
        Ended ended;
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            ended.status = WEXITSTATUS(status);
        }
        ended.seconds = std::chrono::duration<double>(Clock::now() - began).count();
        return ended;
    }
    std::string peerLog() const { return readFile(root() + "/peer.log"); }
};

// Stores in a forked child as a program would, then ends it: its status is 0 when the values
// were flushed and a value stored after the flush reached the disk too, without another flush.
[[noreturn]] void storeInForkedChild(const std::string& dir) {
    UserDefaults::standard().set("child", "Child");
    Keychain::shared().add("ChildItem", "child");
    // On a busy machine the child's new writer may outlast one flush's patience: the flush is
    // asked again, as a host's later end would ask.
    const bool flushed = test_support::onDiskAfterRetries();
    UserDefaults::standard().set("unflushed", "Unflushed");
    // The child's writer writes it on its own: looked for on the disk, for as long as a busy
    // machine may take.
    bool unflushedOnDisk = false;
    for (int i = 0; i < 1000 && !unflushedOnDisk; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        unflushedOnDisk =
            test_support::storedValue(dir, test_support::Stored::defaults, "Unflushed").has_value();
    }
    _exit(flushed && unflushedOnDisk ? 0 : 1);
}

}  // namespace

// Run only as a child of the tests below: the start's load of the stores on the writer's thread,
// then an exit at once (or, with KESTROVA_LATE_LOAD, a load that goes on after the exit has
// destroyed the process's static objects). Under AddressSanitizer a freed object touched by the
// writer ends the child with a report and a failing status.
//
// The late load is ordered by handshakes, never by sleeps: its first read of the database waits
// until the exit has run past the writer's stop and the static objects' destructors (the first
// handler registered runs last), and that handler waits for the load to have ended. So the stop
// always gives up on a busy writer, and the load always ends among destroyed statics, however
// loaded the machine.
TEST(BackgroundWorkChild, LoadsAndExits) {
    const char* dir = std::getenv("KESTROVA_PRELOAD_DIR");
    if (!dir) GTEST_SKIP() << "runs as a child process of BackgroundWorkTest";
    if (std::getenv("KESTROVA_LATE_LOAD")) {
        // Registered before any of the stores' statics are made, so it runs after they are
        // destroyed.
        std::atexit([] {
            test_support::counting_vfs::holdReads(false);
            // The database is looked at only once the load has read it: a connection of this
            // process's own, opened first, would make the load's first read wait for it.
            for (int i = 0; i < 3000 && !StoreWriter::shared().loaded(); ++i) ::usleep(10'000);
            if (StoreWriter::shared().loaded()) std::fprintf(stderr, "the late load ended\n");
        });
        test_support::counting_vfs::holdReads(true);
    }
    DataDirectory::set(dir);
    StoreWriter::shared().whenLoaded([] {});
    if (std::getenv("KESTROVA_LATE_LOAD")) {
        while (!test_support::counting_vfs::readWaits()) ::usleep(1000);
    }
    std::exit(0);
}

TEST_F(BackgroundWorkTest, AnExitRightAfterThePreloadTouchesNothingFreed) {
    const char* asked = std::getenv("KESTROVA_EXIT_REPEATS");  // more under the sanitizers
    const int repeats = asked ? std::atoi(asked) : 20;
    // The children's own directory, not this process's directory in force, so that emptying it
    // between runs never meets this process's writer there.
    const std::string childDir = root() + "/child";
    for (int i = 0; i < repeats; ++i) {
        SCOPED_TRACE(i);
        fs::remove_all(childDir);
        const Ended ended = runPeer("BackgroundWorkChild.LoadsAndExits",
                                    {"KESTROVA_PRELOAD_DIR=" + childDir});
        ASSERT_EQ(ended.status, 0) << peerLog();
    }
    // A database without an identifier, as the stores leave it (in its log's mode): the late
    // load reads it, and ends among the destroyed statics.
    fs::remove_all(childDir);
    fs::create_directories(childDir);
    ASSERT_EQ(test_support::runSql(childDir + "/Kestrova.sqlite",
                                   "PRAGMA journal_mode=WAL;" + std::string(test_support::kStoreTable) +
                                       ";INSERT INTO value VALUES(0, CAST('A' AS BLOB), 3, "
                                       "CAST('a' AS BLOB))"),
              "");
    const Ended late = runPeer("BackgroundWorkChild.LoadsAndExits",
                               {"KESTROVA_PRELOAD_DIR=" + childDir, "KESTROVA_LATE_LOAD=1"});
    EXPECT_EQ(late.status, 0) << peerLog();
    EXPECT_NE(peerLog().find("still in the disk when the process ended"), std::string::npos)
        << peerLog();
    EXPECT_NE(peerLog().find("the late load ended"), std::string::npos) << peerLog();
}

// Run only as a child of the next test: a long job on the writer, then the process ends.
TEST(BackgroundWorkChild, ExitsDuringALongJob) {
    if (!std::getenv("KESTROVA_LONG_JOB")) GTEST_SKIP() << "runs as a child process";
    static NoDestructor<SerialQueue> queue("long job", SerialQueue::StopAtExit::yes);
    std::promise<void> began;
    queue->post([&began] {
        began.set_value();
        std::this_thread::sleep_for(std::chrono::seconds(30));
    });
    // The writer's commit stalls 30 s in its force to the disk.
    DataDirectory::set(std::getenv("KESTROVA_LONG_JOB"));
    if (!test_support::loadStores()) std::_Exit(2);
    test_support::counting_vfs::setSyncDelay(std::chrono::seconds(30));
    UserDefaults::standard().set("stalled", "Stalled");
    began.get_future().wait();
    std::exit(0);
}

TEST_F(BackgroundWorkTest, TheProcessEndsWithoutWaitingForALongJob) {
    const Ended ended =
        runPeer("BackgroundWorkChild.ExitsDuringALongJob", {"KESTROVA_LONG_JOB=" + root() + "/long"});
    EXPECT_EQ(ended.status, 0) << peerLog();
    EXPECT_LT(ended.seconds, 10.0) << "the exit waited for the jobs";
}

// A child forked while the parent's load waits for the disk: SQLite is in the middle of a read on
// the thread the child does not have, so the child never touches it; it decides nothing on
// values it has not read (a read answers none, a keychain add is refused, no load is answered),
// and it ends normally.
TEST_F(BackgroundWorkTest, AChildForkedDuringASlowLoadDecidesNothing) {
    KESTROVA_SKIP_FORKED_CHILDREN_WITH_THREADS_UNDER_TSAN();
    UserDefaults::standard().set("parent", "Parent");
    ASSERT_TRUE(onDiskAfterRetries());
    DataDirectory::set(dir());
    test_support::counting_vfs::holdReads(true);
    bool loaded = false;
    StoreWriter::shared().whenLoaded([&loaded] { loaded = true; });
    const auto began = Clock::now();
    while (!test_support::counting_vfs::readWaits() && Clock::now() - began < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(test_support::counting_vfs::readWaits());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        test_support::counting_vfs::holdReads(false);
        ::testing::internal::CaptureStderr();
        bool childLoaded = false;
        StoreWriter::shared().whenLoaded([&childLoaded] { childLoaded = true; });
        const bool sound = !UserDefaults::standard().objectForKey("Parent") &&
                           Keychain::shared().add("Item", "i") ==
                               Keychain::Status::InteractionNotAllowed &&
                           !UserDefaults::standard().synchronize();
        RunLoop::main().runUntil([&childLoaded] { return childLoaded; }, 0.5);
        (void)::testing::internal::GetCapturedStderr();  // removes the capture's temporary file
        _exit(sound && !childLoaded ? 0 : 1);
    }
    test_support::counting_vfs::holdReads(false);
    EXPECT_TRUE(test_support::exitsCleanlyWithin(child, std::chrono::seconds(10)));
    ASSERT_TRUE(RunLoop::main().runUntil([&loaded] { return loaded; }, 10));
    EXPECT_EQ(UserDefaults::standard().stringForKey("Parent"), "parent");
}

// Another thread stores values all along, in and out of the stores' locks, while this one forks
// again and again: no child finds a lock held by a thread it does not have.
TEST_F(BackgroundWorkTest, ForkedChildrenStoreWhileAnotherThreadOfTheParentStores) {
    KESTROVA_SKIP_FORKED_CHILDREN_WITH_THREADS_UNDER_TSAN();
    // The writer writes nothing meanwhile (what the load left is written first, and the other
    // thread's `Together` holds its batches, so its thread stays out of the way of the forks), and
    // the other thread's values are made without memory of their own outside the store's lock.
    ASSERT_TRUE(onDiskAfterRetries());
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> stored{0};
    const std::string key = "Busy";
    std::thread storing([&] {
        StoreWriter::Together held;
        for (std::int64_t n = 1; !stop.load(); ++n) {
            UserDefaults::standard().set(n, key);
            stored.store(n);
            std::this_thread::yield();
        }
    });
    // Forks only once the thread's start is over: under AddressSanitizer a thread's start takes
    // the sanitizer's allocator lock, which a fork at that moment would leave held in the child.
    while (stored.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) storeInForkedChild(dir());
        // A hang is for ever: the bound is far above the child's own bounded waits.
        const bool clean = test_support::exitsCleanlyWithin(child, std::chrono::seconds(60));
        EXPECT_TRUE(clean) << "the child hung or could not store";
        if (!clean) break;
    }
    stop.store(true);
    storing.join();
    EXPECT_TRUE(flushed());
}

// Another process holds the database's write lock and is stopped: a batch gives up after the
// bound (logged, the values kept in memory), the main thread never waits for the lock, and the
// values reach the disk once the lock is free.
TEST_F(BackgroundWorkTest, AStoppedLockHolderHoldsUpNeitherTheWriterNorTheMainThread) {
    ASSERT_TRUE(RunLoop::main().isMainThread());
    UserDefaults::standard().set("before", "Before");
    ASSERT_TRUE(onDiskAfterRetries());  // the database exists
    test_support::DatabaseLockHolder holder(dir());
    ASSERT_TRUE(holder.locked());
    ::testing::internal::CaptureStderr();

    // Off the test's thread, so that a hang fails the test instead of stopping it.
    auto onTime = [](auto call) {
        auto done = std::async(std::launch::async, call);
        const bool ready = done.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        return std::make_pair(ready, std::move(done));
    };
    UserDefaults::standard().set("kept", "Value");
    auto [flushReturned, flush] = onTime([] { return StoreWriter::shared().flush(); });
    EXPECT_TRUE(flushReturned) << "the flush waited for the stopped process";

    // The identifier, asked on the main thread, is not waited for either.
    const auto began = Clock::now();
    const std::string identifier = test_support::storedDeviceIdentifier();
    const double waited = std::chrono::duration<double>(Clock::now() - began).count();
    EXPECT_EQ(identifier.size(), 36u);
    EXPECT_LT(waited, 0.1) << "the main thread waited for the lock";

    bool heard = false;
    StoreWriter::shared().whenOnDisk([&heard](bool) { heard = true; });
    EXPECT_FALSE(heard) << "told on the main queue, later";

    holder.release();
    if (flushReturned) {
        EXPECT_FALSE(flush.get()) << "reported as not on disk";
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("another process holds the database"), std::string::npos) << log;
    EXPECT_TRUE(flushed()) << "retried once the lock is free";
    RunLoop::main().drain();
    EXPECT_TRUE(heard);
    test_support::openAsTheNextRun(dir());
    EXPECT_EQ(UserDefaults::standard().stringForKey("Value"), "kept");
    EXPECT_EQ(test_support::storedDeviceIdentifier(), identifier);
}

// A write queued for a directory that is then deleted, and the store's next write into the
// directory made anew: every value reaches the new directory, and the flush says so.
TEST_F(BackgroundWorkTest, AFlushReportsWhatHappenedToAWriteIntoADeletedDirectory) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set("1", "A");
    ASSERT_TRUE(onDiskAfterRetries());
    {
        StoreWriter::Together held;
        defaults.set("2", "B");
        fs::remove_all(dir());
        defaults.set("3", "C");  // into the directory made anew, with every value
    }
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(flushed());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("dropped"), std::string::npos) << log;
    test_support::openAsTheNextRun(dir());
    EXPECT_EQ(defaults.stringForKey("A"), "1");
    EXPECT_EQ(defaults.stringForKey("B"), "2");
    EXPECT_EQ(defaults.stringForKey("C"), "3");
}

namespace {

// Run only as a child of the next test: stores a value and ends at once.
TEST(StoreExitChild, StoresAndExits) {
    const char* dir = std::getenv("KESTROVA_EXIT_DIR");
    if (!dir) GTEST_SKIP() << "runs as a child process of BackgroundWorkTest";
    DataDirectory::set(dir);
    ASSERT_TRUE(test_support::loadStores());
    const char* value = std::getenv("KESTROVA_EXIT_VALUE");
    UserDefaults::standard().set(value ? value : "stored at the end", "AtTheEnd");
    std::exit(0);
}

// Another process holds the database when a process ends: the exit waits for it, up to its own
// patience, and the value is on disk; held longer, the log names what was lost.
TEST_F(BackgroundWorkTest, AnExitWaitsForAnotherProcesssLockWithinItsPatience) {
    UserDefaults::standard().set("before", "Before");
    ASSERT_TRUE(onDiskAfterRetries());  // the database exists
    {
        test_support::DatabaseLockHolder holder(
            dir(), StoreWriter::kLockPatience + std::chrono::milliseconds(300));
        ASSERT_TRUE(holder.locked());
        const Ended ended = runPeer("StoreExitChild.*", {"KESTROVA_EXIT_DIR=" + dir()});
        EXPECT_EQ(ended.status, 0) << peerLog();
        EXPECT_EQ(test_support::storedValue(dir(), test_support::Stored::defaults, "AtTheEnd"),
                  "stored at the end")
            << peerLog();
    }
    test_support::DatabaseLockHolder stopped(dir());
    ASSERT_TRUE(stopped.locked());
    const Ended ended = runPeer(
        "StoreExitChild.*", {"KESTROVA_EXIT_DIR=" + dir(), "KESTROVA_EXIT_VALUE=a newer value"});
    EXPECT_EQ(ended.status, 0);
    EXPECT_LT(ended.seconds, 30);
    EXPECT_NE(peerLog().find("they are lost: \"AtTheEnd\""), std::string::npos) << peerLog();
    EXPECT_EQ(peerLog().find("a newer value"), std::string::npos) << "never the value";
}

}  // namespace
