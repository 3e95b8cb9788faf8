// The data directory's guard, and an earlier version's store files, imported once and removed.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>

#include "kestrova/platform/foundation/AtomicFile.h"
#include "kestrova/platform/foundation/store/StoreDatabase.h"

namespace kestrova::platform {

std::string defaultDataPath() {
    // The XDG rules ignore a relative value.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        return std::string(xdg) + "/kestrova";
    }
    const char* home = std::getenv("HOME");
    char buffer[16384];
    passwd entry{};
    passwd* found = nullptr;
    // No usable HOME (a service environment): the password database's.
    if ((!home || home[0] != '/') &&
        getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) {
        home = found->pw_dir;
    }
    // Nowhere better: beside the working directory rather than a guessable shared /tmp path.
    return home && home[0] == '/' ? std::string(home) + "/.local/share/kestrova" : ".kestrova";
}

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
    // Made when absent, with its parents: those are the user's to arrange (a link among them is
    // their choice); only the library's own directory must pass the guard.
    const bool made = makeDirectories(path, 0700);
    const int madeError = errno;
    // O_NOFOLLOW: a link in its place is refused; the checks are of the descriptor later used.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        const int error = errno;
        const bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        reason = link               ? "is a symbolic link"
                 : error == ENOTDIR ? "is not a directory"
                 : !made            ? std::string("cannot be created: ") + std::strerror(madeError)
                                    : std::string("cannot be opened: ") + std::strerror(error);
        return nullptr;
    }
    // SQLite opens the database by its path and refuses a link anywhere in it: the path it is
    // given has its parents resolved (links above the directory are the user's arrangement: a
    // home folder, a mount) and ends in the directory just opened, checked to be this one.
    std::string resolved;
    if (::fstat(fd, &st) != 0) {
        reason = std::string("cannot be examined: ") + std::strerror(errno);
    } else if (!resolve(path, st, resolved, reason)) {
        // said by `resolve`
    } else if (st.st_uid != ::geteuid()) {
        reason = "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    } else if ((st.st_mode & (S_IRUSR | S_IXUSR)) != (S_IRUSR | S_IXUSR)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        reason = std::string("is not readable and searchable by its owner (mode ") + mode + ")";
    } else {
        // The guard only takes permissions away: one its owner made read-only stays so, and is
        // read, never written. Others' permissions go; a disk that refuses that refuses every
        // write, and what is there is read as it is.
        std::string readOnly;
        const unsigned owner = st.st_mode & S_IRWXU;
        if ((owner & S_IWUSR) == 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            readOnly = std::string("its owner made it read-only (mode ") + mode + ")";
        }
        if ((st.st_mode & 07777) != owner && ::fchmod(fd, owner) != 0) {
            if (errno != EROFS) {
                reason = std::string("cannot be closed to other users: ") + std::strerror(errno);
                ::close(fd);
                return nullptr;
            }
            readOnly = "the disk is read-only";
        }
        return std::shared_ptr<StoreDirectory>(
            new StoreDirectory(fd, path, std::move(resolved), std::move(readOnly)));
    }
    ::close(fd);
    return nullptr;
}

bool StoreDirectory::resolve(const std::string& path, const struct stat& opened,
                             std::string& resolved, std::string& reason) {
    const auto slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    char* real = ::realpath(parent.c_str(), nullptr);
    if (!real) {
        reason = std::string("cannot be reached: ") + std::strerror(errno);
        return false;
    }
    const std::string above = real;
    std::free(real);
    resolved = last.empty() ? above : (above == "/" ? "" : above) + "/" + last;
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) != 0 || st.st_dev != opened.st_dev ||
        st.st_ino != opened.st_ino) {
        reason = "was replaced while it was opened";
        return false;
    }
    return true;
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

std::string StoreDirectory::notOurs(const std::string& name, const struct stat& st) const {
    if (S_ISLNK(st.st_mode)) return "is a symbolic link";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    if (st.st_uid != ::geteuid()) {
        return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    }
    // Not a link, in a directory only we may change: the mode is set on the file just examined.
    if ((st.st_mode & 07777) != 0600) (void)::fchmodat(fd_, name.c_str(), 0600, 0);
    return {};
}

std::string StoreDirectory::setAside(const std::string& name, bool orRemove) const {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    const std::string base = name + ".corrupt-" + stamp;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // RENAME_NOREPLACE never replaces a file, and moves a link itself, not what it points
        // to. A file system without it: link() refuses an existing name.
        if (::renameat2(fd_, name.c_str(), fd_, aside.c_str(), RENAME_NOREPLACE) == 0 ||
            ((errno == EINVAL || errno == ENOSYS) &&
             ::linkat(fd_, name.c_str(), fd_, aside.c_str(), 0) == 0 &&
             ::unlinkat(fd_, name.c_str(), 0) == 0)) {
            if (const auto st = stat(aside)) (void)notOurs(aside, *st);  // it may hold a secret
            ::fsync(fd_);
            return "it is set aside as " + path_ + "/" + aside;
        }
        if (errno != EEXIST) break;
    }
    return orRemove && ::unlinkat(fd_, name.c_str(), 0) == 0 ? "it is removed"
                                                             : "it could not be moved aside";
}

