#pragma once
// Private to the store writer's sources: its state and the batches' work on its thread.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/SerialQueue.h"
#include "kestrova/platform/foundation/StoreDatabase.h"
#include "kestrova/platform/foundation/StoreWriter.h"

namespace kestrova::platform::store_writer {

using Clock = std::chrono::steady_clock;
using Key = std::pair<StoreKind, std::string>;

// How long the main thread waits for the moments another process makes the database or
// recovers its log (a reader waits for nobody's transaction otherwise).
constexpr std::chrono::milliseconds kMainReadPatience{50};

inline std::size_t slotOf(StoreKind kind) {
    return static_cast<std::size_t>(kind);
}

// The keys, quoted, for the log (never the values).
std::string keyList(const std::set<Key>& keys);

// The answer of a `whenOnDisk`, handed to the main queue exactly once: at the commit, at its
// deadline, or (told `false`) when the job that carries it is dropped. What `then` holds is let
// go on the main thread.
class DiskAnswer {
public:
    DiskAnswer(std::function<void(bool)> then, Clock::time_point deadline)
        : then_(std::move(then)), deadline_(deadline) {}
    ~DiskAnswer() { give(false); }
    DiskAnswer(const DiskAnswer&) = delete;
    DiskAnswer& operator=(const DiskAnswer&) = delete;

    Clock::time_point deadline() const { return deadline_; }
    void give(bool written);

private:
    std::mutex mutex_;
    std::function<void(bool)> then_;
    Clock::time_point deadline_;
    bool given_ = false;
};

}  // namespace kestrova::platform::store_writer

namespace kestrova::platform {

struct StoreWriter::Impl {
    using Clock = store_writer::Clock;
    using Key = store_writer::Key;
    using DiskAnswer = store_writer::DiskAnswer;

    std::mutex mutex;  // everything below but the connection
    // One commit at a time (the writer's thread, or callers after `stop`); held across the
    // disk, so it is made anew in a forked child rather than taken for the fork.
    std::mutex commitMutex;
    SerialQueue queue{"store writer", SerialQueue::StopAtExit::no};  // stopped by `stop`

    std::uint64_t generation = 0;
    bool loaded = false;
    StoreContents mirror;       // every store's values: what the database is to hold
    std::set<Key> dirty;        // changed since the last commit
    bool writeWhole = false;    // the database is new: every value goes in
    bool setAsideNext = false;  // the database could not be read: set aside at the next batch
    std::shared_ptr<const StoreDirectory> importFrom;  // earlier files to remove once committed

    std::unique_ptr<StoreDatabase> db;  // the writer's connection (under `commitMutex`)
    std::uint64_t dbGeneration = 0;
    Clock::time_point tryDeadline;  // when the try under way stops waiting for a lock

    Clock::time_point due;
    bool batchPosted = false;
    bool held = false;
    bool stopped = false;
    bool exiting = false;  // the exit's last commit is under way: no other batch starts
    bool failed = false;
    bool busyLogged = false;
    bool retryPosted = false;
    std::vector<std::shared_ptr<DiskAnswer>> answers;
    void (*forget[kStoreKinds])(const std::string&) = {};
    void (*importRule)(StoreContents&) = nullptr;

    Impl();
    // In the child of a fork (`mutex` taken before it): the parent's connection, its waiting
    // changes and answers are the parent's. The child opens its own connection at its first
    // batch and writes what it changes itself.
    void afterForkInChild();
    void apply(const StoreChange& change);
    bool waiting() const { return !dirty.empty() || writeWhole || importFrom || setAsideNext; }
    // Answers whose deadline has passed are given now, the values not on disk yet.
    void answerOverdue();
    static int onBusy(void* context, int count);
    // The writer's connection for the data directory in force (`commitMutex` held). `whole`
    // is set when the database is new, set aside or replaced: every value goes in.
    StoreDatabase::Status connect(bool& whole, bool setAside, std::string& error);
    // One try of a batch, waiting for another process's lock until `deadline` at most. The lock
    // is held on entry and on return, not across the disk.
    StoreDatabase::Status writeBatch(std::unique_lock<std::mutex>& lock,
                                     Clock::time_point deadline);
    // Everything waiting, tried until `deadline` (lock held). True when all of it is committed.
    bool writeEverything(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
    // A batch that could not be committed is tried again a little later (and with the next
    // change or flush).
    void retryLater();
    void writeDue();
    void postBatch();
    void accepted(std::unique_lock<std::mutex>& lock);
};

}  // namespace kestrova::platform
