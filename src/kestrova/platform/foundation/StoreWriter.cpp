#include "kestrova/platform/foundation/StoreWriter.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/SerialQueue.h"
#include "kestrova/platform/foundation/StoreChanges.h"
#include "kestrova/platform/foundation/StoreDirectory.h"

namespace kestrova::platform {

namespace {

using Clock = std::chrono::steady_clock;

// `Together` scopes alive on this thread, of all of them: the ones a forked child keeps.
thread_local int togetherOnThisThread = 0;

struct Job {
    std::shared_ptr<const StoreDirectory> directory;
    std::string name;
    StoreWriter::Content content;  // the whole file, made when it is written whole
    unsigned mode = 0600;
    std::unique_ptr<StoreChanges> changes;  // none: `content` replaces the file whatever it holds
    bool leftOut = false;  // written without a value that would have made the file too large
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

void logRefusedValue(const Job& job, const std::string& key) {
    std::fprintf(stderr,
                 "Kestrova storage: did not write the value of \"%s\" to %s/%s: it would make the "
                 "file larger than a store file may be (%zu KiB); it is kept in memory only\n",
                 key.c_str(), job.directory->path().c_str(), job.name.c_str(),
                 kStoreFileLimit / 1024);
}

// Replaces one file, the lock held: its changes laid over the file as it is now. A file there
// that the store cannot read is set aside first (and the store's whole content written), as when
// the store opens it. A value that would take the file past the limit is taken out of the
// changes (logged): the others, removals first of all, still reach the disk.
bool replaceLocked(Job& job, std::string& error) {
    std::string bytes;
    std::optional<std::string> current;  // the file the changes are laid over
    if (job.changes) {
        FileReadResult read = job.directory->read(job.name);
        std::optional<std::string> applied;
        if (read.status == FileReadStatus::Ok) {
            applied = job.changes->applyTo(read.bytes);
        }
        if (applied) {
            bytes = std::move(*applied);
            current = std::move(read.bytes);
        } else if (read.status != FileReadStatus::Absent) {
            setStoreFileAside(*job.directory, job.name, read);
        }
    }
    if (!current && job.content) {
        bytes = job.content();
    }
    while (bytes.size() > kStoreFileLimit && job.changes) {
        std::optional<std::string> refused = job.changes->takeOutLargest();
        if (!refused) break;
        logRefusedValue(job, *refused);
        job.leftOut = true;
        std::optional<std::string> fewer =
            current ? job.changes->applyTo(*current) : job.changes->applyToEmpty();
        if (!fewer) break;
        bytes = std::move(*fewer);
    }
    if (bytes.size() > kStoreFileLimit) {
        error = "it would be larger than a store file may be (" +
                std::to_string(kStoreFileLimit / 1024) + " KiB)";
        return false;
    }
    return job.directory->replace(job.name, bytes, job.mode, error);
}

struct BatchOutcome {
    std::vector<bool> done;  // per job: its file is on disk
    bool lockRefused = false;  // another process held a directory's lock past the patience
};

// Writes a batch: every file under its directory's lock (taken once for a run of files that
// share it), then each directory forced to the disk once. Logs each failure.
BatchOutcome performBatch(std::vector<Job>& jobs) {
    BatchOutcome outcome;
    outcome.done.assign(jobs.size(), false);
    std::vector<bool>& done = outcome.done;
    std::vector<std::string> errors(jobs.size());
    std::optional<StoreDirectory::Lock> held;
    const StoreDirectory* lockedFor = nullptr;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const StoreDirectory& directory = *jobs[i].directory;
        if (!lockedFor || !directory.sharesLockWith(*lockedFor)) {
            held.reset();  // one lock at a time
            held = directory.lockWithin(StoreWriter::kLockPatience);
            lockedFor = &directory;
        }
        if (!held) {
            // Given up for this batch: the values stay in memory and are tried again.
            errors[i] = "another process held the directory's lock for more than " +
                        std::to_string(StoreWriter::kLockPatience.count()) + " ms";
            outcome.lockRefused = true;
            continue;
        }
        done[i] = replaceLocked(jobs[i], errors[i]);
    }
    held.reset();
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
    return outcome;
}

}  // namespace

struct StoreWriter::Impl {
    std::mutex mutex;
    SerialQueue queue{"store writer", SerialQueue::StopAtExit::no};  // stopped by `stop`
    std::deque<Key> order;
    std::map<Key, Job> queued;
    Clock::time_point due;  // when the queued batch is written, unless a flush comes first
    bool batchPosted = false;  // a job that writes the batch at `due` is on the queue
    std::map<Key, Job> failedJobs;
    std::set<Key> leftOut;  // files whose last write left a value out
    bool held = false;
    int together = 0;  // `Together` scopes alive
    bool stopped = false;
    bool droppedAny = false;  // since the last write of everything began
    bool leftOutAny = false;  // the same
    std::chrono::milliseconds retryDelay{0};  // after a lock given up: the next retry's delay
    bool retryPosted = false;
    std::vector<std::map<Key, Job>> parentsJobs;  // the parent's, in a forked child

