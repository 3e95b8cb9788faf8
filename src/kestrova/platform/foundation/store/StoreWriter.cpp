// The store writer (StoreWriter.h): its state and the one function that moves it, its work on its
// own thread, and the callers' side, private to this file.
#include "kestrova/platform/foundation/store/StoreWriter.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/SerialQueue.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"

namespace kestrova::platform {

namespace {

using Clock = std::chrono::steady_clock;
using Key = std::pair<StoreKind, std::string>;
using Lock = std::unique_lock<std::mutex>;

// The keys, quoted, for the log (never the values).
template <class Keys>
std::string keyList(const Keys& keys) {
    std::string list;
    for (const auto& [kind, key] : keys) list += (list.empty() ? "\"" : ", \"") + key + "\"";
    return list;
}

// The groups (`Together`) open on this thread: the keys they read or changed and the first
// refusal among them. Trivially destructible: a thread's destructors would be the parent's
// leftovers in a forked child, which keeps an open group.
struct Group {
    int depth = 0;
    std::vector<Key>* keys = nullptr;  // while `depth` > 0
    std::string* refusal = nullptr;    // the first change refused, and why
};
thread_local Group group;

void noteInGroup(StoreKind kind, const std::string& key) {
    if (group.depth > 0) group.keys->emplace_back(kind, key);
}

// Equal in every bit: a write of the same value is skipped, but 0.0 after -0.0 is a change.
bool sameValue(const StoreValue& a, const StoreValue& b) {
    const double *x = std::get_if<double>(&a), *y = std::get_if<double>(&b);
    return x && y ? std::memcmp(x, y, sizeof *x) == 0 : a == b;
}

// The answer of a `whenOnDisk`, handed to the main queue exactly once: once the values are on
// disk, at its deadline, or (told `false`) when the last job that carries it is dropped.
struct DiskAnswer {
    explicit DiskAnswer(std::function<void(bool)> then) : then(std::move(then)) {
        RunLoop::main().promise();
    }
    ~DiskAnswer() { give(false); }
    std::function<void(bool)> then;
    const Clock::time_point deadline = Clock::now() + StoreWriter::kEndPatience;
    std::atomic<bool> given{false};
    // `first` runs just before, in the one call that hands it.
    void give(bool written, const std::function<void()>& first = {}) {
        if (given.exchange(true)) return;
        if (first) first();
        RunLoop::main().enqueuePromised([then = std::move(then), written] {
            if (then) then(written);
        });
    }
};

struct LoadAnswer {
    std::function<void()> then;
    std::function<void(const std::string&)> troubled;
};

}  // namespace

struct StoreWriter::Impl {
    // Where the writer is; `move` alone changes it. The values exist from `idle` on.
    enum class State {
        unloaded,    // the directory in force is not read, nor touched, yet
        loading,     // its load is asked for: queued, under way, or tried again shortly
        idle,        // loaded; nothing waits
        gathering,   // loaded; changes wait for the batch posted for them
        held,        // loaded; changes wait for the open groups to end (never committed apart)
        retrying,    // loaded; the last try failed and is tried again shortly
        stalled,     // loaded; the directory could not be written: tried again at the next change
        memoryOnly,  // loaded; nothing is written (a refused directory; forked during a write)
    };
    // What moves it.
    enum class Event {
        loadAsked,        // whenLoaded (a caller)
        loadFailed,       // a try of the load (the writer's thread)
        loaded,           // the load landed (the writer's thread)
        loadedRefused,    // the guard refused the directory: it loads empty (the writer's thread)
        changed,          // a change accepted (a caller)
        groupsEnded,      // the last open group ended (a caller)
        heldBack,         // a batch met an open group (the writer's thread)
        written,          // everything waiting is on disk (the writer's thread)
        failed,           // a try failed: tried again shortly (the writer's thread)
        failedUntilChange,  // the directory cannot be written (the writer's thread)
        directorySet,     // DataDirectory::set (the host)
        forkedInDisk,     // a fork's child of a writer inside the disk
        forked,           // a fork's child of a writer outside it
    };

    // Over everything below; never held across the disk, so a fork (which takes it) never waits
    // for one.
    std::mutex mutex;
    SerialQueue queue{"store writer", SerialQueue::StopAtExit::no};  // stopped by `stop`
    SerialQueue deadlines{"store answers", SerialQueue::StopAtExit::yes};
    StoreDatabase db;     // used only by the writer's thread
    bool inDisk = false;  // the writer's thread works in the files (unlocked)

