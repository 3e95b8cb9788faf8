#include "platform/foundation/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <vector>

namespace platform {

namespace {
std::atomic<bool> interruptBeforeRename{false};

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporaryPrefixFor(const std::string& path) {
    return "." + baseNameOf(path) + ".tmp-";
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

// Makes the rename itself durable.
void syncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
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
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            result.status = FileReadStatus::Failed;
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
    if (parent != path && !makeDirectories(parent, mode)) {
        return false;
    }
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
        return false;
    }
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makePrivateDirectory(const std::string& path) {
    if (!makeDirectories(path, 0700)) {
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return false;
    }
    return (st.st_mode & 07777) == 0700 || ::chmod(path.c_str(), 0700) == 0;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, unsigned mode) {
    std::string dir = parentOf(path);
    std::string pattern = dir + "/" + temporaryPrefixFor(path) + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp creates the file readable by its owner only; the final mode is set before any
    // byte is written, so a secret never sits in a wider-open file.
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::string temporary(name.data());
    bool ok =
        ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && interruptBeforeRename.load()) {
        return false;  // as if the process died here: the temporary file stays
    }
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncDirectory(dir);
    return true;
}

std::string setFileAside(const std::string& path) {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    std::string base = path + ".corrupt-" + stamp;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // link() refuses an existing name, so nothing else is ever replaced.
        if (::link(path.c_str(), candidate.c_str()) == 0) {
            ::unlink(path.c_str());
            syncDirectory(parentOf(path));
            return candidate;
        }
        if (errno == EEXIST) {
            continue;
        }
        // A file system without hard links: rename to a name checked to be free.
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT &&
            ::rename(path.c_str(), candidate.c_str()) == 0) {
            syncDirectory(parentOf(path));
            return candidate;
        }
        return {};
    }
    return {};
}

void removeStaleTemporaryFiles(const std::string& path) {
    std::string dir = parentOf(path);
    std::string prefix = temporaryPrefixFor(path);
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        return;
    }
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(d)) {
        std::string name = entry->d_name;
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            stale.push_back(dir + "/" + name);
        }
    }
    ::closedir(d);
    for (const auto& file : stale) {
        ::unlink(file.c_str());
    }
}

void setAtomicWritesInterruptedBeforeRenameForTesting(bool interrupted) {
    interruptBeforeRename.store(interrupted);
}

}  // namespace platform
