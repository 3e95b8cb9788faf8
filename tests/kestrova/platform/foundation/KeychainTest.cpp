/*
 * Exercises the shared Keychain at three levels: the status a call returns, the value a later read
 * gives, and the bytes that end up in the data directory. A change is visible to reads at once but
 * reaches the database in a later batch, so the tests wait on onDiskAfterRetries() before they
 * look at files. openAsTheNextRun() then stands for a restart, after which values have to come
 * from disk. The Keychain is one instance for the whole process, so what a test switches on it
 * must be switched back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "DataDirectoryFixture.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "support/StoredValues.h"

using namespace kestrova::platform;
using foundation_test::DataDirectoryFixture;
using Status = Keychain::Status;

namespace {

class KeychainTest : public DataDirectoryFixture {
protected:
    // Runs even when a test stopped at a failed ASSERT. Without the reset, a test that ended while
    // writes were refused would leave the shared instance refusing them for the tests that follow.
    void TearDown() override {
        keychain().setWritesFailForTesting(false);
        DataDirectoryFixture::TearDown();
    }
    Keychain& keychain() { return Keychain::shared(); }
    std::string keychainDir() const { return dir() + "/Keychain"; }
    // The database lies beside the Keychain directory, not in it; keychainDir() serves to look for
    // leftover temporary files.
    std::string file() const { return dir() + "/Kestrova.sqlite"; }
};

}  // namespace

// The steps form one sequence: each starts from what the one before it left, so their order
// matters.
TEST_F(KeychainTest, ItemsAreReadAddedUpdatedAndDeletedByAccount) {
    // afterwards is the CustomerSession value whichever account the step touched. That is why
    // adding RegistrationId still expects "": the session was emptied one step earlier. Empty text
    // and an absent item (nullopt) are different results.
    const struct {
        const char* step;
        std::function<Status()> action;
        Status status;
        std::optional<std::string> afterwards;  // read("CustomerSession")
    } steps[] = {
        {"update of an absent item", [&] { return keychain().update("CustomerSession", "s1"); },
         Status::ItemNotFound, std::nullopt},
        {"add", [&] { return keychain().add("CustomerSession", "s1"); }, Status::Success, "s1"},
        {"add again", [&] { return keychain().add("CustomerSession", "s2"); },
         Status::DuplicateItem, "s1"},
        {"update", [&] { return keychain().update("CustomerSession", "s2"); }, Status::Success,
         "s2"},
        {"update to empty text", [&] { return keychain().update("CustomerSession", ""); },
         Status::Success, ""},
        {"another account is separate", [&] { return keychain().add("RegistrationId", "r"); },
         Status::Success, ""},
        {"remove", [&] { return keychain().remove("CustomerSession"); }, Status::Success,
         std::nullopt},
        {"remove of an absent item", [&] { return keychain().remove("CustomerSession"); },
         Status::Success, std::nullopt},
    };
    // The action runs inside the first expectation, so the read below sees its effect.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        EXPECT_EQ(s.action(), s.status);
        EXPECT_EQ(keychain().read("CustomerSession"), s.afterwards);
    }
    // The other account outlives both removals of CustomerSession.
    EXPECT_EQ(keychain().read("RegistrationId"), "r");
}

TEST_F(KeychainTest, ItemsPersistInTheirOwnOwnerOnlyFile) {
    // The explicit length keeps all 7 bytes; built from the literal alone, the string would end at
    // the zero after "tok". The 0xff byte is not valid UTF-8, so a store that treated values as
    // text could fail here.
    const std::string bytes = std::string("tok\0en\xff", 7);
    ASSERT_EQ(keychain().add("EncryptionKey", bytes), Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(modeOf(file()), 0600u);
    // Not in the user-defaults store, under the same name or at all.
    EXPECT_FALSE(UserDefaults::standard().objectForKey("EncryptionKey").has_value());

    // The same directory gives the bytes back after reopening, while another directory has no such
    // item: items belong to the data directory, not to the process.
    test_support::openAsTheNextRun(dir());
    EXPECT_EQ(keychain().read("EncryptionKey"), bytes);
    test_support::openAsTheNextRun(root() + "/elsewhere");
    EXPECT_EQ(keychain().read("EncryptionKey"), std::nullopt);
}

TEST_F(KeychainTest, ARefusedWriteChangesNothingOnDisk) {
    ASSERT_EQ(keychain().add("CustomerSession", "before"), Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    // Taken after the wait, because a batch still on its way would change the file later and spoil
    // the comparison below.
    const std::string fileBefore = readFile(file());

    // The three calls that would change something are refused. Removing an absent item still
    // succeeds, as it has nothing to write.
    keychain().setWritesFailForTesting(true);
    EXPECT_EQ(keychain().add("RegistrationId", "r"), Status::WriteFailed);
    EXPECT_EQ(keychain().update("CustomerSession", "after"), Status::WriteFailed);
    EXPECT_EQ(keychain().remove("CustomerSession"), Status::WriteFailed);
    EXPECT_EQ(keychain().remove("NeverStored"), Status::Success) << "nothing to write";
    // Outcomes that need no write are reported as usual.
    EXPECT_EQ(keychain().add("CustomerSession", "x"), Status::DuplicateItem);
    EXPECT_EQ(keychain().update("NeverStored", "x"), Status::ItemNotFound);

    // Waits again before comparing, so that a refused change that had been queued after all would
    // show in the file. The reads below check the same for memory.
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(readFile(file()), fileBefore);
    EXPECT_EQ(filesStartingWith(keychainDir(), ".").size(), 0u) << "no temporary file either";
    EXPECT_EQ(keychain().read("CustomerSession"), "before");
    EXPECT_EQ(keychain().read("RegistrationId"), std::nullopt);

    // A refusal leaves nothing behind: the same update goes through once writes are allowed.
    keychain().setWritesFailForTesting(false);
    EXPECT_EQ(keychain().update("CustomerSession", "after"), Status::Success);
    EXPECT_EQ(keychain().read("CustomerSession"), "after");
}

// A database that cannot be read (not a database, or something else in its place) reads as
// empty; the next batch sets it aside and makes a new one with the values in memory.
TEST_F(KeychainTest, AnUnreadableDatabaseReadsAsEmptyAndIsKeptAside) {
    // Cut-off JSON text, which is not an SQLite database.
    const std::string truncated = "{\"items\": [{\"account\": \"CustomerSession\"";
    // A fatal assertion inside a helper returns from the helper alone; this wrapper makes it end
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(leaveTheDirectory());
    writeFile(file(), truncated);
    test_support::openAsTheNextRun(dir());
    EXPECT_EQ(keychain().read("CustomerSession"), std::nullopt);
    // Success rather than DuplicateItem shows that the store counts as empty, although the broken
    // file names this account.
    EXPECT_EQ(keychain().add("CustomerSession", "new"), Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    auto aside = filesStartingWith(dir(), "Kestrova.sqlite.corrupt-");
    // Guards aside[0] below. The old content must survive unchanged under the new name.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(dir() + "/" + aside[0]), truncated);
    test_support::openAsTheNextRun(dir());
    EXPECT_EQ(keychain().read("CustomerSession"), "new");
}

TEST_F(KeychainTest, SomethingElseInTheDatabasesPlaceIsMovedAsideNotOverwritten) {
    ASSERT_NO_FATAL_FAILURE(leaveTheDirectory());
    // Makes a directory with the database's name, so the file cannot be opened or created there
    // until it is moved.
    std::filesystem::create_directories(file());
    writeFile(file() + "/inside", "kept");
    test_support::openAsTheNextRun(dir());
    EXPECT_EQ(keychain().read("CustomerSession"), std::nullopt);
    EXPECT_EQ(keychain().add("CustomerSession", "new"), Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(keychain().read("CustomerSession"), "new");
    auto aside = filesStartingWith(dir(), "Kestrova.sqlite.corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    // The directory was moved whole, with its content still inside.
    EXPECT_EQ(readFile(dir() + "/" + aside[0] + "/inside"), "kept");
}

TEST_F(KeychainTest, ARemovedOrReplacedSecretLeavesNoTraceInTheDataDirectory) {
    // Long enough to fill pages of its own, as a large login session does.
    const std::string first = "FIRST-SESSION-" + std::string(6000, 'a');
    const std::string second = "SECOND-SESSION-" + std::string(100, 'b');
    ASSERT_EQ(keychain().add("CustomerSession", first), Status::Success);
    ASSERT_EQ(keychain().add("RegistrationId", "REGISTRATION-1"), Status::Success);
    // Both secrets must be on disk before they are replaced or removed; otherwise they might never
    // have been written and the search would prove nothing.
    ASSERT_TRUE(onDiskAfterRetries());
    ASSERT_EQ(keychain().update("CustomerSession", second), Status::Success);
    ASSERT_EQ(keychain().remove("RegistrationId"), Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    std::string everything;
    // Walks all regular files under the directory, so that side files of the database are searched
    // as well as the database itself.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir())) {
        if (entry.is_regular_file()) everything += readFile(entry.path().string());
    }
    EXPECT_EQ(everything.find("FIRST-SESSION-"), std::string::npos);
    EXPECT_EQ(everything.find("REGISTRATION-1"), std::string::npos);
    // Shows that the search can find a stored value at all; without it the two checks above would
    // also pass on values stored in another form.
    EXPECT_NE(everything.find("SECOND-SESSION-"), std::string::npos);
}