    State state = State::unloaded;
    std::string path;  // as the host named it; "" for the default
    std::uint64_t generation = 1;
    StoreContents values;     // before the load: only the changes laid over it when it lands
    std::set<Key> dirty;      // changed since the last commit
    std::set<Key> inFlight;   // in the commit under way
    std::set<Key> unsynced;   // committed (in the database), not yet forced to the disk
    bool writeWhole = false;  // the database is new: every value goes in
    // The log to be emptied: after a keychain value was removed or replaced (`secret`: its
    // pages, and copies set aside, go), or once after a load (for a process killed before it did).
    enum class LogDuty { none, afterLoad, secret } logDuty = LogDuty::none;
    std::shared_ptr<const StoreDirectory> importFrom;  // earlier files to remove once committed
    int openGroups = 0;                                // groups open on every thread
    StoreFault loggedFault = StoreFault::none;  // the fault last logged, said once while it lasts
    std::string loadTrouble;                    // why the load has not landed yet
    std::vector<LoadAnswer> loadAnswers;
    void (*importRule)(StoreContents&) = nullptr;
    bool (*directoryInUse)() = nullptr;

    Impl() {
        fork_guard::add(fork_guard::Rank::writer,
                        {[](void* p) { static_cast<Impl*>(p)->mutex.lock(); },
                         [](void* p) { static_cast<Impl*>(p)->mutex.unlock(); },
                         [](void* p) { static_cast<Impl*>(p)->afterForkInChild(); }, this});
    }

    bool isLoaded() const { return state >= State::idle; }
    bool hasChanges() const { return !dirty.empty() || writeWhole || importFrom; }
    const StoreValue* stored(StoreKind kind, const std::string& key) const {
        auto it = values[kind].find(key);
        return it == values[kind].end() ? nullptr : &it->second;
    }
    // The keys not in the database yet (`unforcedToo`: nor forced to the disk).
    std::set<Key> keysWaiting(bool unforcedToo) const {
        std::set<Key> keys = dirty;
        keys.insert(inFlight.begin(), inFlight.end());
        if (unforcedToo) keys.insert(unsynced.begin(), unsynced.end());
        return keys;
    }
    std::string directoryPath() const { return path.empty() ? defaultDataPath() : path; }

    // The one place the state changes (`mutex` held): from `state`, by `event`, and what the new
    // state asks of the writer's queue.
    void move(Event event) {
        const State from = state;
        State to = from;
        switch (event) {
            case Event::loadAsked:
                if (from == State::unloaded) to = State::loading;
                break;
            case Event::loadFailed:
                break;
            case Event::loaded:
                to = !hasChanges() && unsynced.empty() && logDuty == LogDuty::none ? State::idle
                     : openGroups > 0                                               ? State::held
                                                                                    : State::gathering;
                break;
            case Event::loadedRefused:
                to = State::memoryOnly;
                break;
            case Event::changed:
                if (from == State::idle || from == State::stalled) {
                    to = openGroups > 0 ? State::held : State::gathering;
                }
                break;
            case Event::groupsEnded:
                if (from == State::held) to = hasChanges() ? State::gathering : State::idle;
                break;
            case Event::heldBack:
                if (isLoaded() && from != State::memoryOnly) to = State::held;
                break;
            case Event::written:
                if (from != State::memoryOnly && from != State::held) to = State::idle;
                break;
            case Event::failed:
                if (from != State::memoryOnly) to = State::retrying;
                break;
            case Event::failedUntilChange:
                if (from != State::memoryOnly) to = State::stalled;
                break;
            case Event::directorySet:
                to = loadAnswers.empty() ? State::unloaded : State::loading;
                break;
            case Event::forkedInDisk:
                // The parent's connection was in use: this child never writes. A load under way
                // stays with the parent (never answered here).
                if (isLoaded()) to = State::memoryOnly;
                break;
            case Event::forked:
                // The changes waiting are the parent's (dropped); its queued jobs stayed behind.
                if (from == State::loading) to = State::unloaded;
                if (isLoaded() && from != State::memoryOnly) {
                    to = openGroups > 0 ? State::held : State::idle;
                }
                break;
        }
        state = to;
        if (event == Event::forked || event == Event::forkedInDisk) return;  // nothing runs yet
        if (to == State::loading && (from != State::loading || event != Event::loadAsked)) {
            post(Clock::now() + (event == Event::loadFailed ? kLockPatience : Clock::duration{}));
        } else if (to == State::gathering && from != State::gathering) {
            post(Clock::now() + kGatherTime);
        } else if (to == State::retrying) {
            post(Clock::now() + kLockPatience);
        }
    }

