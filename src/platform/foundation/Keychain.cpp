/*
 * Keeps pairs of account and value in one JSON file inside the data directory. Nothing is cached:
 * read(), add(), update() and remove() each lock the mutex and load the file anew, and a change
 * writes the whole set back through save(). Holding the lock from load to save keeps one thread of
 * the process from overwriting another's change.
 */
#include "platform/foundation/Keychain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/StoreJSON.h"

namespace platform {

namespace {
using json = nlohmann::json;
using Items = std::map<std::string, std::string>;

// Guards the file, not a variable. load() and save() don't lock, so their caller must hold it; it
// is not recursive, so one locking method must not call another.
std::mutex keychainMutex;
std::atomic<bool> writesFail{false};

std::string directoryPath() {
    return DataDirectory::path() + "/Keychain";
}
std::string filePath() {
    return directoryPath() + "/keychain.json";
}

// The directory must be ours and closed to everyone else before a secret goes in. One we made
// earlier with wider permissions (or one a user made) is narrowed; one owned by someone else, or
// a symbolic link, is refused.
bool prepareDirectory() {
    const std::string dir = directoryPath();
    if (!makeDirectories(DataDirectory::path(), 0700) || !makeDirectories(dir, 0700)) {
        return false;
    }
    struct stat st {};
    // lstat() doesn't follow a symbolic link, so a link to a directory fails S_ISDIR here, where
    // stat() would let it pass.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return false;
    }
    // The mask takes in the set-user, set-group and sticky bits, so 02700 also leads to the chmod.
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

// All or nothing: skipping one bad item would let the next save() drop it for good. Text that
// doesn't parse gives a discarded value, which is not an object and so is refused by the first
// test.
std::optional<Items> decode(const std::string& bytes) {
    json document = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object() || !document.contains("items") || !document["items"].is_array()) {
        return std::nullopt;
    }
    Items items;
    for (const auto& item : document["items"]) {
        // Exactly two members: an extra one would be lost when the file is written again.
        if (!item.is_object() || item.size() != 2 || !item.contains("account") ||
            !item.contains("value")) {
            return std::nullopt;
        }
        auto account = store_json::textFromJSON(item["account"]);
        auto value = store_json::textFromJSON(item["value"]);
        if (!account || !value) {
            return std::nullopt;
        }
        items[*account] = std::move(*value);
    }
    return items;
}

std::string encode(const Items& items) {
    json list = json::array();
    for (const auto& [account, value] : items) {
        // Each inner pair begins with a string, so nlohmann builds an object from the braces, not
        // an array.
        list.push_back({{"account", store_json::textToJSON(account)},
                        {"value", store_json::textToJSON(value)}});
    }
    return json{{"items", std::move(list)}}.dump(1) + "\n";
}

// The items on disk now. A file that can't be read, or isn't a keychain file, is moved aside
// (never deleted, never overwritten by the next write) and the keychain reads as empty.
Items load() {
    const std::string file = filePath();
    removeStaleTemporaryFiles(file);
    FileReadResult read = readWholeFile(file);
    // No file just means no items yet. Other failures to read go on to setFileAside().
    if (read.status == FileReadStatus::Absent) {
        return {};
    }
    if (read.status == FileReadStatus::Ok) {
        if (auto items = decode(read.bytes)) {
            return std::move(*items);
        }
    }
    setFileAside(file);
    return {};
}

Keychain::Status save(const Items& items) {
    // The directory is checked before each write, not once, as it may have changed since the last.
    if (writesFail.load() || !prepareDirectory()) {
        return Keychain::Status::WriteFailed;
    }
    return writeFileAtomically(filePath(), encode(items), 0600) ? Keychain::Status::Success
                                                                : Keychain::Status::WriteFailed;
}
}  // namespace

Keychain& Keychain::shared() {
    static Keychain keychain;
    return keychain;
}

std::optional<std::string> Keychain::read(const std::string& account) {
    std::lock_guard lock(keychainMutex);
    // Even a plain read can change the disk, since load() moves an unusable file aside.
    Items items = load();
    auto it = items.find(account);
    if (it == items.end()) {
        return std::nullopt;
    }
    return it->second;
}

Keychain::Status Keychain::add(const std::string& account, const std::string& value) {
    std::lock_guard lock(keychainMutex);
    Items items = load();
    // An existing value is never replaced here; that takes update(), which in turn refuses an
    // unknown account.
    if (items.count(account) != 0) {
        return Status::DuplicateItem;
    }
    items[account] = value;
    return save(items);
}

Keychain::Status Keychain::update(const std::string& account, const std::string& value) {
    std::lock_guard lock(keychainMutex);
    Items items = load();
    auto it = items.find(account);
    if (it == items.end()) {
        return Status::ItemNotFound;
    }
    it->second = value;
    return save(items);
}

Keychain::Status Keychain::remove(const std::string& account) {
    std::lock_guard lock(keychainMutex);
    Items items = load();
    // Removing an account that isn't there counts as success and writes nothing, so it succeeds
    // even when writing would fail.
    if (items.erase(account) == 0) {
        return Status::Success;
    }
    return save(items);
}

// Acts in save() alone, so reads and the duplicate or not-found answers stay as they are.
void Keychain::setWritesFailForTesting(bool fail) {
    writesFail.store(fail);
}

}  // namespace platform
