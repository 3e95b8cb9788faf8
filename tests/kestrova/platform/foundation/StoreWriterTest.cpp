// The stores' serial writer: the stores' calls never wait for the disk, only the latest value of
// a key is committed and values arriving together in one transaction, a failed commit is logged
// and retried, and a flush (and the end of the process) puts everything on disk.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DataDirectoryFixture.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/foundation/store/StoreDatabase.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "support/CountingVfs.h"
#include "support/Peer.h"
#include "support/StoredValues.h"

using namespace kestrova::platform;
using foundation_test::DataDirectoryFixture;
using test_support::Stored;
using test_support::storedValue;
namespace fs = std::filesystem;

namespace {

class StoreWriterTest : public DataDirectoryFixture {
protected:
    void TearDown() override {
        test_support::counting_vfs::setWritesFail(false);
        DataDirectoryFixture::TearDown();
    }
    StoreWriter& writer() { return StoreWriter::shared(); }
    UserDefaults& defaults() { return UserDefaults::standard(); }
    Keychain& keychain() { return Keychain::shared(); }
    std::string database() const { return dir() + "/" + StoreDatabase::kFileName; }
    std::optional<std::string> onDisk(Stored store, const std::string& key) const {
        return storedValue(dir(), store, key);
    }
    // Waits (generously) until `key` holds `value` on disk.
    bool reachesTheDisk(Stored store, const std::string& key, const std::string& value) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (onDisk(store, key) == value) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // As another process would: `value` put under the keychain's `key` in the database.
    void replaceInDatabase(const std::string& key, const std::string& value) const {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* update = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE value SET value = ?1 WHERE store = 1 AND key = ?2",
                                     -1, &update, nullptr),
                  SQLITE_OK);
        sqlite3_bind_blob(update, 1, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_blob(update, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
        EXPECT_EQ(sqlite3_changes(db), 1);
        sqlite3_finalize(update);
        sqlite3_close(db);
    }
};

}  // namespace

TEST_F(StoreWriterTest, TheStoresCallsReturnBeforeTheDiskIsWritten) {
    ASSERT_TRUE(onDiskAfterRetries());  // the identifier the load claimed is on disk
    const auto syncsBefore = test_support::counting_vfs::syncCount();
    {
        StoreWriter::Together held;  // no batch starts while it is open
        defaults().set("session", "SessionKey");
        ASSERT_EQ(keychain().add("EncryptionKey", "key"), Keychain::Status::Success);

        // Answered from memory while nothing is on disk yet.
        EXPECT_EQ(defaults().stringForKey("SessionKey"), "session");
        EXPECT_EQ(keychain().read("EncryptionKey"), "key");
        EXPECT_FALSE(onDisk(Stored::defaults, "SessionKey").has_value());
        EXPECT_FALSE(onDisk(Stored::keychain, "EncryptionKey").has_value());
        EXPECT_EQ(test_support::counting_vfs::syncCount(), syncsBefore)
            << "a call waited for the disk";
        EXPECT_FALSE(flushed()) << "values stored together were committed apart";
    }
    EXPECT_TRUE(flushed());
    EXPECT_EQ(onDisk(Stored::defaults, "SessionKey"), "session");
    EXPECT_EQ(onDisk(Stored::keychain, "EncryptionKey"), "key");
}

