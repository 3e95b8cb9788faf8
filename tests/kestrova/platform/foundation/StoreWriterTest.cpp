// The stores' serial writer: the stores' calls never wait for the disk, the latest content of a
// file wins, a failed write is logged and retried, a flush (and the end of the process) puts
// everything on disk, and a write killed at any moment leaves the old file or the new one.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "DataDirectoryFixture.h"
#include "kestrova/platform/foundation/AtomicFile.h"
#include "kestrova/platform/foundation/Device.h"
#include "kestrova/platform/foundation/Keychain.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/StoreDirectory.h"
#include "kestrova/platform/foundation/StoreWriter.h"
#include "kestrova/platform/foundation/UserDefaults.h"

using namespace kestrova::platform;
using foundation_test::DataDirectoryFixture;
namespace fs = std::filesystem;

namespace {

class StoreWriterTest : public DataDirectoryFixture {
protected:
    void TearDown() override {
        setAtomicWritesInterruptedBeforeRenameForTesting(false);
        DataDirectoryFixture::TearDown();
    }
    StoreWriter& writer() { return StoreWriter::shared(); }
    UserDefaults& defaults() { return UserDefaults::standard(); }
    std::string defaultsFile() const { return dir() + "/UserDefaults.json"; }
    std::string keychainFile() const { return dir() + "/Keychain/keychain.json"; }
    std::string vendorFile() const { return dir() + "/identifierForVendor"; }
};

// Version `n` of a large file: its number, then a block that depends on it, repeated to the end
// (cheap to make, so that the child spends its time writing).
std::string version(unsigned n, std::size_t size) {
    std::string text = "version " + std::to_string(n) + "\n";
    std::string block;
    for (unsigned i = 0; i < 61; ++i) {
        block.push_back(static_cast<char>('a' + (n * 7 + i) % 26));
    }
    text.reserve(size);
    while (text.size() < size) {
        text.append(block, 0, std::min(block.size(), size - text.size()));
    }
    return text;
}

}  // namespace

TEST_F(StoreWriterTest, TheStoresCallsReturnBeforeTheirFilesAreWritten) {
    writer().holdForTesting(true);  // the disk "never answers" until the flush
    const auto syncsBefore = StoreDirectory::syncCount();
    defaults().set("session", "SessionKey");
    ASSERT_EQ(Keychain::shared().add("EncryptionKey", "key"), Keychain::Status::Success);
    const std::string id = Device::identifierForVendor();

    // Answered from memory while nothing is on disk yet.
    EXPECT_EQ(defaults().stringForKey("SessionKey"), "session");
    EXPECT_EQ(Keychain::shared().read("EncryptionKey"), "key");
    EXPECT_EQ(Device::identifierForVendor(), id);
    EXPECT_FALSE(fs::exists(defaultsFile()));
    EXPECT_FALSE(fs::exists(keychainFile()));
    // A new identifier is in its place at once, for another process to find, but not yet
    // forced to the disk.
    EXPECT_EQ(readFile(vendorFile()), id + "\n");
    EXPECT_EQ(StoreDirectory::syncCount(), syncsBefore) << "a call waited for the disk";

    EXPECT_TRUE(flushed()) << "a flush writes even while the writer is held";
    EXPECT_NE(readFile(defaultsFile()).find("session"), std::string::npos);
    EXPECT_NE(readFile(keychainFile()).find("key"), std::string::npos);
    EXPECT_EQ(readFile(vendorFile()), id + "\n");
}

TEST_F(StoreWriterTest, OnlyTheLatestContentOfAFileIsWrittenAndUnchangedValuesNotAtAll) {
    writer().holdForTesting(true);
    for (int i = 0; i <= 100; ++i) {
        defaults().set(i, "Count");
        ASSERT_EQ(Keychain::shared().remove("Token"), Keychain::Status::Success);
        ASSERT_EQ(Keychain::shared().add("Token", std::to_string(i)), Keychain::Status::Success);
    }
    ASSERT_TRUE(flushed());
    DataDirectory::set(dir());  // read back from the disk
    EXPECT_EQ(defaults().integerForKey("Count"), 100);
    EXPECT_EQ(Keychain::shared().read("Token"), "100");

    // The same values again: nothing is written (a deleted file stays deleted).
    fs::remove(defaultsFile());
    fs::remove(keychainFile());
    defaults().set(100, "Count");
    EXPECT_EQ(Keychain::shared().update("Token", "100"), Keychain::Status::Success);
    defaults().removeObject("NeverSet");
    ASSERT_TRUE(flushed());
    EXPECT_FALSE(fs::exists(defaultsFile()));
    EXPECT_FALSE(fs::exists(keychainFile()));
}

