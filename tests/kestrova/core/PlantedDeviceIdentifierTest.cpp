// A device identifier planted where the library keeps its own is never sent to the gateway.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CoreTestSupport.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/records/GWDeviceTokenModels.h"
#include "support/StoredValues.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using PlantedDeviceIdentifierTest = CoreTest;

TEST_F(PlantedDeviceIdentifierTest, TheRegistrationRequestCarriesAnIdentifierOfOurOwn) {
    const std::string planted = "0BADF00D-0000-4000-8000-00000000CAFE";
    const std::string elsewhere = dataDir_ + "/elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere + "/identifierForVendor") << planted << "\n";
    const std::string others = dataDir_ + "/others";
    fs::create_directories(others);
    std::ofstream(others + "/identifierForVendor") << planted << "\n";
    fs::create_directory_symlink(elsewhere, dataDir_ + "/link");
    const bool root = ::geteuid() == 0;
    if (root) {
        // Another user's directory, open to all: anyone could have put the file there.
        ASSERT_EQ(::chown(others.c_str(), 4242, 4242), 0);
        ASSERT_EQ(::chown((others + "/identifierForVendor").c_str(), 4242, 4242), 0);
        fs::permissions(others, fs::perms::all);
    }
    for (const std::string& data : {dataDir_ + "/link", others}) {
        if (data == others && !root) {
            continue;  // needs root to give the directory to another user
        }
        SCOPED_TRACE(data);
        test_support::openAsTheNextRun(data);
        const RequestPairs pairs = GWDeviceTokenRequestModel::forThisDevice().wirePairs();
        for (const auto& [key, value] : pairs) {
            EXPECT_NE(value, planted) << key;
        }
    }
}

}  // namespace
}  // namespace kestrova::testing
