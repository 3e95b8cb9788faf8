// The store writer's state and the one function that moves it, private to this file; its steps.
#include "kestrova/platform/foundation/store/StoreWriter.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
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
using Key = StoreKey;
using Lock = std::unique_lock<std::mutex>;

// The group (`Together`) open on this thread: the keys it read or changed, its first refusal. A
// plain pointer: a forked child keeps an open group, and would run the parent's destructors.
struct Group {
    std::set<Key> keys;
    std::string refusal;
};
thread_local Group* group = nullptr;

// Equal in every bit: a write of the same value is skipped, but 0.0 after -0.0 is a change.
bool sameValue(const StoreValue& a, const StoreValue& b) {
    const double *x = std::get_if<double>(&a), *y = std::get_if<double>(&b);
    return x && y ? std::memcmp(x, y, sizeof *x) == 0 : a == b;
}

}  // namespace

struct StoreWriter::Impl {
    // The writer's state: three facts that `move` alone changes. The states it is drawn with are
    // read off them, with the changes waiting and the groups open on every thread:
    //   unloaded    the directory in force is not read, nor touched, yet
    //   loading     its load is queued, under way, or tried again in kLockPatience
    //   idle        loaded; no batch due, the last try did not fail
    //   gathering   loaded; a batch due in kGatherTime
    //   held        loaded; changes wait, no batch due: a group is open (never committed apart)
    //   retrying    loaded; the last try failed, a batch due (kLockPatience; a change: kGatherTime)
    //   stalled     loaded; the last try failed, no batch due: tried again at the next change
    //   memoryOnly  nothing is written (a refused directory, or a fork inside the disk)
    // (`synchronized` is loaded and not failing: idle, gathering, and held after no failure.)
    enum class Phase { unloaded, loading, loaded, memoryOnly };
    Phase phase = Phase::unloaded;
    bool batchDue = false;  // a batch is posted on the writer's queue
    bool failing = false;   // the last try to write failed
    // What moves it (who: a caller, the writer's thread, the host, a fork's child).
    enum class Event {
        loadAsked,          // whenLoaded, or the exit with values set before any load (a caller)
        loadFailed,         // a try of the load failed (the writer)
        loaded,             // the load landed (the writer)
        loadedRefused,      // the guard refused the directory: it loads empty (the writer)
        changed,            // a change accepted, or the last open group ended (a caller)
        heldBack,           // a batch met an open group (the writer)
        written,            // everything waiting is on disk (the writer)
        failed,             // a try failed: tried again shortly (the writer)
        failedUntilChange,  // the directory cannot be written (the writer)
        directorySet,       // DataDirectory::set (the host)
        forked,             // a fork's child (its parent's writer inside the disk, or not)
    };

    // Over everything below; never held across the disk (a fork, which takes it, never waits).
    std::mutex mutex;
    SerialQueue queue{"store writer", SerialQueue::StopAtExit::no};  // stopped by `stop`
    SerialQueue deadlines{"store answers", SerialQueue::StopAtExit::yes};
    StoreDatabase db;     // used only by the writer's thread
    bool inDisk = false;  // the writer's thread works in the files (unlocked)

