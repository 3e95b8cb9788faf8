#pragma once
// The writer's state and its work on the disk (load, batches, the log), shared by the facade in
// StoreWriter.cpp. Private to the store folder.

#include <chrono>
#include <condition_variable>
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
#include "kestrova/platform/foundation/store/StoreConnection.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"

namespace kestrova::platform::store_writer {

using Clock = std::chrono::steady_clock;
using Key = std::pair<StoreKind, std::string>;

inline std::size_t slotOf(StoreKind kind) {
    return static_cast<std::size_t>(kind);
}

// The keys, quoted, for the log (never the values).
inline std::string keyList(const std::set<Key>& keys) {
    std::string list;
    for (const auto& [kind, key] : keys) list += (list.empty() ? "\"" : ", \"") + key + "\"";
    return list;
}

// The `Together` scopes alive on this thread and the keys they changed (a forked child keeps
// them).
struct Group {
    int depth = 0;
    std::vector<Key> keys;
    bool refused = false;
};
extern thread_local Group togetherGroup;

// The answer of a `whenOnDisk`, handed to the main queue exactly once: at the commit, at its
// deadline, or (told `false`) when the last job that carries it is dropped.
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

}  // namespace kestrova::platform::store_writer

namespace kestrova::platform {

struct StoreWriter::Impl {
    using Clock = store_writer::Clock;
    using Key = store_writer::Key;
    using DiskAnswer = store_writer::DiskAnswer;

    // Over everything below; never held across the disk, so a fork (which takes it) never
    // waits for one.
    std::mutex mutex;
    std::condition_variable changed;  // a load landed, or the disk was let go
    SerialQueue queue{"store writer", SerialQueue::StopAtExit::no};  // stopped by `stop`
    SerialQueue deadlines{"store answers", SerialQueue::StopAtExit::yes};

    // The values, for the data directory of `generation`.
    std::string path;  // as the host named it; "" for the default
    std::uint64_t generation = 1;
    bool loaded = false, loadPosted = false, gaveUp = false, persistent = false;
    StoreContents values;
    std::set<Key> dirty;      // changed since the last commit
    std::set<Key> inFlight;   // in the commit under way
    bool writeWhole = false;  // the database is new: every value goes in
    bool secretGone = false;  // a keychain value was removed or replaced since the last commit
    bool logDuty = false;     // such a change is committed: the log is to be emptied
    std::shared_ptr<const StoreDirectory> importFrom;  // earlier files to remove once committed
    int openGroups = 0;  // `Together` scopes alive: no batch starts meanwhile
    Clock::time_point due;
    bool batchPosted = false, retryPosted = false, held = false, stopped = false;
    bool exiting = false;  // the exit's last commit is under way: no other batch starts
    bool failed = false, busyLogged = false, readLogged = false;
    std::vector<std::shared_ptr<DiskAnswer>> answers;
    void (*importRule)(StoreContents&) = nullptr;
    bool inDisk = false;      // a thread works with the files below (the fields that follow)
    bool memoryOnly = false;  // forked while the writer was in the disk: nothing is written
    bool memoryOnlyLogged = false;

    bool unavailableLogged = false;
    StoreConnection connection;  // only by the thread in the disk

    Impl();
    void afterForkInChild();
    void apply(StoreKind kind, const std::string& key, std::optional<StoreValue> value);
    bool hasChanges() const { return !dirty.empty() || writeWhole || importFrom; }
    std::set<Key> notOnDisk() const {
        std::set<Key> keys = dirty;
        keys.insert(inFlight.begin(), inFlight.end());
        return keys;
    }
    std::string directoryPath() const { return path.empty() ? defaultDataPath() : path; }
    void enterDisk(std::unique_lock<std::mutex>& lock) {
        changed.wait(lock, [this] { return !inDisk; });
        inDisk = true;
    }
    void leaveDisk() {
        inDisk = false;
        changed.notify_all();
    }
    void waitForLoad(std::unique_lock<std::mutex>& lock);
    void postLoad();
    void answerOverdue();
    void load(std::unique_lock<std::mutex>& lock);
    void logFault(const StoreResult& result, std::size_t count);
    StoreResult writeBatch(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
    void emptyLog(std::unique_lock<std::mutex>& lock);
    bool writeEverything(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
    void retryLater();
    void postBatch();
    void accepted(std::unique_lock<std::mutex>& lock);
};

}  // namespace kestrova::platform
