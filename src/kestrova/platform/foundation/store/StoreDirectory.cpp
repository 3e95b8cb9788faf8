#include "kestrova/platform/foundation/store/StoreDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "kestrova/platform/foundation/AtomicFile.h"

namespace kestrova::platform {

namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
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

// A copy kept aside is owner-only, whatever mode it came with (it may hold a secret).
void narrowToOwner(int dirFd, const std::string& name) {
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        (void)::fchmod(fd, 0600);
    }
    ::close(fd);
}

}  // namespace

std::string defaultDataPath() {
    // The XDG rules ignore a relative value.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        return std::string(xdg) + "/kestrova";
    }
    const std::string home = homeDirectory();
    // Nowhere better: beside the working directory rather than a guessable shared /tmp path.
    return home.empty() ? ".kestrova" : home + "/.local/share/kestrova";
}

StoreDirectory::StoreDirectory(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

StoreDirectory::~StoreDirectory() {
    ::close(fd_);
}

std::shared_ptr<StoreDirectory> StoreDirectory::open(const std::string& rawPath,
                                                     std::string& reason) {
    // Without its trailing slashes: "dir/" would follow a symbolic link named "dir".
    std::string path = rawPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) {
        reason = "is not a path";
        return nullptr;
    }
    // The parents are the user's to arrange (a symbolic link among them is their choice); only
    // the library's own directory has to pass the guard.
    const std::string parent = parentDirectoryOf(path);
    if (parent != path && !makeDirectories(parent, 0700)) {
        reason = "cannot be created: its parent " + parent + " is not a directory";
        return nullptr;
    }
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        reason = "cannot be created: " + errorText(errno);
        return nullptr;
    }
    const auto slash = path.find_last_of('/');
    auto opened = openAt(parentFd, slash == std::string::npos ? path : path.substr(slash + 1), path,
                         true, reason);
    ::close(parentFd);
    return opened;
}

std::shared_ptr<StoreDirectory> StoreDirectory::subdirectory(const std::string& name) const {
    std::string reason;
    return openAt(fd_, name, path_ + "/" + name, false, reason);
}

std::shared_ptr<StoreDirectory> StoreDirectory::openAt(int parentFd, const std::string& name,
                                                       const std::string& shownPath, bool make,
                                                       std::string& reason) {
    if (make && ::mkdirat(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = "cannot be created: " + errorText(errno);
        return nullptr;
    }
    // O_NOFOLLOW: a symbolic link in the directory's place is refused, not followed; holding the
    // descriptor means the checks below are of the directory every later access goes through.
    const int fd =
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        const int error = errno;
        const bool link =
            ::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        reason = link               ? "is a symbolic link"
                 : error == ENOTDIR ? "is not a directory"
                                    : "cannot be opened: " + errorText(error);
        return nullptr;
    }
    if (::fstat(fd, &st) != 0) {
        reason = "cannot be examined: " + errorText(errno);
    } else if (st.st_uid != ::geteuid()) {
        reason = "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    } else if ((st.st_mode & S_IRWXU) != S_IRWXU) {
        // The guard only ever takes permissions away: a directory its owner made read-only
        // stays so, and is refused rather than opened up for writing.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        reason = std::string("is not readable, writable and searchable by its owner (mode ") +
                 mode + ")";
    } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        reason = "cannot be closed to other users: " + errorText(errno);
    } else {
        return std::shared_ptr<StoreDirectory>(new StoreDirectory(fd, shownPath));
    }
    ::close(fd);
    return nullptr;
}

bool StoreDirectory::removed() const {
    struct stat st {};
    return ::fstat(fd_, &st) != 0 || st.st_nlink == 0;
}

std::optional<struct stat> StoreDirectory::stat(const std::string& name) const {
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
}

std::string StoreDirectory::setAside(const std::string& name) const {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    const std::string base = name + ".corrupt-" + stamp;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // RENAME_NOREPLACE never replaces another file, and moves a symbolic link itself, never
        // what it points to. A file system without it: link() refuses an existing name.
        bool moved = ::renameat2(fd_, name.c_str(), fd_, candidate.c_str(), RENAME_NOREPLACE) == 0;
        if (!moved && (errno == EINVAL || errno == ENOSYS) &&
            ::linkat(fd_, name.c_str(), fd_, candidate.c_str(), 0) == 0) {
            ::unlinkat(fd_, name.c_str(), 0);
            moved = true;
        }
        if (moved) {
            narrowToOwner(fd_, candidate);
            ::fsync(fd_);
            return path_ + "/" + candidate;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

void StoreDirectory::removeSetAside() const {
    for (const char* below : {".", "Keychain"}) {
        const int fd = ::openat(fd_, below, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!listing) {
            if (fd >= 0) ::close(fd);
            continue;
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing)) {
            if (std::strstr(entry->d_name, ".corrupt-")) names.emplace_back(entry->d_name);
        }
        for (const auto& name : names) ::unlinkat(::dirfd(listing), name.c_str(), 0);
        ::closedir(listing);
    }
}

}  // namespace kestrova::platform