    // What waits to be written is not this process's (another setting's, or the parent's).
    void dropChanges() {
        if (!isLoaded()) values = {};
        dirty.clear();
        inFlight.clear();
        unsynced.clear();
        writeWhole = false;
        logDuty = LogDuty::none;
        importFrom.reset();
    }

    // The writer's queue runs every step on the disk, for the setting it was posted for.
    void post(Clock::time_point when) {
        queue.postAt(when, [this, current = generation] {
            Lock lock(mutex);
            if (current != generation) return;
            if (state == State::loading) return load(lock);
            if (state == State::gathering || state == State::retrying) {
                writeEverything(lock, Clock::now() + kLockPatience);
            }
        });
    }

    // `work(directory)` on the disk, the lock let go meanwhile (a fork never waits for it); false
    // when the data directory was set anew meanwhile.
    template <class Work>
    bool onDisk(Lock& lock, Work work) {
        const std::uint64_t current = generation;
        const std::string where = directoryPath();
        inDisk = true;
        lock.unlock();
        db.waitUntil(Clock::now() + kLockPatience);
        work(db.usable() ? db.directory(current, where) : nullptr, current);
        lock.lock();
        inDisk = false;
        return generation == current;
    }

    void apply(StoreKind kind, const std::string& key, std::optional<StoreValue> value) {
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
        noteInGroup(kind, key);
    }

    // After a change: a batch is due soon, unless one is posted or a group holds it back.
    void accepted() {
        if (state == State::memoryOnly && !db.usable() &&
            std::exchange(loggedFault, StoreFault::unavailable) != StoreFault::unavailable) {
            std::fprintf(stderr,
                         "Kestrova storage: this process was forked while the store writer was "
                         "in the disk; its values are kept in memory only\n");
        }
        move(Event::changed);
    }

    // A fault of a try, said once while it lasts.
    void logFault(const StoreResult& result, const std::string& what, const char* then) {
        if (std::exchange(loggedFault, result.fault) == result.fault) return;
        std::fprintf(stderr, "Kestrova storage: %s (%s); %s\n", what.c_str(),
                     causeOf(result).c_str(), then);
    }
    static std::string causeOf(const StoreResult& result) {
        return result.fault == StoreFault::busy ? "another process holds the database"
                                                : result.reason;
    }

    // In the child (the lock taken before the fork): no other thread of the parent lives on. A
    // connection a thread was inside is never touched again; the waiting changes and answers are
    // the parent's.
    void afterForkInChild() {
        db.forked(inDisk);
        openGroups = group.depth > 0 ? 1 : 0;
        move(inDisk ? Event::forkedInDisk : Event::forked);
        inDisk = false;
        dropChanges();
        mutex.unlock();
    }

    // The load (`lock` held on entry and return): what changed meanwhile stays over what is read;
    // an earlier version's files come under what the database holds.
    void load(Lock& lock) {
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
            // Told to whoever waits and takes the line (once while it lasts), else said here.
            const bool told = std::any_of(loadAnswers.begin(), loadAnswers.end(),
                                          [](const LoadAnswer& a) { return bool(a.troubled); });
            const std::string cause = causeOf(result);
            if (std::exchange(loadTrouble, cause) != cause) {
                for (auto& answer : loadAnswers) {
                    if (answer.troubled)
                        RunLoop::main().enqueue([then = answer.troubled, cause] { then(cause); });
                }
            }
            if (!told) logFault(result, "could not read the database", "it is read again shortly");
            return move(Event::loadFailed);
        }
        loadTrouble.clear();
        loggedFault = StoreFault::none;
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
        // None stored: one is made. The first stored stands for every process: this one is
        // committed next, and replaced here by another process's stored first (as any value another
        // process stores after this one's load).
        if (!values[StoreKind::device].count(kIdentifierKey)) {
            uuid_t bytes;
            uuid_generate_random(bytes);
            char text[37];
            uuid_unparse_upper(bytes, text);
            values[StoreKind::device][kIdentifierKey] = std::string(text);
            dirty.emplace(StoreKind::device, kIdentifierKey);
        }
        auto answers = std::exchange(loadAnswers, {});
        for (auto& answer : answers) RunLoop::main().enqueue(std::move(answer.then));
        // What the load leaves to write (the identifier, the import, a new database written whole,
        // the log emptied) is gathered as any change is: a first start's database is made and
        // forced to the disk after the start's first exchanges, not in the midst of them.
        move(refused ? Event::loadedRefused : Event::loaded);
        // The last setting's connection goes once the answer is on its way (its close copies its
        // log into its database).
        onDisk(lock, [&](auto, std::uint64_t current) { db.letGoUnless(current); });
    }

