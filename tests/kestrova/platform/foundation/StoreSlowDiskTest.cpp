// The stores over a slow disk, as a cheap phone's flash is: a force to the disk or a read that
// takes seconds (the test file layer's stalls) must never become a wait of the main thread, of a
// fork, or of the host at a payment's end; and a huge row written by something else costs a
// start nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <algorithm>
#include <string>
#include <thread>

#include "DataDirectoryFixture.h"
#include "kestrova/platform/foundation/RunLoop.h"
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
using std::chrono::milliseconds;
namespace counting_vfs = test_support::counting_vfs;

namespace {

constexpr milliseconds kSlowDisk{3000};

double slowSeconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

class StoreSlowDiskTest : public DataDirectoryFixture {
protected:
    void TearDown() override {
        counting_vfs::setSyncDelay(milliseconds(0));
        counting_vfs::stallNextRead(milliseconds(0));
        // A commit still inside a stalled force ends on its own; what it carried is then written.
        (void)onDiskAfterRetries();
        DataDirectoryFixture::TearDown();
    }
    // Stores a value and waits until the writer is inside the force to the disk of its commit.
    static bool commitInsideASlowSync(const std::string& value, const std::string& key) {
        const auto syncs = counting_vfs::syncCount();
        counting_vfs::setSyncDelay(kSlowDisk);
        UserDefaults::standard().set(value, key);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (counting_vfs::syncCount() == syncs && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        return counting_vfs::syncCount() > syncs;
    }
};

}  // namespace

// A host forks while the writer's commit waits 3 s for the disk: the fork is not held back by
// it, and the child's stores answer and take changes (kept in memory: the parent's connection
// was in use at the fork). A fork that waited for the disk would wait out the stall: the bound
// (1 s) is a third of it, and far beyond what a busy machine makes of a fork.
TEST_F(StoreSlowDiskTest, AForkBehindASlowSyncReturnsAtOnceAndTheChildsStoresWork) {
    KESTROVA_SKIP_FORKED_CHILDREN_WITH_THREADS_UNDER_TSAN();
    UserDefaults::standard().set("parent", "Before");
    ASSERT_TRUE(onDiskAfterRetries());
    ASSERT_TRUE(commitInsideASlowSync("slow", "During"));
    const auto began = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        UserDefaults& defaults = UserDefaults::standard();
        bool works = defaults.stringForKey("Before") == "parent";
        defaults.set("child", "InChild");
        works = works && defaults.stringForKey("InChild") == "child";
        works = works && Keychain::shared().add("ChildItem", "c") == Keychain::Status::Success &&
                Keychain::shared().read("ChildItem") == "c";
        works = works && !defaults.synchronize();  // it says they are not kept on disk
        _exit(works ? 0 : 1);
    }
    const auto took = Clock::now() - began;
    ASSERT_GT(child, 0);
    std::printf("a fork behind a force to the disk stalled 3 s: %.4f s\n", slowSeconds(took));
    EXPECT_TRUE(test_support::exitsCleanlyWithin(child, std::chrono::seconds(10)))
        << "the child's stores hung or failed";
    EXPECT_LT(took, kSlowDisk / 3) << "the fork took " << slowSeconds(took) << " s";
}

// The stores' load waits 3 s for a read from the disk: no call of the main thread waits for it,
// nothing is answered from values not loaded, and what the main thread set meanwhile stays over
// the load when it lands. A call that waited for the load would wait out the stall: the bound is
// a third of it.
TEST_F(StoreSlowDiskTest, CallsBehindASlowLoadNeitherWaitNorDecide) {
    UserDefaults::standard().set("stored", "Kept");
    UserDefaults::standard().set("stored", "Removed");
    ASSERT_TRUE(onDiskAfterRetries());
    Clock::duration longest{};
    const auto timed = [&longest](auto&& call) {
        const auto began = Clock::now();
        call();
        longest = std::max(longest, Clock::now() - began);
    };
    counting_vfs::stallNextRead(kSlowDisk);
    const auto began = Clock::now();
    bool loaded = false;
    timed([this, &loaded] {
        DataDirectory::set(dir());  // read again at the load, which meets the stall
        StoreWriter::shared().whenLoaded([&loaded] { loaded = true; });
    });
    ::testing::internal::CaptureStderr();
    timed([] { EXPECT_FALSE(UserDefaults::standard().objectForKey("Kept")); });
    timed([] { UserDefaults::standard().set("meanwhile", "Meanwhile"); });
    timed([] { UserDefaults::standard().removeObject("Removed"); });
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(RunLoop::main().runUntil([&loaded] { return loaded; }, 10));
    const auto loadTook = Clock::now() - began;
    std::printf("a load stalled 3 s: landed after %.3f s; the main thread's longest call %.4f s\n",
                slowSeconds(loadTook), slowSeconds(longest));
    EXPECT_NE(log.find("\"Kept\" was read before the stores were loaded"), std::string::npos) << log;
    EXPECT_GE(loadTook, kSlowDisk - milliseconds(500)) << "the load did not meet the stall";
    EXPECT_LT(longest, kSlowDisk / 3) << "the main thread waited " << slowSeconds(longest) << " s";
    EXPECT_EQ(UserDefaults::standard().stringForKey("Kept"), "stored");
    EXPECT_EQ(UserDefaults::standard().stringForKey("Meanwhile"), "meanwhile");
    EXPECT_FALSE(UserDefaults::standard().objectForKey("Removed")) << "the load undid a removal";
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(test_support::storedValue(dir(), test_support::Stored::defaults, "Meanwhile"),
              "meanwhile");
    EXPECT_EQ(test_support::storedValue(dir(), test_support::Stored::defaults, "Removed"),
              std::nullopt);
}

