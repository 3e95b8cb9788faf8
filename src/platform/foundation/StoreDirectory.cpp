/*
 * Keeps a store's files in one directory that is held open by descriptor, so that each file
 * operation goes to the directory that was checked, whatever later happens to its path. `open` and
 * `subdirectory` both end in `openAt`, which creates the directory if needed and hands out an
 * object only after its type, owner and mode have passed. Contents are replaced through a
 * temporary sibling that is synced and then renamed, and a file a store can't use is renamed, not
 * deleted. The stored path serves messages and returned names; access goes through the descriptor.
 */
#include "platform/foundation/StoreDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/foundation/AtomicFile.h"

namespace platform {

namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

std::string baseNameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `write` and `removeStaleTemporaryFiles` must agree on this prefix, or leftovers are never found:
// "keychain.json" gives ".keychain.json.tmp-".
std::string temporaryPrefixFor(const std::string& name) {
    return "." + name + ".tmp-";
}

// Eight characters, one per random byte: 200 % 62 is 14, the letter 'o'. A repeated suffix does no
// harm, because `write` creates its file with O_EXCL and tries another name.
std::string randomSuffix() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Without random bytes, the time and the process id seed a generator, so two processes
        // starting in the same second still differ. Bytes are taken from bit 33 up because the low
        // bits of such a generator repeat quickly.
        auto seed = static_cast<unsigned long>(std::time(nullptr)) ^
                    (static_cast<unsigned long>(::getpid()) << 16);
        for (auto& b : bytes) {
            seed = seed * 6364136223846793005ul + 1442695040888963407ul;
            b = static_cast<unsigned char>(seed >> 33);
        }
    }
    std::string suffix;
    for (unsigned char b : bytes) {
        suffix.push_back(letters[b % (sizeof letters - 1)]);
    }
    return suffix;
}

// A single write() may take only part of the bytes, so the loop goes on from `done`. On false,
// errno is still that of the failed write, and the caller puts it in its message.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A path with its trailing slashes removed: "dir/" would follow a symbolic link named "dir".
std::string withoutTrailingSlashes(std::string path) {
    // The size test keeps "/" itself from becoming empty, while "dir//" becomes "dir".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

// Takes ownership of `fd`: the destructor closes it, so `openAt` must not once the object exists.
StoreDirectory::StoreDirectory(int fd, std::string path, dev_t device, ino_t inode)
    : fd_(fd), path_(std::move(path)), device_(device), inode_(inode) {}

StoreDirectory::~StoreDirectory() {
    ::close(fd_);
}

// On failure the result is null and `reason` holds a phrase to follow the path, such as "is a
// symbolic link".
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
    // The parent's descriptor is needed only during this call; the directory opened holds its own.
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
    // An existing directory is no error here: it goes through the same checks as a new one.
    if (::mkdirat(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = "cannot be created: " + errorText(errno);
        return nullptr;
    }
    // O_NOFOLLOW: a symbolic link in the directory's place is refused, not followed; holding the
    // descriptor means the checks below are of the directory every later access goes through.
    int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, because fstatat may overwrite errno. The extra look is needed since a link
        // can be reported as ENOTDIR, just like a plain file.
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
    // Mode 0700 shuts out everyone but the owner, so it protects nothing unless the owner is this
    // process's effective user. Even root is refused a directory of uid 1000.
    if (st.st_uid != ::geteuid()) {
        reason = "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        ::close(fd);
        return nullptr;
    }
    // The mask includes the setuid, setgid and sticky bits, so 02700 is reset to 0700 as well as
    // 0755.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        reason = "cannot be closed to other users: " + errorText(errno);
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<StoreDirectory>(new StoreDirectory(fd, shownPath, st.st_dev, st.st_ino));
}

// A deleted directory that is still held open has a link count of zero; a renamed one does not
// count as removed. The writer asks this to decide between dropping a failed write and keeping it.
bool StoreDirectory::removed() const {
    struct stat st {};
    return ::fstat(fd_, &st) != 0 || st.st_nlink == 0;
}

// Absent means only that the name doesn't exist. A link or another user's file is Refused, other
// trouble is Failed, and `bytes` is complete only with Ok.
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
    if (!readToEnd(fd, result.bytes)) {
        // Built before the close, which could change errno.
        result.reason = "cannot be read: " + errorText(errno);
        ::close(fd);
        result.status = FileReadStatus::Failed;
        return result;
    }
    ::close(fd);
    result.status = FileReadStatus::Ok;
    return result;
}

