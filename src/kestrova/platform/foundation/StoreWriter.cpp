#include "kestrova/platform/foundation/StoreWriter.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "kestrova/platform/foundation/StoreChanges.h"
#include "kestrova/platform/foundation/StoreDirectory.h"

namespace kestrova::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Job {
    std::shared_ptr<const StoreDirectory> directory;
    std::string name;
    StoreWriter::Content content;  // the whole file, made when it is written whole
    unsigned mode = 0600;
    std::unique_ptr<StoreChanges> changes;  // none: `content` replaces the file whatever it holds
};

using Key = std::tuple<dev_t, ino_t, std::string>;

Key keyOf(const StoreDirectory& directory, const std::string& name) {
    return {directory.device(), directory.inode(), name};
}

// The changes of two writes of one file, the later laid over the earlier. None (the later write's
// whole content stands) when either write had none.
std::unique_ptr<StoreChanges> combined(std::unique_ptr<StoreChanges> earlier,
                                       std::unique_ptr<StoreChanges> later) {
    if (earlier && later && earlier->absorb(*later)) {
        return earlier;
    }
    return nullptr;
}

void logFailure(const Job& job, const std::string& error) {
    std::fprintf(stderr,
                 "Kestrova storage: could not write %s/%s (%s); the value is kept in memory and "
                 "the next write tries again\n",
                 job.directory->path().c_str(), job.name.c_str(), error.c_str());
}

// Replaces one file, the lock held: its changes laid over the file as it is now. A file there
// that the store cannot read is set aside first (and the store's whole content written), as when
// the store opens it.
bool replaceLocked(const Job& job, std::string& error) {
    std::string bytes;
    bool merged = false;
    if (job.changes) {
        FileReadResult current = job.directory->read(job.name);
        std::optional<std::string> applied;
        if (current.status == FileReadStatus::Ok) {
            applied = job.changes->applyTo(current.bytes);
        }
        if (applied) {
            bytes = std::move(*applied);
            merged = true;
        } else if (current.status != FileReadStatus::Absent) {
            setStoreFileAside(*job.directory, job.name, current);
        }
    }
    if (!merged && job.content) bytes = job.content();
    if (bytes.size() > kStoreFileLimit) {
        error = "it would be larger than a store file may be (" +
                std::to_string(kStoreFileLimit / 1024) + " KiB)";
        return false;
    }
    return job.directory->replace(job.name, bytes, job.mode, error);
}

// Writes a batch: every file under its directory's lock (taken once for a run of files that
// share it), then each directory forced to the disk once. Logs each failure; the result tells,
// per job, whether its file is on disk.
std::vector<bool> performBatch(const std::vector<Job>& jobs) {
    std::vector<bool> done(jobs.size(), false);
    std::vector<std::string> errors(jobs.size());
    StoreDirectory::Lock held;
    const StoreDirectory* lockedFor = nullptr;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const StoreDirectory& directory = *jobs[i].directory;
        if (!lockedFor || !directory.sharesLockWith(*lockedFor)) {
            held = StoreDirectory::Lock();  // one lock at a time
            held = directory.lock();
            lockedFor = &directory;
        }
        done[i] = replaceLocked(jobs[i], errors[i]);
    }
    held = StoreDirectory::Lock();
    // The renames become durable: each directory once, for all its files.
    std::vector<const StoreDirectory*> synced;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const StoreDirectory& directory = *jobs[i].directory;
        if (!done[i]) {
            continue;
        }
        bool seen = false;
        for (const StoreDirectory* other : synced) {
            seen = seen || other == &directory;
        }
        if (seen) {
            continue;
        }
        synced.push_back(&directory);
        std::string error;
        if (!directory.syncDirectory(error)) {
            for (std::size_t j = i; j < jobs.size(); ++j) {
                if (done[j] && jobs[j].directory.get() == &directory) {
                    done[j] = false;
                    errors[j] = error;
                }
            }
        }
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!done[i]) {
            logFailure(jobs[i], errors[i]);
        }
    }
    return done;
}

}  // namespace

struct StoreWriter::Impl {
    std::mutex mutex;
    std::condition_variable work;  // something to write, or stop
    std::condition_variable idle;  // the queue ran dry
    std::deque<Key> order;
    std::map<Key, Job> queued;
    Clock::time_point due;  // when the queued batch is written, unless a flush comes first
    std::deque<std::function<void()>> loads;
    std::map<Key, Job> failedJobs;
    bool busy = false;
    bool held = false;
    int together = 0;  // `Together` scopes alive
    int flushers = 0;
    bool stopping = false;
    bool stopped = false;
    bool droppedAny = false;  // since the last flush began
    std::thread thread;

