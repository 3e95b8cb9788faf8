#pragma once
// The one serial writer behind the stores (user defaults, keychain, device identifier), over the
// one SQLite database in the data directory (`StoreDatabase`). It owns the process's only
// connection, opened and used on its background queue alone; the stores answer reads from memory
// and hand each change here (`put`), so the UI never waits for the disk.
//
// - Load: a store's first read after each `DataDirectory::set` is the writer's load (the
//   directory's guard, the database, and once an earlier version's files), run on the writer's
//   queue and handed over; the caller waits for it, never touching a file itself.
// - A batch is one transaction: the first change into an idle writer waits `kGatherTime` for
//   others, then every key changed since the last commit is written with its latest value.
//   Values changed inside one `Together` reach the writer at its end, all at once.
// - Faults, by SQLite's primary code, in one place: another process's lock is waited for on the
//   writer's thread only, `kLockPatience` a try; a database that is not ours (damaged, not a
//   database, a foreign table, a side file that is not a regular file of ours) is set aside once,
//   owner-only, and a new one made from memory; a failing disk is tried again later; a directory
//   that cannot be written keeps the values in memory (logged once).
// - Policy of the stores: the first device identifier stored stands for every process; after a
//   keychain value is removed or replaced, the log is emptied into the database and the
//   set-aside copies go, so no secret outlives a logout in any file of the directory.
// - A value over `kValueLimit` is refused by its store (`fits`); inside a `Together`, the values
//   changed with it are refused too. A stored row over the limit is never read.
// - `whenOnDisk` tells the main queue after the commit, at the latest after `kEndPatience` (the
//   log then names the keys not on disk yet). At exit the writer commits what is waiting, for at
//   most `kExitPatience`, and names what was lost. A stopped holder of another process's write
//   lock thus costs a payment's end at most `kEndPatience` and the exit `kExitPatience`.
// - A fork waits for at most one commit (the commit lock is taken for it), so no thread of the
//   parent is inside SQLite; the child closes the connection it inherited at its first batch and
//   opens its own; what the parent had accepted is the parent's to write.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "kestrova/platform/foundation/StoreDatabase.h"

namespace kestrova::platform {

class StoreWriter {
public:
    // How long the first of a batch of changes waits for the others.
    static constexpr std::chrono::milliseconds kGatherTime{50};
    // How long one try of a batch waits for another process's lock.
    static constexpr std::chrono::milliseconds kLockPatience{250};
    // The most a `whenOnDisk` answer waits for the commit (a payment's end waits for it).
    static constexpr std::chrono::milliseconds kEndPatience{1000};
    // How long the process's end waits for the writer, another process's lock included.
    static constexpr std::chrono::milliseconds kExitPatience{1000};
    // The largest value a store keeps (key and value): the stores hold short texts.
    static constexpr std::size_t kValueLimit = 64 * 1024;

    static StoreWriter& shared();

    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // The content of a store for the data directory in force: the writer's load at the first call
    // after each `DataDirectory::set` (waited for; call it without a store's lock held), from
    // memory after that. Empty for a refused directory.
    StoreContent contentOf(StoreKind kind);
    // The next `contentOf` reads the database again (what another process stored since comes
    // in); changes not committed yet stay over it.
    void rereadLater();
    // True when the data directory of the last load passed the guard (values can reach the disk).
    static bool persistent();

    // On the writer's thread: `candidate` committed under `key` now unless the database holds a
    // value there; the value that stands. None elsewhere, or when it cannot be committed now.
    std::optional<std::string> claim(StoreKind kind, const std::string& key,
                                     const std::string& candidate);
    // A store's change of one key (a value, or none: removed).
    void put(StoreKind kind, const std::string& key, std::optional<StoreValue> value);
    // True when the value may be stored. Otherwise it is logged (by key) and, inside a
    // `Together`, the other values changed in it are refused at its end.
    bool fits(StoreKind kind, const std::string& key, const StoreValue& value);
    // How a store forgets a key whose value was refused with its pair's.
    void setForget(StoreKind kind, void (*forget)(const std::string& key));
    // What the library keeps of an earlier version's files before they are imported (values
    // that must agree and do not are dropped there).
    void setImportRule(void (*rule)(StoreContents& contents));

    // Changes made on this thread while one is alive reach the writer together at the end of
    // the outermost: they are committed in one transaction.
    class Together {
    public:
        Together();
        ~Together();
        Together(const Together&) = delete;
        Together& operator=(const Together&) = delete;
    };

    // Runs `load` on the writer's thread ahead of the batches waiting. Without `now`, a waiting
    // writer is not woken for it. Dropped once the writer has stopped.
    void loadInBackground(std::function<void()> load, bool now = true);

    // True when everything accepted is committed; false when something is not (another
    // process's lock, a failed write: tried again later; logged). Refused, false and logged, on
    // the writer's own thread. Waits `kExitPatience` at most. Never call it holding a store's lock.
    bool flush();
    void whenOnDisk(std::function<void(bool)> then);
    // True when the last try to commit failed and its changes wait for the next.
    bool lastCommitFailed();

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