TEST_F(StoreWriterTest, OnlyTheLatestValueIsCommittedAndUnchangedValuesNotAtAll) {
    // One commit of one value of each store, as the measure of a batch.
    defaults().set(-1, "Count");
    ASSERT_EQ(keychain().add("Token", "-1"), Keychain::Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());  // the database exists
    // A replaced secret empties the log: every batch measured here begins on an empty log.
    ASSERT_EQ(keychain().update("Token", "-2"), Keychain::Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    auto before = test_support::counting_vfs::syncCount();
    defaults().set(0, "Count");
    ASSERT_EQ(keychain().update("Token", "0"), Keychain::Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    const auto oneBatch = test_support::counting_vfs::syncCount() - before;
    ASSERT_GT(oneBatch, 0u);

    before = test_support::counting_vfs::syncCount();
    {
        StoreWriter::Together held;
        for (int i = 1; i <= 100; ++i) {
            defaults().set(i, "Count");
            ASSERT_EQ(keychain().remove("Token"), Keychain::Status::Success);
            ASSERT_EQ(keychain().add("Token", std::to_string(i)), Keychain::Status::Success);
        }
    }
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(test_support::counting_vfs::syncCount() - before, oneBatch) << "more than one commit";
    EXPECT_EQ(onDisk(Stored::defaults, "Count"), "100");
    EXPECT_EQ(onDisk(Stored::keychain, "Token"), "100");

    // The same values again, and the removal of a key never set: nothing is committed.
    before = test_support::counting_vfs::syncCount();
    defaults().set(100, "Count");
    EXPECT_EQ(keychain().update("Token", "100"), Keychain::Status::Success);
    defaults().removeObject("NeverSet");
    EXPECT_EQ(keychain().remove("NeverSet"), Keychain::Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(test_support::counting_vfs::syncCount(), before) << "unchanged values were committed";
}

// What a start stores (the run mode, the session, the device's registration) arrives within a
// few milliseconds: it is committed once, as one value would be. (The `Together` around it keeps
// a stalled test machine from splitting the batch.)
TEST_F(StoreWriterTest, WritesArrivingTogetherAreCommittedOnce) {
    (void)test_support::storedDeviceIdentifier();  // claimed in a transaction of its own
    defaults().set(false, "PreviousRunMode");
    ASSERT_EQ(keychain().add("Earlier", "e"), Keychain::Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    // A replaced secret empties the log: both batches measured here begin on an empty log.
    const auto emptyTheLog = [this](const char* value) {
        EXPECT_EQ(keychain().update("Earlier", value), Keychain::Status::Success);
        EXPECT_TRUE(flushed());
    };
    emptyTheLog("f");
    auto before = test_support::counting_vfs::syncCount();
    defaults().set(true, "PreviousRunMode");
    ASSERT_EQ(keychain().add("Other", "o"), Keychain::Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    const auto oneBatch = test_support::counting_vfs::syncCount() - before;

    emptyTheLog("g");
    before = test_support::counting_vfs::syncCount();
    {
        StoreWriter::Together start;
        defaults().set(false, "PreviousRunMode");
        defaults().set("session", "SessionKey");
        defaults().set("login", "LoginSessionId");
        {
            StoreWriter::Together together;
            ASSERT_EQ(keychain().add("RegistrationId", "r"), Keychain::Status::Success);
            ASSERT_EQ(keychain().add("EncryptionKey", "k"), Keychain::Status::Success);
        }
        defaults().set(1, "ActiveLanguageIndex");
    }
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(test_support::counting_vfs::syncCount() - before, oneBatch);
    test_support::openAsTheNextRun(dir());  // read back as the next process would
    EXPECT_EQ(defaults().stringForKey("LoginSessionId"), "login");
    EXPECT_EQ(defaults().integerForKey("ActiveLanguageIndex"), 1);
    EXPECT_FALSE(defaults().boolForKey("PreviousRunMode"));
    EXPECT_EQ(keychain().read("RegistrationId"), "r");
    EXPECT_EQ(keychain().read("EncryptionKey"), "k");
}

// The load runs on the writer's thread and answers on the main queue, in the order asked, never
// inside the call; what it read stands until the directory is read anew.
TEST_F(StoreWriterTest, TheLoadAnswersOnTheMainQueueInOrderAndWhatItReadStands) {
    ASSERT_EQ(keychain().add("RegistrationId", "r1"), Keychain::Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    DataDirectory::set(dir());  // read from the disk at the next load
    std::vector<int> answered;
    writer().whenLoaded([&answered] { answered.push_back(1); });
    writer().whenLoaded([&answered] { answered.push_back(2); });
    EXPECT_TRUE(answered.empty()) << "answered inside the call";
    ASSERT_TRUE(RunLoop::main().runUntil([&answered] { return answered.size() == 2; }, 10));
    EXPECT_EQ(answered, (std::vector<int>{1, 2}));
    writer().whenLoaded([&answered] { answered.push_back(3); });  // loaded: answered later still
    EXPECT_EQ(answered.size(), 2u);
    RunLoop::main().drain();
    EXPECT_EQ(answered.size(), 3u);

    // What the keychain answers was read by the load, not again now.
    replaceInDatabase("RegistrationId", "other");
    EXPECT_EQ(keychain().read("RegistrationId"), "r1");
    ASSERT_TRUE(test_support::openAsTheNextRun(dir()));  // a new setting reads it again
    EXPECT_EQ(keychain().read("RegistrationId"), "other");
}

// Before the load no call reads or decides on a value it does not have: a read answers none (and
// the log says so), a keychain add or update is refused, the device has no identifier, nothing
// is said to be on disk; a set or a removal decides nothing and is kept, laid over the load, which
// cannot undo it.
TEST_F(StoreWriterTest, BeforeTheLoadNothingIsReadOrDecidedAndNoChangeIsUndone) {
    defaults().set("stored", "Kept");
    defaults().set("stored", "Removed");
    ASSERT_EQ(keychain().add("Session", "secret"), Keychain::Status::Success);
    ASSERT_EQ(keychain().add("Registration", "r"), Keychain::Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    const std::string identifier = test_support::storedDeviceIdentifier();
    DataDirectory::set(dir());  // the next run: nothing read yet

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(defaults().objectForKey("Kept"));
    EXPECT_FALSE(defaults().boolForKey("Kept"));
    EXPECT_FALSE(keychain().read("Session"));
    EXPECT_EQ(keychain().add("New", "n"), Keychain::Status::InteractionNotAllowed);
    EXPECT_EQ(keychain().update("Registration", "other"), Keychain::Status::InteractionNotAllowed);
    EXPECT_EQ(test_support::storedDeviceIdentifier(), "");
    EXPECT_FALSE(defaults().synchronize());
    defaults().removeObject("Removed");
    EXPECT_EQ(keychain().remove("Session"), Keychain::Status::Success);  // a logout
    defaults().set("meanwhile", "Set");
    EXPECT_FALSE(flushed()) << "said to be on disk before the load";
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("was read before the stores were loaded"), std::string::npos) << log;
    EXPECT_EQ(onDisk(Stored::defaults, "Removed"), "stored") << "the directory was touched";

    ASSERT_TRUE(test_support::loadStores());
    EXPECT_EQ(defaults().stringForKey("Kept"), "stored");
    EXPECT_FALSE(defaults().objectForKey("Removed")) << "the load undid a removal";
    EXPECT_FALSE(keychain().read("Session")) << "the load undid a logout";
    EXPECT_EQ(keychain().read("Registration"), "r");
    EXPECT_FALSE(keychain().read("New"));
    EXPECT_EQ(defaults().stringForKey("Set"), "meanwhile");
    EXPECT_EQ(test_support::storedDeviceIdentifier(), identifier);
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(onDisk(Stored::defaults, "Removed"), std::nullopt);
    EXPECT_EQ(onDisk(Stored::keychain, "Session"), std::nullopt);
    EXPECT_EQ(onDisk(Stored::defaults, "Set"), "meanwhile");
    EXPECT_TRUE(filesHolding("secret").empty()) << "the removed secret is still in a file";
}

TEST_F(StoreWriterTest, AFailedCommitIsLoggedAndTheNextWriteOfAnyStoreRetriesIt) {
    defaults().set("kept", "A");
    ASSERT_TRUE(onDiskAfterRetries());
    test_support::counting_vfs::setWritesFail(true);
    ::testing::internal::CaptureStderr();
    defaults().set("secret-value", "B");
    EXPECT_FALSE(flushed());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("could not store 1 value(s)"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret-value"), std::string::npos) << "never the value";
    EXPECT_FALSE(defaults().synchronize());
    EXPECT_EQ(defaults().stringForKey("B"), "secret-value") << "kept in memory";

    // The disk takes writes again: a write of another store carries the failed one along.
    test_support::counting_vfs::setWritesFail(false);
    ASSERT_EQ(keychain().add("Other", "x"), Keychain::Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_TRUE(defaults().synchronize());
    EXPECT_EQ(onDisk(Stored::defaults, "A"), "kept");
    EXPECT_EQ(onDisk(Stored::defaults, "B"), "secret-value");
    EXPECT_EQ(onDisk(Stored::keychain, "Other"), "x");
}

// Values of one data directory that could not be committed never land in the next one: neither
// after the reset between tests (which leaves nothing to retry) nor when the host names another
// directory while the disk fails.
TEST_F(StoreWriterTest, NothingLeftOfOneDirectoryIsCommittedIntoTheNext) {
    defaults().set("stored", "Before");
    ASSERT_TRUE(onDiskAfterRetries());  // the database exists
    test_support::counting_vfs::setWritesFail(true);
    ::testing::internal::CaptureStderr();
    defaults().set("from the earlier test", "A");
    defaults().set("queued", "B");
    DataDirectory::set(dir());  // as the reset between tests: commits (and here fails), drops
    const std::string next = root() + "/next-test";
    DataDirectory::set(next);  // still failing: nothing may be left for its flush
    test_support::counting_vfs::setWritesFail(false);
    ASSERT_TRUE(test_support::loadStores());
    (void)::testing::internal::GetCapturedStderr();

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(onDiskAfterRetries());  // as a retry of the writer would, before any store is used
    defaults().set("v", "C");
    EXPECT_TRUE(flushed());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "something was tried again";
    EXPECT_EQ(test_support::storedValues(next, Stored::defaults),
              (std::map<std::string, std::string>{{"C", "v"}}))
        << "the earlier directory's values were committed here";

    // The host names another directory while the disk fails: the values still waiting are the
    // earlier directory's, and are said to be lost.
    test_support::counting_vfs::setWritesFail(true);
    ::testing::internal::CaptureStderr();
    defaults().set("late", "D");
    const std::string third = root() + "/third";
    DataDirectory::set(third);  // its flush fails
    test_support::counting_vfs::setWritesFail(false);
    ASSERT_TRUE(test_support::loadStores());
    ASSERT_TRUE(onDiskAfterRetries());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("the data directory changed before these values reached the disk; they "
                       "are not stored: \"D\""),
              std::string::npos)
        << log;
    defaults().set("w", "E");
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(test_support::storedValues(third, Stored::defaults),
              (std::map<std::string, std::string>{{"E", "w"}}))
        << "the earlier directory's values were committed here";
    test_support::openAsTheNextRun(next);
    EXPECT_EQ(defaults().stringForKey("C"), "v");
}

// Once the host names another directory, nothing of the old one stays open, the directory itself
// included (the host may move or remove it), and what was written there reads back whole: its log, left for the next opener, is
// complete. A descriptor into it kept until the next load would also make that load pay for the
// close.
TEST_F(StoreWriterTest, ANewDirectoryLeavesNothingOpenInTheOldOne) {
    const auto openInside = [](const std::string& folder) {
        std::vector<std::string> open;
        const std::string itself = std::filesystem::canonical(folder).string();
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
            if (!error && (target == itself || target.starts_with(itself + "/"))) {
                open.push_back(target);
            }
        }
        return open;
    };
    defaults().set("kept", "A");
    Keychain::shared().add("CustomerSession", "session");
    ASSERT_TRUE(onDiskAfterRetries());
    ASSERT_FALSE(openInside(dir()).empty()) << "the database was never opened";
    DataDirectory::set(root() + "/next");
    EXPECT_EQ(openInside(dir()), std::vector<std::string>{});
    ASSERT_TRUE(test_support::openAsTheNextRun(dir()));
    EXPECT_EQ(defaults().stringForKey("A"), "kept");
    EXPECT_EQ(Keychain::shared().read("CustomerSession"), "session");
}

// Without a flush, an accepted value reaches the disk on its own shortly after; values stored
// inside a `Together` wait for its end, however long it takes.
TEST_F(StoreWriterTest, AnAcceptedValueReachesTheDiskSoonAndATogetherWaitsForItsEnd) {
    defaults().set("first", "A");
    EXPECT_TRUE(reachesTheDisk(Stored::defaults, "A", "first"));
    {
        StoreWriter::Together together;
        defaults().set("second", "A");
        std::this_thread::sleep_for(3 * StoreWriter::kGatherTime);
        EXPECT_EQ(onDisk(Stored::defaults, "A"), "first");
        defaults().set("partner", "B");
    }
    EXPECT_TRUE(reachesTheDisk(Stored::defaults, "A", "second"));
    EXPECT_EQ(onDisk(Stored::defaults, "B"), "partner");
}

// The main thread is told of the disk even when the commit fails: otherwise a payment's end
// would never reach its host, and every later drain would wait for the answer.
TEST_F(StoreWriterTest, WhenOnDiskAnswersOnTheMainQueueEvenWhenTheCommitFails) {
    defaults().set("before", "Before");
    ASSERT_TRUE(onDiskAfterRetries());
    test_support::counting_vfs::setWritesFail(true);
    ::testing::internal::CaptureStderr();
    defaults().set("lost", "Lost");
    std::optional<bool> told;
    writer().whenOnDisk([&told](bool written) { told = written; });
    (void)writer().flush();  // the writer's answer has been handed over
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(told.has_value()) << "told on the writer's thread, not the main queue";
    RunLoop::main().drain();
    EXPECT_EQ(RunLoop::main().promisedCount(), 0u);
    ASSERT_TRUE(told.has_value()) << log;
    EXPECT_FALSE(*told);

    test_support::counting_vfs::setWritesFail(false);
    told.reset();
    writer().whenOnDisk([&told](bool written) { told = written; });
    ASSERT_TRUE(onDiskAfterRetries());
    RunLoop::main().drain();
    EXPECT_EQ(told, std::optional<bool>(true));
    EXPECT_EQ(onDisk(Stored::defaults, "Lost"), "lost");
}

// Run only as the child of the next test (a fresh process with no writer thread yet): sets a
// value in the directory given, after the load ("loaded", and in a directory the guard refuses,
// "refused") or before any load was asked for ("unloaded"), and exits.
TEST(StoreWriterChild, AcceptsAWriteAndExits) {
    const char* dir = std::getenv("KESTROVA_STORE_CHILD_DIR");
    const char* mode = std::getenv("KESTROVA_STORE_CHILD_MODE");
    if (!dir || !mode) {
        GTEST_SKIP() << "runs as a child process of StoreWriterTest";
    }
    DataDirectory::set(dir);
    if (std::string(mode) != "unloaded" && !test_support::loadStores()) std::_Exit(2);
    UserDefaults::standard().set("written at exit", "A");  // within the batch's gathering time
    std::exit(0);
}

// What was accepted is on disk when the process ends, a value set before any load too; the exit
// names as lost only what was to reach the disk and did not (nothing of a directory kept in
// memory only, whose refusal was said when it came).
TEST_F(StoreWriterTest, WhatWasAcceptedIsOnDiskWhenTheProcessEnds) {
    const std::string refused = root() + "/read-only";
    std::filesystem::create_directories(refused);
    std::filesystem::permissions(refused, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_exec);
    const struct {
        const char* mode;
        std::string dir;
        bool written;
    } cases[] = {{"loaded", dir(), true}, {"unloaded", dir(), true}, {"refused", refused, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        leaveTheDirectory();  // this process is done with it; the child finds none
        const std::string log = root() + "/child-" + c.mode + ".log";
        const pid_t child = test_support::spawnPeer(
            "StoreWriterChild.*",
            {"KESTROVA_STORE_CHILD_DIR=" + c.dir, std::string("KESTROVA_STORE_CHILD_MODE=") + c.mode},
            log);
        ASSERT_GT(child, 0);
        EXPECT_TRUE(test_support::exitsCleanlyWithin(child, std::chrono::seconds(60)))
            << readFile(log);
        if (c.written) {
            EXPECT_EQ(test_support::storedValue(c.dir, Stored::defaults, "A"), "written at exit")
                << readFile(log);
        }
        EXPECT_EQ(readFile(log).find("they are lost"), std::string::npos) << readFile(log);
    }
    std::filesystem::permissions(refused, std::filesystem::perms::owner_all);
}

// A value too large to store is refused alone: the changes after it, a logout's removal above
// all, still reach the disk, so the next process finds no customer logged in.
TEST_F(StoreWriterTest, AfterAValueTooLargeTheOtherChangesStillReachTheDisk) {
    ASSERT_EQ(keychain().add("CustomerSession", "session-1"), Keychain::Status::Success);
    defaults().set("kept", "Small");
    ASSERT_TRUE(onDiskAfterRetries());

    ::testing::internal::CaptureStderr();
    const std::string huge(StoreWriter::kValueLimit + 1, 'k');
    (void)keychain().add("SessionKey", huge);
    defaults().set(huge, "Huge");
    ASSERT_EQ(keychain().add("Language", "bn"), Keychain::Status::Success);
    ASSERT_EQ(keychain().remove("CustomerSession"), Keychain::Status::Success);  // the logout
    defaults().set("later", "Other");
    EXPECT_TRUE(flushed());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("the value of \"SessionKey\" is larger"), std::string::npos) << log;
    EXPECT_NE(log.find("the value of \"Huge\" is larger"), std::string::npos) << log;
    EXPECT_EQ(log.find("kkkk"), std::string::npos) << "the value is never logged";

    test_support::openAsTheNextRun(dir());  // as the next process: what is on disk
    EXPECT_FALSE(keychain().read("CustomerSession").has_value()) << "still logged in";
    EXPECT_EQ(keychain().read("Language"), "bn");
    EXPECT_FALSE(keychain().read("SessionKey").has_value());
    EXPECT_EQ(defaults().stringForKey("Small"), "kept");
    EXPECT_EQ(defaults().stringForKey("Other"), "later");
    EXPECT_FALSE(defaults().objectForKey("Huge").has_value());
}
