// What a store reads of its file is bounded: a file larger than a store file may be is set aside
// unread, a deeply nested one is refused before the parser builds it, and a store never writes
// a file it would refuse to read back.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DataDirectoryFixture.h"
#include "kestrova/platform/foundation/DataDirectory.h"
#include "kestrova/platform/foundation/Device.h"
#include "kestrova/platform/foundation/Keychain.h"
#include "kestrova/platform/foundation/StoreDirectory.h"
#include "kestrova/platform/foundation/UserDefaults.h"
#include "support/Peer.h"

using namespace kestrova::platform;
using foundation_test::DataDirectoryFixture;
namespace fs = std::filesystem;

namespace {

const std::string kPlantedUUID = "0BADF00D-0000-4000-8000-00000000CAFE";

class StoreFileLimitTest : public DataDirectoryFixture {};

struct StoreFile {
    const char* name;     // below the data directory
    std::string content;  // a well-formed file of the store holding "planted" under "A"
    std::function<bool()> readsPlanted;
};

std::vector<StoreFile> storeFiles() {
    return {
        {"UserDefaults.json", R"({"entries": [{"key": "A", "string": "planted"}]})",
         [] { return UserDefaults::standard().stringForKey("A") == "planted"; }},
        {"Keychain/keychain.json", R"({"items": [{"account": "A", "value": "planted"}]})",
         [] { return Keychain::shared().read("A") == "planted"; }},
        {"identifierForVendor", kPlantedUUID,
         [] { return Device::identifierForVendor() == kPlantedUUID; }},
    };
}

// The peak resident memory (KiB) of this program run again on `filter`, with `environment`.
long peakOfPeer(const std::string& filter, const std::string& environment) {
    const pid_t pid = test_support::spawnPeer(filter, {environment}, "/dev/null");
    if (pid < 0) return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

}  // namespace

TEST_F(StoreFileLimitTest, AFileLargerThanAStoreFileMayBeIsSetAsideUnread) {
    for (const auto& store : storeFiles()) {
        SCOPED_TRACE(store.name);
        const std::string path = dir() + "/" + store.name;
        // Well-formed, and past the limit only by its trailing blanks.
        std::string padded = store.content;
        padded.resize(kStoreFileLimit + 1, ' ');
        const struct {
            const char* label;
            std::function<void()> plant;
        } sizes[] = {
            {"one byte over", [&] { writeFile(path, padded); }},
            {"2 GiB (sparse)",
             [&] {
                 writeFile(path, store.content);
                 fs::resize_file(path, std::uintmax_t{2} << 30);
             }},
        };
        for (const auto& size : sizes) {
            SCOPED_TRACE(size.label);
            fs::remove_all(dir());
            size.plant();
            DataDirectory::set(dir());
            ::testing::internal::CaptureStderr();
            EXPECT_FALSE(store.readsPlanted());
            const std::string log = ::testing::internal::GetCapturedStderr();
            EXPECT_NE(log.find("did not read " + path +
                               ": it is larger than a store file may be (64 KiB)"),
                      std::string::npos)
                << log;
            const std::string folder = fs::path(path).parent_path().string();
            const std::string base = fs::path(path).filename().string();
            EXPECT_EQ(filesStartingWith(folder, base + ".corrupt-").size(), 1u) << "kept aside";
            EXPECT_FALSE(fs::exists(path) && fs::file_size(path) > kStoreFileLimit);
            EXPECT_TRUE(flushed());  // the new identifier's write, before the next round
        }
    }
}

// Run only as the child of the next test: reads the user defaults and the keychain of a data
// directory, so that the parent can see the peak memory that took.
TEST(StoreFileReader, ReadsTheStores) {
    const char* dir = std::getenv("KESTROVA_STORE_READ_DIR");
    if (!dir) {
        GTEST_SKIP() << "runs as a child process of StoreFileLimitTest";
    }
    DataDirectory::set(dir);
    (void)UserDefaults::standard().objectForKey("A");
    (void)Keychain::shared().read("A");
    std::exit(0);
}

TEST_F(StoreFileLimitTest, ANestedOrCrowdedFileWithinTheLimitTakesLittleMemoryToRefuse) {
    const auto peakWith = [&](const std::string& defaults, const std::string& keychain) {
        fs::remove_all(dir());
        writeFile(dir() + "/UserDefaults.json", defaults);
        writeFile(dir() + "/Keychain/keychain.json", keychain);
        return peakOfPeer("StoreFileReader.*", "KESTROVA_STORE_READ_DIR=" + dir());
    };
    const long baseline = peakWith(R"({"entries": []})", R"({"items": []})");
    ASSERT_GT(baseline, 0);

    // Each file as large as a store file may be.
    const std::string deep(kStoreFileLimit, '[');
    std::string crowded = R"({"entries": [)";
    while (crowded.size() + 8 < kStoreFileLimit) crowded += "{},";
    crowded += "{}]}";
    const struct {
        const char* label;
        std::string defaults, keychain;
        long mostKiB;  // above the baseline
    } cases[] = {
        {"nested 64 Ki levels deep", deep, deep, 2 * 1024},
        // Refused only once parsed (an entry that is not a store entry): bounded by the size,
        // about 2 MiB (4.5 MiB with AddressSanitizer's larger allocations).
        {"21 Ki empty entries", crowded, R"({"items": []})", 8 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const long peak = peakWith(c.defaults, c.keychain);
        ASSERT_GT(peak, 0);
        EXPECT_LE(peak - baseline, c.mostKiB)
            << "peak " << peak << " KiB against " << baseline << " KiB reading empty stores";
        RecordProperty(c.label, static_cast<int>(peak - baseline));
    }
}

TEST_F(StoreFileLimitTest, AValueThatWouldMakeItsFileTooLargeIsNotWritten) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set("kept", "Small");
    ASSERT_TRUE(flushed());
    const std::string before = readFile(dir() + "/UserDefaults.json");

    ::testing::internal::CaptureStderr();
    defaults.set(std::string(kStoreFileLimit, 'x'), "Huge");
    EXPECT_FALSE(flushed());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("did not write the value of \"Huge\" to " + dir() +
                       "/UserDefaults.json: it would make the file larger than a store file may "
                       "be (64 KiB); it is kept in memory only"),
              std::string::npos)
        << log.substr(0, 300);
    EXPECT_EQ(readFile(dir() + "/UserDefaults.json"), before) << "the last good file stays";
    EXPECT_FALSE(defaults.synchronize()) << "reported as not kept";
    EXPECT_EQ(defaults.stringForKey("Huge")->size(), kStoreFileLimit) << "kept in memory";