void StoreDirectory::removeSetAside() const {
    for (const char* below : {".", "Keychain"}) {
        const int fd = ::openat(fd_, below, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!listing && fd >= 0) ::close(fd);
        while (const dirent* entry = listing ? ::readdir(listing) : nullptr) {
            if (std::strstr(entry->d_name, ".corrupt-")) ::unlinkat(fd, entry->d_name, 0);
        }
        if (listing) ::closedir(listing);
    }
}

// ---- An earlier version's files ------------------------------------------------------------

namespace {

using json = nlohmann::json;

// Each store's file, and the names of its document's list and of its entries' key.
struct EarlierFile {
    StoreKind kind;
    const char* name;
    const char* list;
    const char* key;
};
constexpr EarlierFile kEarlierFiles[] = {
    {StoreKind::defaults, "UserDefaults.json", "entries", "key"},
    {StoreKind::device, "identifierForVendor", nullptr, nullptr},
    {StoreKind::keychain, "Keychain/keychain.json", "items", "account"},  // the last
};

// One bad entry makes the file suspect: decoders throw (as nlohmann's) on what was never written.
void require(bool wellFormed) {
    if (!wellFormed) throw std::invalid_argument("not in the store's format");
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
    const auto& name = d.get_ref<const std::string&>();  // what JSON has no number for
    require(name == "nan" || name == "inf" || name == "-inf");
    return std::strtod(name.c_str(), nullptr);
}

StoreContent decode(const EarlierFile& file, const std::string& bytes) {
    if (!file.list) {  // the identifier alone
        const auto identifier = deviceIdentifierIn(bytes);
        require(identifier.has_value());
        return {{file.name, *identifier}};
    }
    // Nesting deeper than a store file's (four levels) is refused while parsing, nothing deeper
    // built: the parser would spend about 80 bytes of memory on each byte of "[[[[...".
    bool tooDeep = false;
    const json document = json::parse(bytes, [&](int depth, json::parse_event_t, json&) {
        return !(tooDeep = tooDeep || depth > 16);
    });
    require(!tooDeep && document.is_object() && document.contains(file.list) &&
            document[file.list].is_array());
    StoreContent content;
    for (const json& entry : document[file.list]) {
        require(entry.is_object() && entry.size() == 2);
        content[textFrom(entry.at(file.key))] = file.kind == StoreKind::keychain
                                                    ? StoreValue(textFrom(entry.at("value")))
                                                    : valueFrom(entry);
    }
    return content;
}

// True when the file is there. One that cannot be used (not a regular file of ours, unreadable,
// too large, not its format) is set aside for a look, logged (never its content), not imported.
bool importFile(const StoreDirectory& directory, const EarlierFile& file, StoreContent& into) {
    // An earlier version's store files held a few short texts (about a kilobyte).
    constexpr std::size_t kFileLimit = 64 * 1024;
    const auto st = directory.stat(file.name);
    if (!st) return false;
    std::string why = directory.notOurs(file.name, *st), bytes;
    // O_NONBLOCK: a FIFO in the file's place must not hang the open.
    const int fd = why.empty() ? ::openat(directory.descriptor(), file.name,
                                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                               : -1;
    if (why.empty() && (fd < 0 || !readToEnd(fd, bytes, kFileLimit))) {  // no further: it may grow
        why = std::string("cannot be read: ") + std::strerror(errno);
    } else if (bytes.size() > kFileLimit) {
        why = "is larger than a store file may be (" + std::to_string(kFileLimit / 1024) + " KiB)";
    } else if (why.empty()) {
        try {
            into = decode(file, bytes);
        } catch (const std::exception&) {
            why = "is not in the store's format";
        }
    }
    if (fd >= 0) ::close(fd);
    if (!why.empty()) {
        storeLog("did not read " + directory.path() + "/" + file.name + ": it " + why + "; " +
                 directory.setAside(file.name));
    }
    return true;
}

// The files to read or remove: the keychain's only below a directory of ours its owner may
// change (as the guard takes the data directory), never through a link.
std::span<const EarlierFile> filesIn(const StoreDirectory& directory) {
    const auto st = directory.stat("Keychain");
    const bool ours = st && S_ISDIR(st->st_mode) && st->st_uid == ::geteuid() &&
                      (st->st_mode & S_IRWXU) == S_IRWXU;
    return {kEarlierFiles, ours ? 3u : 2u};
}

}  // namespace

EarlierFiles readEarlierFiles(const StoreDirectory& directory) {
    EarlierFiles earlier;
    earlier.found = directory.stat("Keychain").has_value();
    for (const EarlierFile& file : filesIn(directory)) {
        earlier.found |= importFile(directory, file, earlier.contents[file.kind]);
    }
    return earlier;
}

void removeEarlierFiles(const StoreDirectory& directory) {
    for (auto& file : filesIn(directory)) ::unlinkat(directory.descriptor(), file.name, 0);
    ::unlinkat(directory.descriptor(), "Keychain", AT_REMOVEDIR);  // only when it is empty
    ::fsync(directory.descriptor());
}

}  // namespace kestrova::platform