TEST_F(StoreWriterTest, TheKeychainFileIsReadOnce) {
    ASSERT_EQ(Keychain::shared().add("RegistrationId", "r1"), Keychain::Status::Success);
    ASSERT_TRUE(flushed());
    writeFile(keychainFile(), R"({"items": [{"account": "RegistrationId", "value": "other"}]})");
    EXPECT_EQ(Keychain::shared().read("RegistrationId"), "r1");
    DataDirectory::set(dir());  // a new data directory setting reads it again
    EXPECT_EQ(Keychain::shared().read("RegistrationId"), "other");
}

// A store can read its file on the writer's thread while its caller goes on: the load does not
// wait behind held writes, and a flush waits for it.
TEST_F(StoreWriterTest, ALoadRunsOnTheWritersThreadAheadOfWritesAndAFlushWaitsForIt) {
    ASSERT_EQ(Keychain::shared().add("RegistrationId", "r1"), Keychain::Status::Success);
    ASSERT_TRUE(flushed());
    DataDirectory::set(dir());  // the keychain is read from the disk at its next use

    writer().holdForTesting(true);
    defaults().set("session", "SessionKey");  // waits for the hold
    std::atomic<bool> loaded{false};
    std::thread::id ranOn;
    writer().loadInBackground([&] {
        ranOn = std::this_thread::get_id();
        Keychain::shared().preload();
        loaded = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!loaded && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(loaded) << "the load waited behind the held write";
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(fs::exists(defaultsFile()));

    // What the keychain answers was read by the load, not again now.
    writeFile(keychainFile(), R"({"items": [{"account": "RegistrationId", "value": "other"}]})");
    EXPECT_EQ(Keychain::shared().read("RegistrationId"), "r1");

    writer().loadInBackground([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    std::atomic<bool> slowLoadDone{false};
    writer().loadInBackground([&] { slowLoadDone = true; });
    EXPECT_TRUE(flushed());
    EXPECT_TRUE(slowLoadDone) << "the flush returned before the loads ran";
}

TEST_F(StoreWriterTest, AFailedWriteIsLoggedAndTheNextWriteOfAnyFileRetriesIt) {
    defaults().set("kept", "A");
    ASSERT_TRUE(flushed());
    setAtomicWritesInterruptedBeforeRenameForTesting(true);
    ::testing::internal::CaptureStderr();
    defaults().set("secret-value", "B");
    EXPECT_FALSE(flushed());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("could not write " + defaultsFile()), std::string::npos) << log;
    EXPECT_EQ(log.find("secret-value"), std::string::npos) << "never the content";
    EXPECT_FALSE(defaults().synchronize());

    // The disk takes writes again: a write of another file carries the failed one along.
    setAtomicWritesInterruptedBeforeRenameForTesting(false);
    ASSERT_EQ(Keychain::shared().add("Other", "x"), Keychain::Status::Success);
    ASSERT_TRUE(flushed());
    EXPECT_TRUE(defaults().synchronize());
    DataDirectory::set(dir());
    EXPECT_EQ(defaults().stringForKey("A"), "kept");
    EXPECT_EQ(defaults().stringForKey("B"), "secret-value");
}

TEST_F(StoreWriterTest, AWriteIntoADeletedDirectoryGoesToTheDirectoryMadeAnew) {
    defaults().set("1", "A");
    ASSERT_TRUE(flushed());
    fs::remove_all(dir());
    defaults().set("2", "B");  // every value, into a new directory
    ASSERT_TRUE(flushed());
    DataDirectory::set(dir());
    EXPECT_EQ(defaults().stringForKey("A"), "1");
    EXPECT_EQ(defaults().stringForKey("B"), "2");
}

TEST_F(StoreWriterTest, TheResetBetweenTestsLeavesNothingToRetry) {
    setAtomicWritesInterruptedBeforeRenameForTesting(true);
    defaults().set("from the earlier test", "A");
    writer().holdForTesting(true);
    defaults().set("queued", "B");
    writer().resetForTesting();  // releases the hold, writes (and here fails), drops
    setAtomicWritesInterruptedBeforeRenameForTesting(false);

    const std::string next = root() + "/next-test";
    DataDirectory::set(next);
    ::testing::internal::CaptureStderr();
    defaults().set("v", "C");
    EXPECT_TRUE(flushed());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(defaultsFile())) << "the dropped write was not retried";
    EXPECT_TRUE(fs::exists(next + "/UserDefaults.json"));
}

// What a start stores (the run mode, the session, a new device identifier and its registration)
// arrives within a few milliseconds: each file is forced to the disk once and each directory
// once, not twice for every write. (The `Together` around it keeps a stalled test machine from
// splitting the batch.)
TEST_F(StoreWriterTest, WritesArrivingTogetherAreForcedToTheDiskOnceAFile) {
    const auto before = StoreDirectory::syncCount();
    StoreWriter::Together start;
    defaults().set(true, "PreviousRunMode");
    (void)Device::identifierForVendor();
    defaults().set("session", "SessionKey");
    defaults().set("login", "LoginSessionId");
    {
        StoreWriter::Together together;
        ASSERT_EQ(Keychain::shared().add("RegistrationId", "r"), Keychain::Status::Success);
        ASSERT_EQ(Keychain::shared().add("EncryptionKey", "k"), Keychain::Status::Success);
    }
    defaults().set(1, "ActiveLanguageIndex");
    ASSERT_TRUE(flushed());  // a flush writes inside a `Together` too
    // Three files (user defaults, identifier, keychain) and two directories (the data
    // directory, the keychain's).
    EXPECT_EQ(StoreDirectory::syncCount() - before, 5u);
    DataDirectory::set(dir());
    EXPECT_EQ(defaults().stringForKey("LoginSessionId"), "login");
    EXPECT_EQ(defaults().integerForKey("ActiveLanguageIndex"), 1);
    EXPECT_EQ(Keychain::shared().read("EncryptionKey"), "k");
}

// Without a flush, an accepted value reaches the disk on its own shortly after; values written
// inside a `Together` wait for its end, however long it takes.
TEST_F(StoreWriterTest, AnAcceptedValueReachesTheDiskSoonAndATogetherWaitsForItsEnd) {
    const auto onDisk = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (readFile(defaultsFile()).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    defaults().set("first", "A");
    EXPECT_TRUE(onDisk("first"));
    {
        StoreWriter::Together together;
        defaults().set("second", "A");
        std::this_thread::sleep_for(3 * StoreWriter::kGatherTime);
        EXPECT_EQ(readFile(defaultsFile()).find("second"), std::string::npos);
        defaults().set("partner", "B");
    }
    EXPECT_TRUE(onDisk("second"));
    EXPECT_NE(readFile(defaultsFile()).find("partner"), std::string::npos);
}

// Another process sharing the directory replaced a store's file after this one read it: a
// write lays only this process's changes over what is there now.
TEST_F(StoreWriterTest, AWriteKeepsWhatAnotherProcessStoredMeanwhile) {
    defaults().set("mine", "Mine");
    defaults().set("old", "Both");
    defaults().set("doomed", "TheirsRemoves");
    ASSERT_EQ(Keychain::shared().add("RegistrationId", "r-mine"), Keychain::Status::Success);
    ASSERT_TRUE(flushed());

    // The other process: its own key, a removal, and a key this one changes again below.
    writeFile(defaultsFile(), R"({"entries": [{"key": "Mine", "string": "mine"},
        {"key": "Theirs", "string": "theirs"}, {"key": "Both", "string": "theirs"}]})");
    writeFile(keychainFile(),
              R"({"items": [{"account": "RegistrationId", "value": "r-mine"},
                            {"account": "CustomerSession", "value": "their session"}]})");
    defaults().set("mine, later", "Both");
    defaults().set(std::int64_t{7}, "MineToo");
    ASSERT_EQ(Keychain::shared().add("EncryptionKey", "k-mine"), Keychain::Status::Success);
    ASSERT_TRUE(flushed());

    DataDirectory::set(dir());
    EXPECT_EQ(defaults().stringForKey("Mine"), "mine");
    EXPECT_EQ(defaults().stringForKey("Theirs"), "theirs");
    EXPECT_EQ(defaults().stringForKey("Both"), "mine, later") << "the later write wins";
    EXPECT_FALSE(defaults().objectForKey("TheirsRemoves").has_value()) << "their removal stands";
    EXPECT_EQ(defaults().integerForKey("MineToo"), 7);
    EXPECT_EQ(Keychain::shared().read("CustomerSession"), "their session");
    EXPECT_EQ(Keychain::shared().read("EncryptionKey"), "k-mine");

    // A file that is no store's by the time of the write is set aside, and every value of this
    // process written in its place.
    writeFile(defaultsFile(), "not a store file");
    ::testing::internal::CaptureStderr();
    defaults().set("after", "Later");
    ASSERT_TRUE(flushed());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("did not read " + defaultsFile()), std::string::npos) << log;
    EXPECT_EQ(filesStartingWith(dir(), "UserDefaults.json.corrupt-").size(), 1u);
    DataDirectory::set(dir());
    EXPECT_EQ(defaults().stringForKey("Later"), "after");
    EXPECT_EQ(defaults().stringForKey("Theirs"), "theirs");
}

