#pragma once
// The store writer's inside, shared by its two sources: StoreWriter.cpp (the stores' calls,
// batching, answers, fork and exit) and StoreWriterCommit.cpp (the database: its connection,
// load, faults, setting aside and commits).

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/SerialQueue.h"
#include "kestrova/platform/foundation/StoreDirectory.h"
#include "kestrova/platform/foundation/StoreWriter.h"

namespace kestrova::platform {

namespace store_writer {

using Clock = std::chrono::steady_clock;
using Key = std::pair<StoreKind, std::string>;

inline std::size_t slotOf(StoreKind kind) {
    return static_cast<std::size_t>(kind);
}

// The keys, quoted, for the log (never the values).
std::string keyList(const std::set<Key>& keys);

// The answer of a `whenOnDisk`, handed to the main queue exactly once: at the commit, at its
// deadline, or (told `false`) when the job that carries it is dropped.
class DiskAnswer {
public:
    DiskAnswer(std::function<void(bool)> then, Clock::time_point deadline)
        : then_(std::move(then)), deadline_(deadline) {}
    ~DiskAnswer() { give(false); }
    Clock::time_point deadline() const { return deadline_; }
    void give(bool written) {
        std::function<void(bool)> then;
        {
            std::lock_guard lock(mutex_);
            if (std::exchange(given_, true)) return;
            then = std::move(then_);
        }
        RunLoop::main().enqueuePromised([then = std::move(then), written]() mutable {
            if (then) then(written);
        });
    }

private:
    std::mutex mutex_;
    std::function<void(bool)> then_;
    Clock::time_point deadline_;
    bool given_ = false;
};

}  // namespace store_writer

struct StoreWriter::Impl {
    using Clock = store_writer::Clock;
    using Key = store_writer::Key;
    using DiskAnswer = store_writer::DiskAnswer;

    // Held by whoever is inside SQLite (the writer's thread; callers after `stop`); a fork takes
    // it, so the child never inherits SQLite in the middle of a call. Taken before `mutex`, and
    // never while taking a lock of an earlier rank (the data directory's, the stores').
    std::mutex commitMutex;
    std::mutex mutex;  // everything below but the connections
    SerialQueue queue{"store writer", SerialQueue::StopAtExit::no};  // stopped by `stop`

    // The values, for the data directory of `generation`.
    std::uint64_t generation = 0;
    bool loaded = false;
    bool persistent = false;
    StoreContents mirror;     // what the database is to hold
    std::set<Key> dirty;      // changed since the last commit
    std::set<Key> inFlight;   // in the commit under way
    bool writeWhole = false;  // the database is new: every value goes in
    bool secretGone = false;  // a keychain value was removed or replaced since the last commit
    std::shared_ptr<const StoreDirectory> importFrom;  // earlier files to remove once committed

    // Under `commitMutex` only.
    std::unique_ptr<StoreDatabase> db;
    std::uint64_t dbGeneration = 0;
    std::unique_ptr<StoreDatabase> inherited;  // the parent's, in a forked child
    Clock::time_point tryDeadline;
    bool unavailableLogged = false;

    Clock::time_point due;
    bool batchPosted = false, retryPosted = false, held = false, stopped = false;
    bool exiting = false;  // the exit's last commit is under way: no other batch starts
    bool failed = false, busyLogged = false;
    std::vector<std::shared_ptr<DiskAnswer>> answers;
    void (*forget[kStoreKinds])(const std::string&) = {};
    void (*importRule)(StoreContents&) = nullptr;

    Impl();
    // In the child (both locks taken before the fork): the connection is the parent's, closed at
    // the child's first batch; the waiting changes and answers are the parent's.
    void afterForkInChild();
    void apply(const StoreChange& change);
    bool waiting() const { return !dirty.empty() || writeWhole || importFrom; }
    // Answers whose deadline has passed are given now, the values not on disk yet.
    void answerOverdue();
    static int onBusy(void* context, int);
    // The database that cannot be used goes aside, once, owner-only, with its side files removed
    // (they belong to it); the next open makes a new one.
    void setAside(const StoreDirectory& directory, const std::string& reason);
    // The connection for `directory` (`commitMutex` held), made anew when there is none, when
    // the file was deleted or replaced, or set aside. `whole`: the database is new.
    StoreResult connect(const StoreDirectory& directory, std::uint64_t current, bool& whole);
    // The load, handed over to the stores: on the writer's thread (or the caller's after `stop`).
    void load();
    void logFault(const StoreResult& result, std::size_t count);
    // One try of a batch, waiting for another process's lock until `deadline` at most. `lock`
    // is held on entry and on return, not across the disk.
    StoreResult writeBatch(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
    // Everything waiting, tried until `deadline` (lock held). True when all of it is committed.
    bool writeEverything(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
    void retryLater();
    void postBatch();
    void accepted(std::unique_lock<std::mutex>& lock);
};

}  // namespace kestrova::platform
