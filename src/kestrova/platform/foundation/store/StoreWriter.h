#pragma once
// The one owner of what outlives the process (user defaults, keychain, device identifier): it
// holds the only copy of the values, knows which data directory is in force, and is the only
// user of the one SQLite connection (`StoreDatabase`), on its own background queue. `UserDefaults`,
// `Keychain` and `Device` are views of it with no copy, lock or generation of their own.
//
// - Load: the first use after each change of the data directory has the writer load it on its
//   queue (the start asks for it there first). A read waits for that load for less than a frame
//   on the main thread (`kMainThreadPatience`) and at most `kExitPatience` elsewhere, then goes
//   on with what is in memory; the load is merged when it
//   lands (changes made meanwhile stay over it), or tried again with the next batch. No store
//   call ever touches a file on the caller's thread.
// - A batch is one transaction: the first change into an idle writer waits `kGatherTime` for
//   others, then every key changed since the last commit is written with its latest value.
//   Values changed inside one `Together` are committed in the same transaction.
// - Faults, by SQLite's primary code: another process's lock is waited for on the writer's
//   thread only, `kLockPatience` a try; a database that is not ours is set aside once and a new
//   one made from memory; a failing disk is tried again later; a directory that cannot be
//   written keeps the values in memory (logged once).
// - Rules of the stores, here once: the first device identifier stored stands for every
//   process; after a keychain value is removed or replaced, the log is emptied (and set-aside
//   copies go), tried again like a batch until a truncating checkpoint leaves it empty; every
//   load empties it too. A value over `kValueLimit` is refused (`fits`), and so are the values
//   changed with it in a `Together`.
// - `whenOnDisk` answers on the main queue after the commit, or at its deadline
//   (`kEndPatience`) whatever SQLite is doing; the log then names the keys not on disk yet. At
//   exit the writer commits what is waiting for at most `kExitPatience` and names what was lost.
// - A fork takes only the lock over the values, never held across the disk. A child forked while
//   the writer was in the disk keeps its values in memory (it says so once); otherwise it closes
//   the connection it inherited at its first batch and opens its own.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "kestrova/platform/foundation/store/StoreDatabase.h"

namespace kestrova::platform {

class StoreWriter {
public:
    // How long the first of a batch of changes waits for the others.
    static constexpr std::chrono::milliseconds kGatherTime{50};
    // How long one try of a batch waits for another process's lock.
    static constexpr std::chrono::milliseconds kLockPatience{250};
    // The most a `whenOnDisk` answer waits for the commit (a payment's end waits for it).
    static constexpr std::chrono::milliseconds kEndPatience{1000};
    // How long the process's end (and a flush) waits for the writer.
    static constexpr std::chrono::milliseconds kExitPatience{1000};
    // How long a read on the main thread waits for the load: less than a frame.
    static constexpr std::chrono::milliseconds kMainThreadPatience{5};
    // The largest value a store keeps (key and value): the stores hold short texts.
    static constexpr std::size_t kValueLimit = 64 * 1024;

    static StoreWriter& shared();

    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Points the stores at another data directory ("": the default). What was accepted for the
    // old one is written first (at most `kExitPatience`); what could not be is named in the log.
    void setDirectory(const std::string& path);
    // The data directory in force.
    std::string directoryPath();
    // True when the data directory in force passed the guard (values can reach the disk).
    static bool persistent();

    // The key's value (none: absent), after the load as described above.
    std::optional<StoreValue> value(StoreKind kind, const std::string& key);
    // A change decided on the key's value (null: absent) under the writer's lock: `decide`
    // returns the new value, or none to remove the key, or nothing to leave it as it is.
    using Decision = std::optional<std::optional<StoreValue>>;
    Decision change(StoreKind kind, const std::string& key,
                    const std::function<Decision(const StoreValue*)>& decide);
    void put(StoreKind kind, const std::string& key, std::optional<StoreValue> value);
    // True when the value may be stored. Otherwise it is logged (by key) and, inside a
    // `Together`, the other values changed in it are removed at its end.
    bool fits(StoreKind kind, const std::string& key, const StoreValue& value);
    // The device store's identifier under `key`: the stored one (as `accept` reads it), else one
    // `make` makes. The first stored stands for every process: committed at once on the
    // writer's thread, and otherwise replaced by another process's when the commit meets it.
    std::string identifier(
        const std::string& key,
        const std::function<std::optional<std::string>(const std::string&)>& accept,
        const std::function<std::string()>& make);
    // Commits what is waiting, then reads the database again (at most `kExitPatience`): what
    // another process stored comes in; what is not committed yet stays over it.
    void reread();
    // True when the last try to commit failed and its changes wait for the next.
    bool lastCommitFailed();
    // What the library keeps of an earlier version's files before they are imported.
    void setImportRule(void (*rule)(StoreContents& contents));

    // Changes made on this thread while one is alive are committed in one transaction.
    class Together {
    public:
        Together();
        ~Together();
        Together(const Together&) = delete;
        Together& operator=(const Together&) = delete;
    };

    // Runs `job` on the writer's thread ahead of the batches waiting. Without `now`, a waiting
    // writer is not woken for it. Dropped once the writer has stopped.
    void loadInBackground(std::function<void()> job, bool now = true);

    // True when everything accepted is committed; false when something is not (logged; tried
    // again later). Refused on the writer's own thread. Waits `kExitPatience` at most.
    bool flush();
    // `then(written)` on the main queue after the commit, or at the latest after `kEndPatience`.
    void whenOnDisk(std::function<void(bool)> then);

    // Test hooks. While held, batches wait (a `flush` still commits).
    void holdForTesting(bool held);
    // Between tests: releases a hold, commits what is waiting, drops what could not be committed
    // and forgets the failure.
    void resetForTesting();

    // Commits what is waiting (at most `kExitPatience`) and stops the writer's queue; later
    // changes are committed on the calling thread. Runs at exit.
    void stop();

private:
    StoreWriter();
    ~StoreWriter() = delete;  // lives until the end of the process

    struct Impl;
    Impl* impl_;
};

}  // namespace kestrova::platform
