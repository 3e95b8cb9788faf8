#pragma once
// The one serial writer behind the stores (user defaults, keychain, device identifier): a store
// keeps its values in memory and hands each new content of its file here; the call returns at
// once and the writer's background queue (`SerialQueue`) puts the file on disk (atomically and
// durably, through `StoreDirectory::replace`). The UI never waits for the disk.
//
// - Writes are gathered: the first write into an empty queue waits `kGatherTime` for others, and
//   all of them reach the disk together: each file forced to the disk once, then each directory
//   once. So an accepted value reaches the disk within `kGatherTime` plus the time of the writes
//   themselves, and sooner when `flush` or `whenOnDisk` runs.
// - Only the latest content of a file is written: a newer one replaces one still queued.
// - A batch is written under the data directory's lock (`StoreDirectory::lock`), waited for no
//   longer than `kLockPatience`: a process stopped while it holds the lock makes this one give
//   up the batch (logged), keep the values in memory and try again later, never hang. A write
//   that carries the store's changes (`StoreChanges`) reads the file again under that lock and
//   lays its changes over what is there, so that a second process sharing the directory loses
//   nothing and a batch of one process never interleaves with another's.
// - A value that would make its file larger than `kStoreFileLimit` is left out of the file
//   (logged; the store keeps it in memory); every other change still reaches the disk.
// - A write that fails is logged (the file and the reason, never the content) and kept with its
//   changes; the next write of any file, `retryFailed` or `flush` tries it again. One into a
//   directory that has since been deleted is dropped (logged), unless the store has written its
//   content into the directory made anew.
// - `flush` waits until everything accepted is on disk; `whenOnDisk` does the same without
//   waiting and then tells the main queue, so that the main thread never waits for the disk. A
//   flush runs when the data directory changes and when the process ends normally (at exit,
//   waiting at most `kExitPatience`). A write accepted after that last one is written on the
//   calling thread.
// - After a fork, the child's writer is its own (see `SerialQueue`) and starts empty: what the
//   parent had accepted, and the batch under way there, are the parent's to write. What the
//   child accepts reaches the disk as in any process.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "kestrova/platform/foundation/StoreChanges.h"

namespace kestrova::platform {

class StoreDirectory;

class StoreWriter {
public:
    // How long the first of a batch of writes waits for the others.
    static constexpr std::chrono::milliseconds kGatherTime{50};
    // How long a batch waits for the data directory's lock before it is given up (and retried).
    static constexpr std::chrono::milliseconds kLockPatience{500};
    // How long the process's end waits for the writer.
    static constexpr std::chrono::milliseconds kExitPatience{2000};

    static StoreWriter& shared();

    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Accepts `bytes` as the next content of `name` in `directory` (the file gets `mode`).
    // `changes`, when given, are what the store changed to get `bytes`: they are laid over the
    // file as it is when it is written, and `bytes` is written only when there is no file of the
    // store there (absent, or set aside as unreadable).
    void write(std::shared_ptr<const StoreDirectory> directory, const std::string& name,
               std::string bytes, unsigned mode, std::unique_ptr<StoreChanges> changes = nullptr);
    // The same, with the whole content made by `content` on the writer's thread, and only when
    // the file is written whole (with `changes`: when there is no file of the store to lay them
    // over). A store hands over a copy of its values rather than their encoding: the caller, the
    // main thread mostly, does not encode a file that its changes are laid over anyway.
    using Content = std::function<std::string()>;
    void write(std::shared_ptr<const StoreDirectory> directory, const std::string& name,
               Content content, unsigned mode, std::unique_ptr<StoreChanges> changes = nullptr);

    // While one is alive, no batch begins (a `flush` still writes): the writes accepted meanwhile
    // reach the disk in one batch, so values that belong together (a registration and its key,
    // a customer's session and phone number) are never stored one without the other.
    class Together {
    public:
        Together();
        ~Together();
        Together(const Together&) = delete;
        Together& operator=(const Together&) = delete;
    };

    // Runs `load` on the writer's thread ahead of the queued writes, so that a store can read its
    // file while the caller goes on; the store's own lock makes a user that comes earlier wait for
    // it. `flush` waits for it too. Dropped once the writer has stopped. Without `now`, a waiting
    // writer is not woken for it: it runs before the next batch of writes, or at a `flush`.
    void loadInBackground(std::function<void()> load, bool now = true);

    // Waits until every accepted write has been tried (failed ones once more) and every load has
    // run. True when everything accepted is on disk (or in the directory made anew for a deleted
    // one); false when something is kept in memory only: a failed write (tried again later), a
    // value too large for its file, a write into a deleted directory (each logged). Refused,
    // false and logged, on the writer's own thread (it would wait for ever).
    bool flush();
    // What `flush` does, on the writer's thread: the caller goes on at once, and `then` runs on
    // the main queue afterwards with what `flush` would have returned (work promised to the
    // main run loop, see `RunLoop::promise`).
    void whenOnDisk(std::function<void(bool)> then);

    // True when the last write of this file failed and no newer content is waiting, or when it
    // left out a value too large for the file.
    bool failed(const StoreDirectory& directory, const std::string& name);
    // Queues the failed writes again, without waiting.
    void retryFailed();
    // Gives up a failed write of this file (its store dropped the content).
    void discardFailed(const StoreDirectory& directory, const std::string& name);

    // Test hooks. While held, queued writes wait (a `flush` still writes them): a test can see
    // that a store's call returned before its file changed.
    void holdForTesting(bool held);
    // Between tests: releases a hold, writes what is queued and drops what still fails, so that
    // nothing of one test is retried (and logged) in the next.
    void resetForTesting();

    // Writes what is queued (waiting at most `kExitPatience`) and stops the writer's queue; later
    // writes are made on the calling thread. Runs at exit.
    void stop();

private:
    StoreWriter();
    ~StoreWriter() = delete;  // lives until the end of the process; `stop` runs at exit

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrova::platform