// False leaves the old file in place, except when only the last directory sync failed: by then the
// new content already has the name.
bool StoreDirectory::write(const std::string& name, const std::string& bytes, unsigned mode,
                           std::string& error) const {
    std::string temporary;
    int fd = -1;
    // Only a name already taken leads to another attempt; any other error ends the write at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryPrefixFor(name) + randomSuffix();
        // Created readable by its owner only; the final mode is set before any byte is written,
        // so a secret never sits in a wider-open file.
        fd = ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd < 0 && errno != EEXIST) {
            error = "cannot create a temporary file: " + errorText(errno);
            return false;
        }
    }
    if (fd < 0) {
        error = "cannot create a temporary file: every name was taken";
        return false;
    }
    // Each step runs only if those before it succeeded. The sync has to precede the rename, or a
    // crash could leave the final name on a file whose bytes never reached the disk.
    bool ok = true;
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || !writeAll(fd, bytes)) {
        error = "cannot write: " + errorText(errno);
        ok = false;
    } else if (::fsync(fd) != 0) {
        error = "cannot force to the disk: " + errorText(errno);
        ok = false;
    }
    // Closes in every case, but an earlier error keeps its message.
    if (::close(fd) != 0 && ok) {
        error = "cannot write: " + errorText(errno);
        ok = false;
    }
    if (ok && atomicWritesInterruptedBeforeRename()) {
        error = "interrupted before the rename";
        return false;  // as if the process died here: the temporary file stays
    }
    if (ok && ::renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) {
        error = "cannot replace the file: " + errorText(errno);
        ok = false;
    }
    if (!ok) {
        ::unlinkat(fd_, temporary.c_str(), 0);
        return false;
    }
    // Makes the rename itself durable.
    if (::fsync(fd_) != 0) {
        error = "cannot force the directory to the disk: " + errorText(errno);
        return false;
    }
    return true;
}

// Returns the full new path, or an empty string when the file could not be moved.
std::string StoreDirectory::setAside(const std::string& name) const {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    std::string base = name + ".corrupt-" + stamp;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Files set aside within the same second get "-1" to "-99" after the stamp.
        std::string candidate = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // renameat2 with RENAME_NOREPLACE never replaces another file; it moves a symbolic link
        // itself, never what it points to.
        if (::renameat2(fd_, name.c_str(), fd_, candidate.c_str(), RENAME_NOREPLACE) == 0) {
            ::fsync(fd_);
            return path_ + "/" + candidate;
        }
        if (errno == EEXIST) {
            continue;
        }
        // EINVAL and ENOSYS mean the flag isn't supported and lead to the link below; other
        // errors, a missing file among them, give up.
        if (errno != EINVAL && errno != ENOSYS) {
            return {};
        }
        // A file system without RENAME_NOREPLACE: link() refuses an existing name.
        if (::linkat(fd_, name.c_str(), fd_, candidate.c_str(), 0) == 0) {
            ::unlinkat(fd_, name.c_str(), 0);
            ::fsync(fd_);
            return path_ + "/" + candidate;
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

// Must not run during a `write` of the same name: it would delete the temporary file about to be
// renamed.
void StoreDirectory::removeStaleTemporaryFiles(const std::string& name) const {
    // A fresh descriptor, because closedir closes the one it is given and `fd_` has to stay open.
    int listFd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return;
    }
    DIR* d = ::fdopendir(listFd);
    if (!d) {
        ::close(listFd);
        return;
    }
    const std::string prefix = temporaryPrefixFor(name);
    // Names are collected first, so the directory doesn't change while it is being listed.
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(d)) {
        std::string found = entry->d_name;
        if (found.size() > prefix.size() && found.compare(0, prefix.size(), prefix) == 0) {
            stale.push_back(found);
        }
    }
    ::closedir(d);
    for (const auto& file : stale) {
        ::unlinkat(fd_, file.c_str(), 0);
    }
}

void setStoreFileAside(const StoreDirectory& directory, const std::string& name,
                       const FileReadResult& read) {
    // With status Ok the bytes were read but the store couldn't use them, so `read.reason` has
    // nothing to say.
    std::string why =
        read.status == FileReadStatus::Ok ? "is not in the store's format" : read.reason;
    std::string aside = directory.setAside(name);
    std::fprintf(
        stderr, "Kestrova storage: did not read %s/%s: it %s; %s\n", directory.path().c_str(),
        name.c_str(), why.c_str(),
        aside.empty() ? "it could not be moved aside" : ("moved aside to " + aside).c_str());
}

}  // namespace platform
