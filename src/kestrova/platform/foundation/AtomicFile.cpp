/*
 * Reads whole files through POSIX descriptors, builds directory paths parent first, and holds a
 * process-wide flag that its setter stores and its getter reports.
 */
#include "kestrova/platform/foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kestrova::platform {

namespace {
std::atomic<bool> interruptBeforeRename{false};
}  // namespace

std::string parentDirectoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // For "/name" the slash is at 0, where substr would give an empty string instead of the root.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool readToEnd(int fd, std::string& bytes, std::size_t limit) {
    char buffer[8192];
    // The size is tested before each read, so the result can pass `limit`: with a limit of 10, a
    // first read may still append 8192 bytes. Callers must compare the size themselves, as true
    // does not mean the end was reached.
    while (bytes.size() <= limit) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            bytes.clear();
            return false;
        }
        if (n == 0) {
            return true;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

FileReadResult readWholeFile(const std::string& path) {
    FileReadResult result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.status = errno == ENOENT ? FileReadStatus::Absent : FileReadStatus::Failed;
        return result;
    }
    result.status = readToEnd(fd, result.bytes) ? FileReadStatus::Ok : FileReadStatus::Failed;
    ::close(fd);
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
    std::string parent = parentDirectoryOf(path);
    // "/" and "." are their own parents, which ends the recursion.
    if (parent != path && !makeDirectories(parent, mode)) {
        return false;
    }
    // EEXIST is tolerated because another process may create the entry after the stat above; the
    // last stat then decides whether it is a directory.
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

}  // namespace kestrova::platform
