/*
 * Turns the platform's machine identifier into a marketing name and keeps the result for the
 * process. `deviceModelName()` without arguments reads the platform and the environment, hands
 * both to the overload with arguments, which depends on nothing but its inputs and the fixed
 * table, and stores the answer in a cache under a mutex. `resetRecordsForTesting()` empties that
 * cache under the same mutex, so the next ask reads everything again.
 */
#include "kestrova/records/DeviceModelName.h"

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "kestrova/platform/uikit/UIDevice.h"
#include "kestrova/records/RecordsTesting.h"

namespace kestrova {

namespace {

// Machine identifiers and their marketing names. The names are wire values (the device model of
// the device-token request) and the screens test them for the small four-inch models, so they are
// written exactly so.
const std::unordered_map<std::string_view, std::string_view>& modelTable() {
    // Built at the first call and never changed afterwards, so lookups need no lock. The views
    // point at string literals, which last as long as the program; a key or name built at run time
    // would dangle here. Several identifiers share one name (the three "iPhone3,x" entries are all
    // "iPhone 4"), so a name cannot be turned back into an identifier.
    static const std::unordered_map<std::string_view, std::string_view> table = {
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
    return table;
}

// An identifier missing from the table comes back as it is: "iPhone10,6" gives "iPhone X", while
// "iPhone12,1" has no entry and stays "iPhone12,1".
std::string lookUp(const std::string& identifier) {
    const auto& table = modelTable();
    auto it = table.find(identifier);
    return it == table.end() ? identifier : std::string(it->second);
}

}  // namespace

std::string deviceModelName(const std::string& machineIdentifier,
                            const std::optional<std::string>& simulatorModelIdentifier) {
    // With "x86_64" and "iPhone10,3" the result is "Simulator iPhone X". Without a simulated
    // identifier, "iOS" is looked up, is not in the table and so passes through, giving "Simulator
    // iOS".
    if (machineIdentifier == "i386" || machineIdentifier == "x86_64") {
        // A simulator: the simulated model by its own identifier, looked up once.
        return "Simulator " + lookUp(simulatorModelIdentifier.value_or("iOS"));
    }
    return lookUp(machineIdentifier);
}

namespace {

// The process's name, worked out at the first ask. Asked from the main thread and the store's.
struct ModelNameCache {
    // Guards `name`; both functions that touch the cache must hold it.
    std::mutex mutex;
    std::optional<std::string> name;
};

ModelNameCache& modelNameCache() {
    // A function-local static is created at first use, and the language makes that creation
    // thread-safe.
    static ModelNameCache cache;
    return cache;
}

}  // namespace

std::string deviceModelName() {
    ModelNameCache& cache = modelNameCache();
    // Held during the platform and environment reads as well, so two threads asking first at the
    // same time do the work once and get the same name.
    std::lock_guard lock(cache.mutex);
    if (!cache.name) {
        // Null when the variable is not set, which is why it is tested before a string is made
        // from it. Later changes to the variable go unseen until the cache is reset.
        const char* simulated = std::getenv("SIMULATOR_MODEL_IDENTIFIER");
        cache.name =
            deviceModelName(platform::UIDevice::machineIdentifier(),
                            simulated ? std::optional<std::string>(simulated) : std::nullopt);
    }
    // The returned copy is made before the lock is released, so a reset on another thread cannot
    // clear the text while it is being copied.
    return *cache.name;
}

void resetRecordsForTesting() {
    ModelNameCache& cache = modelNameCache();
    std::lock_guard lock(cache.mutex);
    cache.name.reset();
}

}  // namespace kestrova