    Impl() {
        fork_guard::add(fork_guard::Rank::writer,
                        {[](void* impl) { static_cast<Impl*>(impl)->mutex.lock(); },
                         [](void* impl) { static_cast<Impl*>(impl)->mutex.unlock(); },
                         [](void* impl) { static_cast<Impl*>(impl)->afterForkInChild(); }, this});
    }

    // In the child of a fork (the lock taken before it): what the parent had accepted and not yet
    // written is the parent's to write, as are its retries and its hold; a batch the parent had
    // posted went with the parent's queue. The child's writer starts from its own writes.
    void afterForkInChild() {
        // The parent's jobs are set aside, never written nor destroyed here: what they hold is
        // the parent's. Kept in this never-destroyed object, where a leak checker sees them.
        parentsJobs.push_back(std::move(queued));
        parentsJobs.push_back(std::move(failedJobs));
        queued.clear();
        failedJobs.clear();
        order.clear();
        held = false;
        batchPosted = false;
        retryPosted = false;
        retryDelay = std::chrono::milliseconds(0);
        droppedAny = false;
        leftOutAny = false;
        together = togetherOnThisThread;  // the other threads' scopes did not come along
        mutex.unlock();
    }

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

    // Records the outcome of a job (the caller holds the lock). `batch` and `done`: the jobs
    // written with it, and which of them reached the disk.
    void settle(Job&& job, bool ok, const std::vector<Job>& batch, const std::vector<bool>& done) {
        Key key = keyOf(*job.directory, job.name);
        if (ok) {
            if (job.leftOut) {
                leftOut.insert(key);
                leftOutAny = true;
            } else {
                leftOut.erase(key);
            }
            return;
        }
        if (auto newer = queued.find(key); newer != queued.end()) {
            // Newer content is waiting: it is tried instead, with the failed changes under its own.
            newer->second.changes =
                combined(std::move(job.changes), std::move(newer->second.changes));
            return;
        }
        if (job.directory->removed()) {
            // The store made its directory anew and wrote its whole content there: nothing of
            // this write is lost.
            bool superseded = false;
            for (std::size_t i = 0; i < batch.size(); ++i) {
                superseded = superseded || (done[i] && batch[i].name == job.name &&
                                            batch[i].directory->path() == job.directory->path() &&
                                            !batch[i].directory->removed());
            }
            for (const auto& [otherKey, other] : queued) {
                superseded = superseded || (other.name == job.name &&
                                            other.directory->path() == job.directory->path());
            }
            if (!superseded) {
                std::fprintf(stderr,
                             "Kestrova storage: %s was deleted; what was to be written to %s is "
                             "dropped\n",
                             job.directory->path().c_str(), job.name.c_str());
                droppedAny = true;
            }
            return;
        }
        failedJobs[key] = std::move(job);
    }

    // Writes the queue as one batch without the lock held, then settles it.
    void writeBatch(std::unique_lock<std::mutex>& lock) {
        std::vector<Job> jobs = takeAll();
        lock.unlock();
        BatchOutcome outcome = performBatch(jobs);
        lock.lock();
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            settle(std::move(jobs[i]), outcome.done[i], jobs, outcome.done);
        }
        if (outcome.lockRefused) {
            retryLater();
        } else {
            retryDelay = std::chrono::milliseconds(0);
        }
    }

    // A batch given up for another process's lock is tried again a little later (and with the
    // next write or flush), less often the longer the lock stays taken.
    void retryLater() {
        retryDelay = std::min(std::max(retryDelay * 2, std::chrono::milliseconds(500)),
                              std::chrono::milliseconds(30000));
        if (retryPosted || stopped) return;
        retryPosted = true;
        queue.postAt(Clock::now() + retryDelay, [this] {
            std::unique_lock lock(mutex);
            retryPosted = false;
            if (failedJobs.empty()) return;
            requeueFailed();
            writeBatch(lock);
        });
    }

    // On the writer's thread: the batch whose time has come, unless held (its release posts it
    // again).
    void writeDue() {
        std::unique_lock lock(mutex);
        batchPosted = false;
        if (order.empty() || held || together > 0) {
            return;
        }
        if (Clock::now() < due) {
            postBatch();
            return;
        }
        writeBatch(lock);
    }

    // Puts the queued batch on the writer's queue for its time (the caller holds the lock).
    void postBatch() {
        if (batchPosted || order.empty() || held || together > 0) return;
        batchPosted = true;
        queue.postAt(due, [this] { writeDue(); });
    }

    // Everything accepted, failed writes once more, now (the caller holds the lock). True when
    // all of it is on disk.
    bool writeEverything(std::unique_lock<std::mutex>& lock) {
        requeueFailed();
        droppedAny = false;
        leftOutAny = false;
        while (!order.empty()) {
            writeBatch(lock);
        }
        return failedJobs.empty() && !droppedAny && !leftOutAny;
    }

