// The store writer's work on its own thread: the load, the batches and their retries, the force
// to the disk and the log emptied, the answers whose deadline passed, and a fork's child.
#include <uuid/uuid.h>

#include <cstdio>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/store/StoreWriterState.h"

namespace kestrova::platform {

namespace store_writer_detail {

// The keys, quoted, for the log (never the values).
std::string keyList(const std::set<Key>& keys) {
    std::string list;
    for (const auto& [kind, key] : keys) list += (list.empty() ? "\"" : ", \"") + key + "\"";
    return list;
}

thread_local Group togetherGroup;

}  // namespace store_writer_detail

using store_writer_detail::keyList;
using store_writer_detail::togetherGroup;

StoreWriter::Impl::Impl() {
    fork_guard::add(fork_guard::Rank::writer,
                    {[](void* p) { static_cast<Impl*>(p)->mutex.lock(); },
                     [](void* p) { static_cast<Impl*>(p)->mutex.unlock(); },
                     [](void* p) { static_cast<Impl*>(p)->afterForkInChild(); }, this});
}

void StoreWriter::Impl::dropChanges() {
    if (!isLoaded()) values = {};
    dirty.clear();
    inFlight.clear();
    unsynced.clear();
    writeWhole = false;
    logDuty = LogDuty::none;
    importFrom.reset();
}

void StoreWriter::Impl::post(Clock::time_point when) {
    queue.postAt(when, [this, current = generation] {
        Lock lock(mutex);
        if (current != generation) return;
        if (state == State::loading) return load(lock);
        if (state == State::gathering || state == State::failing) {
            writeEverything(lock, Clock::now() + kLockPatience);
        }
    });
}

void StoreWriter::Impl::apply(StoreKind kind, const std::string& key,
                              std::optional<StoreValue> value) {
    StoreContent& content = values[kind];
    // Before the load, a keychain change may replace a stored secret.
    if (kind == StoreKind::keychain && (!isLoaded() || content.count(key))) {
        logDuty = LogDuty::secret;
    }
    if (value) {
        content.insert_or_assign(key, std::move(*value));
    } else {
        content.erase(key);
    }
    dirty.emplace(kind, key);
    if (togetherGroup.depth > 0) togetherGroup.keys->emplace_back(kind, key);
}

void StoreWriter::Impl::accepted() {
    if (state == State::memoryOnly && lastFault != StoreFault::unavailable) {
        lastFault = StoreFault::unavailable;
        std::fprintf(stderr,
                     "Kestrova storage: this process was forked while the store writer was "
                     "in the disk; its values are kept in memory only\n");
    }
    if (state != State::idle || openGroups > 0) return;
    state = State::gathering;
    post(Clock::now() + kGatherTime);
}

void StoreWriter::Impl::tryAgain(bool later) {
    if (state == State::memoryOnly) return;
    state = later ? State::failing : State::idle;
    if (later) post(Clock::now() + kLockPatience);
}

void StoreWriter::Impl::logFault(const StoreResult& result, const std::string& what,
                                 const char* then) {
    if (std::exchange(lastFault, result.fault) == result.fault) return;
    std::fprintf(stderr, "Kestrova storage: %s (%s); %s\n", what.c_str(),
                 result.fault == StoreFault::busy ? "another process holds the database"
                                                  : result.reason.c_str(),
                 then);
}

void StoreWriter::Impl::load(Lock& lock) {
    StoreContents read;
    EarlierFiles earlier;
    StoreResult result;
    bool whole = false;
    std::shared_ptr<const StoreDirectory> dir;
    if (!onDisk(lock,
                [&](auto directory, std::uint64_t current) {
                    if (!(dir = std::move(directory))) return;
                    result = db.load(*dir, current, kValueLimit, read, whole);
                    if (result.ok()) earlier = readEarlierFiles(*dir);
                }) ||
        state != State::loading) {
        return;
    }
    // Refused by the guard: nothing of it is read, and nothing is there.
    const bool refused = !dir && db.usable();
    if (!dir && !refused) {
        std::fprintf(stderr,
                     "Kestrova storage: this process was forked while the stores were being "
                     "read; they cannot be read in this process\n");
        return;
    }
    if (!result.ok()) {
        logFault(result, "could not read the database", "it is read again shortly");
        return post(Clock::now() + kLockPatience);
    }
    lastFault = refused ? StoreFault::unavailable : StoreFault::none;  // refusal logged
    const std::set<Key> meanwhile = std::exchange(dirty, {});
    if (earlier.found) {
        if (importRule) importRule(earlier.contents);
        for (std::size_t k = 0; k < kStoreKinds; ++k) {
            for (auto& [key, value] : earlier.contents[k]) {
                if (read[k].emplace(key, value).second) dirty.emplace(StoreKind(k), key);
            }
        }
        importFrom = dir;
    }
    for (const auto& [kind, key] : meanwhile) {
        if (const StoreValue* value = stored(kind, key)) {
            read[kind].insert_or_assign(key, *value);
        } else {
            read[kind].erase(key);
        }
        dirty.emplace(kind, key);
    }
    values = std::move(read);
    writeWhole = whole;
    // A process killed before it emptied the log after a logout left the secret there.
    if (dir && !whole && logDuty == LogDuty::none) logDuty = LogDuty::afterLoad;
    state = refused ? State::memoryOnly : State::idle;
    // None stored: one is made. The first stored stands for every process: this one is
    // committed next, and replaced here by another process's stored first (as any value
    // another process stores after this one's load).
    if (!values[StoreKind::device].count(kIdentifierKey)) {
        uuid_t bytes;
        uuid_generate_random(bytes);
        char text[37];
        uuid_unparse_upper(bytes, text);
        apply(StoreKind::device, kIdentifierKey, std::string(text));
    }
    auto answers = std::exchange(loadAnswers, {});
    for (auto& then : answers) RunLoop::main().enqueue(std::move(then));
    // The last setting's connection goes once the answer is on its way (its close copies its
    // log into its database).
    onDisk(lock, [&](auto, std::uint64_t current) { db.letGoUnless(current); });
    // What the load leaves to write (the identifier, the import, a new database written
    // whole, the log emptied) is gathered as any change is: a first start's database is made
    // and forced to the disk after the start's first exchanges, not in the midst of them.
    const bool work = hasChanges() || !unsynced.empty() || logDuty != LogDuty::none;
    if (state == State::idle && work) {
        state = State::gathering;
        post(Clock::now() + kGatherTime);
    }
}

StoreResult StoreWriter::Impl::writeBatch(Lock& lock, Clock::time_point deadline) {
    bool whole = std::exchange(writeWhole, false);
    inFlight = std::exchange(dirty, {});
    auto importing = std::exchange(importFrom, nullptr);
    StoreResult result{StoreFault::unavailable, "the directory is refused"};
    std::optional<std::string> identifier;
    if (!onDisk(lock, [&](auto dir, std::uint64_t current) {
            if (!dir) return;
            db.waitUntil(std::min(deadline, Clock::now() + kLockPatience));
            result = db.connect(*dir, current, whole);
            for (int attempt = 0; result.ok() && attempt < 2; ++attempt) {
                std::vector<StoreChange> changes;
                lock.lock();
                if (generation != current) return lock.unlock();  // its values are gone
                for (std::size_t kind = 0; kind < kStoreKinds; ++kind) {
                    for (const auto& [key, value] : values[kind]) {
                        if (!whole && !inFlight.count({StoreKind(kind), key})) continue;
                        // The first identifier stored stands, whichever process stored it.
                        changes.push_back(
                            {StoreKind(kind), key, value, StoreKind(kind) == StoreKind::device});
                    }
                }
                for (const auto& [kind, key] : inFlight) {
                    if (!values[kind].count(key)) changes.push_back({kind, key, {}});
                }
                lock.unlock();
                result = db.commit(*dir, changes, whole);
                if (result.fault != StoreFault::unusable) break;
                result = db.connect(*dir, current, whole);  // set aside: a new one, whole
            }
            if (!result.ok()) return;
            identifier =
                deviceIdentifierIn(db.text(StoreKind::device, kIdentifierKey).value_or(""));
            if (importing) removeEarlierFiles(*importing);
        })) {
        inFlight.clear();  // the old directory's, named when it changed
        return result;
    }
    if (result.ok()) {
        if (identifier) values[StoreKind::device][kIdentifierKey] = *identifier;
        unsynced.merge(inFlight);
        inFlight.clear();
        lastFault = StoreFault::none;
        return result;
    }
    // Tried again with the stores' latest values: the keys stay marked.
    const std::size_t count = inFlight.size();
    dirty.merge(inFlight);
    inFlight.clear();
    writeWhole |= whole;
    if (!importFrom) importFrom = std::move(importing);
    if (result.fault != StoreFault::busy || Clock::now() >= deadline) {
        logFault(result, "could not store " + std::to_string(count) + " value(s)",
                 "they are kept in memory and tried again");
    }
    return result;
}

bool StoreWriter::Impl::writeBatches(Lock& lock, Clock::time_point deadline) {
    while (hasChanges()) {
        if (openGroups > 0) {  // values stored together are never committed apart
            if (state != State::memoryOnly) state = State::idle;  // the scope's end resumes
            return false;
        }
        const StoreResult result = writeBatch(lock, deadline);
        if (result.ok() || (result.fault == StoreFault::busy && Clock::now() < deadline)) {
            continue;
        }
        tryAgain(result.fault != StoreFault::unavailable);
        return false;
    }
    return true;
}

bool StoreWriter::Impl::writeEverything(Lock& lock, Clock::time_point deadline) {
    if (!isLoaded() || state == State::memoryOnly) return !hasChanges();
    bool emptied = true;
    do {
        if (!writeBatches(lock, deadline)) return false;
        bool synced = false;
        if (!unsynced.empty() && onDisk(lock, [&](auto dir, std::uint64_t current) {
                bool whole = false;
                synced = dir && db.connect(*dir, current, whole).ok() && db.sync();
            })) {
            if (!synced) {
                logFault({StoreFault::later, "the disk did not take them"},
                         "could not force the values to the disk", "tried again");
                tryAgain(true);
                return false;
            }
            unsynced.clear();
        }
        // After a secret went, the log still holds its pages (and so may copies set aside
        // earlier). Another process's read snapshot can put the truncating checkpoint off:
        // the values are on disk all the same, and it is tried again.
        if (logDuty != LogDuty::none && !hasChanges()) {
            const LogDuty duty = std::exchange(logDuty, LogDuty::none);
            onDisk(lock, [&](auto dir, std::uint64_t current) {
                bool whole = false;
                emptied = dir && db.connect(*dir, current, whole).ok() && db.emptyLog();
                if (emptied && duty == LogDuty::secret) dir->removeSetAside();
            });
            if (!emptied && logDuty == LogDuty::none) logDuty = duty;
        }
    } while (hasChanges() || !unsynced.empty());
    if (state == State::gathering || state == State::failing) state = State::idle;
    if (!emptied) tryAgain(true);
    return true;
}

void StoreWriter::Impl::answerOverdue() {
    std::vector<std::shared_ptr<DiskAnswer>> overdue;
    std::set<Key> keys;
    {
        std::lock_guard lock(mutex);
        std::erase_if(diskAnswers, [&](const std::shared_ptr<DiskAnswer>& answer) {
            if (answer->deadline > Clock::now()) return false;
            overdue.push_back(answer);
            return true;
        });
        keys = keysWaiting(true);
    }
    for (auto& answer : overdue) {
        std::fprintf(stderr,
                     "Kestrova storage: the host is told before the values are on disk: the "
                     "database has not answered for %lld ms; not on disk yet: %s\n",
                     static_cast<long long>(kEndPatience.count()), keyList(keys).c_str());
        answer->give(false);
    }
}

void StoreWriter::Impl::afterForkInChild() {
    db.forked(inDisk);
    if (inDisk && isLoaded()) state = State::memoryOnly;
    if (!inDisk && state == State::loading) state = State::unloaded;  // its job stayed behind
    if (state == State::gathering || state == State::failing) state = State::idle;
    inDisk = false;
    static auto* parentsAnswers = new std::vector<std::shared_ptr<DiskAnswer>>();
    parentsAnswers->insert(parentsAnswers->end(), diskAnswers.begin(), diskAnswers.end());
    diskAnswers.clear();  // never run nor destroyed here
    dropChanges();
    openGroups = togetherGroup.depth > 0 ? 1 : 0;
    mutex.unlock();
}

}  // namespace kestrova::platform