// Run only as the child of the next test (a fresh process with no writer thread yet).
TEST(StoreWriterChild, AcceptsAWriteAndExits) {
    const char* dir = std::getenv("KESTROVA_STORE_CHILD_DIR");
    if (!dir) {
        GTEST_SKIP() << "runs as a child process of StoreWriterTest";
    }
    DataDirectory::set(dir);
    StoreWriter::shared().holdForTesting(true);  // nothing reaches the disk before exit
    UserDefaults::standard().set("written at exit", "A");
    std::exit(0);
}

// The main thread is told of the disk even when the writer's work ends in an exception (here a
// content that cannot be made): otherwise a payment's end would never reach its host, and every
// later drain would wait for the answer.
TEST_F(StoreWriterTest, WhenOnDiskAnswersOnTheMainQueueEvenWhenTheWriteThrows) {
    std::string reason;
    auto directory = StoreDirectory::open(dir(), reason);
    ASSERT_TRUE(directory) << reason;
    writer().write(directory, "unmade.json",
                   StoreWriter::Content([]() -> std::string { throw std::runtime_error("unmade"); }),
                   0600);
    std::optional<bool> told;
    ::testing::internal::CaptureStderr();
    writer().whenOnDisk([&told](bool written) { told = written; });
    writer().flush();  // the writer's answer has been handed over
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(RunLoop::main().promisedCount(), 0u);
    RunLoop::main().drain();
    ASSERT_TRUE(told.has_value()) << log;
    EXPECT_FALSE(*told);
}

