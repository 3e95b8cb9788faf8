#pragma once
// The store writer's state, shared by its two halves: the callers' side (StoreWriter.cpp: values
// read and changed, `Together` scopes, flushes and answers asked for, the exit) and the work on
// the writer's own thread (StoreWriterWork.cpp: the load, the batches, the force to the disk, the
// answers given, the fork's child).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/SerialQueue.h"
#include "kestrova/platform/foundation/store/StoreDatabase.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"

namespace kestrova::platform {

namespace store_writer_detail {

using Clock = std::chrono::steady_clock;
using Key = std::pair<StoreKind, std::string>;
using Lock = std::unique_lock<std::mutex>;

// The keys, quoted, for the log (never the values).
std::string keyList(const std::set<Key>& keys);

// The `Together` scopes alive on this thread and the keys they changed (a forked child keeps
// them). Trivially destructible: the writer's thread reads it too, and a thread's destructors
// would be the parent's leftovers in a forked child.
struct Group {
    int depth = 0;
    bool refused = false;
    std::vector<Key>* keys = nullptr;  // while `depth` > 0
};
extern thread_local Group togetherGroup;

// The answer of a `whenOnDisk`, handed to the main queue exactly once: once the values are on
// disk, at its deadline, or (told `false`) when the last job that carries it is dropped.
struct DiskAnswer {
    explicit DiskAnswer(std::function<void(bool)> then) : then(std::move(then)) {
        RunLoop::main().promise();
    }
    ~DiskAnswer() { give(false); }
    std::function<void(bool)> then;
    const Clock::time_point deadline = Clock::now() + StoreWriter::kEndPatience;
    std::once_flag given;
    void give(bool written) {
        std::call_once(given, [&] {
            RunLoop::main().enqueuePromised([then = std::move(then), written] {
                if (then) then(written);
            });
        });
    }
};

}  // namespace store_writer_detail

struct StoreWriter::Impl {
    using Clock = store_writer_detail::Clock;
    using Key = store_writer_detail::Key;
    using Lock = store_writer_detail::Lock;
    using DiskAnswer = store_writer_detail::DiskAnswer;

    // Where the writer is. The values exist from `idle` on.
    enum class State {
        unloaded,    // the directory in force is not read, nor touched, yet
        loading,     // its load is asked for: queued, under way, or tried again later
        idle,        // loaded; nothing waits (or a `Together` holds it back)
        gathering,   // loaded; changes wait for the batch posted for `due`
        failing,     // loaded; the last try failed and is tried again at `due`
        memoryOnly,  // loaded; nothing is written (a refused directory; forked during a write)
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
    int openGroups = 0;                                // `Together` scopes alive
    StoreFault lastFault = StoreFault::none;  // of the last try; logged once while it lasts
    std::vector<std::function<void()>> loadAnswers;
    std::vector<std::shared_ptr<DiskAnswer>> diskAnswers;
    void (*importRule)(StoreContents&) = nullptr;

    Impl();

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
    // What waits to be written is not this process's (another setting's, or the parent's).
    void dropChanges();

    // The writer's queue runs every step on the disk, for the setting it was posted for.
    void post(Clock::time_point when);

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

    void apply(StoreKind kind, const std::string& key, std::optional<StoreValue> value);

    // After a change: a batch is due soon, unless one is posted or a `Together` holds it back.
    void accepted();

    // Tried again after `kLockPatience`; or, when the directory cannot be written (`later`
    // false), with the next change.
    void tryAgain(bool later);

    void logFault(const StoreResult& result, const std::string& what, const char* then);

    // The load, on the writer's thread (`lock` held on entry and return). What changed meanwhile
    // stays over what is read; the earlier version's files come under what the database holds.
    void load(Lock& lock);

    // One try of a batch, waiting for another process's lock until `deadline` at most: every key
    // changed since the last commit with its latest value (every value when the database is new).
    StoreResult writeBatch(Lock& lock, Clock::time_point deadline);

    // Every change committed (another process's lock waited for until `deadline`); false when
    // something is left, the writer then failing or held back by a `Together`.
    bool writeBatches(Lock& lock, Clock::time_point deadline);

    // Everything waiting, tried until `deadline` (lock held): committed, forced to the disk, and
    // the log emptied when a secret went. True when the values are on disk.
    bool writeEverything(Lock& lock, Clock::time_point deadline);

    // Answers whose deadline has passed are given now, the values not on disk yet named.
    void answerOverdue();

    // In the child (the lock taken before the fork): no other thread of the parent lives on. A
    // connection a thread was inside is never touched again; the waiting changes and answers are
    // the parent's.
    void afterForkInChild();
};

}  // namespace kestrova::platform
