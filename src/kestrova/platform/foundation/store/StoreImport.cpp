#include "kestrova/platform/foundation/store/StoreImport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "kestrova/platform/foundation/store/StoreDirectory.h"

namespace kestrova::platform {

namespace {
// How an earlier version's JSON file is parsed, and a byte string read back from it: valid
// UTF-8 was written as a JSON string, anything else as {"hex": "..."}.

// A store file nests four levels at most; the parser would build every level of a deeper one
// (about 80 bytes of memory for each byte of "[[[[...").
constexpr int kMaxDepth = 16;

// The document in `bytes`, or a discarded value when it is not JSON or nests deeper than
// `kMaxDepth` (looked at before anything is built).
nlohmann::json parseFile(std::string_view bytes) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : bytes) {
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
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return nlohmann::json(nlohmann::json::value_t::discarded);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
}

std::optional<std::string> textFromJSON(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (!value.is_object() || value.size() != 1 || !value.contains("hex") ||
        !value["hex"].is_string()) {
        return std::nullopt;
    }
    const auto& hex = value["hex"].get_ref<const std::string&>();
    if (hex.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]);
        int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>((hi << 4) | lo));
    }
    return out;
}

using json = nlohmann::json;

constexpr const char* kDefaultsFile = "UserDefaults.json";
constexpr const char* kKeychainDirectory = "Keychain";
constexpr const char* kKeychainFile = "keychain.json";
constexpr const char* kIdentifierFile = "identifierForVendor";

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
    json document = parseFile(bytes);
    if (!document.is_object() || !document.contains("entries") || !document["entries"].is_array()) {
        return std::nullopt;
    }
    StoreContent values;
    for (const auto& entry : document["entries"]) {
        if (!entry.is_object() || entry.size() != 2 || !entry.contains("key")) return std::nullopt;
        auto key = textFromJSON(entry["key"]);
        if (!key) return std::nullopt;
        if (auto b = entry.find("bool"); b != entry.end()) {
            if (!b->is_boolean()) return std::nullopt;
            values[*key] = b->get<bool>();
        } else if (auto i = entry.find("integer"); i != entry.end()) {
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
            auto text = textFromJSON(*s);
            if (!text) return std::nullopt;
            values[*key] = std::move(*text);
        } else {
            return std::nullopt;
        }
    }
    return values;
}

std::optional<StoreContent> decodeKeychain(const std::string& bytes) {
    json document = parseFile(bytes);
    if (!document.is_object() || !document.contains("items") || !document["items"].is_array()) {
        return std::nullopt;
    }
    StoreContent items;
    for (const auto& item : document["items"]) {
        if (!item.is_object() || item.size() != 2 || !item.contains("account") ||
            !item.contains("value")) {
            return std::nullopt;
        }
        auto account = textFromJSON(item["account"]);
        auto value = textFromJSON(item["value"]);
        if (!account || !value) return std::nullopt;
        items[*account] = std::move(*value);
    }
    return items;
}

std::optional<std::string> decodeIdentifier(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    if (text.size() != 36) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return std::nullopt;
        }
        text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    return text;
}

bool fileExists(int directoryFd, const char* name) {
    struct stat st {};
    return ::fstatat(directoryFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A store's file that it will not use (refused, unreadable or not its format) is moved aside;
// the log says which file, why, and where it went.
void setStoreFileAside(const StoreDirectory& directory, const std::string& name,
                       const FileReadResult& read) {
    std::string why =
        read.status == FileReadStatus::Ok ? "is not in the store's format" : read.reason;
    std::string aside = directory.setAside(name);
    std::fprintf(
        stderr, "Kestrova storage: did not read %s/%s: it %s; %s\n", directory.path().c_str(),
        name.c_str(), why.c_str(),
        aside.empty() ? "it could not be moved aside" : ("moved aside to " + aside).c_str());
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
    if (fileExists(fd, kKeychainDirectory)) {
        if (auto below = directory.subdirectory(kKeychainDirectory, reason)) {
            ::unlinkat(below->descriptor(), kKeychainFile, 0);
        }
        ::unlinkat(fd, kKeychainDirectory, AT_REMOVEDIR);  // only when nothing else is in it
    }
    ::fsync(fd);
}

}  // namespace kestrova::platform
