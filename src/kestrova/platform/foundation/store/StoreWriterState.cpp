#include "kestrova/platform/foundation/store/StoreWriterState.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/store/StoreImport.h"

namespace kestrova::platform {

using namespace store_writer;

thread_local Group store_writer::togetherGroup;

StoreWriter::Impl::Impl() {
    fork_guard::add(fork_guard::Rank::writer,
                    {[](void* p) { static_cast<Impl*>(p)->mutex.lock(); },
                     [](void* p) { static_cast<Impl*>(p)->mutex.unlock(); },
                     [](void* p) { static_cast<Impl*>(p)->afterForkInChild(); }, this});
}

// In the child (the lock taken before the fork): no other thread of the parent lives on. Its
// connection, if a thread was inside it, is left untouched for ever; the waiting changes and
// answers are the parent's.
void StoreWriter::Impl::afterForkInChild() {
    // Waiters of the parent's threads are gone: the conditions start anew.
    new (&changed) std::condition_variable();
    connection.forked(inDisk);
    memoryOnly = memoryOnly || inDisk;
    inDisk = false;
    static auto* parentsAnswers = new std::vector<std::shared_ptr<DiskAnswer>>();
    parentsAnswers->insert(parentsAnswers->end(), answers.begin(), answers.end());
    answers.clear();  // never run nor destroyed here
    dirty.clear();
    inFlight.clear();
    writeWhole = secretGone = false;
    importFrom.reset();
    openGroups = togetherGroup.depth > 0 ? 1 : 0;
    loadPosted = batchPosted = retryPosted = held = failed = exiting = false;
    mutex.unlock();
}

void StoreWriter::Impl::apply(StoreKind kind, const std::string& key,
                              std::optional<StoreValue> value) {
    StoreContent& content = values[slotOf(kind)];
    secretGone = secretGone || (kind == StoreKind::keychain && content.count(key));
    if (value) {
        content.insert_or_assign(key, std::move(*value));
    } else {
        content.erase(key);
    }
    if (dirty.empty()) due = Clock::now() + kGatherTime;
    dirty.emplace(kind, key);
    if (togetherGroup.depth > 0) togetherGroup.keys.emplace_back(kind, key);
}

void StoreWriter::Impl::postLoad() {
    if (loadPosted || stopped) return;
    loadPosted = true;
    queue.post([this] {
        std::unique_lock lock(mutex);
        loadPosted = false;
        if (!loaded) load(lock);
    });
}

// A caller waits for the load a bounded time, never doing it itself; after one wait has ended
// without it, the stores go on with what they have until it lands.
void StoreWriter::Impl::waitForLoad(std::unique_lock<std::mutex>& lock) {
    if (loaded || gaveUp || stopped) return;
    if (queue.isCurrent()) return load(lock);
    postLoad();
    const auto patience = RunLoop::main().isMainThread()
                              ? std::chrono::milliseconds(kMainThreadPatience)
                              : std::chrono::milliseconds(kExitPatience);
    const std::uint64_t current = generation;
    if (!changed.wait_for(lock, patience, [&] { return loaded || generation != current; })) {
        gaveUp = true;
    }
}

// Answers whose deadline has passed are given now, the values not on disk yet.
void StoreWriter::Impl::answerOverdue() {
    std::vector<std::shared_ptr<DiskAnswer>> overdue;
    std::set<Key> keys;
    {
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        for (auto it = answers.begin(); it != answers.end();) {
            if ((*it)->deadline() > now) {
                ++it;
                continue;
            }
            overdue.push_back(*it);
            it = answers.erase(it);
        }
        keys = notOnDisk();
    }
    for (auto& answer : overdue) {
        std::fprintf(stderr,
                     "Kestrova storage: the host is told before the values are on disk: the "
                     "database has not answered for %lld ms; not on disk yet: %s\n",
                     static_cast<long long>(kEndPatience.count()), keyList(keys).c_str());
        answer->give(false);
    }
}

// The load, on the writer's thread (`lock` held on entry and return, not across the disk). What
// changed meanwhile stays over what is read; the device identifier stored first stands.
void StoreWriter::Impl::load(std::unique_lock<std::mutex>& lock) {
    enterDisk(lock);
    const std::uint64_t current = generation;
    const std::string where = directoryPath();
    const bool forked = memoryOnly;
    lock.unlock();
    connection.letGoUnless(current);  // the last directory's: let go of at once
    auto dir = forked ? nullptr : connection.directory(current, where);
    StoreContents read;
    EarlierFiles earlier;
    std::vector<std::string> notRead;
    StoreResult result;
    bool whole = false, logEmpty = true;
    if (dir && databaseIn(*dir)) {
        connection.waitUntil(Clock::now() + kLockPatience);
        result = connection.connect(*dir, current, whole);
        if (result.ok()) result = connection.database().load(read, kValueLimit, notRead);
        if (result.fault == StoreFault::unusable) {
            connection.setAside(*dir, result.reason);
            result = connection.connect(*dir, current, whole);
        }
        // A process killed before it emptied the log after a logout left the secret there.
        if (result.ok()) logEmpty = connection.database().emptyLog();
    }
    if (dir && result.ok()) earlier = readEarlierFiles(*dir);
    for (const auto& key : notRead) {
        std::fprintf(stderr,
                     "Kestrova storage: the stored value of \"%s\" is larger than a stored "
                     "value may be, or not in the stores' form; it is not read\n",
                     key.c_str());
    }
    lock.lock();
    leaveDisk();
    if (generation != current || loaded) return;
    const bool again = result.fault == StoreFault::busy || result.fault == StoreFault::later;
    if (!result.ok() && !std::exchange(readLogged, true)) {
        std::fprintf(
            stderr,
            "Kestrova storage: could not read the database (%s); the stores go on with "
            "their values in memory%s\n",
            result.fault == StoreFault::busy ? "another process holds it" : result.reason.c_str(),
            again ? " and it is read again with the next batch" : "");
    }
    if (again) {
        retryLater();
        return;
    }
    for (const auto& [kind, key] : dirty) {
        if (kind == StoreKind::device && read[slotOf(kind)].count(key)) continue;
        auto it = values[slotOf(kind)].find(key);
        if (it == values[slotOf(kind)].end()) {
            read[slotOf(kind)].erase(key);
        } else {
            read[slotOf(kind)].insert_or_assign(key, it->second);
        }
    }
    std::erase_if(dirty, [&read](const Key& k) {
        return k.first == StoreKind::device && read[slotOf(k.first)].count(k.second);
    });
    values = std::move(read);
    loaded = true;
    readLogged = false;
    persistent = dir != nullptr;
    writeWhole = writeWhole || whole;
    logDuty = logDuty || !logEmpty;
    if (earlier.found) {
        if (importRule) importRule(earlier.contents);
        // What the database holds already is newer than the earlier files.
        for (std::size_t k = 0; k < kStoreKinds; ++k) {
            for (auto& [key, value] : earlier.contents[k]) {
                if (values[k].emplace(key, value).second) {
                    dirty.emplace(static_cast<StoreKind>(k), key);
                }
            }
        }
        importFrom = dir;
    }
    changed.notify_all();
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

// One try of a batch, waiting for another process's lock until `deadline` at most. `lock` is
// held on entry and on return, not across the disk.
StoreResult StoreWriter::Impl::writeBatch(std::unique_lock<std::mutex>& lock,
                                          Clock::time_point deadline) {
    enterDisk(lock);
    const std::uint64_t current = generation;
    const std::string where = directoryPath();
    connection.waitUntil(std::min(deadline, Clock::now() + kLockPatience));
    bool whole = std::exchange(writeWhole, false);
    const bool secretGoing = std::exchange(secretGone, false);
    inFlight = std::move(dirty);
    dirty.clear();
    auto importing = std::move(importFrom);
    importFrom.reset();
    lock.unlock();

    StoreResult result;
    StoreContent deviceStored;
    if (auto dir = connection.directory(current, where)) {
        result = connection.connect(*dir, current, whole);
        for (int attempt = 0; result.ok() && attempt < 2; ++attempt) {
            std::vector<StoreChange> changes;
            lock.lock();
            for (std::size_t kind = 0; kind < kStoreKinds; ++kind) {
                for (const auto& [key, value] : values[kind]) {
                    if (whole || inFlight.count({static_cast<StoreKind>(kind), key})) {
                        // The first identifier stored stands, whichever process stored it.
                        changes.push_back({static_cast<StoreKind>(kind), key, value,
                                           kind == slotOf(StoreKind::device)});
                    }
                }
            }
            for (const auto& [kind, key] : inFlight) {
                if (!values[slotOf(kind)].count(key)) changes.push_back({kind, key, {}});
            }
            lock.unlock();
            result = connection.database().commit(changes);
            if (result.fault != StoreFault::unusable || attempt > 0) break;
            connection.setAside(*dir, result.reason);  // damage met only now, in a page
            whole = true;
            result = connection.connect(*dir, current, whole);
        }
        if (result.ok()) {
            lock.lock();
            const StoreContent devices = values[slotOf(StoreKind::device)];
            lock.unlock();
            for (const auto& [key, value] : devices) {
                if (auto stored = connection.database().text(StoreKind::device, key)) {
                    deviceStored[key] = *stored;
                }
            }
            if (importing) removeEarlierFiles(*importing);
        }
    }

    lock.lock();
    leaveDisk();
    if (generation != current) {
        inFlight.clear();  // the old directory's, named when it changed
        return result;
    }
    if (result.ok()) {
        for (auto& [key, value] : deviceStored) {
            values[slotOf(StoreKind::device)].insert_or_assign(key, value);
        }
        inFlight.clear();
        failed = busyLogged = unavailableLogged = false;
        logDuty = logDuty || secretGoing;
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

// The log still holds the pages as they were, the removed or replaced secret among them (and
// so may copies set aside earlier): the duty stays until a truncating checkpoint leaves the log
// empty, which another process's read snapshot can put off.
void StoreWriter::Impl::emptyLog(std::unique_lock<std::mutex>& lock) {
    enterDisk(lock);
    const std::uint64_t current = generation;
    const std::string where = directoryPath();
    lock.unlock();
    bool emptied = false;
    if (auto dir = connection.directory(current, where)) {
        bool whole = false;
        connection.waitUntil(Clock::now() + kLockPatience);
        if (connection.connect(*dir, current, whole).ok())
            emptied = connection.database().emptyLog();
        if (emptied) removeSetAsideCopies(*dir);
    }
    lock.lock();
    leaveDisk();
    if (emptied && generation == current) logDuty = false;
    if (logDuty) retryLater();
}

// Everything waiting, tried until `deadline` (lock held). True when all of it is committed.
bool StoreWriter::Impl::writeEverything(std::unique_lock<std::mutex>& lock,
                                        Clock::time_point deadline) {
    if (memoryOnly) {
        if (hasChanges() && !std::exchange(memoryOnlyLogged, true)) {
            std::fprintf(stderr,
                         "Kestrova storage: this process was forked while the store writer was "
                         "writing; its values are kept in memory only\n");
        }
        return !hasChanges();
    }
    if (!loaded) load(lock);
    if (!loaded) return false;
    while (hasChanges()) {
        if (openGroups > 0) {  // values stored together are never committed apart
            retryLater();
            return false;
        }
        const StoreResult result = writeBatch(lock, deadline);
        if (result.ok()) continue;
        if (result.fault != StoreFault::busy || Clock::now() >= deadline) {
            if (result.fault != StoreFault::unavailable) retryLater();
            return false;
        }
    }
    if (logDuty) emptyLog(lock);
    return true;
}

void StoreWriter::Impl::retryLater() {
    if (retryPosted || stopped) return;
    retryPosted = true;
    queue.postAt(Clock::now() + kLockPatience, [this] {
        std::unique_lock lock(mutex);
        retryPosted = false;
        if (held || exiting) return;
        if (!loaded || hasChanges() || logDuty) writeEverything(lock, Clock::now() + kLockPatience);
    });
}

void StoreWriter::Impl::postBatch() {
    if (batchPosted || !hasChanges() || held || stopped || openGroups > 0) return;
    batchPosted = true;
    queue.postAt(due, [this] {
        std::unique_lock lock(mutex);
        batchPosted = false;
        if (!hasChanges() || held || exiting) return;
        if (Clock::now() < due) return postBatch();
        writeEverything(lock, Clock::now() + kLockPatience);
    });
}

void StoreWriter::Impl::accepted(std::unique_lock<std::mutex>& lock) {
    if (stopped) {
        writeEverything(lock, Clock::now() + kLockPatience);
        return;
    }
    postBatch();
}

}  // namespace kestrova::platform
