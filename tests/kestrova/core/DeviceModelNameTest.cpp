// Device model names.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/UIDevice.h"
#include "kestrova/public/KestrovaTesting.h"
#include "kestrova/records/DeviceModelName.h"

namespace kestrova {
namespace {

// Names can't be worked out from the numbers, so each identifier needs its own row: iPhone7,2 is
// the iPhone 6 but iPhone7,1 the 6 Plus, and iPhone8,4 is the SE among the 6s models. Several
// identifiers may share one name, as iPhone10,3 and iPhone10,6 do for the iPhone X.
TEST(DeviceModelNameTest, EveryIdentifierOfTheTable) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"iPod5,1", "iPod Touch 5"},
        {"iPod7,1", "iPod Touch 6"},
        {"iPhone3,1", "iPhone 4"},
        {"iPhone3,2", "iPhone 4"},
        {"iPhone3,3", "iPhone 4"},
        {"iPhone4,1", "iPhone 4s"},
        {"iPhone5,1", "iPhone 5"},
        {"iPhone5,2", "iPhone 5"},
        {"iPhone5,3", "iPhone 5c"},
        {"iPhone5,4", "iPhone 5c"},
        {"iPhone6,1", "iPhone 5s"},
        {"iPhone6,2", "iPhone 5s"},
        {"iPhone7,2", "iPhone 6"},
        {"iPhone7,1", "iPhone 6 Plus"},
        {"iPhone8,1", "iPhone 6s"},
        {"iPhone8,2", "iPhone 6s Plus"},
        {"iPhone9,1", "iPhone 7"},
        {"iPhone9,3", "iPhone 7"},
        {"iPhone9,2", "iPhone 7 Plus"},
        {"iPhone9,4", "iPhone 7 Plus"},
        {"iPhone8,4", "iPhone SE"},
        {"iPhone10,1", "iPhone 8"},
        {"iPhone10,4", "iPhone 8"},
        {"iPhone10,2", "iPhone 8 Plus"},
        {"iPhone10,5", "iPhone 8 Plus"},
        {"iPhone10,3", "iPhone X"},
        {"iPhone10,6", "iPhone X"},
        {"iPhone11,2", "iPhone XS"},
        {"iPhone11,4", "iPhone XS Max"},
        {"iPhone11,6", "iPhone XS Max"},
        {"iPhone11,8", "iPhone XR"},
        {"iPad2,1", "iPad 2"},
        {"iPad2,2", "iPad 2"},
        {"iPad2,3", "iPad 2"},
        {"iPad2,4", "iPad 2"},
        {"iPad3,1", "iPad 3"},
        {"iPad3,2", "iPad 3"},
        {"iPad3,3", "iPad 3"},
        {"iPad3,4", "iPad 4"},
        {"iPad3,5", "iPad 4"},
        {"iPad3,6", "iPad 4"},
        {"iPad4,1", "iPad Air"},
        {"iPad4,2", "iPad Air"},
        {"iPad4,3", "iPad Air"},
        {"iPad5,3", "iPad Air 2"},
        {"iPad5,4", "iPad Air 2"},
        {"iPad6,11", "iPad 5"},
        {"iPad6,12", "iPad 5"},
        {"iPad7,5", "iPad 6"},
        {"iPad7,6", "iPad 6"},
        {"iPad11,4", "iPad Air (3rd generation)"},
        {"iPad11,5", "iPad Air (3rd generation)"},
        {"iPad2,5", "iPad Mini"},
        {"iPad2,6", "iPad Mini"},
        {"iPad2,7", "iPad Mini"},
        {"iPad4,4", "iPad Mini 2"},
        {"iPad4,5", "iPad Mini 2"},
        {"iPad4,6", "iPad Mini 2"},
        {"iPad4,7", "iPad Mini 3"},
        {"iPad4,8", "iPad Mini 3"},
        {"iPad4,9", "iPad Mini 3"},
        {"iPad5,1", "iPad Mini 4"},
        {"iPad5,2", "iPad Mini 4"},
        {"iPad11,1", "iPad Mini 5"},
        {"iPad11,2", "iPad Mini 5"},
        {"iPad6,3", "iPad Pro (9.7-inch)"},
        {"iPad6,4", "iPad Pro (9.7-inch)"},
        {"iPad6,7", "iPad Pro (12.9-inch)"},
        {"iPad6,8", "iPad Pro (12.9-inch)"},
        {"iPad7,1", "iPad Pro (12.9-inch) (2nd generation)"},
        {"iPad7,2", "iPad Pro (12.9-inch) (2nd generation)"},
        {"iPad7,3", "iPad Pro (10.5-inch)"},
        {"iPad7,4", "iPad Pro (10.5-inch)"},
        {"iPad8,1", "iPad Pro (11-inch)"},
        {"iPad8,2", "iPad Pro (11-inch)"},
        {"iPad8,3", "iPad Pro (11-inch)"},
        {"iPad8,4", "iPad Pro (11-inch)"},
        {"iPad8,5", "iPad Pro (12.9-inch) (3rd generation)"},
        {"iPad8,6", "iPad Pro (12.9-inch) (3rd generation)"},
        {"iPad8,7", "iPad Pro (12.9-inch) (3rd generation)"},
        {"iPad8,8", "iPad Pro (12.9-inch) (3rd generation)"},
        {"AppleTV5,3", "Apple TV"},
        {"AppleTV6,2", "Apple TV 4K"},
        {"AudioAccessory1,1", "HomePod"},
    };
    // Each row is asked twice. With "iPhone8,4" as the second argument, "iPad2,1" must still give
    // "iPad 2" and not "iPhone SE", since a real device's own identifier wins.
    for (const auto& [identifier, name] : table) {
        EXPECT_EQ(deviceModelName(identifier, std::nullopt), name) << identifier;
        // The simulator variable only counts on a simulator.
        EXPECT_EQ(deviceModelName(identifier, "iPhone8,4"), name) << identifier;
    }
}