// The payment's end while the commit waits 3 s for the disk: the host hears within its bound,
// told the values are not on disk yet (named by key), and they reach it afterwards.
TEST_F(StoreSlowDiskTest, TheHostHearsWithinItsBoundBehindAStalledSync) {
    UserDefaults::standard().set("before", "Before");
    ASSERT_TRUE(onDiskAfterRetries());
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(commitInsideASlowSync("the payment's session", "SessionKey"));
    std::optional<bool> told;
    const auto began = Clock::now();
    StoreWriter::shared().whenOnDisk([&told](bool written) { told = written; });
    while (!told && Clock::now() - began < std::chrono::seconds(10)) {
        RunLoop::main().drain();
        std::this_thread::sleep_for(milliseconds(2));
    }
    const auto waited = Clock::now() - began;
    counting_vfs::setSyncDelay(milliseconds(0));
    std::printf("a payment's end behind a force stalled 3 s: the host heard after %.3f s\n",
                slowSeconds(waited));
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(told.has_value());
    EXPECT_FALSE(*told);
    // The patience is the writer's own, on the steady clock; what a busy machine adds is its
    // wake-up after it (milliseconds): a second above it, and still a second short of the stall.
    EXPECT_LE(waited, StoreWriter::kEndPatience + milliseconds(1000))
        << "the host heard after " << slowSeconds(waited) << " s";
    EXPECT_NE(log.find("not on disk yet: \"SessionKey\""), std::string::npos) << log;
    EXPECT_EQ(log.find("the payment's session"), std::string::npos) << "never the value";
    bool onDisk = false;
    for (int i = 0; i < 10 && !onDisk; ++i) {
        onDisk = flushed() && test_support::storedValue(dir(), test_support::Stored::defaults,
                                                        "SessionKey") == "the payment's session";
    }
    EXPECT_TRUE(onDisk);
}

// The host names another directory while a commit's force to the disk stalls 3 s: `set` gives
// up waiting after its 1 s, and the stalled commit, ending later, is the old directory's. The new
// directory is still read by its load, never taken as loaded and empty.
TEST_F(StoreSlowDiskTest, ADirectorySetBehindAStalledSyncIsStillReadByItsLoad) {
    const std::string next = root() + "/next";
    ASSERT_TRUE(test_support::openAsTheNextRun(next));
    UserDefaults::standard().set("there", "There");
    ASSERT_TRUE(onDiskAfterRetries());
    ASSERT_TRUE(test_support::openAsTheNextRun(dir()));
    ASSERT_TRUE(onDiskAfterRetries());
    ASSERT_TRUE(commitInsideASlowSync("slow", "During"));
    ::testing::internal::CaptureStderr();
    DataDirectory::set(next);
    std::this_thread::sleep_for(kSlowDisk);  // the stalled commit has ended meanwhile
    counting_vfs::setSyncDelay(milliseconds(0));
    const bool loaded = test_support::loadStores();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded) << log;
    EXPECT_EQ(UserDefaults::standard().stringForKey("There"), "there")
        << "the new directory was never read\n"
        << log;
}