TEST_F(StoreWriterTest, WhatWasAcceptedIsOnDiskWhenTheProcessEnds) {
    const std::string command = "KESTROVA_STORE_CHILD_DIR='" + dir() + "' /proc/" +
                                std::to_string(::getpid()) +
                                "/exe --gtest_filter=StoreWriterChild.* >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    DataDirectory::set(dir());
    EXPECT_EQ(defaults().stringForKey("A"), "written at exit");
}

// A child process replaces a large file again and again and is killed at random moments: the
// file is always one whole version, never a mix or a cut; the leftovers are cleared on the next
// open.
TEST_F(StoreWriterTest, AWriteKilledAtAnyMomentLeavesTheOldFileOrTheNewOne) {
    constexpr std::size_t kSize = 1 << 20;
    std::string reason;
    auto directory = StoreDirectory::open(dir(), reason);
    ASSERT_TRUE(directory) << reason;
    std::string error;
    ASSERT_TRUE(directory->write("big", version(0, kSize), 0600, error)) << error;

    std::mt19937 random(std::random_device{}());
    unsigned next = 1;
    int newVersions = 0;  // rounds in which the child got at least one write done
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const unsigned first = next;
        next += 100000;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string childError;
            for (unsigned n = first;; ++n) {
                directory->write("big", version(n, kSize), 0600, childError);
            }
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(5000, 300000)(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        const std::string bytes = readFile(dir() + "/big");
        ASSERT_EQ(bytes.rfind("version ", 0), 0u) << "starts with its version";
        const unsigned n = static_cast<unsigned>(std::stoul(bytes.substr(8)));
        newVersions += n >= first ? 1 : 0;
        EXPECT_EQ(bytes, version(n, kSize)) << "version " << n << " whole";
        EXPECT_EQ(modeOf(dir() + "/big"), 0600u);
    }
    RecordProperty("rounds with a new version", newVersions);
    EXPECT_GT(newVersions, 0) << "no round got past a whole write: the test saw only the old file";
    directory->removeStaleTemporaryFiles("big");
    EXPECT_TRUE(filesStartingWith(dir(), ".big.tmp-").empty());
}
