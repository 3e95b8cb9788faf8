/*
 * Answers where the stores live, working out the default afresh at each call while no path is set.
 * The chosen path is guarded by a mutex, and a separate counter tells the stores when to reopen.
 */
#include "platform/foundation/DataDirectory.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {

namespace {
std::mutex& pathMutex() {
    static std::mutex m;
    return m;
}
std::string& chosenPath() {
    static std::string p;
    return p;
}
// Starts at 1, so a store that remembers 0 for "nothing loaded", as the device identifier does,
// never matches by chance.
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
    // `sysconf` gives -1 when it knows no limit; a fixed size is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with `found` null means that the user has no entry, so both are checked.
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

void DataDirectory::set(const std::string& path) {
    {
        std::lock_guard lock(pathMutex());
        chosenPath() = path;
    }
    // Counted after the path is stored: a store that sees the new number also finds the new path,
    // and cannot reopen the old one under it.
    generationCounter().fetch_add(1);
}

std::uint64_t DataDirectory::generation() {
    return generationCounter().load();
}

}  // namespace platform
