/*
 * Checks what the device reports about itself: machine identifier, system version and vendor
 * identifier. The first two are compared with the running system or with values put in by the
 * test. The vendor identifier is followed across simulated runs, by reopening the stores on the
 * same data directory or on another one, and in cases where its file is damaged or cannot be
 * written. The replacements are static and outlive a test, so the fixture clears them after each
 * one.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "kestrova/platform/foundation/DataDirectoryFixture.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/uikit/UIDevice.h"
#include "support/StoredValues.h"

using namespace kestrova::platform;
using foundation_test::DataDirectoryFixture;

namespace {

class DeviceTest : public DataDirectoryFixture {
protected:
    void TearDown() override {
        // Passing nullopt removes a replacement. Without these three calls a value set by one test
        // would be seen by the next.
        UIDevice::setMachineIdentifierForTesting(std::nullopt);
        UIDevice::setSystemVersionForTesting(std::nullopt);
        UIDevice::setIdentifierForVendorForTesting(std::nullopt);
        DataDirectoryFixture::TearDown();
    }
    std::string vendorFile() const { return dir() + "/Kestrova.sqlite"; }
    static std::string vendor() { return UIDevice::current().identifierForVendor().value_or(""); }
};

// 8-4-4-4-12 upper-case hexadecimal digits.
bool isUpperCaseUUID(const std::string& text) {
    // 32 digits and 4 dashes.
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The groups of 8, 4, 4 and 4 digits put the dashes at 8, 8 + 5 = 13, 18 and 23. Checking
        // the length first means these positions exist.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST_F(DeviceTest, MachineIdentifierIsUnamesMachineUnlessReplaced) {
    utsname info{};
    ASSERT_EQ(::uname(&info), 0);
    EXPECT_EQ(UIDevice::machineIdentifier(), info.machine);

    UIDevice::setMachineIdentifierForTesting("iPhone11,8");
    EXPECT_EQ(UIDevice::machineIdentifier(), "iPhone11,8");
    UIDevice::setMachineIdentifierForTesting(std::nullopt);
    EXPECT_EQ(UIDevice::machineIdentifier(), info.machine);
}

TEST_F(DeviceTest, SystemDescriptionAndItsReplacement) {
    EXPECT_EQ(UIDevice::current().systemName(), "iOS");
    EXPECT_EQ(UIDevice::current().model(), "iPhone");
    EXPECT_EQ(UIDevice::current().systemVersion(), "17.0");
    UIDevice::setSystemVersionForTesting("11.4");
    EXPECT_EQ(UIDevice::current().systemVersion(), "11.4");
    // The major version is the leading digits, and stays an int whatever a test sets.
    for (const auto& [version, major] : {std::pair{"17.0", 17}, std::pair{"9", 9},
                                         std::pair{"beta", 0}, std::pair{"", 0}}) {
        UIDevice::setSystemVersionForTesting(version);
        EXPECT_EQ(UIDevice::current().systemMajorVersion(), major) << version;
    }
    // Twenty digits are more than a 64-bit integer can hold. The exact result is left open, but a
    // number that wrapped to a negative or small value would fail.
    UIDevice::setSystemVersionForTesting("99999999999999999999.1");
    EXPECT_GT(UIDevice::current().systemMajorVersion(), 1000);
}

TEST_F(DeviceTest, VendorIdentifierIsMadeOnceAndKeptPerDataDirectory) {
    const std::string first = vendor();
    EXPECT_TRUE(isUpperCaseUUID(first)) << first;
    EXPECT_EQ(vendor(), first);
    // The file's mode means something only once the file exists, so the test stops here if the
    // store did not reach the disk. Mode 0600 lets only the owner read and write it.
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(modeOf(vendorFile()), 0600u);

    test_support::openAsTheNextRun(dir());  // a new run on the same directory
    EXPECT_EQ(vendor(), first);

    // Another directory yields another identifier, and going back yields the first again, so the
    // value belongs to the directory and not to the process.
    test_support::openAsTheNextRun(root() + "/other-install");
    const std::string other = vendor();
    EXPECT_TRUE(isUpperCaseUUID(other));
    EXPECT_NE(other, first);

    test_support::openAsTheNextRun(dir());
    EXPECT_EQ(vendor(), first);
}

TEST_F(DeviceTest, AnUnreadableIdentifierFileIsKeptAsideAndReplaced) {
    // The stores let go of the directory before the bad file is put there, so it is the next run
    // that finds it.
    ASSERT_NO_FATAL_FAILURE(leaveTheDirectory());
    writeFile(dir() + "/identifierForVendor", "not-a-uuid\n");  // an earlier version's file
    test_support::openAsTheNextRun(dir());
    const std::string made = vendor();
    EXPECT_TRUE(isUpperCaseUUID(made));
    EXPECT_EQ(filesStartingWith(dir(), "identifierForVendor.corrupt-").size(), 1u);
    test_support::openAsTheNextRun(dir());
    // The replacement was stored too: a further run reads the same value and does not make a new
    // one.
    EXPECT_EQ(vendor(), made);
}

TEST_F(DeviceTest, VendorIdentifierStaysTheSameWhenItCannotBeStored) {
    writeFile(root() + "/plain-file", "x");
    // A directory cannot be created beneath a regular file, so nothing can be stored here. The
    // identifier must still stay the same for as long as the process runs.
    DataDirectory::set(root() + "/plain-file/data");
    ASSERT_TRUE(test_support::loadStores());
    const std::string made = vendor();
    EXPECT_TRUE(isUpperCaseUUID(made));
    EXPECT_EQ(vendor(), made);
}

TEST_F(DeviceTest, VendorIdentifierCanBeReplacedByTests) {
    UIDevice::setIdentifierForVendorForTesting("");
    EXPECT_EQ(UIDevice::current().identifierForVendor(), std::nullopt);
    UIDevice::setIdentifierForVendorForTesting(std::nullopt);
    EXPECT_TRUE(isUpperCaseUUID(vendor()));
}
