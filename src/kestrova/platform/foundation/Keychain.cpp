#include "kestrova/platform/foundation/Keychain.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "kestrova/platform/foundation/DataDirectory.h"
#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/NoDestructor.h"
#include "kestrova/platform/foundation/StoreChanges.h"
#include "kestrova/platform/foundation/StoreDirectory.h"
#include "kestrova/platform/foundation/StoreJSON.h"
#include "kestrova/platform/foundation/StoreWriter.h"

namespace kestrova::platform {

namespace {
using json = nlohmann::json;
using Items = std::map<std::string, std::string>;

constexpr const char* kDirectoryName = "Keychain";
constexpr const char* kFileName = "keychain.json";

// Never destroyed, as all of the keychain's state: the writer's thread may read the file (the
// start's preload) while the process ends.
std::mutex& keychainMutex() {
    static NoDestructor<std::mutex> m;
    static const bool guarded = (fork_guard::guard(fork_guard::Rank::stores, *m), true);
    (void)guarded;
    return *m;
}
std::atomic<bool> writesFail{false};

// The items, read from the disk once per data directory.
struct State {
    Items items;
    std::uint64_t generation = 0;
    std::shared_ptr<const StoreDirectory> directory;  // null when refused: memory only
};
State& state() {
    static NoDestructor<State> s;
    return *s;
}

std::optional<Items> decode(const std::string& bytes) {
    json document = store_json::parseFile(bytes);
    if (!document.is_object() || !document.contains("items") || !document["items"].is_array()) {
        return std::nullopt;
    }
    Items items;
    for (const auto& item : document["items"]) {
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
        list.push_back({{"account", store_json::textToJSON(account)},
                        {"value", store_json::textToJSON(value)}});
    }
    return json{{"items", std::move(list)}}.dump(1) + "\n";
}

// The keychain's own directory below the data directory, through the same guard: ours, no
// symbolic link, closed to everyone else (0700) before a secret goes in.
std::shared_ptr<const StoreDirectory> openDirectory() {
    auto data = DataDirectory::open();
    if (!data) {
        return nullptr;
    }
    std::string reason;
    auto directory = data->subdirectory(kDirectoryName, reason);
    if (!directory) {
        DataDirectory::logRefusal(data->path() + "/" + kDirectoryName, reason);
    }
    return directory;
}

// The items of the data directory in force. A file that can't be read, or isn't a keychain
// file, is moved aside (never deleted, never overwritten by the next write) and the keychain
// starts empty.
Items& loadedItems() {
    State& s = state();
    if (s.generation == DataDirectory::generation()) {
        return s.items;
    }
    // A new data directory setting: `DataDirectory::set` has already flushed what was queued.
    s.items.clear();
    s.generation = DataDirectory::generation();
    s.directory = openDirectory();
    if (!s.directory) {
        return s.items;
    }
    s.directory->removeStaleTemporaryFiles(kFileName);
    FileReadResult read = s.directory->read(kFileName);
    if (read.status == FileReadStatus::Absent) {
        return s.items;
    }
    if (read.status == FileReadStatus::Ok) {
        if (auto decoded = decode(read.bytes)) {
            s.items = std::move(*decoded);
            return s.items;
        }
    }
    setStoreFileAside(*s.directory, kFileName, read);
    return s.items;
}

// Hands the items to the writer with the change that made them (laid over the file as it is
// when written, which another process may have changed); the caller does not wait for the disk.
void save(const std::string& account, const std::optional<std::string>& value) {
    State& s = state();
    if (s.directory && s.directory->removed()) {
        s.directory = openDirectory();  // deleted under the keychain: made anew
    }
    if (s.directory) {
        auto change = std::make_unique<KeyedStoreChanges<std::string>>(decode, encode);
        if (value) {
            change->set(account, *value);
        } else {
            change->remove(account);
        }
        StoreWriter::shared().write(s.directory, kFileName, StoreWriter::Content([items = s.items] {
                                        return encode(items);
                                    }),
                                    0600, std::move(change));
    }
}
}  // namespace

Keychain& Keychain::shared() {
    static Keychain keychain;
    return keychain;
}

std::optional<std::string> Keychain::read(const std::string& account) {
    std::lock_guard lock(keychainMutex());
    const Items& current = loadedItems();
    auto it = current.find(account);
    if (it == current.end()) {
        return std::nullopt;
    }
    return it->second;
}

void Keychain::preload() {
    std::lock_guard lock(keychainMutex());
    (void)loadedItems();
}

Keychain::Status Keychain::add(const std::string& account, const std::string& value) {
    std::lock_guard lock(keychainMutex());
    Items& current = loadedItems();
    if (current.count(account) != 0) {
        return Status::DuplicateItem;
    }
    if (writesFail.load()) {
        return Status::WriteFailed;
    }
    current[account] = value;
    save(account, value);
    return Status::Success;
}

Keychain::Status Keychain::update(const std::string& account, const std::string& value) {
    std::lock_guard lock(keychainMutex());
    Items& current = loadedItems();
    auto it = current.find(account);
    if (it == current.end()) {
        return Status::ItemNotFound;
    }
    if (writesFail.load()) {
        return Status::WriteFailed;
    }
    if (it->second != value) {
        it->second = value;
        save(account, value);
    }
    return Status::Success;
}

Keychain::Status Keychain::remove(const std::string& account) {
    std::lock_guard lock(keychainMutex());
    Items& current = loadedItems();
    auto it = current.find(account);
    if (it == current.end()) {
        return Status::Success;
    }
    if (writesFail.load()) {
        return Status::WriteFailed;
    }
    current.erase(it);
    save(account, std::nullopt);
    return Status::Success;
}

void Keychain::setWritesFailForTesting(bool fail) {
    writesFail.store(fail);
}

}  // namespace kestrova::platform
