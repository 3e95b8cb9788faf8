#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kestrova/platform/foundation/DataDirectory.h"
#include "kestrova/platform/foundation/StoreImport.h"
#include "kestrova/platform/foundation/StoreWriterImpl.h"

namespace kestrova::platform {

namespace {

using store_writer::Clock;
using store_writer::keyList;
using store_writer::slotOf;

// Set-aside copies may hold a secret of the time they were set aside: they go with the next
// removal from the keychain (a logout, a card deleted).
void removeSetAsideCopies(const StoreDirectory& directory) {
    for (const char* below : {".", "Keychain"}) {
        const int fd = ::openat(directory.descriptor(), below,
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!listing) {
            if (fd >= 0) ::close(fd);
            continue;
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing)) {
            if (std::string(entry->d_name).find(".corrupt-") != std::string::npos) {
                names.emplace_back(entry->d_name);
            }
        }
        for (const auto& name : names) ::unlinkat(::dirfd(listing), name.c_str(), 0);
        ::closedir(listing);
    }
}

// True when the database, or a side file of one, is in the directory.
bool databaseThere(const StoreDirectory& directory) {
    const std::string name = StoreDatabase::kFileName;
    struct stat st {};
    for (const std::string& file : {name, name + "-wal", name + "-shm"}) {
        if (::fstatat(directory.descriptor(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int StoreWriter::Impl::onBusy(void* context, int) {
    auto* impl = static_cast<Impl*>(context);
    impl->answerOverdue();
    const auto now = Clock::now();
    if (now >= impl->tryDeadline) return 0;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(2), impl->tryDeadline - now));
    return 1;
}

// The database that cannot be used goes aside, once, owner-only, with its side files removed
// (they belong to it); the next open makes a new one.
void StoreWriter::Impl::setAside(const StoreDirectory& directory, const std::string& reason) {
    db.reset();
    const std::string aside = directory.setAside(StoreDatabase::kFileName);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        ::unlinkat(directory.descriptor(), (std::string(StoreDatabase::kFileName) + suffix).c_str(),
                   0);
    }
    std::fprintf(stderr,
                 "Kestrova storage: the database %s/%s could not be used: %s; %s, and a new "
                 "one is made with the values in memory\n",
                 directory.path().c_str(), StoreDatabase::kFileName, reason.c_str(),
                 aside.empty() ? "it is removed" : ("it is kept as " + aside).c_str());
}

// The connection for `directory` (`commitMutex` held), made anew when there is none, when
// the file was deleted or replaced, or set aside. `whole`: the database is new.
StoreResult StoreWriter::Impl::connect(const StoreDirectory& directory, std::uint64_t current,
                                       bool& whole) {
    inherited.reset();  // the parent's, after a fork: nothing of it was in use at the fork
    if (db && dbGeneration == current) {
        if (db->stillInPlace()) return {};
        std::fprintf(stderr,
                     "Kestrova storage: the database was deleted or replaced; the values are "
                     "written whole into a new one\n");
        whole = true;
    }
    db.reset();
    struct stat st {};
    if (::fstatat(directory.descriptor(), StoreDatabase::kFileName, &st, AT_SYMLINK_NOFOLLOW) !=
            0 ||
        st.st_size == 0) {
        whole = true;  // a new database
    }
    StoreResult result;
    for (bool setAsideOnce = false;; setAsideOnce = true) {
        db = StoreDatabase::open(directory, onBusy, this, result);
        // Two processes making the database at once: turning on its log can be refused
        // without a wait (SQLite avoids a deadlock there); tried again until the deadline.
        while (!db && result.fault == StoreFault::busy && Clock::now() < tryDeadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            db = StoreDatabase::open(directory, onBusy, this, result);
        }
        if (db || result.fault != StoreFault::unusable || setAsideOnce) break;
        setAside(directory, result.reason);
        whole = true;
    }
    if (db) {
        dbGeneration = current;
        unavailableLogged = false;
    }
    return result;
}

// The load, handed over to the stores: on the writer's thread (or the caller's after `stop`).
void StoreWriter::Impl::load() {
    const std::uint64_t current = DataDirectory::generation();
    auto directory = DataDirectory::open();  // before `commitMutex`: an earlier rank
    StoreContents read;
    EarlierFiles earlier;
    std::vector<std::string> tooLarge;
    StoreResult result;
    bool whole = false;
    {
        std::lock_guard commit(commitMutex);
        tryDeadline = Clock::now() + kLockPatience;
        // No database yet (a first start): nothing to read; it is made at the first commit.
        if (directory && databaseThere(*directory)) {
            result = connect(*directory, current, whole);
            if (result.ok()) result = db->load(read, kValueLimit, tooLarge);
            if (result.fault == StoreFault::unusable) {
                setAside(*directory, result.reason);
                result = connect(*directory, current, whole);
            }
        }
        if (directory) earlier = readEarlierFiles(*directory);
    }
    for (const auto& key : tooLarge) {
        std::fprintf(stderr,
                     "Kestrova storage: the stored value of \"%s\" is larger than a stored "
                     "value may be; it is not read\n",
                     key.c_str());
    }
    if (!result.ok()) {
        std::fprintf(
            stderr,
            "Kestrova storage: could not read the database (%s); the stores go on "
            "with their values in memory\n",
            result.fault == StoreFault::busy ? "another process holds it" : result.reason.c_str());
    }
    std::unique_lock lock(mutex);
    if (generation == current) {
        // Read again in the same directory: what is not committed yet stays over it.
        for (const auto& [kind, key] : dirty) {
            auto it = mirror[slotOf(kind)].find(key);
            if (it == mirror[slotOf(kind)].end()) {
                read[slotOf(kind)].erase(key);
            } else {
                read[slotOf(kind)].insert_or_assign(key, it->second);
            }
        }
    } else {
        dirty.clear();
        writeWhole = false;
    }
    generation = current;
    loaded = true;
    persistent = directory != nullptr;
    mirror = std::move(read);
    writeWhole = writeWhole || whole;
    if (earlier.found) {
        if (importRule) importRule(earlier.contents);
        // What the database holds already is newer than the earlier files.
        for (std::size_t k = 0; k < kStoreKinds; ++k) {
            for (auto& [key, value] : earlier.contents[k]) {
                if (mirror[k].emplace(key, value).second) {
                    dirty.emplace(static_cast<StoreKind>(k), key);
                }
            }
        }
        importFrom = directory;
    }
    due = Clock::now() + kGatherTime;
    accepted(lock);
}

void StoreWriter::Impl::logFault(const StoreResult& result, std::size_t count) {
    if (result.fault == StoreFault::busy) {
        if (std::exchange(busyLogged, true)) return;
    } else if (result.fault == StoreFault::unavailable) {
        if (std::exchange(unavailableLogged, true)) return;
    }
    std::fprintf(stderr,
                 "Kestrova storage: could not store %zu value(s) (%s); they are kept in "
                 "memory and tried again\n",
                 count,
                 result.fault == StoreFault::busy ? "another process holds the database"
                                                  : result.reason.c_str());
}

// One try of a batch, waiting for another process's lock until `deadline` at most. `lock`
// is held on entry and on return, not across the disk.
StoreResult StoreWriter::Impl::writeBatch(std::unique_lock<std::mutex>& lock,
                                          Clock::time_point deadline) {
    lock.unlock();
    const std::uint64_t current = DataDirectory::generation();
    auto directory = DataDirectory::open();  // before `commitMutex`: an earlier rank
    std::unique_lock commit(commitMutex);
    lock.lock();
    // What waits belongs to the directory the stores last read: never to another.
    if (generation != current) {
        if (!dirty.empty()) {
            std::fprintf(stderr,
                         "Kestrova storage: the data directory changed before these values "
                         "reached the disk; they are not stored: %s\n",
                         keyList(dirty).c_str());
        }
        dirty.clear();
        writeWhole = secretGone = false;
        importFrom.reset();
        failed = false;
        return {};
    }
    tryDeadline = std::min(deadline, Clock::now() + kLockPatience);
    bool whole = std::exchange(writeWhole, false);
    const bool secretGoing = std::exchange(secretGone, false);
    inFlight = std::move(dirty);
    dirty.clear();
    auto importing = std::move(importFrom);
    importFrom.reset();
    lock.unlock();

    StoreResult result;
    StoreContent deviceStored;
    if (directory) {
        result = connect(*directory, current, whole);
        for (int attempt = 0; result.ok() && attempt < 2; ++attempt) {
            std::vector<StoreChange> changes;
            lock.lock();
            for (std::size_t kind = 0; kind < kStoreKinds; ++kind) {
                for (const auto& [key, value] : mirror[kind]) {
                    if (whole || inFlight.count({static_cast<StoreKind>(kind), key})) {
                        changes.push_back({static_cast<StoreKind>(kind), key, value});
                    }
                }
            }
            for (const auto& [kind, key] : inFlight) {
                if (!mirror[slotOf(kind)].count(key)) changes.push_back({kind, key, {}});
            }
            lock.unlock();
            for (StoreChange& change : changes) {
                // The first identifier stored stands, whichever process stored it.
                change.keepStored = change.kind == StoreKind::device;
            }
            result = db->commit(changes);
            if (result.fault != StoreFault::unusable || attempt > 0) break;
            setAside(*directory, result.reason);  // damage met only now, in a page
            whole = true;
            result = connect(*directory, current, whole);
        }
        if (result.ok()) {
            for (const auto& [key, value] : mirror[slotOf(StoreKind::device)]) {
                if (auto stored = db->text(StoreKind::device, key)) deviceStored[key] = *stored;
            }
            // The log still holds the pages as they were, the removed or replaced secret
            // among them; so may copies set aside earlier.
            if (secretGoing) {
                db->emptyLog();
                removeSetAsideCopies(*directory);
            }
            if (importing) removeEarlierFiles(*importing);
        }
    }
    commit.unlock();

    lock.lock();
    if (result.ok()) {
        for (auto& [key, value] : deviceStored) {
            mirror[slotOf(StoreKind::device)].insert_or_assign(key, value);
        }
        inFlight.clear();
        failed = busyLogged = false;
        return result;
    }
    // Tried again with the stores' latest values: the keys stay marked.
    const std::size_t count = inFlight.size();
    dirty.insert(inFlight.begin(), inFlight.end());
    inFlight.clear();
    writeWhole = writeWhole || whole;
    secretGone = secretGone || secretGoing;
    if (!importFrom) importFrom = std::move(importing);
    failed = true;
    logFault(result, count);
    return result;
}

// Everything waiting, tried until `deadline` (lock held). True when all of it is committed.
bool StoreWriter::Impl::writeEverything(std::unique_lock<std::mutex>& lock,
                                        Clock::time_point deadline) {
    while (waiting()) {
        const StoreResult result = writeBatch(lock, deadline);
        if (result.ok()) continue;
        if (result.fault != StoreFault::busy || Clock::now() >= deadline) {
            if (result.fault != StoreFault::unavailable) retryLater();
            return false;
        }
    }
    return true;
}

}  // namespace kestrova::platform