    defaults.removeObject("Huge");
    defaults.set("later", "Other");
    EXPECT_TRUE(flushed());
    DataDirectory::set(dir());
    EXPECT_EQ(defaults.stringForKey("Small"), "kept");
    EXPECT_EQ(defaults.stringForKey("Other"), "later");
    EXPECT_FALSE(defaults.objectForKey("Huge").has_value());
}

// A value too large for its file stops only itself: the changes after it, a logout's removal
// above all, still reach the disk, so the next process finds no customer logged in.
TEST_F(StoreFileLimitTest, AfterAValueTooLargeForItsFileTheOtherChangesStillReachTheDisk) {
    Keychain& keychain = Keychain::shared();
    ASSERT_EQ(keychain.add("CustomerSession", "session-1"), Keychain::Status::Success);
    ASSERT_TRUE(flushed());

    ::testing::internal::CaptureStderr();
    ASSERT_EQ(keychain.add("SessionKey", std::string(70000, 'k')), Keychain::Status::Success);
    ASSERT_EQ(keychain.add("Language", "bn"), Keychain::Status::Success);
    EXPECT_FALSE(flushed()) << "the large value is not on disk";
    ASSERT_EQ(keychain.remove("CustomerSession"), Keychain::Status::Success);  // the logout
    EXPECT_TRUE(flushed());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("did not write the value of \"SessionKey\""), std::string::npos) << log;
    EXPECT_EQ(log.find("kkkk"), std::string::npos) << "the value is never logged";

    DataDirectory::set(dir());  // as the next process: what is on disk
    EXPECT_FALSE(keychain.read("CustomerSession").has_value()) << "still logged in";
    EXPECT_EQ(keychain.read("Language"), "bn");
    EXPECT_FALSE(keychain.read("SessionKey").has_value());
}