    // A write accepted: written on the calling thread after `stop`, else put on the queue.
    void accepted(std::unique_lock<std::mutex>& lock) {
        if (stopped) {
            writeEverything(lock);
            return;
        }
        postBatch();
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
    // A batch already waiting for its time takes this write as it is: the writer is not woken
    // (waking a thread costs the caller, often the main thread, more than the write itself).
    impl_->accepted(lock);
}

StoreWriter::Together::Together() {
    StoreWriter& writer = StoreWriter::shared();
    std::lock_guard lock(writer.impl_->mutex);
    ++writer.impl_->together;
    ++togetherOnThisThread;
}

StoreWriter::Together::~Together() {
    StoreWriter& writer = StoreWriter::shared();
    std::lock_guard lock(writer.impl_->mutex);
    --togetherOnThisThread;
    if (--writer.impl_->together == 0) {
        writer.impl_->postBatch();
    }
}

void StoreWriter::loadInBackground(std::function<void()> load, bool now) {
    if (!load) {
        return;
    }
    impl_->queue.post(std::move(load), now);
}

namespace {
// Why a wait for the writer is refused, or none.
const char* refusalOf(SerialQueue& queue) {
    if (queue.isCurrent()) {
        return "called on the store writer's own thread, it would wait for ever";
    }
    return nullptr;
}
}  // namespace

bool StoreWriter::flush() {
    if (const char* why = refusalOf(impl_->queue)) {
        std::fprintf(stderr, "Kestrova storage: a flush was refused: %s\n", why);
        return false;
    }
    {
        std::unique_lock lock(impl_->mutex);
        if (impl_->stopped) {
            return impl_->writeEverything(lock);
        }
    }
    auto result = std::make_shared<bool>(false);
    impl_->queue.post([impl = impl_.get(), result] {
        std::unique_lock lock(impl->mutex);
        *result = impl->writeEverything(lock);
    });
    if (!impl_->queue.waitUntilDone()) {
        std::fprintf(stderr,
                     "Kestrova storage: a flush could not run on the store writer (the process "
                     "is ending); what was accepted is kept in memory only\n");
        return false;
    }
    return *result;
}

namespace {

// The answer of a `whenOnDisk`, handed to the main queue exactly once, whatever becomes of the job
// that carries it: run, dropped by a stopped queue, or ended by an exception (then told
// `false`). So the main run loop's promise is always kept, and what `then` holds (screens, the
// main object) is let go on the main thread, never on the writer's.
class DiskAnswer {
public:
    explicit DiskAnswer(std::function<void(bool)> then) : then_(std::move(then)) {}
    ~DiskAnswer() { give(false); }
    DiskAnswer(const DiskAnswer&) = delete;
    DiskAnswer& operator=(const DiskAnswer&) = delete;

    void give(bool written) {
        if (given_) return;
        given_ = true;
        RunLoop::main().enqueuePromised(
            [then = std::move(then_), written]() mutable { if (then) then(written); });
    }

private:
    std::function<void(bool)> then_;
    bool given_ = false;
};

}  // namespace

void StoreWriter::whenOnDisk(std::function<void(bool)> then) {
    RunLoop::main().promise();
    auto answer = std::make_shared<DiskAnswer>(std::move(then));
    {
        std::unique_lock lock(impl_->mutex);
        if (impl_->stopped) {
            answer->give(impl_->writeEverything(lock));
            return;
        }
    }
    impl_->queue.post([impl = impl_.get(), answer] {
        std::unique_lock lock(impl->mutex);
        const bool written = impl->writeEverything(lock);
        lock.unlock();
        answer->give(written);
    });
}

bool StoreWriter::failed(const StoreDirectory& directory, const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    const Key key = keyOf(directory, name);
    return impl_->failedJobs.count(key) != 0 || impl_->leftOut.count(key) != 0;
}

void StoreWriter::retryFailed() {
    std::unique_lock lock(impl_->mutex);
    if (impl_->failedJobs.empty()) {
        return;
    }
    impl_->requeueFailed();
    impl_->due = std::min(impl_->due, Clock::now());
    impl_->accepted(lock);
}

void StoreWriter::discardFailed(const StoreDirectory& directory, const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    impl_->failedJobs.erase(keyOf(directory, name));
}

void StoreWriter::holdForTesting(bool held) {
    std::unique_lock lock(impl_->mutex);
    impl_->held = held;
    if (!held) {
        impl_->postBatch();
    }
}

void StoreWriter::resetForTesting() {
    holdForTesting(false);
    flush();
    std::lock_guard lock(impl_->mutex);
    impl_->failedJobs.clear();
    impl_->retryDelay = std::chrono::milliseconds(0);
}

void StoreWriter::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopped) {
            return;
        }
    }
    // What was accepted is written, unless the writer is stuck in a job: the process's end does
    // not wait for it longer than this.
    if (!impl_->queue.isCurrent()) {
        impl_->queue.post([impl = impl_.get()] {
            std::unique_lock lock(impl->mutex);
            impl->writeEverything(lock);
        });
        if (!impl_->queue.waitUntilDone(kExitPatience)) {
            std::fprintf(stderr,
                         "Kestrova storage: the store writer was still busy when the process "
                         "ended; values accepted since may not be on disk\n");
        }
    }
    impl_->queue.stop();
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
}

}  // namespace kestrova::platform
