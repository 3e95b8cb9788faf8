/*
 * Turns the store files in a store directory into in-memory contents, one per store kind, and
 * deletes those files on a separate call. readEarlierFiles hands each file to importFile with a
 * decoder that yields either the whole content or none; a file that gives none is set aside and
 * its store's content stays empty. removeEarlierFiles unlinks the same names without looking at
 * what they hold, so what was read must be stored elsewhere before it runs.
 */
#include "kestrova/platform/foundation/StoreImport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <limits>

#include "kestrova/platform/foundation/StoreDirectory.h"
#include "kestrova/platform/foundation/StoreJSON.h"

namespace kestrova::platform {

namespace {
using json = nlohmann::json;

constexpr const char* kDefaultsFile = "UserDefaults.json";
constexpr const char* kKeychainDirectory = "Keychain";
constexpr const char* kKeychainFile = "keychain.json";
// Also the key under which the identifier is put in the device content.
constexpr const char* kIdentifierFile = "identifierForVendor";

// JSON has no number for NaN or the infinities, so these three come as strings; other strings give
// none. A whole number is accepted too: 3 becomes 3.0.
std::optional<double> doubleFromJSON(const json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (s == "inf") return std::numeric_limits<double>::infinity();
        if (s == "-inf") return -std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

// Every entry must be well-formed; one bad entry makes the whole file suspect.
std::optional<StoreContent> decodeDefaults(const std::string& bytes) {
    json document = store_json::parseFile(bytes);
    // Text that is not JSON parses to a discarded value, which is not an object and so ends here
    // as well.
    if (!document.is_object() || !document.contains("entries") || !document["entries"].is_array()) {
        return std::nullopt;
    }
    StoreContent values;
    for (const auto& entry : document["entries"]) {
        // Two members, one of them the key, leave exactly one for the value, so an entry with both
        // a bool and an integer is refused and the order of the tests below does not matter.
        if (!entry.is_object() || entry.size() != 2 || !entry.contains("key")) return std::nullopt;
        auto key = store_json::textFromJSON(entry["key"]);
        if (!key) return std::nullopt;
        if (auto b = entry.find("bool"); b != entry.end()) {
            if (!b->is_boolean()) return std::nullopt;
            values[*key] = b->get<bool>();
        } else if (auto i = entry.find("integer"); i != entry.end()) {
            // The parser keeps a number without a minus sign as unsigned, and is_number_integer is
            // true for both kinds, so this branch takes those with the sign. 9223372036854775807
            // passes the next branch; 9223372036854775808 does not fit std::int64_t and is
            // refused.
            if (i->is_number_integer() && !i->is_number_unsigned()) {
                values[*key] = i->get<std::int64_t>();
            } else if (i->is_number_unsigned() &&
                       i->get<std::uint64_t>() <=
                           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                values[*key] = static_cast<std::int64_t>(i->get<std::uint64_t>());
            } else {
                return std::nullopt;
            }
        } else if (auto d = entry.find("double"); d != entry.end()) {
            auto number = doubleFromJSON(*d);
            if (!number) return std::nullopt;
            values[*key] = *number;
        } else if (auto s = entry.find("string"); s != entry.end()) {
            auto text = store_json::textFromJSON(*s);
            if (!text) return std::nullopt;
            values[*key] = std::move(*text);
        } else {
            return std::nullopt;
        }
    }
    return values;
}

std::optional<StoreContent> decodeKeychain(const std::string& bytes) {
    json document = store_json::parseFile(bytes);
    if (!document.is_object() || !document.contains("items") || !document["items"].is_array()) {
        return std::nullopt;
    }
    StoreContent items;
    for (const auto& item : document["items"]) {
        if (!item.is_object() || item.size() != 2 || !item.contains("account") ||
            !item.contains("value")) {
            return std::nullopt;
        }
        auto account = store_json::textFromJSON(item["account"]);
        auto value = store_json::textFromJSON(item["value"]);
        if (!account || !value) return std::nullopt;
        // An account listed twice keeps its last value.
        items[*account] = std::move(*value);
    }
    return items;
}

// Accepts groups of 8, 4, 4, 4 and 12 hexadecimal digits and returns them in upper case:
// "a1b2c3d4-" at the start becomes "A1B2C3D4-". Trailing spaces and line ends are dropped, while a
// leading space makes 37 characters and is refused.
std::optional<std::string> decodeIdentifier(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    if (text.size() != 36) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters: std::isxdigit is undefined for a negative char, such as a byte of 0x80
        // or more where char is signed.
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return std::nullopt;
        }
        text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    return text;
}

// Looks at the name itself, so a dangling symbolic link counts as present and goes on to the
// guarded read, which refuses it.
bool fileExists(int directoryFd, const char* name) {
    struct stat st {};
    return ::fstatat(directoryFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A file that is there and cannot be used is logged (never its content) and not imported.
template <class Decode>
void importFile(const StoreDirectory& directory, const char* name, Decode decode,
                StoreContent& into) {
    FileReadResult read = directory.read(name);
    if (read.status == FileReadStatus::Absent) return;
    if (read.status == FileReadStatus::Ok) {
        if (auto decoded = decode(read.bytes)) {
            into = std::move(*decoded);
            return;
        }
        read.reason = "it is not a store file";
    }
    // Kept aside for whoever wants to look at it (logged there), not imported.
    setStoreFileAside(directory, name, read);
}

}  // namespace

EarlierFiles readEarlierFiles(const StoreDirectory& directory) {
    EarlierFiles earlier;
    const int fd = directory.descriptor();
    // Looked up first because subdirectory creates the directory when it is absent.
    const bool keychain = fileExists(fd, kKeychainDirectory);
    earlier.found = fileExists(fd, kDefaultsFile) || fileExists(fd, kIdentifierFile) || keychain;
    if (!earlier.found) return earlier;
    auto& contents = earlier.contents;
    importFile(directory, kDefaultsFile, decodeDefaults,
               contents[static_cast<std::size_t>(StoreKind::defaults)]);
    if (keychain) {
        std::string reason;
        if (auto below = directory.subdirectory(kKeychainDirectory, reason)) {
            importFile(*below, kKeychainFile, decodeKeychain,
                       contents[static_cast<std::size_t>(StoreKind::keychain)]);
        }
    }
    importFile(
        directory, kIdentifierFile,
        [](const std::string& bytes) -> std::optional<StoreContent> {
            auto identifier = decodeIdentifier(bytes);
            if (!identifier) return std::nullopt;
            return StoreContent{{kIdentifierFile, *identifier}};
        },
        contents[static_cast<std::size_t>(StoreKind::device)]);
    return earlier;
}

void removeEarlierFiles(const StoreDirectory& directory) {
    const int fd = directory.descriptor();
    ::unlinkat(fd, kDefaultsFile, 0);
    ::unlinkat(fd, kIdentifierFile, 0);
    std::string reason;
    // The check keeps a missing directory from being created here. A file set aside in it has
    // another name, so it stays, and the directory with it.
    if (fileExists(fd, kKeychainDirectory)) {
        if (auto below = directory.subdirectory(kKeychainDirectory, reason)) {
            ::unlinkat(below->descriptor(), kKeychainFile, 0);
        }
        ::unlinkat(fd, kKeychainDirectory, AT_REMOVEDIR);  // only when nothing else is in it
    }
    ::fsync(fd);
}

}  // namespace kestrova::platform