    void enqueue(Key key, Job&& job) {
        if (order.empty()) {
            due = Clock::now() + kGatherTime;
        }
        order.push_back(key);
        queued.emplace(std::move(key), std::move(job));
    }

    void requeueFailed() {
        for (auto& [key, job] : failedJobs) {
            if (queued.count(key) == 0) {
                enqueue(key, std::move(job));
            }
        }
        failedJobs.clear();
    }

    // A batch may begin now (else the writer waits until `due`, or for a change).
    bool mayWrite() const {
        if (order.empty()) {
            return false;
        }
        if (flushers > 0 || stopping) {
            return true;
        }
        return !held && together == 0 && Clock::now() >= due;
    }
    bool waitsForDue() const { return !order.empty() && !held && together == 0; }
    bool isIdle() const { return order.empty() && loads.empty() && !busy; }

    // Takes the whole queue (the caller holds the lock).
    std::vector<Job> takeAll() {
        std::vector<Job> jobs;
        jobs.reserve(order.size());
        for (const Key& key : order) {
            auto it = queued.find(key);
            jobs.push_back(std::move(it->second));
            queued.erase(it);
        }
        order.clear();
        return jobs;
    }

    // Records the outcome of a job (the caller holds the lock).
    void settle(Job&& job, bool ok) {
        if (ok) {
            return;
        }
        Key key = keyOf(*job.directory, job.name);
        if (auto newer = queued.find(key); newer != queued.end()) {
            // Newer content is waiting: it is tried instead, with the failed changes under its own.
            newer->second.changes =
                combined(std::move(job.changes), std::move(newer->second.changes));
            return;
        }
        if (job.directory->removed()) {
            std::fprintf(stderr,
                         "Kestrova storage: %s was deleted; what was to be written to %s is "
                         "dropped\n",
                         job.directory->path().c_str(), job.name.c_str());
            droppedAny = true;
            return;
        }
        failedJobs[key] = std::move(job);
    }

    // Writes the queue as one batch without the lock held, then settles it.
    void writeBatch(std::unique_lock<std::mutex>& lock) {
        std::vector<Job> jobs = takeAll();
        busy = true;
        lock.unlock();
        const std::vector<bool> done = performBatch(jobs);
        lock.lock();
        busy = false;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            settle(std::move(jobs[i]), done[i]);
        }
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (stopping) {
                loads.clear();  // only warm-ups: each store reads its file at its first use
            }
            if (!loads.empty()) {
                std::function<void()> load = std::move(loads.front());
                loads.pop_front();
                busy = true;
                lock.unlock();
                load();
                load = nullptr;
                lock.lock();
                busy = false;
            } else if (mayWrite()) {
                writeBatch(lock);
            } else if (stopping && order.empty()) {
                break;
            } else {
                if (isIdle()) {
                    idle.notify_all();
                }
                if (waitsForDue()) {
                    work.wait_until(lock, due);
                } else {
                    work.wait(lock);
                }
                continue;
            }
            if (isIdle()) {
                idle.notify_all();
            }
        }
        idle.notify_all();
    }

    // After `stop`: writes the queue on the calling thread.
    void drainHere(std::unique_lock<std::mutex>& lock) {
        while (!order.empty()) {
            writeBatch(lock);
        }
    }

    // `needed`: false when the writer has nothing new to act on (a write joining a batch that is
    // already waiting for its time), so a waiting writer is left asleep: waking a thread costs
    // the caller, often the main thread, more than the write itself.
    void wake(std::unique_lock<std::mutex>& lock, bool needed = true) {
        if (stopped) {
            drainHere(lock);
            return;
        }
        // One of the few threads the platform starts (the URL session's, this writer and the
        // image decoder): the stores must not make the main thread wait for the disk, and a
        // single serial writer keeps the writes of a file in order.
        if (!needed) return;  // a thread that is not there yet takes it up when it starts
        if (!thread.joinable() && !stopping) {
            thread = std::thread([this] { run(); });
        }
        work.notify_one();
    }
};

StoreWriter& StoreWriter::shared() {
    // Never destroyed: stores may still write while other static objects are destroyed.
    static StoreWriter* writer = [] {
        auto* made = new StoreWriter();
        std::atexit([] { StoreWriter::shared().stop(); });
        return made;
    }();
    return *writer;
}

