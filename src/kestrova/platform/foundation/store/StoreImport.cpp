// An earlier version's store files, read once into the database and then removed. An earlier
// version wrote a byte string as a JSON string when it was valid UTF-8, else as {"hex": "..."}.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "kestrova/platform/foundation/AtomicFile.h"
#include "kestrova/platform/foundation/store/StoreDatabase.h"

namespace kestrova::platform {

namespace {

using json = nlohmann::json;

constexpr const char* kDefaultsFile = "UserDefaults.json";
constexpr const char* kKeychainDirectory = "Keychain";
constexpr const char* kKeychainFile = "keychain.json";
constexpr const char* kIdentifierFile = "identifierForVendor";

// The list under `name` in a store file's document; a discarded value when the file is not such a
// document, or nests deeper than a store file does (four levels; the parser would build every
// level of "[[[[...", about 80 bytes of memory for each byte): looked at before anything is built.
json listIn(std::string_view bytes, const char* name) {
    constexpr int kMaxDepth = 16;
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if ((c == '[' || c == '{') && ++depth > kMaxDepth) {
            return json(json::value_t::discarded);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    json document = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object() || !document.contains(name) || !document[name].is_array()) {
        return json(json::value_t::discarded);
    }
    return std::move(document[name]);
}

std::optional<std::string> textFromJSON(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (!value.is_object() || value.size() != 1 || !value.contains("hex") ||
        !value["hex"].is_string()) {
        return std::nullopt;
    }
    const auto& hex = value["hex"].get_ref<const std::string&>();
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (const char* at = hex.data(); at != hex.data() + hex.size(); at += 2) {
        unsigned char byte = 0;  // two hexadecimal digits, no sign
        if (std::from_chars(at, at + 2, byte, 16).ptr != at + 2) return std::nullopt;
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

std::optional<StoreValue> numberFromJSON(const json& entry) {
    if (auto i = entry.find("integer"); i != entry.end()) {
        // A number from 0 up is read as unsigned.
        if (!i->is_number_integer() ||
            (i->is_number_unsigned() && i->get<std::uint64_t>() > INT64_MAX)) {
            return std::nullopt;
        }
        return i->get<std::int64_t>();
    }
    const auto d = entry.find("double");
    if (d == entry.end()) return std::nullopt;
    if (d->is_number()) return d->get<double>();
    if (!d->is_string()) return std::nullopt;
    const auto& s = d->get_ref<const std::string&>();
    if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (s == "inf") return std::numeric_limits<double>::infinity();
    if (s == "-inf") return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

// Every entry must be well-formed; one bad entry makes the whole file suspect.
std::optional<StoreContent> decodeDefaults(const std::string& bytes) {
    const json entries = listIn(bytes, "entries");
    if (entries.is_discarded()) return std::nullopt;
    StoreContent values;
    for (const auto& entry : entries) {
        if (!entry.is_object() || entry.size() != 2 || !entry.contains("key")) return std::nullopt;
        const auto key = textFromJSON(entry["key"]);
        if (!key) return std::nullopt;
        std::optional<StoreValue> value;
        if (auto b = entry.find("bool"); b != entry.end()) {
            if (b->is_boolean()) value = b->get<bool>();
        } else if (auto s = entry.find("string"); s != entry.end()) {
            if (auto text = textFromJSON(*s)) value = std::move(*text);
        } else {
            value = numberFromJSON(entry);
        }
        if (!value) return std::nullopt;
        values[*key] = std::move(*value);
    }
    return values;
}

std::optional<StoreContent> decodeKeychain(const std::string& bytes) {
    const json items = listIn(bytes, "items");
    if (items.is_discarded()) return std::nullopt;
    StoreContent accounts;
    for (const auto& item : items) {
        if (!item.is_object() || item.size() != 2 || !item.contains("account") ||
            !item.contains("value")) {
            return std::nullopt;
        }
        auto account = textFromJSON(item["account"]);
        auto value = textFromJSON(item["value"]);
        if (!account || !value) return std::nullopt;
        accounts[*account] = std::move(*value);
    }
    return accounts;
}

std::optional<StoreContent> decodeIdentifier(const std::string& bytes) {
    auto identifier = deviceIdentifierIn(bytes);
    if (!identifier) return std::nullopt;
    return StoreContent{{kIdentifierFile, *identifier}};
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
    } else if (auto decoded = decode(bytes)) {
        into = std::move(*decoded);
    } else {
        why = "is not in the store's format";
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
