// The store writer's state, shared by its files: the writer's steps on the disk and the public
// face that callers and the host use. Private to the library: no installed header includes it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kestrova/platform/foundation/SerialQueue.h"
#include "kestrova/platform/foundation/store/StoreDatabase.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"

namespace kestrova::platform {

struct StoreWriter::Impl {
    using Clock = std::chrono::steady_clock;
    using Key = StoreKey;
    using Lock = std::unique_lock<std::mutex>;

    // The writer's state: three facts that `move` alone changes. The states it is drawn with are
    // read off them, with the changes waiting and the groups open on every thread:
    //   unloaded    the directory in force is not read, nor touched, yet
    //   loading     its load is queued, under way, or tried again in kLockPatience
    //   idle        loaded; no batch due, the last try did not fail
    //   gathering   loaded; a batch due in kGatherTime
    //   held        loaded; changes wait, no batch due: a group is open (never committed apart)
    //   retrying    loaded; the last try failed, a batch due (kLockPatience; a change: kGatherTime)
    //   stalled     loaded; the last try failed, no batch due: tried again at the next change
    //   memoryOnly  nothing is written (a refused directory, a database that cannot be opened,
    //               read or written, a load given up, or a fork inside the disk)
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
        loadedInMemory,     // nothing is written: the guard refused the directory, the
                            // database cannot be opened, read or written (the writer), or a
                            // start went on without it (a caller)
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
    void (*importRule)(StoreContents&) = nullptr;
    std::atomic<bool (*)()> directoryInUse{nullptr};  // read without the lock

    Impl();

    bool isLoaded() const { return phase >= Phase::loaded; }
    bool hasChanges() const { return !dirty.empty() || dbOwes; }
    const StoreValue* stored(StoreKind kind, const std::string& key) const {
        auto it = values[kind].find(key);
        return it == values[kind].end() ? nullptr : &it->second;
    }
    std::string directoryPath() const { return path.empty() ? defaultDataPath() : path; }

    // The one place the state changes (`mutex` held), and what it asks of the writer's queue.
    void move(Event event);

    // The writer's queue runs every step on the disk, for the setting it was posted for.
    void post(Clock::time_point when);

    // What waits to be written, and what was said of it, is another setting's or the parent's.
    void dropChanges();

    // `known`: `values` holds what is stored (the load's own changes), not only changes laid over
    // a load to come.
    void apply(StoreKind kind, const std::string& key, std::optional<StoreValue> value,
               bool known = false);

    void logFault(const StoreResult& result, const std::string& what, const char* then);

    // In the child, the lock taken before the fork: no other thread of the parent lives on.
    void afterForkInChild();

    // `work()` on the database in force, `mutex` let go; false when the directory was set anew.
    template <class Work>
    bool onDisk(Lock& lock, Work work, Clock::time_point lockBy = Clock::now() + kLockPatience,
                bool inForce = true);

    // The load (`lock` held): changes made meanwhile lie over what is read, earlier files under.
    void load(Lock& lock);
    // What a line says when the stores in force are not read: what that costs.
    static constexpr const char* kGoingOnWithout =
        "what they hold is not used (a registration, a login), and nothing is kept there; what "
        "is stored from now on stays in memory until the process ends, or until the data "
        "directory is set again";
    // The load under way given up after `waited` (said on one line): memory only.
    void goOnWithoutLoad(const std::string& waited);
    // The load's values in memory (`inMemoryOnly`: never written), the load's answers run.
    void land(StoreContents read, EarlierFiles earlier, bool inMemoryOnly);

    // One try of a batch: every key changed since the last commit, with its value as it is now.
    StoreResult writeBatch(Lock& lock, Clock::time_point deadline);

    // Everything waiting committed, forced to the disk, the log emptied when due; true when done.
    bool writeEverything(Lock& lock, Clock::time_point deadline);

    // All accepted written on the writer's queue (the load first if under way), then (`andClose`)
    // the connection closed, and `then(written)`.
    void writeAll(Clock::time_point lockBy, bool andClose, std::function<void(bool)> then);

    // Names after `line` the keys accepted and not in the database, lost (true when any is named;
    // never for memory only: said when it began), or not on disk yet when a wait gives up.
    bool sayWaiting(std::string line, bool lost);
};

}  // namespace kestrova::platform
