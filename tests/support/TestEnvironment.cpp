#include "support/TestEnvironment.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/Reachability.h"
#include "support/StoredValues.h"

namespace test_support {

namespace {

std::string makeFreshDirectory(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) ? pattern : "";
}

// The data directories made for fixtures: those still there when the process ends normally (a
// fixture that did not remove its own, a test that ended the process early) are removed then. A
// forked child that ends leaves its parent's alone.
class MadeDirectories {
public:
    ~MadeDirectories() {
        if (::getpid() != owner_) return;
        std::error_code ignored;
        for (const std::string& path : paths_) std::filesystem::remove_all(path, ignored);
    }
    void add(const std::string& path) {
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
    }

private:
    const pid_t owner_ = ::getpid();
    std::mutex mutex_;
    std::vector<std::string> paths_;
};

MadeDirectories& madeDirectories() {
    static MadeDirectories made;
    return made;
}

}  // namespace

std::string useFreshDataDirectory(const std::string& prefix) {
    std::string path = makeFreshDirectory(prefix);
    if (path.empty()) return "";
    madeDirectories().add(path);
    kestrova::platform::DataDirectory::set(path);
    if (!loadStores()) return "";
    return path;
}

TemporaryDirectory::TemporaryDirectory(const std::string& prefix)
    : path_(makeFreshDirectory(prefix)) {}

TemporaryDirectory::~TemporaryDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void setReachable(bool reachable) {
    kestrova::platform::ReachabilityFlags flags;
    flags.reachable = reachable;
    kestrova::platform::setReachabilityOverrideForTesting(flags);
}

}  // namespace test_support
