#include "kestrova/platform/foundation/Keychain.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "kestrova/platform/foundation/DataDirectory.h"
#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/NoDestructor.h"
#include "kestrova/platform/foundation/StoreWriter.h"

namespace kestrova::platform {

namespace {
using Items = std::map<std::string, std::string>;

// Never destroyed, as all of the keychain's state: the writer's thread may read it (the start's
// preload) while the process ends.
fork_guard::Mutex& keychainMutex() {
    static NoDestructor<fork_guard::Mutex> m(fork_guard::Rank::stores);
    return *m;
}
std::atomic<bool> writesFail{false};

// The items, read from the database once per data directory.
struct State {
    Items items;
    std::uint64_t generation = 0;
};
State& state() {
    static NoDestructor<State> s;
    return *s;
}

void forgetItem(const std::string& account) {
    Keychain::shared().remove(account);
}

// Read for the data directory in force: the writer's load, waited for without the keychain's
// lock (the writer's jobs may take it).
Items& loadedItems(std::unique_lock<fork_guard::Mutex>& lock) {
    State& s = state();
    const std::uint64_t generation = DataDirectory::generation();
    if (s.generation == generation) return s.items;
    static const bool forgetting =
        (StoreWriter::shared().setForget(StoreKind::keychain, forgetItem), true);
    (void)forgetting;
    lock.unlock();
    const StoreContent content = StoreWriter::shared().contentOf(StoreKind::keychain);
    lock.lock();
    if (s.generation == generation) return s.items;
    s.generation = generation;
    s.items.clear();
    for (auto& [account, value] : content) {
        if (const std::string* text = std::get_if<std::string>(&value)) {
            s.items.emplace(account, *text);
        }
    }
    return s.items;
}

// The writer commits the change off the caller's thread.
void save(const std::string& account, const std::optional<std::string>& value) {
    StoreWriter::shared().put(StoreKind::keychain, account,
                              value ? std::optional<StoreValue>(*value) : std::nullopt);
}

// A value too large to store is refused: the account's older item goes too (it is not what the
// caller meant any more).
bool refused(Items& current, const std::string& account, const std::string& value) {
    if (StoreWriter::shared().fits(StoreKind::keychain, account, value)) return false;
    if (current.erase(account) != 0) save(account, std::nullopt);
    return true;
}
}  // namespace

Keychain& Keychain::shared() {
    static Keychain keychain;
    return keychain;
}

std::optional<std::string> Keychain::read(const std::string& account) {
    std::unique_lock lock(keychainMutex());
    const Items& current = loadedItems(lock);
    auto it = current.find(account);
    if (it == current.end()) {
        return std::nullopt;
    }
    return it->second;
}

void Keychain::preload() {
    std::unique_lock lock(keychainMutex());
    (void)loadedItems(lock);
}

Keychain::Status Keychain::add(const std::string& account, const std::string& value) {
    std::unique_lock lock(keychainMutex());
    Items& current = loadedItems(lock);
    if (current.count(account) != 0) {
        return Status::DuplicateItem;
    }
    if (writesFail.load() || refused(current, account, value)) {
        return Status::WriteFailed;
    }
    current[account] = value;
    save(account, value);
    return Status::Success;
}

Keychain::Status Keychain::update(const std::string& account, const std::string& value) {
    std::unique_lock lock(keychainMutex());
    Items& current = loadedItems(lock);
    auto it = current.find(account);
    if (it == current.end()) {
        return Status::ItemNotFound;
    }
    if (writesFail.load() || refused(current, account, value)) {
        return Status::WriteFailed;
    }
    if (it->second != value) {
        it->second = value;
        save(account, value);
    }
    return Status::Success;
}
Keychain::Status Keychain::remove(const std::string& account) {
    std::unique_lock lock(keychainMutex());
    Items& current = loadedItems(lock);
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
