// The stores' database met as a hostile tester meets it: a start watched for file calls on the
// main thread, databases and side files that are not ours, a
// logout after a set-aside, a stopped holder of the write lock, and a row too large to read.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DataDirectoryFixture.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "support/Peer.h"
#include "support/StoredValues.h"

using namespace kestrova::platform;
using foundation_test::DataDirectoryFixture;
using test_support::Stored;
using test_support::storedValue;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// A database made as another program (or an earlier run) would: `sql` run on a new file.
void makeDatabase(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

void overwrite(const std::string& path, std::size_t offset, const std::string& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using StoreRecoveryTest = DataDirectoryFixture;

}  // namespace

// --- A start, watched for file calls on the main thread --------------------------------------

// Run only as a child of the next test, under strace: a start as the library makes it (the
// load on the writer's thread, then the main thread's reads and the run mode once it has
// landed), between two marks.
TEST(StoreStartChild, StartsBetweenTwoMarks) {
    const char* dir = std::getenv("KESTROVA_START_DIR");
    if (!dir) GTEST_SKIP() << "runs as a child process of StoreRecoveryTest";
    (void)::access("kestrova-start-begins", F_OK);
    DataDirectory::set(dir);
    bool done = false;
    StoreWriter::shared().whenLoaded([&done] {
        UserDefaults& defaults = UserDefaults::standard();
        const bool before = defaults.boolForKey("PreviousRunMode");
        defaults.set(!before, "PreviousRunMode");
        (void)Keychain::shared().read("RegistrationId");
        (void)test_support::storedDeviceIdentifier();
        (void)defaults.synchronize();
        done = true;
    });
    (void)RunLoop::main().runUntil([&done] { return done; }, 30);
    (void)::access("kestrova-start-ends", F_OK);
    // Under strace on a busy machine the writer's commit can outlast one flush's patience: the
    // flush is asked again, as a host's later end would ask.
    std::exit(done && test_support::onDiskAfterRetries() ? 0 : 1);
}

TEST_F(StoreRecoveryTest, AStartMakesNoFileCallOnTheMainThreadColdOrWarm) {
    if (::access("/usr/bin/strace", X_OK) != 0) {
        GTEST_SKIP() << "strace is not installed (scripts/setup.sh installs it)";
    }
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    for (const char* start : {"cold", "warm"}) {
        SCOPED_TRACE(start);
        const std::string trace = root() + "/trace-" + start;
        std::vector<std::string> args = {
            "/usr/bin/strace",
            "-f",
            "-qq",
            "-o",
            trace,
            "-e",
            "trace=%file,fsync,fdatasync,pwrite64,pread64,ftruncate,fchmod,flock,fcntl,fstat",
            self,
            "--gtest_filter=StoreStartChild.*"};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::string variable = "KESTROVA_START_DIR=" + dir();
        std::string noLeakCheck = "ASAN_OPTIONS=detect_leaks=0";  // it cannot run under ptrace
        std::vector<char*> envp = {variable.data(), noLeakCheck.data(), nullptr};
        const pid_t child =
            test_support::spawnWritingTo(argv.data(), envp.data(), root() + "/start.log");
        ASSERT_GT(child, 0);
        ASSERT_TRUE(test_support::exitsCleanlyWithin(child, std::chrono::seconds(60)))
            << readFile(root() + "/start.log");
        std::istringstream lines(readFile(trace));
        std::string line;
        std::string mainThread;
        bool between = false;
        std::vector<std::string> calls;
        while (std::getline(lines, line)) {
            const std::string thread = line.substr(0, line.find(' '));
            if (mainThread.empty()) mainThread = thread;
            if (line.find("kestrova-start-begins") != std::string::npos) between = true;
            if (line.find("kestrova-start-ends") != std::string::npos) between = false;
            if (between && thread == mainThread &&
                line.find("kestrova-start-begins") == std::string::npos) {
                calls.push_back(line);
            }
        }
        ASSERT_NE(readFile(trace).find("kestrova-start-ends"), std::string::npos)
            << "strace saw no mark (is ptrace allowed?)";
        std::string shown;
        for (const auto& call : calls) shown += call + "\n";
        EXPECT_TRUE(calls.empty()) << calls.size() << " file calls on the main thread:\n" << shown;
        EXPECT_TRUE(fs::exists(database()));
    }
}

// --- Databases and side files that are not ours ----------------------------------------------

// Whatever is wrong with the database, it is set aside once, owner-only, with the true reason,
// and the values reach a new database at the next batch. (A side file that is not ours leaves
// the database in place: StoreRepairTest.)
TEST_F(StoreRecoveryTest, ADatabaseOrSideFileNotOursIsSetAsideOnceAndTheValuesReachANewOne) {
    const struct {
        const char* label;
        std::function<void(const std::string& db)> prepare;
        const char* reason;
    } cases[] = {
        {"not a database",
         [](const std::string& db) { std::ofstream(db) << std::string(4096, 'x'); },
         "file is not a database"},
        {"a damaged page",
         [](const std::string& db) {
             std::string rows = std::string(test_support::kStoreTable) + ";";
             for (int i = 0; i < 200; ++i) {
                 rows += "INSERT INTO value VALUES(0, 'k" + std::to_string(i) + "', 3, '" +
                         std::string(100, 'v') + "');";
             }
             makeDatabase(db, "PRAGMA page_size=4096;" + rows);
             overwrite(db, 4096, std::string(4096, '\xff'));
         },
         "malformed"},
        {"a foreign value table",
         [](const std::string& db) { makeDatabase(db, "CREATE TABLE value(a, b)"); },
         "its table is not ours"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The writer lets go of the last database.
        ASSERT_NO_FATAL_FAILURE(leaveTheDirectory());
        fs::create_directories(dir());
        c.prepare(database());
        ::testing::internal::CaptureStderr();
        DataDirectory::set(dir());
        ASSERT_TRUE(test_support::loadStores());
        const std::string value = "value " + std::to_string(++n);
        UserDefaults::standard().set(value, "Kept");
        const bool committed = onDiskAfterRetries();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(committed) << log;
        EXPECT_EQ(storedValue(dir(), Stored::defaults, "Kept"), value) << log;
        EXPECT_EQ(occurrences(log, "could not be used"), 1u) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        ASSERT_EQ(setAside().size(), 1u) << log;
        EXPECT_EQ(modeOf(dir() + "/" + setAside()[0]), 0600u);
    }
}

// A database of ours renamed into the directory keeps its mode; it and its log are narrowed.
TEST_F(StoreRecoveryTest, ADatabaseRenamedInIsNarrowedToItsOwner) {
    ASSERT_NO_FATAL_FAILURE(leaveTheDirectory());
    fs::create_directories(dir());
    makeDatabase(root() + "/copied.sqlite",
                 std::string(test_support::kStoreTable) + ";PRAGMA journal_mode=WAL");
    ASSERT_EQ(::chmod((root() + "/copied.sqlite").c_str(), 0644), 0);
    fs::rename(root() + "/copied.sqlite", database());
    DataDirectory::set(dir());
    ASSERT_TRUE(test_support::loadStores());
    ASSERT_EQ(Keychain::shared().add("CustomerSession", "s"), Keychain::Status::Success);
    UserDefaults::standard().set("v", "K");
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(modeOf(database()), 0600u);
    for (const char* side : {"-wal", "-shm"}) {
        if (fs::exists(database() + side)) {
            EXPECT_EQ(modeOf(database() + side), 0600u) << side;
        }
    }
    EXPECT_TRUE(setAside().empty());
}

// --- No secret outlives a logout ---------------------------------------------------------------

TEST_F(StoreRecoveryTest, ALogoutAfterASetAsideLeavesTheSessionInNoFile) {
    ASSERT_NO_FATAL_FAILURE(leaveTheDirectory());
    fs::create_directories(dir() + "/Keychain");
    makeDatabase(database(), std::string(test_support::kStoreTable) +
                                 ";INSERT INTO value VALUES(1, 'CustomerSession', 3, "
                                 "'old-session-secret')");
    overwrite(database(), 0, "not a database!!");
    std::ofstream(dir() + "/Keychain/keychain.json")
        << R"({"items": [{"account": "CustomerSession", "value": "old-session-secret"} oops)";
    ::chmod((dir() + "/Keychain/keychain.json").c_str(), 0644);
    DataDirectory::set(dir());
    ASSERT_TRUE(test_support::loadStores());
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Keychain::shared().add("CustomerSession", "new-session-secret"),
              Keychain::Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    (void)::testing::internal::GetCapturedStderr();
    for (const auto& entry : fs::recursive_directory_iterator(dir())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
        }
    }

    ASSERT_EQ(Keychain::shared().remove("CustomerSession"), Keychain::Status::Success);  // logout
    ASSERT_TRUE(onDiskAfterRetries());
    for (const char* secret : {"old-session-secret", "new-session-secret"}) {
        SCOPED_TRACE(secret);
        const auto holding = filesHolding(secret);
        EXPECT_TRUE(holding.empty()) << holding.size() << " file(s), first: " << holding[0];
    }
}

// --- A stopped holder of the write lock, and a row too large --------------------------------

TEST_F(StoreRecoveryTest, BehindAStoppedHolderThePaymentsEndIsToldInTimeAndNamesTheKeys) {
    UserDefaults::standard().set("before", "Before");
    ASSERT_TRUE(onDiskAfterRetries());  // the database exists
    test_support::DatabaseLockHolder holder(dir());
    ASSERT_TRUE(holder.locked());
    ::testing::internal::CaptureStderr();
    UserDefaults::standard().set("the payment's session", "SessionKey");
    std::optional<bool> told;
    const auto began = Clock::now();
    StoreWriter::shared().whenOnDisk([&told](bool written) { told = written; });
    while (!told && Clock::now() - began < std::chrono::seconds(10)) {
        RunLoop::main().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto waited = Clock::now() - began;
    holder.release();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(told.has_value());
    EXPECT_FALSE(*told);
    // The patience is the writer's own, on the steady clock; what a busy machine adds is its
    // wake-up after it (milliseconds), far below the second allowed.
    EXPECT_LE(waited, StoreWriter::kEndPatience + std::chrono::milliseconds(1000))
        << std::chrono::duration<double>(waited).count() << " s";
    EXPECT_NE(log.find("not on disk yet: \"SessionKey\""), std::string::npos) << log;
    EXPECT_EQ(log.find("the payment's session"), std::string::npos) << "never the value";
    EXPECT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(storedValue(dir(), Stored::defaults, "SessionKey"), "the payment's session");
}

TEST_F(StoreRecoveryTest, AStoredRowLongerThanTheLimitIsNotRead) {
    ASSERT_NO_FATAL_FAILURE(leaveTheDirectory());
    fs::create_directories(dir());
    makeDatabase(database(), std::string(test_support::kStoreTable) +
                                 ";INSERT INTO value VALUES(0, CAST('Small' AS BLOB), 3, "
                                 "CAST('small' AS BLOB));"
                                 "INSERT INTO value VALUES(0, CAST('Huge' AS BLOB), 3, zeroblob(" +
                                 std::to_string(4 * StoreWriter::kValueLimit) + "))");
    ::testing::internal::CaptureStderr();
    DataDirectory::set(dir());
    ASSERT_TRUE(test_support::loadStores());
    ASSERT_TRUE(onDiskAfterRetries());  // the load is done
    EXPECT_EQ(UserDefaults::standard().stringForKey("Small"), "small");
    EXPECT_FALSE(UserDefaults::standard().objectForKey("Huge").has_value());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("\"Huge\" is larger than a stored value may be"), std::string::npos) << log;
}