StoreWriter::StoreWriter() : impl_(std::make_unique<Impl>()) {}

void StoreWriter::write(std::shared_ptr<const StoreDirectory> directory, const std::string& name,
                        std::string bytes, unsigned mode, std::unique_ptr<StoreChanges> changes) {
    write(std::move(directory), name, Content([bytes = std::move(bytes)] { return bytes; }), mode,
          std::move(changes));
}

void StoreWriter::write(std::shared_ptr<const StoreDirectory> directory, const std::string& name,
                        Content content, unsigned mode, std::unique_ptr<StoreChanges> changes) {
    if (!directory) {
        return;
    }
    std::unique_lock lock(impl_->mutex);
    // A batch under way or waiting for its time takes this write as it is: the writer's next step
    // (or its time) stays the same.
    const bool joinsBatch = !impl_->order.empty();
    Key key = keyOf(*directory, name);
    if (auto failed = impl_->failedJobs.find(key); failed != impl_->failedJobs.end()) {
        // Superseded, but its changes never reached the disk: they go with the new content.
        changes = combined(std::move(failed->second.changes), std::move(changes));
        impl_->failedJobs.erase(failed);
    }
    impl_->requeueFailed();  // a failed write is retried with the next one
    auto it = impl_->queued.find(key);
    if (it != impl_->queued.end()) {
        // Still waiting: the latest content replaces it and keeps its place in the queue.
        it->second.content = std::move(content);
        it->second.mode = mode;
        it->second.changes = combined(std::move(it->second.changes), std::move(changes));
    } else {
        impl_->enqueue(
            key, Job{std::move(directory), name, std::move(content), mode, std::move(changes)});
    }
    impl_->wake(lock, !joinsBatch);
}

StoreWriter::Together::Together() {
    StoreWriter& writer = StoreWriter::shared();
    std::lock_guard lock(writer.impl_->mutex);
    ++writer.impl_->together;
}

StoreWriter::Together::~Together() {
    StoreWriter& writer = StoreWriter::shared();
    std::lock_guard lock(writer.impl_->mutex);
    if (--writer.impl_->together == 0) {
        writer.impl_->work.notify_one();
    }
}

void StoreWriter::loadInBackground(std::function<void()> load, bool now) {
    std::unique_lock lock(impl_->mutex);
    if (impl_->stopping || impl_->stopped || !load) {
        return;
    }
    impl_->loads.push_back(std::move(load));
    impl_->wake(lock, now);
}

bool StoreWriter::flush() {
    std::unique_lock lock(impl_->mutex);
    impl_->requeueFailed();
    impl_->droppedAny = false;
    if (impl_->isIdle()) {
        return true;
    }
    ++impl_->flushers;
    impl_->wake(lock);
    impl_->idle.wait(lock, [&] { return impl_->isIdle(); });
    --impl_->flushers;
    return impl_->failedJobs.empty() && !impl_->droppedAny;
}

bool StoreWriter::failed(const StoreDirectory& directory, const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    return impl_->failedJobs.count(keyOf(directory, name)) != 0;
}

void StoreWriter::retryFailed() {
    std::unique_lock lock(impl_->mutex);
    if (impl_->failedJobs.empty()) {
        return;
    }
    impl_->requeueFailed();
    impl_->wake(lock);
}

void StoreWriter::discardFailed(const StoreDirectory& directory, const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    impl_->failedJobs.erase(keyOf(directory, name));
}

void StoreWriter::holdForTesting(bool held) {
    std::unique_lock lock(impl_->mutex);
    impl_->held = held;
    if (!held && !impl_->order.empty()) {
        impl_->wake(lock);
    }
}

void StoreWriter::resetForTesting() {
    holdForTesting(false);
    flush();
    std::lock_guard lock(impl_->mutex);
    impl_->failedJobs.clear();
}

void StoreWriter::stop() {
    std::unique_lock lock(impl_->mutex);
    if (impl_->stopped) {
        return;
    }
    impl_->requeueFailed();
    impl_->stopping = true;
    impl_->work.notify_one();
    std::thread thread = std::move(impl_->thread);
    lock.unlock();
    if (thread.joinable()) {
        thread.join();
    }
    lock.lock();
    impl_->stopped = true;
    impl_->drainHere(lock);
}

}  // namespace kestrova::platform
