// The data directory's guard, as every store meets it: a directory that is a symbolic link or
// another user's, and a store file planted in our own directory, are neither read nor written
// through; the store behaves as an empty one and works on in memory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "DataDirectoryFixture.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "support/StoredValues.h"

using namespace kestrova::platform;
using foundation_test::DataDirectoryFixture;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 4242;
const std::string kPlantedId = "0BADF00D-0000-4000-8000-00000000CAFE";
const std::string kPlantedDefaults =
    R"({"entries": [{"key": "SessionKey", "string": "planted-session"}]})";
const std::string kPlantedKeychain =
    R"({"items": [{"account": "EncryptionKey", "value": "planted-key"}]})";

// Every file below `dir` with its bytes (symbolic links as "-> target").
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const auto rel = fs::relative(it->path(), dir).string();
        if (it->is_symlink()) {
            files[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            files[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            files[rel] = "<dir>";
        }
    }
    return files;
}

void chownTree(const std::string& dir, uid_t uid) {
    ASSERT_EQ(::lchown(dir.c_str(), uid, uid), 0) << dir;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
    }
}

class StoreGuardTest : public DataDirectoryFixture {};

// A directory holding a store file of each kind, as someone else would leave them.
void plantStoreFiles(const std::string& at) {
    fs::create_directories(at + "/Keychain");
    std::ofstream(at + "/UserDefaults.json") << kPlantedDefaults;
    std::ofstream(at + "/Keychain/keychain.json") << kPlantedKeychain;
    std::ofstream(at + "/identifierForVendor") << kPlantedId << "\n";
}

struct DirectoryCase {
    const char* label;
    bool needsRoot;
    // Sets up the data directory; returns the directory whose contents must stay as they are.
    std::function<std::string(const std::string& data)> prepare;
    // True when the directory itself is refused (no store file appears in it).
    bool refused;
};

}  // namespace

