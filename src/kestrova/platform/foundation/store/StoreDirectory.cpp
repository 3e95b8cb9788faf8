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

namespace kestrova::platform {

namespace {

std::string octalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string errorText(int error) {
    return std::strerror(error);
}

std::string baseNameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path with its trailing slashes removed: "dir/" would follow a symbolic link named "dir".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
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

}  // namespace

std::string defaultDataPath() {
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

StoreDirectory::StoreDirectory(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

StoreDirectory::~StoreDirectory() {
    ::close(fd_);
}

std::shared_ptr<StoreDirectory> StoreDirectory::open(const std::string& rawPath,
                                                     std::string& reason) {
    const std::string path = withoutTrailingSlashes(rawPath);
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
    int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        reason = "cannot be created: " + errorText(errno);
        return nullptr;
    }
    auto opened = openAt(parentFd, baseNameOf(path), path, reason);
    ::close(parentFd);
    return opened;
}

std::shared_ptr<StoreDirectory> StoreDirectory::subdirectory(const std::string& name,
                                                             std::string& reason) const {
    return openAt(fd_, name, path_ + "/" + name, reason);
}

std::shared_ptr<StoreDirectory> StoreDirectory::openAt(int parentFd, const std::string& name,
                                                       const std::string& shownPath,
                                                       std::string& reason) {
    if (::mkdirat(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = "cannot be created: " + errorText(errno);
        return nullptr;
    }
    // O_NOFOLLOW: a symbolic link in the directory's place is refused, not followed; holding the
    // descriptor means the checks below are of the directory every later access goes through.
    int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        struct stat st {};
        if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode)) {
            reason = "is a symbolic link";
        } else if (error == ENOTDIR) {
            reason = "is not a directory";
        } else {
            reason = "cannot be opened: " + errorText(error);
        }
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = "cannot be examined: " + errorText(errno);
        ::close(fd);
        return nullptr;
    }
    if (st.st_uid != ::geteuid()) {
        reason = "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        ::close(fd);
        return nullptr;
    }
    // The guard only ever takes permissions away: a directory its owner made read-only stays
    // so, and is refused rather than opened up for writing.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) {
        reason = "is not readable, writable and searchable by its owner (mode " +
                 octalMode(st.st_mode) + ")";
        ::close(fd);
        return nullptr;
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        reason = "cannot be closed to other users: " + errorText(errno);
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<StoreDirectory>(new StoreDirectory(fd, shownPath));
}

bool StoreDirectory::removed() const {
    struct stat st {};
    return ::fstat(fd_, &st) != 0 || st.st_nlink == 0;
}

FileReadResult StoreDirectory::read(const std::string& name) const {
    FileReadResult result;
    // O_NONBLOCK: a FIFO in the file's place must not hang the open.
    int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT) {
            result.status = FileReadStatus::Absent;
        } else if (error == ELOOP) {
            result.status = FileReadStatus::Refused;
            result.reason = "is a symbolic link";
        } else {
            result.status = FileReadStatus::Failed;
            result.reason = "cannot be opened: " + errorText(error);
        }
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result.status = FileReadStatus::Failed;
        result.reason = "is not a regular file";
        return result;
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        result.status = FileReadStatus::Refused;
        result.reason = "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        return result;
    }
    const std::string tooLarge =
        "is larger than a store file may be (" + std::to_string(kStoreFileLimit / 1024) + " KiB)";
    if (static_cast<std::uint64_t>(st.st_size) > kStoreFileLimit) {
        ::close(fd);
        result.status = FileReadStatus::Failed;
        result.reason = tooLarge;
        return result;
    }
    // Read no further than the limit: the file may be growing.
    if (!readToEnd(fd, result.bytes, kStoreFileLimit)) {
        result.reason = "cannot be read: " + errorText(errno);
        ::close(fd);
        result.status = FileReadStatus::Failed;
        return result;
    }
    ::close(fd);
    if (result.bytes.size() > kStoreFileLimit) {
        result.bytes = std::string();
        result.status = FileReadStatus::Failed;
        result.reason = tooLarge;
        return result;
    }
    result.status = FileReadStatus::Ok;
    return result;
}

// A copy kept aside is owner-only, whatever mode it came with (it may hold a secret).
static void narrowToOwner(int dirFd, const std::string& name) {
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        (void)::fchmod(fd, 0600);
    }
    ::close(fd);
}

std::string StoreDirectory::setAside(const std::string& name) const {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    std::string base = name + ".corrupt-" + stamp;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // renameat2 with RENAME_NOREPLACE never replaces another file; it moves a symbolic link
        // itself, never what it points to.
        if (::renameat2(fd_, name.c_str(), fd_, candidate.c_str(), RENAME_NOREPLACE) == 0) {
            narrowToOwner(fd_, candidate);
            ::fsync(fd_);
            return path_ + "/" + candidate;
        }
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) {
            return {};
        }
        // A file system without RENAME_NOREPLACE: link() refuses an existing name.
        if (::linkat(fd_, name.c_str(), fd_, candidate.c_str(), 0) == 0) {
            ::unlinkat(fd_, name.c_str(), 0);
            narrowToOwner(fd_, candidate);
            ::fsync(fd_);
            return path_ + "/" + candidate;
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

}  // namespace kestrova::platform