    // One try of a batch, waiting for another process's lock until `deadline` at most: every key
    // changed since the last commit with its latest value (every value when the database is new).
    StoreResult writeBatch(Lock& lock, Clock::time_point deadline) {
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
                            changes.push_back({StoreKind(kind), key, value,
                                               StoreKind(kind) == StoreKind::device});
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
            loggedFault = StoreFault::none;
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

    // Every change committed; false when something is left (failing, or held back by a group).
    bool writeBatches(Lock& lock, Clock::time_point deadline) {
        while (hasChanges()) {
            if (openGroups > 0) {  // values stored together are never committed apart
                move(Event::heldBack);
                return false;
            }
            const StoreResult result = writeBatch(lock, deadline);
            if (result.ok() || (result.fault == StoreFault::busy && Clock::now() < deadline)) {
                continue;
            }
            move(result.fault == StoreFault::unavailable ? Event::failedUntilChange
                                                         : Event::failed);
            return false;
        }
        return true;
    }

    // Everything waiting committed, forced to the disk, and the log emptied when due; true when the
    // values are on disk.
    bool writeEverything(Lock& lock, Clock::time_point deadline) {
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
                    move(Event::failed);
                    return false;
                }
                unsynced.clear();
            }
            // After a secret went, the log still holds its pages (and so may copies set aside
            // earlier). Another process's read snapshot can put the truncating checkpoint off: the
            // values are on disk all the same, and it is tried again.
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
        move(emptied ? Event::written : Event::failed);
        return true;
    }

    // `answer` told false at its deadline (unless given), the values not on disk yet named.
    void giveUp(DiskAnswer& answer) {
        answer.give(false, [&] {
            std::set<Key> keys;
            {
                std::lock_guard lock(mutex);
                keys = keysWaiting(true);
            }
            std::fprintf(stderr,
                         "Kestrova storage: the host is told before the values are on disk: the "
                         "database has not answered for %lld ms; not on disk yet: %s\n",
                         static_cast<long long>(kEndPatience.count()), keyList(keys).c_str());
        });
    }
};

// ---- The callers' side ----------------------------------------------------------------------

StoreWriter& StoreWriter::shared() {
    // Never destroyed: stores may still write while other static objects are destroyed.
    static StoreWriter* writer = [] {
        auto* made = new StoreWriter();
        std::atexit([] { StoreWriter::shared().stop(); });
        return made;
    }();
    return *writer;
}

StoreWriter::StoreWriter() : impl_(new Impl()) {}

bool DataDirectory::set(const std::string& path) {
    return StoreWriter::shared().setDirectory(path);
}

std::string DataDirectory::path() {
    return StoreWriter::shared().directoryPath();
}

std::string StoreWriter::directoryPath() {
    std::lock_guard lock(impl_->mutex);
    return impl_->directoryPath();
}

void StoreWriter::setDirectoryInUse(bool (*inUse)()) {
    std::lock_guard lock(impl_->mutex);
    impl_->directoryInUse = inUse;
}

bool StoreWriter::setDirectory(const std::string& path) {
    bool (*inUse)() = nullptr;
    {
        std::lock_guard lock(impl_->mutex);
        inUse = impl_->directoryInUse;
    }
    // Asked on the main thread, where what it looks at lives.
    if (inUse && isMainThread() && inUse()) {
        std::fprintf(stderr,
                     "Kestrova storage: DataDirectory::set(\"%s\") refused: a checkout is on "
                     "screen and its stores stay where they are; set it before a start or "
                     "after the checkout's end\n",
                     path.c_str());
        return false;
    }
    if (loaded()) flush();  // a commit may be under way too
    std::lock_guard lock(impl_->mutex);
    if (!impl_->dirty.empty() && impl_->state != Impl::State::memoryOnly) {
        std::fprintf(stderr,
                     "Kestrova storage: the data directory changed before these values reached "
                     "the disk; they are not stored: %s\n",
                     keyList(impl_->dirty).c_str());
    }
    impl_->path = path;
    ++impl_->generation;
    impl_->loggedFault = StoreFault::none;
    impl_->loadTrouble.clear();
    // A load asked for and not answered yet reads the new directory.
    impl_->move(Impl::Event::directorySet);
    impl_->dropChanges();  // unloaded: the values go too
    return true;
}

