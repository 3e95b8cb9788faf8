// The data directory's guard, and an earlier version's store files read once into the database
// and then removed.
#include "kestrova/platform/foundation/store/StoreDatabase.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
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

// ---- An earlier version's files ------------------------------------------------------------

namespace {

using json = nlohmann::json;

constexpr const char* kDefaultsFile = "UserDefaults.json";
constexpr const char* kKeychainDirectory = "Keychain";
constexpr const char* kKeychainFile = "keychain.json";
constexpr const char* kIdentifierFile = "identifierForVendor";

// Every entry of a file must be well-formed; one bad entry makes the whole file suspect. A
// decoder throws (as nlohmann's reads do) when it meets what the earlier version never wrote.
void require(bool wellFormed) {
    if (!wellFormed) throw std::invalid_argument("not in the store's format");
}

// The list under `name` in a store file's document. A document nesting deeper than a store file
// does (four levels) is refused as it is parsed, nothing deeper built: the parser would spend
// about 80 bytes of memory on each byte of "[[[[...".
json listIn(const std::string& bytes, const char* name) {
    bool tooDeep = false;
    json document = json::parse(bytes, [&](int depth, json::parse_event_t, json&) {
        return !(tooDeep = tooDeep || depth > 16);
    });
    require(!tooDeep && document.is_object() && document.contains(name) &&
            document[name].is_array());
    return std::move(document[name]);
}

// A byte string: a JSON string when it was valid UTF-8, else {"hex": "..."}.
std::string textFrom(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    require(value.is_object() && value.size() == 1);
    const auto& hex = value.at("hex").get_ref<const std::string&>();
    require(hex.size() % 2 == 0);
    std::string out;
    for (const char* at = hex.data(); at != hex.data() + hex.size(); at += 2) {
        unsigned char byte = 0;  // two hexadecimal digits, no sign
        require(std::from_chars(at, at + 2, byte, 16).ptr == at + 2);
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

StoreValue valueFrom(const json& entry) {
    if (auto b = entry.find("bool"); b != entry.end()) return b->get<bool>();
    if (auto s = entry.find("string"); s != entry.end()) return textFrom(*s);
    if (auto i = entry.find("integer"); i != entry.end()) {
        // A number from 0 up is read as unsigned.
        require(i->is_number_integer() &&
                !(i->is_number_unsigned() && i->get<std::uint64_t>() > INT64_MAX));
        return i->get<std::int64_t>();
    }
    const json& d = entry.at("double");
    if (d.is_number()) return d.get<double>();
    const auto& name = d.get_ref<const std::string&>();
    require(name == "nan" || name == "inf" || name == "-inf");
    const double infinity = std::numeric_limits<double>::infinity();
    return name == "nan"   ? std::numeric_limits<double>::quiet_NaN()
           : name == "inf" ? infinity
                           : -infinity;
}

StoreContent decodeDefaults(const std::string& bytes) {
    StoreContent values;
    for (const auto& entry : listIn(bytes, "entries")) {
        require(entry.is_object() && entry.size() == 2);
        values[textFrom(entry.at("key"))] = valueFrom(entry);
    }
    return values;
}

StoreContent decodeKeychain(const std::string& bytes) {
    StoreContent accounts;
    for (const auto& item : listIn(bytes, "items")) {
        require(item.is_object() && item.size() == 2);
        accounts[textFrom(item.at("account"))] = textFrom(item.at("value"));
    }
    return accounts;
}

StoreContent decodeIdentifier(const std::string& bytes) {
    const auto identifier = deviceIdentifierIn(bytes);
    require(identifier.has_value());
    return {{kIdentifierFile, *identifier}};
}

// A file that is there and cannot be used (refused, unreadable or not its format) is moved aside
// for whoever wants to look at it, logged (never its content), and not imported. Only a regular
// file of ours is read, never through a link; a larger one than a store file is not one of ours.
template <class Decode>
void importFile(const StoreDirectory& directory, const char* name, Decode decode,
                StoreContent& into) {
    // An earlier version's store files held a few short texts (about a kilobyte).
    constexpr std::size_t kFileLimit = 64 * 1024;
    // O_NONBLOCK: a FIFO in the file's place must not hang the open.
    const int fd =
        ::openat(directory.descriptor(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return;
    std::string bytes, why;
    struct stat st {};
    if (fd < 0) {
        why = errno == ELOOP ? "is a symbolic link"
                             : std::string("cannot be opened: ") + std::strerror(errno);
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "is not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        why = "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    } else if (!readToEnd(fd, bytes, kFileLimit)) {  // no further: it may be growing
        why = std::string("cannot be read: ") + std::strerror(errno);
    } else if (bytes.size() > kFileLimit) {
        why = "is larger than a store file may be (" + std::to_string(kFileLimit / 1024) + " KiB)";
    } else {
        try {
            into = decode(bytes);
        } catch (const std::exception&) {
            why = "is not in the store's format";
        }
    }
    if (fd >= 0) ::close(fd);
    if (why.empty()) return;
    const std::string aside = directory.setAside(name);
    std::fprintf(
        stderr, "Kestrova storage: did not read %s/%s: it %s; %s\n", directory.path().c_str(), name,
        why.c_str(),
        aside.empty() ? "it could not be moved aside" : ("moved aside to " + aside).c_str());
}

}  // namespace

EarlierFiles readEarlierFiles(const StoreDirectory& directory) {
    EarlierFiles earlier;
    const bool keychain = directory.stat(kKeychainDirectory).has_value();
    earlier.found = keychain || directory.stat(kDefaultsFile) || directory.stat(kIdentifierFile);
    if (!earlier.found) return earlier;
    auto& contents = earlier.contents;
    importFile(directory, kDefaultsFile, decodeDefaults, contents[StoreKind::defaults]);
    if (auto below = keychain ? directory.subdirectory(kKeychainDirectory) : nullptr) {
        importFile(*below, kKeychainFile, decodeKeychain, contents[StoreKind::keychain]);
    }
    importFile(directory, kIdentifierFile, decodeIdentifier, contents[StoreKind::device]);
    return earlier;
}

void removeEarlierFiles(const StoreDirectory& directory) {
    const int fd = directory.descriptor();
    ::unlinkat(fd, kDefaultsFile, 0);
    ::unlinkat(fd, kIdentifierFile, 0);
    if (auto below = directory.subdirectory(kKeychainDirectory)) {
        ::unlinkat(below->descriptor(), kKeychainFile, 0);
    }
    ::unlinkat(fd, kKeychainDirectory, AT_REMOVEDIR);  // only when nothing else is in it
    ::fsync(fd);
}

}  // namespace kestrova::platform