// Run only as a child of the next test: a start over a database with a huge text row, and what
// it stores. Writes how long the stores took to hold the small value and to commit what the start
// stored, how much memory that cost, and how many bytes SQLite read from the files meanwhile.
TEST(StoreSlowDiskChild, StartsOverAHugeRow) {
    const char* dir = std::getenv("KESTROVA_HUGE_ROW_DIR");
    if (!dir) GTEST_SKIP() << "runs as a child process of StoreSlowDiskTest";
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const std::uint64_t readBefore = counting_vfs::bytesRead();
    const auto began = Clock::now();
    DataDirectory::set(dir);
    const bool loaded = test_support::loadStores(30) &&
                        UserDefaults::standard().stringForKey("Small") == "small";
    // What a start stores, committed beside the huge row.
    for (const char* key : {"RunMode", "SessionKey", "LoginSession"}) {
        UserDefaults::standard().set(std::string("new ") + key, key);
    }
    const bool committed = StoreWriter::shared().flush();
    const double seconds = slowSeconds(Clock::now() - began);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const bool hugeRead = UserDefaults::standard().objectForKey("Huge").has_value();
    std::ofstream(std::string(dir) + "/../start-cost")
        << seconds << " " << (after.ru_maxrss - before.ru_maxrss) << " "
        << counting_vfs::bytesRead() - readBefore << "\n";
    std::_Exit(loaded && committed && !hugeRead ? 0 : 1);
}

// A database written by something else with a 300 MB text value: the start reads the other
// values and commits its own reading a few pages of the file and holding a few megabytes, never
// reading that one (a search of the table that meets its row would read all of it). The work is
// counted, not timed (the time is printed: milliseconds, and on a shared disk a commit's force
// once took a second).
TEST_F(StoreSlowDiskTest, AHugeTextRowCostsAStartNothing) {
    ASSERT_NO_FATAL_FAILURE(leaveTheDirectory());
    std::filesystem::create_directories(dir());
    const std::string database = dir() + "/Kestrova.sqlite";
    // Made cheaply: a zeroblob (never held in memory whole), then its type in the row's header
    // turned from blob to text (serial type 2n+12 to 2n+13: the last byte of its varint + 1).
    constexpr std::uint64_t kHuge = 300'000'000;
    ASSERT_EQ(test_support::runSql(
                  database,
                  "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;"
                  "CREATE TABLE value(store INTEGER NOT NULL, key BLOB NOT NULL, kind INTEGER NOT "
                  "NULL, value BLOB, PRIMARY KEY(store, key)) WITHOUT ROWID;"
                  "INSERT INTO value VALUES(0, CAST('Small' AS BLOB), 3, CAST('small' AS BLOB));"
                  "INSERT INTO value VALUES(0, CAST('Huge' AS BLOB), 3, zeroblob(" +
                      std::to_string(kHuge) +
                      "));"
                      "PRAGMA journal_mode=WAL"),
              "");
    std::string varint;
    for (std::uint64_t v = 2 * kHuge + 12; v; v >>= 7) {
        varint.insert(varint.begin(), static_cast<char>((v & 0x7f) | (varint.empty() ? 0 : 0x80)));
    }
    {
        std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
        std::string head(64 * 1024, '\0');
        file.read(head.data(), static_cast<std::streamsize>(head.size()));
        const auto at = head.find(varint);
        ASSERT_NE(at, std::string::npos) << "the row's header was not found";
        file.clear();
        file.seekp(static_cast<std::streamoff>(at + varint.size() - 1));
        file.put(static_cast<char>(varint.back() + 1));
    }
    // On the disk before the start: its cost is the fixture's, not the start's.
    const int fd = ::open(database.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fsync(fd), 0);
    ::close(fd);
    ASSERT_EQ(test_support::runSql(database, "SELECT 1 FROM value WHERE typeof(value) = 'text'"),
              "");
    const pid_t child = test_support::spawnPeer(
        "StoreSlowDiskChild.*", {"KESTROVA_HUGE_ROW_DIR=" + dir()}, root() + "/child.log");
    ASSERT_GT(child, 0);
    EXPECT_TRUE(test_support::exitsCleanlyWithin(child, std::chrono::seconds(60)))
        << readFile(root() + "/child.log");
    double seconds = -1;
    long kib = -1;
    std::uint64_t read = kHuge;
    std::ifstream(root() + "/start-cost") >> seconds >> kib >> read;
    std::printf("a start over a 300 MB text row: %.3f s, %ld KiB more memory, %llu bytes read\n",
                seconds, kib, static_cast<unsigned long long>(read));
    EXPECT_GE(seconds, 0);
    EXPECT_LT(read, 1u << 20) << "bytes read from the files";
    EXPECT_LT(kib, 20 * 1024);
    std::filesystem::remove(database);
}