std::string StoreWriter::loadTrouble() {
    std::lock_guard lock(impl_->mutex);
    return impl_->loadTrouble;
}

void StoreWriter::whenLoaded(std::function<void()> then,
                             std::function<void(const std::string&)> troubled) {
    if (std::lock_guard lock(impl_->mutex); !impl_->isLoaded()) {
        impl_->loadAnswers.push_back({std::move(then), std::move(troubled)});
        impl_->move(Impl::Event::loadAsked);
        return;
    }
    RunLoop::main().enqueue(std::move(then));
}

bool StoreWriter::loaded() {
    std::lock_guard lock(impl_->mutex);
    return impl_->isLoaded();
}

void StoreWriter::refuse(const std::string& key, const std::string& why) {
    if (group.depth > 0) {
        if (group.refusal->empty()) *group.refusal = "the value of \"" + key + "\" " + why;
        return;
    }
    std::fprintf(stderr, "Kestrova storage: the value of \"%s\" %s; it is not stored\n", key.c_str(),
                 why.c_str());
}

std::optional<StoreValue> StoreWriter::value(StoreKind kind, const std::string& key) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->isLoaded()) {
        if (group.depth > 0) {  // what the group decides on it is not known
            noteInGroup(kind, key);
            refuse(key, "was read before the stores were loaded");
            return std::nullopt;
        }
        // A fault of its caller: said, never answered from values not loaded.
        std::fprintf(stderr,
                     "Kestrova storage: \"%s\" was read before the stores were loaded; nothing "
                     "is known of it yet, and none is answered\n",
                     key.c_str());
        return std::nullopt;
    }
    const StoreValue* stored = impl_->stored(kind, key);
    return stored ? std::optional<StoreValue>(*stored) : std::nullopt;
}

bool StoreWriter::change(StoreKind kind, const std::string& key,
                         const std::function<Decision(const StoreValue*)>& decide) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->isLoaded()) {
        noteInGroup(kind, key);
        refuse(key, "was to be changed before the stores were loaded");
        return false;
    }
    if (Decision decision = decide(impl_->stored(kind, key))) {
        impl_->apply(kind, key, std::move(*decision));
        impl_->accepted();
    } else {
        noteInGroup(kind, key);
    }
    return true;
}

void StoreWriter::put(StoreKind kind, const std::string& key, std::optional<StoreValue> value) {
    if (value && !fits(key, *value)) value.reset();
    std::lock_guard lock(impl_->mutex);
    if (impl_->isLoaded()) {  // nothing changed, nothing to write
        const StoreValue* stored = impl_->stored(kind, key);
        if (stored ? value && sameValue(*stored, *value) : !value) return noteInGroup(kind, key);
    }
    impl_->apply(kind, key, std::move(value));
    impl_->accepted();
}

bool StoreWriter::fits(const std::string& key, const StoreValue& value) {
    const std::string* text = std::get_if<std::string>(&value);
    if (key.size() + (text ? text->size() : sizeof(double)) <= kValueLimit) return true;
    refuse(key, "is larger than a stored value may be (" + std::to_string(kValueLimit / 1024) +
                    " KiB)");
    return false;
}

bool StoreWriter::synchronized() {
    std::lock_guard lock(impl_->mutex);
    using State = Impl::State;
    const State s = impl_->state;
    return s == State::idle || s == State::gathering || s == State::held;
}

void StoreWriter::setImportRule(void (*rule)(StoreContents&)) {
    std::lock_guard lock(impl_->mutex);
    impl_->importRule = rule;
}

StoreWriter::Together::Together() {
    if (group.depth++ > 0) return;
    group.keys = new std::vector<Key>();
    group.refusal = new std::string();
    std::lock_guard lock(shared().impl_->mutex);
    ++shared().impl_->openGroups;
}

StoreWriter::Together::~Together() {
    (void)end();
}

bool StoreWriter::Together::refused() const {
    return group.depth > 0 && !group.refusal->empty();
}

