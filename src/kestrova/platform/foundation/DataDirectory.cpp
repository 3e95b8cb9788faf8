#include "kestrova/platform/foundation/DataDirectory.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/NoDestructor.h"
#include "kestrova/platform/foundation/StoreDirectory.h"
#include "kestrova/platform/foundation/StoreWriter.h"

namespace kestrova::platform {

namespace {
// Every static here is never destroyed: the store writer's thread opens the data directory (the
// start's preload) and may still do so while the process ends.
fork_guard::Mutex& pathMutex() {
    static NoDestructor<fork_guard::Mutex> m(fork_guard::Rank::dataDirectory);
    return *m;
}
std::string& chosenPath() {
    static NoDestructor<std::string> p;
    return *p;
}
// The guard's verdict for the generation it was made in.
struct Opened {
    std::uint64_t generation = 0;
    std::shared_ptr<const StoreDirectory> directory;
};
Opened& opened() {
    static NoDestructor<Opened> o;
    return *o;
}
// Refusals already logged (directory and reason), so each is told once.
std::set<std::pair<std::string, std::string>>& loggedRefusals() {
    static NoDestructor<std::set<std::pair<std::string, std::string>>> logged;
    return *logged;
}
fork_guard::Mutex& logMutex() {
    static NoDestructor<fork_guard::Mutex> m(fork_guard::Rank::leaf);
    return *m;
}
std::atomic<std::uint64_t>& generationCounter() {
    static std::atomic<std::uint64_t> g{1};
    return g;
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return home;
    }
    // No usable HOME (a service environment): ask the password database.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

std::string defaultPath() {
    // The XDG rules ignore a relative value.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        return std::string(xdg) + "/kestrova";
    }
    std::string home = homeDirectory();
    if (home.empty()) {
        // Nowhere better: beside the working directory rather than a guessable shared /tmp path.
        return ".kestrova";
    }
    return home + "/.local/share/kestrova";
}
}  // namespace

std::string DataDirectory::path() {
    {
        std::lock_guard lock(pathMutex());
        if (!chosenPath().empty()) {
            return chosenPath();
        }
    }
    return defaultPath();
}

std::shared_ptr<const StoreDirectory> DataDirectory::open() {
    const std::uint64_t generation = generationCounter().load();
    std::lock_guard lock(pathMutex());
    Opened& cached = opened();
    // A directory deleted since it was opened is looked up again (and made anew).
    if (cached.generation == generation && !(cached.directory && cached.directory->removed())) {
        return cached.directory;
    }
    const std::string where = chosenPath().empty() ? defaultPath() : chosenPath();
    std::string reason;
    cached.directory = StoreDirectory::open(where, reason);
    cached.generation = generation;
    if (!cached.directory) {
        logRefusal(where, reason);
    }
    return cached.directory;
}

void DataDirectory::logRefusal(const std::string& path, const std::string& reason) {
    std::lock_guard lock(logMutex());
    if (loggedRefusals().emplace(path, reason).second) {
        std::fprintf(stderr,
                     "Kestrova storage: refused the directory %s: it %s. Nothing is read from it "
                     "or written to it; what would be stored there is kept in memory only\n",
                     path.c_str(), reason.c_str());
    }
}

void DataDirectory::set(const std::string& path) {
    StoreWriter::shared().flush();
    {
        std::lock_guard lock(pathMutex());
        chosenPath() = path;
    }
    generationCounter().fetch_add(1);
}

std::uint64_t DataDirectory::generation() {
    return generationCounter().load();
}

}  // namespace kestrova::platform