    std::string path;  // as the host named it; "" for the default
    std::uint64_t generation = 1;
    StoreContents values;    // before the load: only the changes laid over it when it lands
    std::set<Key> dirty;     // changed since the last commit
    std::set<Key> inFlight;  // in the commit under way
    std::set<Key> unsynced;  // committed (in the database), not yet forced to the disk
    bool dbOwes = false;     // the database owes a commit (`StoreDatabase::owesCommit`)
    // The log to be emptied: once after a load (for a process killed before it did), or after a
    // stored value was removed or replaced, whatever its store (`removed`: the old value's pages
    // in the log and the database file's older page, and copies set aside, go).
    enum class LogDuty { none, afterLoad, removed } logDuty = LogDuty::none;
    bool named = false;  // the host named a directory in this process (`DataDirectory::set`)
    // `whenStored`'s work on the writer's queue: the load (tried again until `deadline`), then
    // everything accepted written; `answer(written, late)`.
    void storeWhenLoaded(std::uint64_t current, Clock::time_point when, Clock::time_point deadline,
                         std::function<void(bool, bool)> answer);
    // What `setDirectory` found of the directory it left (its setting, and whether what was
    // accepted for it reached the disk): the answer to a `whenStored` that it overtook.
    std::pair<std::uint64_t, bool> left{0, false};
    int openGroups = 0;                         // groups open on every thread
    StoreFault loggedFault = StoreFault::none;  // the fault last logged, said once while it lasts
    std::string loadTrouble;                    // why the load has not landed yet
    std::vector<std::function<void()>> loadAnswers;
    std::vector<std::function<void(const std::string&)>> troubled;  // told of a failed try
    void (*importRule)(StoreContents&) = nullptr;
    std::atomic<bool (*)()> directoryInUse{nullptr};  // read without the lock

    Impl() {
        fork_guard::add(fork_guard::Rank::writer,
                        {[](void* p) { static_cast<Impl*>(p)->mutex.lock(); },
                         [](void* p) { static_cast<Impl*>(p)->mutex.unlock(); },
                         [](void* p) { static_cast<Impl*>(p)->afterForkInChild(); }, this});
    }

    bool isLoaded() const { return phase >= Phase::loaded; }
    bool hasChanges() const { return !dirty.empty() || dbOwes; }
    const StoreValue* stored(StoreKind kind, const std::string& key) const {
        auto it = values[kind].find(key);
        return it == values[kind].end() ? nullptr : &it->second;
    }
    std::string directoryPath() const { return path.empty() ? defaultDataPath() : path; }

