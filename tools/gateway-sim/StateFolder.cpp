/*
 * Opens one directory, checks it, and then reads and writes small files relative to the descriptor
 * it keeps. The constructor either ends with a checked descriptor or throws, so the file
 * operations can rely on it without checking the folder again. Reads check the opened file itself
 * before taking its bytes; writes build a temporary file and give it the final name last. Failures
 * go through one throwing function that puts the folder's path in the message, while a missing
 * file and a lost race to create one are ordinary return values.
 */
#include "gateway-sim/StateFolder.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace gateway_sim::detail {

StateFolder::StateFolder(std::string path) : path_(std::move(path)) {
    std::error_code ignored;
    // Errors here are dropped because a parent that could not be made shows up as a mkdir failure
    // just below.
    const auto parent = std::filesystem::path(path_).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) refuse(std::strerror(errno));
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        // Saved because lstat may overwrite errno. The link test comes before ENOTDIR, since
        // opening a link with these flags can report that error too.
        const int error = errno;
        struct stat link {};
        if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            refuse("is a symbolic link, not a folder");
        if (error == ENOTDIR) refuse("is not a folder");
        refuse(std::strerror(error));
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) refuse(std::strerror(errno));
    if (st.st_uid != ::geteuid()) refuse("belongs to another user");
    // Only ever takes permissions away.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd_, st.st_mode & 0700) != 0)
        refuse(std::string("cannot be made its owner's only: ") + std::strerror(errno));
}

StateFolder::~StateFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> StateFolder::read(const char* name, off_t maximumBytes) const {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the regular-file check then
    // refuses it.
    const int fd =
        ::openat(fd_, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) refuse(std::string(name) + " is a symbolic link");
        refuse(std::string(name) + " cannot be read: " + std::strerror(errno));
    }
    struct stat st {};
    // Collects the reason instead of throwing at once, so the descriptor is closed before refuse()
    // leaves the function.
    std::string why;
    if (::fstat(fd, &st) != 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "is not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        why = "belongs to another user";
    } else if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        why = std::string("is open to others than its owner (mode ") + mode +
              "): it must be its owner's only";
    } else if (st.st_size > maximumBytes) {
        why = "is larger than " + std::to_string(maximumBytes) + " bytes";
    }
    std::string text;
    while (why.empty()) {
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) why = std::string("cannot be read: ") + std::strerror(errno);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!why.empty()) refuse(std::string(name) + " " + why);
    return text;
}

bool StateFolder::write(const char* name, const std::string& text, bool replace) const {
    unsigned char random[8];
    if (RAND_bytes(random, sizeof random) != 1) refuse(std::string(name) + " cannot be made: no random bytes");
    char temporary[64];
    std::snprintf(temporary, sizeof temporary, ".%s.%02x%02x%02x%02x%02x%02x%02x%02x", name,
                  random[0], random[1], random[2], random[3], random[4], random[5], random[6],
                  random[7]);
    const int fd =
        ::openat(fd_, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) refuse(std::string(name) + " cannot be made: " + std::strerror(errno));
    // A short write counts as a failure, and the data is synced before the final name points to
    // it.
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    int placed = -1;
    if (written) {
        // rename replaces an existing file in one step; linkat fails with EEXIST instead, leaving
        // the first writer's file untouched.
        placed = replace ? ::renameat(fd_, temporary, fd_, name)
                         : ::linkat(fd_, temporary, fd_, name, 0);
    }
    // Kept before unlinkat, which fails after a successful rename because the temporary name is
    // gone.
    const int placeError = errno;
    ::unlinkat(fd_, temporary, 0);
    if (placed == 0) return true;
    if (written && !replace && placeError == EEXIST) return false;
    refuse(std::string(name) + " cannot be written: " + std::strerror(placeError));
}

void StateFolder::refuse(const std::string& why) const {
    throw std::runtime_error("gateway simulator: state folder " + path_ + ": " + why);
}

}  // namespace gateway_sim::detail
