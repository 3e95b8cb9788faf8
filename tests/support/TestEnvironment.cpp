#include "support/TestEnvironment.h"

#include <stdlib.h>

#include <filesystem>

#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/Reachability.h"

namespace test_support {

std::string useFreshDataDirectory(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return "";
    platform::DataDirectory::set(pattern);
    return pattern;
}

void setReachable(bool reachable) {
    platform::ReachabilityFlags flags;
    flags.reachable = reachable;
    platform::setReachabilityOverrideForTesting(flags);
}

}  // namespace test_support