// The lookup is exact and hands back what it doesn't find. "iphone11,8" differs from a known
// identifier only in case, and "iPad6,1" is just the beginning of "iPad6,11", so neither may
// match. The ARM machine names are not treated as simulators and get no prefix, and an empty
// identifier stays empty.
TEST(DeviceModelNameTest, UnknownIdentifiersStandForThemselves) {
    for (std::string identifier : {"iPhone12,1", "iphone11,8", "aarch64", "arm64", "", "iPad6,1"}) {
        EXPECT_EQ(deviceModelName(identifier, std::nullopt), identifier);
    }
}

// For x86_64 and i386 the name is "Simulator " followed by what the second argument gives: a known
// identifier becomes its model name, an unknown one is shown as it is, and a missing one becomes
// "iOS".
TEST(DeviceModelNameTest, SimulatorBranches) {
    for (std::string machine : {"x86_64", "i386"}) {
        EXPECT_EQ(deviceModelName(machine, "iPhone8,4"), "Simulator iPhone SE");
        EXPECT_EQ(deviceModelName(machine, std::nullopt), "Simulator iOS");
        EXPECT_EQ(deviceModelName(machine, "iPhone99,9"), "Simulator iPhone99,9");
        // The simulated identifier goes through the table only. Sent through the whole function
        // again, it would come out as "Simulator Simulator iOS".
        EXPECT_EQ(deviceModelName(machine, "x86_64"), "Simulator x86_64");  // no second round
    }
    // The screens' substring test for the small models matches the simulated one too.
    EXPECT_NE(deviceModelName("x86_64", "iPhone8,4").find("iPhone SE"), std::string::npos);
}

// Whoever asked before (any test of the binary may have), the one reset of the library's state
// makes the next ask read the platform, and only that ask.
TEST(DeviceModelNameTest, ProcessNameReadsThePlatformOnceAfterEachReset) {
    (void)deviceModelName();
    // The name has just been asked for, so one is already remembered at this point. Setting the
    // identifier alone would not show; the reset that follows makes the next call read it.
    kestrova::platform::UIDevice::setMachineIdentifierForTesting("iPhone11,8");
    resetLibraryForTesting();
    EXPECT_EQ(deviceModelName(), "iPhone XR");
    // No reset follows this change, so the next call must still answer with the remembered "iPhone
    // XR". The iPad appears only after the reset further down.
    kestrova::platform::UIDevice::setMachineIdentifierForTesting("iPad6,11");
    EXPECT_EQ(deviceModelName(), "iPhone XR");
    resetLibraryForTesting();
    EXPECT_EQ(deviceModelName(), "iPad 5");
    // Both steps are needed to leave nothing behind: without the reset, the remembered "iPad 5"
    // would reach later tests even though the override is gone.
    kestrova::platform::UIDevice::setMachineIdentifierForTesting(std::nullopt);
    resetLibraryForTesting();
}

}  // namespace
}  // namespace kestrova
