#pragma once
// The one serial writer behind the stores (user defaults, keychain, device identifier): a store
// keeps its values in memory and hands each new content of its file here; the call returns at
// once and a background thread puts the file on disk (atomically and durably, through
// `StoreDirectory::write`). The UI never waits for the disk.
//
// - Only the latest content of a file is written: a newer one replaces one still queued.
// - A write that fails is logged (the file and the reason, never the content) and kept; the next
//   write of any file, `retryFailed` or `flush` tries it again. One into a directory that has
//   since been deleted is dropped (logged).
// - `flush` waits until everything accepted is on disk. It runs when a payment ends, when the
//   data directory changes, and when the process ends normally (at exit). A write accepted after
//   that last one is written on the calling thread.

#include <functional>
#include <memory>
#include <string>

namespace platform {

class StoreDirectory;

class StoreWriter {
public:
    static StoreWriter& shared();

    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Accepts `bytes` as the next content of `name` in `directory` (the file gets `mode`).
    void write(std::shared_ptr<const StoreDirectory> directory, const std::string& name,
               std::string bytes, unsigned mode);

    // Runs `load` on the writer's thread ahead of the queued writes, so that a store can read its
    // file while the caller goes on; the store's own lock makes a user that comes earlier wait for
    // it. `flush` waits for it too. Dropped once the writer has stopped.
    void loadInBackground(std::function<void()> load);

    // Waits until every accepted write has been tried (failed ones once more) and every load has
    // run. True when all the writes are on disk.
    bool flush();

    // True when the last write of this file failed and no newer content is waiting.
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

    // Writes what is queued and stops the thread; later writes are made on the calling thread.
    // Runs at exit.
    void stop();

private:
    StoreWriter();
    ~StoreWriter() = delete;  // lives until the end of the process; `stop` runs at exit

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