TEST_F(StoreGuardTest, NothingIsReadFromOrWrittenThroughARefusedDirectoryOrAPlantedFile) {
    const std::string outside = root() + "/outside";
    const DirectoryCase cases[] = {
        {"symbolic link to a directory", false,
         [&](const std::string& data) {
             plantStoreFiles(outside);
             fs::create_directory_symlink(outside, data);
             return outside;
         },
         true},
        {"another user's world-writable directory", true,
         [&](const std::string& data) {
             plantStoreFiles(data);
             chownTree(data, kOtherUser);
             fs::permissions(data, fs::perms::all);
             return data;
         },
         true},
        {"planted symbolic links in our directory", false,
         [&](const std::string& data) {
             plantStoreFiles(outside);
             fs::create_directories(data + "/Keychain");
             for (const char* name :
                  {"UserDefaults.json", "Keychain/keychain.json", "identifierForVendor"}) {
                 fs::create_symlink(outside + "/" + name, data + "/" + name);
             }
             return outside;
         },
         false},
        {"planted files of another user in our directory", true,
         [&](const std::string& data) {
             plantStoreFiles(data);
             for (const char* name :
                  {"UserDefaults.json", "Keychain/keychain.json", "identifierForVendor"}) {
                 EXPECT_EQ(::lchown((data + "/" + name).c_str(), kOtherUser, kOtherUser), 0);
             }
             // What the planted files say, kept aside for comparison after the run.
             plantStoreFiles(outside);
             return outside;
         },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("not run without root (it gives a directory to another user): %s\n",
                        c.label);
            continue;
        }
        fs::remove_all(outside);
        const std::string data = root() + "/data-" + std::to_string(++n);
        const std::string watched = c.prepare(data);
        const auto before = snapshot(watched);
        ::testing::internal::CaptureStderr();  // the writer meets the directory at once
        DataDirectory::set(data);
        ASSERT_TRUE(test_support::loadStores());

        // user defaults
        EXPECT_FALSE(UserDefaults::standard().objectForKey("SessionKey").has_value());
        UserDefaults::standard().set("mine", "SessionKey");
        EXPECT_EQ(UserDefaults::standard().stringForKey("SessionKey"), "mine") << "kept in memory";
        // keychain
        EXPECT_EQ(Keychain::shared().read("EncryptionKey"), std::nullopt);
        EXPECT_EQ(Keychain::shared().add("EncryptionKey", "mine"), Keychain::Status::Success);
        EXPECT_EQ(Keychain::shared().read("EncryptionKey"), "mine");
        // device identifier: a new one, the same for the rest of the process
        const std::string id = test_support::storedDeviceIdentifier();
        EXPECT_NE(id, kPlantedId);
        EXPECT_EQ(id.size(), 36u);
        EXPECT_EQ(test_support::storedDeviceIdentifier(), id);
        flushed();
        const std::string log = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(snapshot(watched), before) << "nothing written through";
        if (c.refused) {
            EXPECT_NE(log.find("refused the directory " + data), std::string::npos) << log;
            // Told once, however many stores met it.
            EXPECT_EQ(log.find("refused the directory " + data),
                      log.rfind("refused the directory " + data))
                << log;
            EXPECT_FALSE(UserDefaults::standard().synchronize()) << "reported as not kept";
        } else {
            // Our directory: the planted files were moved aside, never imported, and the
            // database made beside them is ours and owner-only.
            for (const char* name :
                 {"UserDefaults.json", "Keychain/keychain.json", "identifierForVendor"}) {
                SCOPED_TRACE(name);
                EXPECT_NE(log.find(std::string("did not read ") + data + "/" + name),
                          std::string::npos)
                    << log;
            }
            struct stat st {};
            ASSERT_EQ(::lstat((data + "/Kestrova.sqlite").c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, ::geteuid());
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_EQ(test_support::storedValue(data, test_support::Stored::device,
                                                "identifierForVendor"),
                      id);
            EXPECT_EQ(modeOf(data), 0700u);
        }
        // The values written never reach the log.
        EXPECT_EQ(log.find("mine"), std::string::npos) << log;
    }
}

TEST_F(StoreGuardTest, AWiderDirectoryOfOursIsNarrowedAndUsed) {
    ASSERT_NO_FATAL_FAILURE(leaveTheDirectory());
    fs::create_directories(dir());
    fs::permissions(dir(), fs::perms::all);
    DataDirectory::set(dir());
    ASSERT_TRUE(test_support::loadStores());
    UserDefaults::standard().set("v", "K");
    EXPECT_EQ(Keychain::shared().add("A", "v"), Keychain::Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(modeOf(dir()), 0700u);
    EXPECT_EQ(modeOf(dir() + "/Kestrova.sqlite"), 0600u);
    EXPECT_EQ(test_support::storedValue(dir(), test_support::Stored::keychain, "A"), "v");
}

// The guard only takes permissions away: a directory its owner made read-only is read (here it
// holds nothing), neither opened up nor written, and the values stay in memory.
TEST_F(StoreGuardTest, ADirectoryItsOwnerMadeReadOnlyIsLeftAsItIs) {
    ASSERT_NO_FATAL_FAILURE(leaveTheDirectory());
    fs::create_directories(dir());
    ASSERT_EQ(::chmod(dir().c_str(), 0500), 0);
    ::testing::internal::CaptureStderr();
    DataDirectory::set(dir());
    ASSERT_TRUE(test_support::loadStores());
    UserDefaults::standard().set("v", "K");
    EXPECT_EQ(Keychain::shared().add("A", "v"), Keychain::Status::Success);
    flushed();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(modeOf(dir()), 0500u);
    EXPECT_FALSE(fs::exists(dir() + "/Kestrova.sqlite"));
    EXPECT_NE(log.find("the stores in " + dir() +
                       " can only be read (its owner made it read-only (mode 0500)): what they "
                       "hold is used, and nothing new is kept there"),
              std::string::npos)
        << log;
    EXPECT_EQ(UserDefaults::standard().stringForKey("K"), "v") << "kept in memory";
    EXPECT_FALSE(UserDefaults::standard().synchronize());
    ASSERT_EQ(::chmod(dir().c_str(), 0700), 0);  // for the clean-up
}

// A database that cannot be read in a folder that can only be read cannot be set aside either:
// it is left as it is, and the stores go on from memory at once (no try again), on one line.
TEST_F(StoreGuardTest, AnUnreadableDatabaseInAReadOnlyDirectoryIsLeftAndNotWaitedFor) {
    ASSERT_NO_FATAL_FAILURE(leaveTheDirectory());
    const std::string junk = "not a database, and not ours to move";
    writeFile(database(), junk);
    ASSERT_EQ(::chmod(dir().c_str(), 0500), 0);
    ::testing::internal::CaptureStderr();
    DataDirectory::set(dir());
    const bool loaded = test_support::loadStores(5);  // a load tried again would never land
    UserDefaults::standard().set("v", "K");
    flushed();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(::chmod(dir().c_str(), 0700), 0);  // for the clean-up
    EXPECT_TRUE(loaded) << log;
    EXPECT_EQ(readFile(database()), junk);
    EXPECT_TRUE(setAside().empty());
    EXPECT_EQ(occurrences(log, "Kestrova storage: "), 1u) << log;
    EXPECT_NE(log.find("could not read the stores in " + dir() + " ("), std::string::npos) << log;
    EXPECT_NE(log.find("what they hold is not used"), std::string::npos) << log;
    EXPECT_EQ(UserDefaults::standard().stringForKey("K"), "v") << "kept in memory";
    EXPECT_FALSE(UserDefaults::standard().synchronize());
}

TEST_F(StoreGuardTest, AnEarlierKeychainDirectoryThatIsASymbolicLinkIsNotFollowed) {
    const std::string outside = root() + "/outside";
    plantStoreFiles(outside);
    ASSERT_NO_FATAL_FAILURE(leaveTheDirectory());
    fs::create_directories(dir());
    fs::create_directory_symlink(outside + "/Keychain", dir() + "/Keychain");
    DataDirectory::set(dir());
    ASSERT_TRUE(test_support::loadStores());
    const auto before = snapshot(outside);

    EXPECT_EQ(Keychain::shared().read("EncryptionKey"), std::nullopt);
    EXPECT_EQ(Keychain::shared().add("EncryptionKey", "mine"), Keychain::Status::Success);
    UserDefaults::standard().set("still stored", "K");  // the data directory itself is fine
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(snapshot(outside), before);
    EXPECT_EQ(test_support::storedValue(dir(), test_support::Stored::keychain, "EncryptionKey"),
              "mine");
}
