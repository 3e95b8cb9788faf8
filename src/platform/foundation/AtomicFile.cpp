/*
 * Reads files whole, creates chains of directories, and holds the process-wide flag that simulates
 * a crash before a rename. Failures come back as a status or false, not as exceptions of their
 * own.
 */
#include "platform/foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace {
std::atomic<bool> interruptBeforeRename{false};

// "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileReadResult readWholeFile(const std::string& path) {
    FileReadResult result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.status = errno == ENOENT ? FileReadStatus::Absent : FileReadStatus::Failed;
        return result;
    }
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any byte arrived; nothing is lost by trying
            // again.
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            result.status = FileReadStatus::Failed;
            // Drops what was read so far, so a partial file cannot pass for a whole one.
            result.bytes.clear();
            return result;
        }
        if (n == 0) {
            break;
        }
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    result.status = FileReadStatus::Ok;
    return result;
}

bool makeDirectories(const std::string& path, unsigned mode) {
    if (path.empty()) {
        return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    std::string parent = parentOf(path);
    // "/" and "." are their own parents, which ends the recursion.
    if (parent != path && !makeDirectories(parent, mode)) {
        return false;
    }
    // Something else may have created the path since the first `stat`, so EEXIST is no failure
    // yet; the last `stat` decides whether it is a directory.
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
        return false;
    }
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void setAtomicWritesInterruptedBeforeRenameForTesting(bool interrupted) {
    interruptBeforeRename.store(interrupted);
}

bool atomicWritesInterruptedBeforeRename() {
    return interruptBeforeRename.load();
}

}  // namespace platform
