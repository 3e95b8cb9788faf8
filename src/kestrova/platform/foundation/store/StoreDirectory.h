#pragma once
// The data directory's guard: a directory that the stores may read and write, held open by
// descriptor once it has passed, so that every file below it is reached through the checked
// directory itself (never following a symbolic link), not through a path that could have been
// swapped since.
//
// The guard refuses a symbolic link, something that is not a directory, a directory owned by
// another user and one its owner cannot write; a directory of ours that is open to others is
// narrowed to 0700 first (the guard only takes permissions away).

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

namespace kestrova::platform {

class StoreDirectory : public std::enable_shared_from_this<StoreDirectory> {
public:
    // Creates `path` (and missing parents) when absent and opens it through the guard. Null when
    // refused; `reason` then says why ("is a symbolic link", "belongs to another user (uid 5)").
    static std::shared_ptr<StoreDirectory> open(const std::string& path, std::string& reason);
    // The same for `name` directly below this directory, which is not made when absent.
    std::shared_ptr<StoreDirectory> subdirectory(const std::string& name) const;

    StoreDirectory(const StoreDirectory&) = delete;
    StoreDirectory& operator=(const StoreDirectory&) = delete;
    ~StoreDirectory();

    const std::string& path() const { return path_; }
    // The descriptor the directory is held open by (for `*at` calls below it).
    int descriptor() const { return fd_; }
    // True once the directory has been deleted (nothing can be written into it any more).
    bool removed() const;
    // What is at `name` (a link is not followed); none when nothing is.
    std::optional<struct stat> stat(const std::string& name) const;

    // Moves `name` out of the way under a new name beside it ("<name>.corrupt-<time>"), never
    // over another file, owner-only (it may hold a secret). The new path, or empty on failure.
    std::string setAside(const std::string& name) const;
    // Removes the copies set aside (after a secret was removed, they must go too).
    void removeSetAside() const;

private:
    StoreDirectory(int fd, std::string path);
    static std::shared_ptr<StoreDirectory> openAt(int parentFd, const std::string& name,
                                                  const std::string& shownPath, bool make,
                                                  std::string& reason);

    int fd_;
    std::string path_;
};

// Where the stores live when the host names no directory: `$XDG_DATA_HOME/kestrova` (when that
// variable holds an absolute path), else `~/.local/share/kestrova`. Nothing is made here.
std::string defaultDataPath();

}  // namespace kestrova::platform
