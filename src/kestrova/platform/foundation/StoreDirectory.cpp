#include "kestrova/platform/foundation/StoreDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "kestrova/platform/foundation/AtomicFile.h"
#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/NoDestructor.h"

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

std::atomic<std::uint64_t> syncs{0};

int countedSync(int fd) {
    syncs.fetch_add(1, std::memory_order_relaxed);
    return ::fsync(fd);
}

// Held from a temporary file's creation to its rename (or removal), and while leftovers are
// looked for: a temporary file of this process that is seen then is a leftover, never one in
// the middle of a write. Held across the disk's work and guarding nothing in memory, it is made
// anew in a forked child, where a thread of the parent's in the middle of a write would hold it
// for ever.
std::mutex& temporariesMutex() {
    static NoDestructor<std::mutex> m;  // the writer's thread may use it at exit
    static const bool remadeInChild = [] {
        fork_guard::add(fork_guard::Rank::leaf,
                        {nullptr, nullptr, [](void* m) { new (m) std::mutex(); }, &*m});
        return true;
    }();
    (void)remadeInChild;
    return *m;
}

std::string temporaryPrefixFor(const std::string& name) {
    return "." + name + ".tmp-";
}

// The process that made a temporary file ("<prefix><pid>-<random>"); none for another form.
std::optional<pid_t> temporaryOwner(const std::string& file, std::size_t prefixSize) {
    const char* begin = file.data() + prefixSize;
    const char* end = file.data() + file.size();
    pid_t pid = 0;
    auto [stop, ec] = std::from_chars(begin, end, pid);
    if (ec != std::errc{} || stop == begin || stop == end || *stop != '-' || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

bool isRunning(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string randomSuffix() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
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
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

StoreDirectory::StoreDirectory(int fd, std::string path, dev_t device, ino_t inode,
                               std::shared_ptr<const StoreDirectory> lockOwner)
    : fd_(fd),
      path_(std::move(path)),
      device_(device),
      inode_(inode),
      lockOwner_(std::move(lockOwner)) {
    if (!lockOwner_) enrolLockOwner(this, true);
}

StoreDirectory::~StoreDirectory() {
    if (!lockOwner_) enrolLockOwner(this, false);
    if (lockFd_ >= 0 && lockPid_ == ::getpid()) {
        ::close(lockFd_);
    }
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
    auto opened = openAt(parentFd, baseNameOf(path), path, nullptr, reason);
    ::close(parentFd);
    return opened;
}

std::shared_ptr<StoreDirectory> StoreDirectory::subdirectory(const std::string& name,
                                                             std::string& reason) const {
    return openAt(fd_, name, path_ + "/" + name, lockOwner_ ? lockOwner_ : shared_from_this(),
                  reason);
}

std::shared_ptr<StoreDirectory> StoreDirectory::openAt(
    int parentFd, const std::string& name, const std::string& shownPath,
    std::shared_ptr<const StoreDirectory> lockOwner, std::string& reason) {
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
    return std::shared_ptr<StoreDirectory>(
        new StoreDirectory(fd, shownPath, st.st_dev, st.st_ino, std::move(lockOwner)));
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

bool StoreDirectory::write(const std::string& name, const std::string& bytes, unsigned mode,
                           std::string& error) const {
    Lock held = lock();
    return replace(name, bytes, mode, error) && syncDirectory(error);
}

bool StoreDirectory::replace(const std::string& name, const std::string& bytes, unsigned mode,
                             std::string& error, bool durable) const {
    std::lock_guard temporaries(temporariesMutex());
    // The process's id in the name: another process sharing the directory tells a write of
    // ours in progress from a leftover.
    const std::string prefix = temporaryPrefixFor(name) + std::to_string(::getpid()) + "-";
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = prefix + randomSuffix();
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
    bool ok = true;
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || !writeAll(fd, bytes)) {
        error = "cannot write: " + errorText(errno);
        ok = false;
    } else if (durable && countedSync(fd) != 0) {
        error = "cannot force to the disk: " + errorText(errno);
        ok = false;
    }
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
    }
    return ok;
}

bool StoreDirectory::syncDirectory(std::string& error) const {
    // Makes the renames into the directory durable.
    if (countedSync(fd_) != 0) {
        error = "cannot force the directory to the disk: " + errorText(errno);
        return false;
    }
    return true;
}

StoreDirectory::Lock::Lock(Lock&& other) noexcept
    : inProcess_(std::move(other.inProcess_)),
      fd_(std::exchange(other.fd_, -1)),
      flocked_(std::exchange(other.flocked_, false)) {}

StoreDirectory::Lock& StoreDirectory::Lock::operator=(Lock&& other) noexcept {
    if (this != &other) {
        if (flocked_) {
            ::flock(fd_, LOCK_UN);
        }
        inProcess_ = std::move(other.inProcess_);
        fd_ = std::exchange(other.fd_, -1);
        flocked_ = std::exchange(other.flocked_, false);
    }
    return *this;
}

StoreDirectory::Lock::~Lock() {
    if (flocked_) {
        ::flock(fd_, LOCK_UN);
    }
}

namespace {
struct LockOwners {
    std::mutex mutex;
    std::set<const StoreDirectory*> all;
};
}  // namespace

void StoreDirectory::enrolLockOwner(const StoreDirectory* owner, bool alive) {
    static NoDestructor<LockOwners> owners;
    // In a forked child, a lock that a thread of the parent's held at the fork (in the middle of
    // a batch) would never be let go. It guards nothing in memory the child needs (the child
    // opens a descriptor of its own), so each is made anew, free.
    static const bool guarded = [] {
        fork_guard::add(fork_guard::Rank::leaf,
                        {[](void* o) { static_cast<LockOwners*>(o)->mutex.lock(); },
                         [](void* o) { static_cast<LockOwners*>(o)->mutex.unlock(); },
                         [](void* o) {
                             auto* registry = static_cast<LockOwners*>(o);
                             for (const StoreDirectory* d : registry->all) {
                                 new (&d->lockMutex_) std::timed_mutex();
                             }
                             registry->mutex.unlock();
                         },
                         &*owners});
        return true;
    }();
    (void)guarded;
    std::lock_guard lock(owners->mutex);
    if (alive) {
        owners->all.insert(owner);
    } else {
        owners->all.erase(owner);
    }
}

int StoreDirectory::lockDescriptor() const {
    // Called with `lockMutex_` held.
    if (lockPid_ != ::getpid()) {
        // Made here or in the parent of a fork: a descriptor of this process's own (the
        // parent's stays open for the parent).
        lockFd_ = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        lockPid_ = ::getpid();
    }
    return lockFd_;
}

StoreDirectory::Lock StoreDirectory::lock() const {
    const StoreDirectory& owner = lockOwner();
    Lock held;
    held.inProcess_ = std::unique_lock(owner.lockMutex_);
    held.fd_ = owner.lockDescriptor();
    int result;
    do {
        result = ::flock(held.fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    held.flocked_ = result == 0;
    if (!held.flocked_) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) {
            std::fprintf(stderr,
                         "Kestrova storage: could not lock %s (%s); processes that share it may "
                         "overwrite each other's values\n",
                         owner.path_.c_str(), errorText(errno).c_str());
        }
    }
    return held;
}

bool StoreDirectory::tryLock(Lock& held) const {
    std::optional<Lock> had = lockWithin(std::chrono::milliseconds(0));
    if (!had || !had->locked()) {
        return false;
    }
    held = std::move(*had);
    return true;
}

std::optional<StoreDirectory::Lock> StoreDirectory::lockWithin(
    std::chrono::milliseconds patience, bool* heldHere) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const StoreDirectory& owner = lockOwner();
    Lock held;
    held.inProcess_ = std::unique_lock(owner.lockMutex_, std::defer_lock);
    if (heldHere) *heldHere = false;
    if (!held.inProcess_.try_lock_until(deadline)) {
        if (heldHere) *heldHere = true;
        return std::nullopt;
    }
    held.fd_ = owner.lockDescriptor();
    // flock has no time-out: asked without waiting, again and again, a little longer apart each
    // time (a batch elsewhere holds it for milliseconds).
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(held.fd_, LOCK_EX | LOCK_NB) == 0) {
            held.flocked_ = true;
            return held;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return held;  // no locks on this file system: as `lock` does, unlocked
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

std::uint64_t StoreDirectory::syncCount() {
    return syncs.load(std::memory_order_relaxed);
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
            countedSync(fd_);
            return path_ + "/" + candidate;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return {};
        }
        // A file system without RENAME_NOREPLACE: link() refuses an existing name.
        if (::linkat(fd_, name.c_str(), fd_, candidate.c_str(), 0) == 0) {
            ::unlinkat(fd_, name.c_str(), 0);
            countedSync(fd_);
            return path_ + "/" + candidate;
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

void StoreDirectory::removeStaleTemporaryFiles(const std::string& name) const {
    std::lock_guard temporaries(temporariesMutex());
    Lock held;
    // Not waiting: a write elsewhere holds the lock for a moment only, and what is left now is
    // cleared at a later opening.
    const bool alone = tryLock(held);
    removeTemporaryFiles(name, alone);
}

void StoreDirectory::removeStaleTemporaryFiles(const std::string& name, const Lock& held) const {
    std::lock_guard temporaries(temporariesMutex());
    removeTemporaryFiles(name, held.locked());
}

void StoreDirectory::removeTemporaryFiles(const std::string& name, bool alone) const {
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
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(d)) {
        std::string found = entry->d_name;
        if (found.size() <= prefix.size() || found.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        // With the lock held no other process is between creating a temporary file and renaming
        // it; without it, only a file of ours or of a process that has ended is a leftover.
        const auto owner = temporaryOwner(found, prefix.size());
        if (alone || (owner && (*owner == ::getpid() || !isRunning(*owner)))) {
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
    std::string why =
        read.status == FileReadStatus::Ok ? "is not in the store's format" : read.reason;
    std::string aside = directory.setAside(name);
    std::fprintf(
        stderr, "Kestrova storage: did not read %s/%s: it %s; %s\n", directory.path().c_str(),
        name.c_str(), why.c_str(),
        aside.empty() ? "it could not be moved aside" : ("moved aside to " + aside).c_str());
}

}  // namespace kestrova::platform
