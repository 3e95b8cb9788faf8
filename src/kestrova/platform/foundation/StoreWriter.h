#pragma once
// The one serial writer behind the stores (user defaults, keychain, device identifier), over the
// one SQLite database in the data directory (`StoreDatabase`). The stores answer reads from
// memory and hand each change here (`put`); the call returns at once, and the writer's
// background queue (`SerialQueue`) commits the changes, so the UI never waits for the disk.
//
// - A batch is one transaction: the first change into an idle writer waits `kGatherTime` for
//   others, then every key changed since the last commit is written with its latest value.
//   Values changed inside one `Together` reach the writer at its end, all at once: they are in
//   one batch, stored together or not at all.
// - Another process shares the database under SQLite's locking. The writer waits for its lock
//   on its own thread only, at most `kLockPatience` a try; a batch given up is tried again a
//   little later with the stores' latest values (a newer value is never overwritten by an older
//   one, a removal never undone).
// - A value over `kValueLimit` is refused by its store (`fits`); inside a `Together`, the
//   values changed with it are refused too (their keys cleared), so no half of a pair is ever
//   stored beside another's half.
// - A database that cannot be read is set aside and a new one made with the values in memory;
//   one deleted or replaced under the process is noticed at the next batch and the values
//   written whole into a new one.
// - `flush` waits (at most `kLockPatience` for another process's lock) until every change is
//   committed; `whenOnDisk` does it on the writer's thread and then tells the main queue, at the
//   latest after `kEndPatience` (the log then says the values are not on disk yet). At exit the
//   writer commits what is waiting, for at most `kExitPatience` in all, and logs what was lost.
// - After a fork, the child's writer opens a connection of its own and starts from its own
//   changes: what the parent had accepted is the parent's to write.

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
    static constexpr std::chrono::milliseconds kLockPatience{1000};
    // The most a `whenOnDisk` answer waits for the commit (a payment's end waits for it).
    static constexpr std::chrono::milliseconds kEndPatience{2500};
    // How long the process's end waits for the writer, another process's lock included.
    static constexpr std::chrono::milliseconds kExitPatience{3000};
    // The largest value a store keeps (key and value): the stores hold short texts.
    static constexpr std::size_t kValueLimit = 64 * 1024;

    static StoreWriter& shared();

    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // The content of a store for the data directory in force: read from the database (and, once,
    // from an earlier version's files) at the first call after each `DataDirectory::set`, from
    // memory after that. Empty for a refused directory.
    StoreContent contentOf(StoreKind kind);
    // The next `contentOf` reads the database again (what another process stored since comes
    // in); changes not committed yet stay over it.
    void rereadLater();
    // True when the data directory in force passed the guard (values can reach the disk).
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
    // the writer's own thread. Never call it holding a store's lock.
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