bool StoreWriter::Together::end() {
    if (std::exchange(ended_, true)) return true;
    if (--group.depth > 0) return group.refusal->empty();
    const std::unique_ptr<std::vector<Key>> keys(std::exchange(group.keys, nullptr));
    const std::unique_ptr<std::string> refusal(std::exchange(group.refusal, nullptr));
    Impl& w = *shared().impl_;
    std::lock_guard lock(w.mutex);
    if (!refusal->empty()) {
        // A half refused: every value of the group goes (laid over the load when it has not
        // landed), so that no other half is kept beside what remains of its pair.
        const std::set<Key> voided(keys->begin(), keys->end());
        for (const auto& [kind, key] : voided) {
            if (!w.isLoaded() || w.stored(kind, key)) w.apply(kind, key, std::nullopt);
        }
        std::fprintf(stderr,
                     "Kestrova storage: values stored together are kept both or neither: %s, so "
                     "none of them is kept: %s\n",
                     refusal->c_str(), keyList(voided).c_str());
        if (w.hasChanges()) w.accepted();
    }
    if (--w.openGroups == 0) w.move(Impl::Event::groupsEnded);
    return refusal->empty();
}

bool StoreWriter::flush() {
    fork_guard::assertNoneHeld("waiting for the store writer");
    if (std::lock_guard lock(impl_->mutex); !impl_->isLoaded()) {
        return impl_->dirty.empty();  // nothing is written before the load
    }
    auto result = std::make_shared<bool>(false);
    impl_->queue.post([impl = impl_, result] {
        Lock lock(impl->mutex);
        *result = impl->writeEverything(lock, Clock::now() + kLockPatience);
    });
    if (impl_->queue.waitUntilDone(kExitPatience)) return *result;
    std::fprintf(stderr,
                 "Kestrova storage: a flush was not answered within %lld ms; what was accepted "
                 "is kept in memory and tried again\n",
                 static_cast<long long>(kExitPatience.count()));
    return false;
}

void StoreWriter::whenOnDisk(std::function<void(bool)> then) {
    auto answer = std::make_shared<DiskAnswer>(std::move(then));
    // The deadline runs on a queue of its own: a writer held up in SQLite cannot hold it back.
    // (A fork's child never runs nor destroys the parent's jobs, nor so its answers.)
    impl_->deadlines.postAt(answer->deadline, [impl = impl_, answer] { impl->giveUp(*answer); });
    impl_->queue.post([impl = impl_, answer] {
        Lock lock(impl->mutex);
        const bool written = impl->writeEverything(lock, answer->deadline);
        lock.unlock();
        if (written || Clock::now() < answer->deadline) return answer->give(written);
        impl->giveUp(*answer);
    });
}

void StoreWriter::stop() {
    if (!impl_->queue.isCurrent()) {
        const auto deadline = Clock::now() + kExitPatience;
        {
            // Values set before any load was asked for are written too: the load lays them over
            // what is stored, then they go with the rest.
            std::lock_guard lock(impl_->mutex);
            if (impl_->state == Impl::State::unloaded && !impl_->dirty.empty()) {
                impl_->move(Impl::Event::loadAsked);
            }
        }
        impl_->queue.post([impl = impl_, deadline] {
            Lock lock(impl->mutex);
            if (impl->state == Impl::State::loading) impl->load(lock);
            impl->writeEverything(lock, deadline);
        });
        if (!impl_->queue.waitUntilDone(kExitPatience + std::chrono::milliseconds(200))) {
            std::fprintf(stderr,
                         "Kestrova storage: the store writer was still in the disk when the "
                         "process ended\n");
        }
    }
    impl_->queue.stop();
    std::lock_guard lock(impl_->mutex);
    // A directory that is not written (refused, or this process forked inside the disk) said so
    // when it was: nothing of it is lost at the exit.
    if (impl_->state == Impl::State::memoryOnly) return;
    if (const std::set<Key> lost = impl_->keysWaiting(false); !lost.empty()) {
        std::fprintf(stderr,
                     "Kestrova storage: the process ends before these values reached the "
                     "database; they are lost: %s\n",
                     keyList(lost).c_str());
    } else if (!impl_->unsynced.empty()) {
        std::fprintf(stderr,
                     "Kestrova storage: the process ends before the last values committed were "
                     "forced to the disk; they are in the database, and only a power cut before "
                     "the system writes them would lose them\n");
    }
}

}  // namespace kestrova::platform
