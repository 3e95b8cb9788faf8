#pragma once
// A directory that the stores (user defaults, keychain, device identifier) may read and write:
// held open by descriptor once it has passed the guard, so that every file below it is reached
// through the checked directory itself, never through a path that could have been swapped since.
//
// The guard refuses a symbolic link, something that is not a directory, and a directory owned by
// another user; a directory of ours that is open to others is narrowed to 0700 first. Files are
// opened without following symbolic links and read only when they are regular files of ours.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestrova::platform {

enum class FileReadStatus { Ok, Absent, Failed, Refused };

struct FileReadResult {
    FileReadStatus status = FileReadStatus::Absent;
    std::string bytes;
    std::string reason;  // for Failed and Refused: why, for the log
};

// The most a store reads of its file, and the largest it writes. The stores' files hold a few
// short texts (about a kilobyte); 64 KiB leaves room for sixty times that, while reading and
// parsing the worst file of that size (tens of thousands of empty entries) stays near 2 MB and a
// few milliseconds. A larger file is not one the library wrote: it is set aside unread.
constexpr std::size_t kStoreFileLimit = 64 * 1024;

class StoreDirectory : public std::enable_shared_from_this<StoreDirectory> {
public:
    // Creates `path` (and missing parents) when absent and opens it through the guard. Null when
    // refused; `reason` then says why ("is a symbolic link", "belongs to another user (uid 5)").
    static std::shared_ptr<StoreDirectory> open(const std::string& path, std::string& reason);
    // The same for `name` directly below this directory.
    std::shared_ptr<StoreDirectory> subdirectory(const std::string& name,
                                                 std::string& reason) const;

    StoreDirectory(const StoreDirectory&) = delete;
    StoreDirectory& operator=(const StoreDirectory&) = delete;
    ~StoreDirectory();

    const std::string& path() const { return path_; }
    // Tells one directory from another however it was reached.
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }
    // The descriptor the directory is held open by (for `*at` calls below it).
    int descriptor() const { return fd_; }
    // True once the directory has been deleted (nothing can be written into it any more).
    bool removed() const;

    // Refused: a symbolic link or a file of another user (nothing is read from it). Failed:
    // anything else that is not a readable regular file, and a file larger than
    // `kStoreFileLimit` (not read).
    FileReadResult read(const std::string& name) const;

    // Replaces `name` with `bytes` atomically and durably, with the lock held: a temporary file
    // beside it, written and forced to the disk, renamed over the old file, then the directory
    // forced to the disk. A crash at any moment leaves the old file or the new one. False (with
    // `error`) when anything failed; the old file is then untouched.
    bool write(const std::string& name, const std::string& bytes, unsigned mode,
               std::string& error) const;
    // The same for a caller that holds the lock, without the last step: the rename is durable
    // once `syncDirectory` has run (once after several replacements in this directory). With
    // `durable` false the temporary file is not forced to the disk either (a crash of the
    // machine, not of the process, may then leave an empty file).
    bool replace(const std::string& name, const std::string& bytes, unsigned mode,
                 std::string& error, bool durable = true) const;
    bool syncDirectory(std::string& error) const;

    // Serialises the stores' read-modify-write of their files across processes that share the
    // directory: an advisory lock (flock) on the outermost store directory (a subdirectory
    // locks the directory it was opened from), held with an in-process mutex. While it is held,
    // no other process is between reading a store file and replacing it.
    class Lock {
    public:
        Lock() = default;
        Lock(Lock&& other) noexcept;
        Lock& operator=(Lock&& other) noexcept;
        ~Lock();
        // False when the directory could not be locked (a file system without locks): the
        // holder goes on unlocked.
        bool locked() const { return flocked_; }

    private:
        friend class StoreDirectory;
        std::unique_lock<std::timed_mutex> inProcess_;
        int fd_ = -1;
        bool flocked_ = false;
    };
    // Waits for the lock.
    Lock lock() const;
    // Waits for the lock no longer than `patience` (zero: only takes it if it is free). None when
    // another thread or process held it all that time (`heldHere`, when given, says whether it was
    // a thread of this process); a lock that the file system does not support is had at once, as
    // with `lock`.
    std::optional<Lock> lockWithin(std::chrono::milliseconds patience,
                                   bool* heldHere = nullptr) const;
    // True when `other` takes the same lock (the same object's, in this process).
    bool sharesLockWith(const StoreDirectory& other) const {
        return &lockOwner() == &other.lockOwner();
    }

    // Moves an unreadable or refused file out of the way under a new name beside it
    // ("<name>.corrupt-<time>"), never over another file. The new name, or empty on failure.
    std::string setAside(const std::string& name) const;

    // Removes temporary files that an interrupted `write` of `name` left behind: this process's
    // own, and another process's once it is no longer running or, when the lock can be had
    // without waiting, any (no other process is then writing). A temporary file's name carries
    // the process that made it, so a write in progress elsewhere is never cut off.
    void removeStaleTemporaryFiles(const std::string& name) const;
    // The same while the caller holds the lock.
    void removeStaleTemporaryFiles(const std::string& name, const Lock& held) const;

    // The number of times a store write has forced a file or a directory to the disk in this
    // process (tests and benchmarks count them).
    static std::uint64_t syncCount();

private:
    StoreDirectory(int fd, std::string path, dev_t device, ino_t inode,
                   std::shared_ptr<const StoreDirectory> lockOwner);
    static std::shared_ptr<StoreDirectory> openAt(int parentFd, const std::string& name,
                                                  const std::string& shownPath,
                                                  std::shared_ptr<const StoreDirectory> lockOwner,
                                                  std::string& reason);
    // The directory whose lock this one takes (itself for an outermost one).
    const StoreDirectory& lockOwner() const { return lockOwner_ ? *lockOwner_ : *this; }
    bool tryLock(Lock& held) const;
    int lockDescriptor() const;
    // Keeps count of the outermost directories alive: a forked child makes each one's in-process
    // lock anew.
    static void enrolLockOwner(const StoreDirectory* owner, bool alive);
    void removeTemporaryFiles(const std::string& name, bool alone) const;

    int fd_;
    std::string path_;
    dev_t device_;
    ino_t inode_;
    std::shared_ptr<const StoreDirectory> lockOwner_;
    mutable std::timed_mutex lockMutex_;
    // The descriptor the lock is taken on, opened by the process that locks: a child made by
    // fork() shares `fd_`'s open file, and with it any lock taken on it.
    mutable int lockFd_ = -1;
    mutable pid_t lockPid_ = 0;
};

// A store's file that it will not use (refused, unreadable or not its format) is moved aside and
// the store starts empty; the log says which file, why, and where it went.
void setStoreFileAside(const StoreDirectory& directory, const std::string& name,
                       const FileReadResult& read);

}  // namespace kestrova::platform
