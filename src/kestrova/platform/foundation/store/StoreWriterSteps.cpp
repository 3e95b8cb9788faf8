// The store writer's steps: the one function that moves its state, and its work on the disk on
// the writer's queue.
#include "kestrova/platform/foundation/store/StoreWriterImpl.h"

#include <uuid/uuid.h>

#include <algorithm>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/RunLoop.h"

namespace kestrova::platform {

StoreWriter::Impl::Impl() {
    fork_guard::add(fork_guard::Rank::writer,
                    {[](void* p) { static_cast<Impl*>(p)->mutex.lock(); },
                     [](void* p) { static_cast<Impl*>(p)->mutex.unlock(); },
                     [](void* p) { static_cast<Impl*>(p)->afterForkInChild(); }, this});
}

void StoreWriter::Impl::move(Event event) {
    const auto now = Clock::now();
    switch (event) {
        case Event::loadAsked:
            if (phase != Phase::unloaded) return;
            phase = Phase::loading;
            return post(now);
        case Event::loadFailed:
            return post(now + kLockPatience);
        case Event::loaded:
            phase = Phase::loaded;
            break;
        case Event::loadedInMemory:
            phase = Phase::memoryOnly;
            return;
        case Event::changed:  // said once where nothing is written since a fork in the disk
            if (phase == Phase::memoryOnly && !db.usable() &&
                std::exchange(loggedFault, StoreFault::unavailable) !=
                    StoreFault::unavailable) {
                storeLog(
                    "this process was forked while the store writer was in the disk; its "
                    "values are kept in memory only");
            }
            break;
        case Event::heldBack:
            batchDue = false;
            return;
        case Event::written:
            batchDue = failing = false;
            return;
        case Event::failed:
            batchDue = failing = true;
            return post(now + kLockPatience);
        case Event::failedUntilChange:
            batchDue = false;
            failing = true;
            return;
        case Event::directorySet:  // a load asked for and not answered reads the new directory
            phase = loadAnswers.empty() ? Phase::unloaded : Phase::loading;
            batchDue = failing = false;
            if (phase == Phase::loading) post(now);
            return;
        case Event::forked:
            // The changes and jobs waiting are the parent's. Inside the disk, its connection
            // was in use: this child never writes; a load under way stays the parent's.
            if (phase == Phase::loaded && inDisk) phase = Phase::memoryOnly;
            if (phase == Phase::loading && !inDisk) phase = Phase::unloaded;
            batchDue = failing = false;
            return;
    }
    // Changes wait: a batch is due, unless one is, or a group holds them back.
    if (phase == Phase::loaded && !batchDue && openGroups == 0 &&
        (hasChanges() || !unsynced.empty() || logDuty != LogDuty::none)) {
        batchDue = true;
        post(now + kGatherTime);
    }
}

void StoreWriter::Impl::post(Clock::time_point when) {
    queue.postAt(when, [this, current = generation] {
        Lock lock(mutex);
        if (current != generation) return;
        if (phase == Phase::loading) return load(lock);
        if (batchDue) writeEverything(lock, Clock::now() + kLockPatience);
    });
}

void StoreWriter::Impl::dropChanges() {
    if (!isLoaded()) values = {};
    loggedFault = StoreFault::none;
    loadTrouble.clear();
    dirty.clear();
    inFlight.clear();
    unsynced.clear();
    dbOwes = false;
    logDuty = LogDuty::none;
}

void StoreWriter::Impl::apply(StoreKind kind, const std::string& key,
                              std::optional<StoreValue> value, bool known) {
    StoreContent& content = values[kind];
    // A value removed or replaced, in any store (a card-holder name is no less the
    // customer's than their session), is wiped from the files; before the load any change
    // may replace one.
    if (content.count(key) || !(known || isLoaded())) logDuty = LogDuty::removed;
    if (value) {
        content.insert_or_assign(key, std::move(*value));
    } else {
        content.erase(key);
    }
    dirty.emplace(kind, key);
}

void StoreWriter::Impl::logFault(const StoreResult& result, const std::string& what,
                                 const char* then) {
    if (std::exchange(loggedFault, result.fault) != result.fault) {
        storeLog(what + " (" + result.reason + "); " + then);
    }
}

template <class Work>
bool StoreWriter::Impl::onDisk(Lock& lock, Work work, Clock::time_point lockBy, bool inForce) {
    const std::uint64_t current = generation;
    const std::string where = directoryPath();
    inDisk = true;
    lock.unlock();
    if (inForce) db.use(current, where, lockBy);
    work();
    lock.lock();
    inDisk = false;
    if (generation != current) return false;
    dbOwes = db.owesCommit();
    return true;
}

void StoreWriter::Impl::load(Lock& lock) {
    StoreContents read;
    EarlierFiles earlier;
    StoreResult result;
    if (!onDisk(lock, [&] { result = db.load(kValueLimit, read, earlier); }) ||
        phase != Phase::loading) {
        return;
    }
    if (!db.usable()) {
        return storeLog(
            "this process was forked while the stores were being read; they cannot be "
            "read in this process");
    }
    if (result.fault == StoreFault::busy || result.fault == StoreFault::later) {
        // Tried again shortly. Whoever waits for the load with a bound (a start) says it, once,
        // when it goes on without it; else it is said here.
        loadTrouble = result.reason;
        if (loadAnswers.empty()) {
            logFault(result, "could not read the database", "it is read again shortly");
        }
        return move(Event::loadFailed);
    }
    // The guard refused the directory (said by it), the database cannot be opened or read, or it
    // can only be read: nothing is written there, whatever is stored from now on.
    const bool refused = result.fault == StoreFault::refused;
    if (!result.ok() && !refused) {
        storeLog("could not read the stores in " + directoryPath() + " (" + result.reason +
                 "); " + kGoingOnWithout);
        return land({}, {}, true);
    }
    if (const std::string& readOnly = db.readOnly(); !refused && !readOnly.empty()) {
        storeLog("the stores in " + directoryPath() + " can only be read (" + readOnly +
                 "): what they hold is used, and nothing new is kept there; what is stored from "
                 "now on stays in memory until the process ends");
        return land(std::move(read), std::move(earlier), true);
    }
    land(std::move(read), std::move(earlier), refused);
}

void StoreWriter::Impl::goOnWithoutLoad(const std::string& waited) {
    if (phase != Phase::loading) return;
    storeLog("the stores in " + directoryPath() + " were not read within " + waited + " (" +
             (loadTrouble.empty() ? "the disk does not answer" : loadTrouble) + "); " +
             kGoingOnWithout);
    land({}, {}, true);
}

void StoreWriter::Impl::land(StoreContents read, EarlierFiles earlier, bool inMemoryOnly) {
    loadTrouble.clear();
    loggedFault = StoreFault::none;
    for (const auto& [kind, key] : dirty) read[kind].erase(key);
    if (earlier.found && importRule) importRule(earlier.contents);
    for (std::size_t k = 0; k < kStoreKinds; ++k) {
        read[k].merge(values[k]);
        for (auto& [key, value] : earlier.contents[k]) {
            const Key at{StoreKind(k), key};
            if (!dirty.count(at) && read[k].try_emplace(key, value).second) dirty.insert(at);
        }
    }
    values = std::move(read);
    // A process killed before it emptied the log after a logout left the secret there (a
    // database owing a commit is new, unless it owes the earlier files' removal).
    if (!inMemoryOnly && (!dbOwes || earlier.found)) {
        logDuty = std::max(logDuty, LogDuty::afterLoad);
    }
    // None stored: one is made and committed next, replaced here by another process's if
    // that one was stored first (the first stored stands for every process).
    if (!values[StoreKind::device].count(kDeviceIdentifierKey)) {
        uuid_t bytes;
        uuid_generate_random(bytes);
        char text[37];
        uuid_unparse_upper(bytes, text);
        apply(StoreKind::device, kDeviceIdentifierKey, std::string(text), true);
    }
    for (auto& then : std::exchange(loadAnswers, {})) RunLoop::main().enqueue(std::move(then));
    // What the load leaves to write is gathered as any change: a first start's database is
    // made and forced to the disk after the start's first exchanges, not amid them.
    move(inMemoryOnly ? Event::loadedInMemory : Event::loaded);
}

StoreResult StoreWriter::Impl::writeBatch(Lock& lock, Clock::time_point deadline) {
    inFlight = std::exchange(dirty, {});
    const std::set<Key> changed = inFlight;  // the callers' copies change meanwhile
    const StoreContents latest = values;
    StoreResult result;
    std::optional<std::string> identifier;
    const bool sameSetting = onDisk(
        lock, [&] { result = db.commit(latest, changed, identifier); },
        std::min(deadline, Clock::now() + kLockPatience));
    if (sameSetting && result.ok()) {
        if (identifier) values[StoreKind::device][kDeviceIdentifierKey] = *identifier;
        unsynced.merge(inFlight);
        loggedFault = StoreFault::none;
    } else if (sameSetting) {  // tried again with the latest values: the keys stay marked
        if (result.fault != StoreFault::busy || Clock::now() >= deadline) {
            logFault(result, "could not store " + std::to_string(inFlight.size()) + " value(s)",
                     "they are kept in memory and tried again");
        }
        dirty.merge(inFlight);
    }
    inFlight.clear();
    return result;
}

bool StoreWriter::Impl::writeEverything(Lock& lock, Clock::time_point deadline) {
    if (phase != Phase::loaded) return dirty.empty();
    const std::uint64_t current = generation;
    for (;;) {
        if (hasChanges()) {
            if (openGroups > 0) {  // values stored together are never committed apart
                move(Event::heldBack);
                return false;
            }
            const StoreResult result = writeBatch(lock, deadline);
            if (generation != current) return false;
            if (result.ok() || (result.fault == StoreFault::busy && Clock::now() < deadline)) {
                continue;
            }
            const bool lasting = result.fault >= StoreFault::unavailable;  // or refused
            move(lasting ? Event::failedUntilChange : Event::failed);
            return false;
        }
        if (!unsynced.empty()) {
            bool synced = false;
            if (!onDisk(lock, [&] { synced = db.sync(); })) return false;
            if (!synced) {
                logFault({StoreFault::later, "the disk did not take them"},
                         "could not force the values to the disk", "tried again");
                move(Event::failed);
                return false;
            }
            unsynced.clear();
            continue;
        }
        if (logDuty == LogDuty::none) break;
        // After a value went, the log still holds its pages, the database file its older page
        // until the log is copied in (a copy of that file alone reads it as a live row), and
        // copies set aside hold it too. Another process's read snapshot can put the
        // checkpoint off: the values are on disk; retried.
        const LogDuty duty = std::exchange(logDuty, LogDuty::none);
        bool emptied = false;
        const bool removed = duty == LogDuty::removed;
        if (!onDisk(lock, [&] { emptied = db.emptyLog(removed); })) return false;
        if (!emptied) {
            logDuty = std::max(logDuty, duty);
            move(Event::failed);
            return true;
        }
    }
    move(Event::written);
    return true;
}

void StoreWriter::Impl::writeAll(Clock::time_point lockBy, bool andClose,
                                 std::function<void(bool)> then) {
    queue.post([this, lockBy, andClose, then = std::move(then)] {
        Lock lock(mutex);
        if (phase == Phase::loading) load(lock);
        const bool written = writeEverything(lock, lockBy);
        const auto close = [this] { db.close(); };
        if (andClose) onDisk(lock, close, {}, false);  // a directory gone is not made again
        lock.unlock();
        if (then) then(written);
    });
}

bool StoreWriter::Impl::sayWaiting(std::string line, bool lost) {
    std::set<Key> keys = dirty;
    keys.insert(inFlight.begin(), inFlight.end());
    if (lost && (phase == Phase::memoryOnly || keys.empty())) return false;
    if (!lost) {
        keys.insert(unsynced.begin(), unsynced.end());
        line += ": the database has not answered for " + std::to_string(kEndPatience.count()) +
                " ms; not on disk yet: ";
    }
    storeLog(line + quotedKeys(keys));
    return true;
}

}  // namespace kestrova::platform