    // The one place the state changes (`mutex` held), and what it asks of the writer's queue.
    void move(Event event) {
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
            case Event::loadedRefused:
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

    // The writer's queue runs every step on the disk, for the setting it was posted for.
    void post(Clock::time_point when) {
        queue.postAt(when, [this, current = generation] {
            Lock lock(mutex);
            if (current != generation) return;
            if (phase == Phase::loading) return load(lock);
            if (batchDue) writeEverything(lock, Clock::now() + kLockPatience);
        });
    }

    // What waits to be written, and what was said of it, is another setting's or the parent's.
    void dropChanges() {
        if (!isLoaded()) values = {};
        loggedFault = StoreFault::none;
        loadTrouble.clear();
        dirty.clear();
        inFlight.clear();
        unsynced.clear();
        dbOwes = false;
        logDuty = LogDuty::none;
    }

    // `known`: `values` holds what is stored (the load's own changes), not only changes laid over
    // a load to come.
    void apply(StoreKind kind, const std::string& key, std::optional<StoreValue> value,
               bool known = false) {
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

    void logFault(const StoreResult& result, const std::string& what, const char* then) {
        if (std::exchange(loggedFault, result.fault) != result.fault) {
            storeLog(what + " (" + result.reason + "); " + then);
        }
    }

    // In the child, the lock taken before the fork: no other thread of the parent lives on.
    void afterForkInChild() {
        db.forked(inDisk);
        openGroups = group ? 1 : 0;
        move(Event::forked);
        inDisk = false;
        dropChanges();
        mutex.unlock();
    }

    // `work()` on the database in force, `mutex` let go; false when the directory was set anew.
    template <class Work>
    bool onDisk(Lock& lock, Work work, Clock::time_point lockBy = Clock::now() + kLockPatience,
                bool inForce = true) {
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

    // The load (`lock` held): changes made meanwhile lie over what is read, earlier files under.
    void load(Lock& lock) {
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
        const bool refused = result.fault == StoreFault::refused;  // nothing of it is read
        if (!result.ok() && !refused) {
            // Told to whoever waits and takes the line (once while it lasts), else said here.
            const std::string& cause = result.reason;
            const bool news = std::exchange(loadTrouble, cause) != cause;
            if (troubled.empty()) {
                logFault(result, "could not read the database", "it is read again shortly");
            } else if (news) {
                for (auto& then : troubled) RunLoop::main().enqueue([then, cause] { then(cause); });
            }
            return move(Event::loadFailed);
        }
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
        if (!refused && (!dbOwes || earlier.found)) logDuty = std::max(logDuty, LogDuty::afterLoad);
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
        troubled.clear();
        // What the load leaves to write is gathered as any change: a first start's database is
        // made and forced to the disk after the start's first exchanges, not amid them.
        move(refused ? Event::loadedRefused : Event::loaded);
    }

    // One try of a batch: every key changed since the last commit, with its value as it is now.
    StoreResult writeBatch(Lock& lock, Clock::time_point deadline) {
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

    // Everything waiting committed, forced to the disk, the log emptied when due; true when done.
    bool writeEverything(Lock& lock, Clock::time_point deadline) {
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

    // All accepted written on the writer's queue (the load first if under way), then (`andClose`)
    // the connection closed, and `then(written)`.
    void writeAll(Clock::time_point lockBy, bool andClose, std::function<void(bool)> then) {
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
    // Names after `line` the keys accepted and not in the database, lost (true when any is named;
    // never for memory only: said when it began), or not on disk yet when a wait gives up.
    bool sayWaiting(std::string line, bool lost) {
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
};

StoreWriter& StoreWriter::shared() {
    static StoreWriter* writer = [] {  // never destroyed: stores write during static teardown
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
    impl_->directoryInUse = inUse;
}

bool StoreWriter::setDirectory(const std::string& path) {
    if (auto inUse = impl_->directoryInUse.load(); inUse && isMainThread() && inUse()) {
        storeLog("DataDirectory::set(\"" + path +
                 "\") refused: a checkout is on screen and its stores stay where they are; set it "
                 "before a start or after the checkout's end");
        return false;
    }
    // What was accepted for the old directory is written there first, a load under way landed
    // for it (a sign-out laid over it is that directory's, never the next one's); a commit may be
    // under way too.
    const bool written = flush(true);
    std::lock_guard lock(impl_->mutex);
    impl_->sayWaiting(
        "the data directory changed before these values reached the disk; they are not stored: ",
        true);
    impl_->left = {impl_->generation, written && impl_->dirty.empty()};
    impl_->named = true;
    impl_->path = path;
    ++impl_->generation;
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
        impl_->loadAnswers.push_back(std::move(then));
        if (troubled) impl_->troubled.push_back(std::move(troubled));
        impl_->move(Impl::Event::loadAsked);
        return;
    }
    RunLoop::main().enqueue(std::move(then));
}

bool StoreWriter::loaded() {
    std::lock_guard lock(impl_->mutex);
    return impl_->isLoaded();
}

bool StoreWriter::directoryChosen() {
    std::lock_guard lock(impl_->mutex);
    return impl_->named || impl_->phase != Impl::Phase::unloaded;
}

void StoreWriter::refuse(const std::string& key, const std::string& why) {
    if (!group) return storeLog("the value of \"" + key + "\" " + why + "; it is not stored");
    if (group->refusal.empty()) group->refusal = "the value of \"" + key + "\" " + why;
}

std::optional<StoreValue> StoreWriter::value(StoreKind kind, const std::string& key) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->isLoaded()) {
        const StoreValue* stored = impl_->stored(kind, key);
        return stored ? std::optional<StoreValue>(*stored) : std::nullopt;
    }
    if (group) {
        group->keys.emplace(kind, key);
        refuse(key, "was read before the stores were loaded");  // what the group decides on it
    } else {  // a fault of its caller: said, never answered from values not loaded
        storeLog("\"" + key +
                 "\" was read before the stores were loaded; nothing is known of it "
                 "yet, and none is answered");
    }
    return std::nullopt;
}

StoreWriter::Outcome StoreWriter::set(StoreKind kind, const std::string& key,
                                      std::optional<StoreValue> value, Expect expect,
                                      const char* refusal) {
    Impl& w = *impl_;
    std::lock_guard lock(w.mutex);
    if (group) group->keys.emplace(kind, key);
    const bool loaded = w.isLoaded();
    if (!loaded && expect != Expect::anything) {
        refuse(key, "was to be changed before the stores were loaded");
        return Outcome::notLoaded;
    }
    const StoreValue* stored = loaded ? w.stored(kind, key) : nullptr;
    if (expect != Expect::anything && !stored != (expect == Expect::absent)) return Outcome::unmet;
    if (loaded && (stored ? value && sameValue(*stored, *value) : !value)) return Outcome::done;
    if (refusal) {
        refuse(key, refusal);
        return Outcome::refused;
    }
    const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
    const bool fit = !value || key.size() + (text ? text->size() : sizeof(double)) <= kValueLimit;
    if (!fit) {
        refuse(key, "is larger than a stored value may be (" + std::to_string(kValueLimit / 1024) +
                        " KiB)");
        value.reset();
    }
    if (fit || !loaded || stored) {
        w.apply(kind, key, std::move(value));
        w.move(Impl::Event::changed);
    }
    return fit ? Outcome::done : Outcome::refused;
}

bool StoreWriter::synchronized() {
    std::lock_guard lock(impl_->mutex);
    return impl_->phase == Impl::Phase::loaded && !impl_->failing;
}

void StoreWriter::setImportRule(void (*rule)(StoreContents&)) {
    std::lock_guard lock(impl_->mutex);
    impl_->importRule = rule;
}

StoreWriter::Together::Together() : outer_(!group) {
    if (!outer_) return;
    group = new Group();
    std::lock_guard lock(shared().impl_->mutex);
    ++shared().impl_->openGroups;
}

bool StoreWriter::Together::refused() const {
    return group && !group->refusal.empty();
}

bool StoreWriter::Together::end() {
    if (std::exchange(ended_, true) || !group) return true;
    if (!outer_) return group->refusal.empty();
    const std::unique_ptr<Group> ended(std::exchange(group, nullptr));
    Impl& w = *shared().impl_;
    std::lock_guard lock(w.mutex);
    if (!ended->refusal.empty()) {
        // A half refused: the whole group goes (laid over a load not landed), no half left alone.
        for (const auto& [kind, key] : ended->keys) {
            if (!w.isLoaded() || w.stored(kind, key)) w.apply(kind, key, std::nullopt);
        }
        storeLog("values stored together are kept both or neither: " + ended->refusal +
                 ", so none of them is kept: " + quotedKeys(ended->keys));
    }
    --w.openGroups;
    w.move(Impl::Event::changed);
    return ended->refusal.empty();
}

bool StoreWriter::flush(bool andClose) {
    fork_guard::assertNoneHeld("waiting for the store writer");
    // Nothing is written before the load; changes laid over a load under way wait for it.
    if (std::lock_guard lock(impl_->mutex);
        !impl_->isLoaded() && (impl_->phase == Impl::Phase::unloaded || impl_->dirty.empty())) {
        return impl_->dirty.empty();
    }
    auto done = std::make_shared<bool>(false);
    impl_->writeAll(Clock::now() + kLockPatience, andClose, [done](bool w) { *done = w; });
    if (impl_->queue.waitUntilDone(kEndPatience)) return *done;
    std::lock_guard lock(impl_->mutex);
    impl_->sayWaiting("a flush gives up", false);
    return false;
}

void StoreWriter::whenOnDisk(std::function<void(bool)> then) {
    RunLoop::main().promise();
    // Answered once, by the writer or (false) at the deadline from a queue neither SQLite nor a
    // fork's child holds; a false one past it names what is not on disk. Freed on the main queue.
    auto given = std::make_shared<std::atomic<bool>>(false);
    auto block = std::make_shared<std::function<void(bool)>>(std::move(then));
    const auto deadline = Clock::now() + kEndPatience;
    const auto answerWith = [impl = impl_, given, block, deadline](bool written) {
        if (given->exchange(true)) return;
        if (!written && Clock::now() >= deadline) {
            std::lock_guard lock(impl->mutex);
            impl->sayWaiting("the host is told before the values are on disk", false);
        }
        RunLoop::main().enqueuePromised([then = std::move(*block), written] {
            if (then) then(written);
        });
    };
    impl_->deadlines.postAt(deadline, [answerWith] { answerWith(false); });
    impl_->writeAll(deadline, false, answerWith);
}

void StoreWriter::whenStored(std::function<void(bool)> then, std::chrono::milliseconds patience) {
    RunLoop::main().promise();
    // Answered once, as `whenOnDisk` is: by the writer, or (false) at the deadline from a queue
    // that neither SQLite nor a load stalled in the disk holds.
    auto given = std::make_shared<std::atomic<bool>>(false);
    auto block = std::make_shared<std::function<void(bool)>>(std::move(then));
    const auto answer = [impl = impl_, given, block, patience](bool written, bool late) {
        if (given->exchange(true)) return;
        if (late) {
            std::lock_guard lock(impl->mutex);
            if (impl->isLoaded()) {
                impl->sayWaiting("the caller is told before the values are on disk", false);
            } else {
                storeLog("the stores in " + impl->directoryPath() + " were not read within " +
                         std::to_string(patience.count()) +
                         " ms; what was changed is written once they are (at the exit too)");
            }
        }
        RunLoop::main().enqueuePromised([then = std::move(*block), written] {
            if (then) then(written);
        });
    };
    const auto deadline = Clock::now() + patience;
    impl_->deadlines.postAt(deadline, [answer] { answer(false, true); });
    std::lock_guard lock(impl_->mutex);
    impl_->move(Impl::Event::loadAsked);
    impl_->storeWhenLoaded(impl_->generation, Clock::now(), deadline, answer);
}

void StoreWriter::Impl::storeWhenLoaded(std::uint64_t current, Clock::time_point when,
                                        Clock::time_point deadline,
                                        std::function<void(bool, bool)> answer) {
    queue.postAt(when, [this, current, deadline, answer] {
        Lock lock(mutex);
        // The directory was set anew meanwhile: its `set` wrote what was accepted, or said not.
        if (generation != current) {
            const bool written = left.first == current && left.second;
            lock.unlock();
            return answer(written, false);
        }
        if (phase == Phase::loading) load(lock);
        if (generation == current && phase == Phase::loading) {  // its try failed: again shortly
            const auto next = Clock::now() + kLockPatience;
            if (next < deadline) storeWhenLoaded(current, next, deadline, answer);
            return;  // else the deadline answers
        }
        const bool written =
            generation == current &&
            writeEverything(lock, std::min(deadline, Clock::now() + kEndPatience));
        lock.unlock();
        answer(written, false);
    });
}

void StoreWriter::stop() {
    Impl& w = *impl_;
    if (!w.queue.isCurrent()) {
        // Values set before any load was asked for are laid over it and written with the rest.
        if (std::lock_guard lock(w.mutex); w.phase == Impl::Phase::unloaded && !w.dirty.empty()) {
            w.move(Impl::Event::loadAsked);
        }
        w.writeAll(Clock::now() + kEndPatience, false, {});
        if (!w.queue.waitUntilDone(kEndPatience + std::chrono::milliseconds(200))) {
            storeLog("the store writer was still in the disk when the process ended");
        }
    }
    w.queue.stop();
    std::lock_guard lock(w.mutex);
    if (!w.sayWaiting("the process ends before these values reached the database; they are lost: ",
                      true) &&
        w.phase == Impl::Phase::loaded && !w.unsynced.empty()) {
        storeLog(
            "the process ends before the last values committed were forced to the disk; they "
            "are in the database, and only a power cut before the system writes them would lose "
            "them");
    }
}

}  // namespace kestrova::platform
