#include "platform/foundation/StoreWriter.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/foundation/StoreDirectory.h"

namespace platform {

namespace {

struct Job {
    std::shared_ptr<const StoreDirectory> directory;
    std::string name;
    std::string bytes;
    unsigned mode = 0600;
};

using Key = std::tuple<dev_t, ino_t, std::string>;

Key keyOf(const StoreDirectory& directory, const std::string& name) {
    return {directory.device(), directory.inode(), name};
}

// Writes one job; logs a failure. True when the file is on disk.
bool perform(const Job& job) {
    std::string error;
    if (job.directory->write(job.name, job.bytes, job.mode, error)) {
        return true;
    }
    std::fprintf(stderr,
                 "Kestrova storage: could not write %s/%s (%s); the value is kept in memory and "
                 "the next write tries again\n",
                 job.directory->path().c_str(), job.name.c_str(), error.c_str());
    return false;
}

}  // namespace

struct StoreWriter::Impl {
    std::mutex mutex;
    std::condition_variable work;  // something to write, or stop
    std::condition_variable idle;  // the queue ran dry
    std::deque<Key> order;
    std::map<Key, Job> queued;
    std::deque<std::function<void()>> loads;
    std::map<Key, Job> failedJobs;
    bool busy = false;
    bool held = false;
    int flushers = 0;
    bool stopping = false;
    bool stopped = false;
    bool droppedAny = false;  // since the last flush began
    std::thread thread;

    void requeueFailed() {
        for (auto& [key, job] : failedJobs) {
            if (queued.count(key) == 0) {
                order.push_back(key);
                queued.emplace(key, std::move(job));
            }
        }
        failedJobs.clear();
    }

    bool mayWrite() const { return !order.empty() && (!held || flushers > 0 || stopping); }
    bool isIdle() const { return order.empty() && loads.empty() && !busy; }

    // Takes the next job off the queue (the caller holds the lock).
    Job take() {
        Key key = std::move(order.front());
        order.pop_front();
        auto it = queued.find(key);
        Job job = std::move(it->second);
        queued.erase(it);
        return job;
    }

    // Records the outcome of a job (the caller holds the lock).
    void settle(Job&& job, bool ok) {
        if (ok) {
            return;
        }
        Key key = keyOf(*job.directory, job.name);
        if (queued.count(key) != 0) {
            return;  // newer content is waiting; it will be tried instead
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

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] {
                return (!loads.empty() && !stopping) || mayWrite() || (stopping && order.empty());
            });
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
                if (isIdle()) {
                    idle.notify_all();
                }
                continue;
            }
            if (order.empty()) {
                break;  // stopping, and nothing left
            }
            Job job = take();
            busy = true;
            lock.unlock();
            bool ok = perform(job);
            lock.lock();
            busy = false;
            settle(std::move(job), ok);
            if (isIdle()) {
                idle.notify_all();
            }
        }
        idle.notify_all();
    }

    // After `stop`: writes the queue on the calling thread.
    void drainHere(std::unique_lock<std::mutex>& lock) {
        while (!order.empty()) {
            Job job = take();
            bool ok = perform(job);
            settle(std::move(job), ok);
        }
        (void)lock;
    }

    void wake(std::unique_lock<std::mutex>& lock) {
        if (stopped) {
            drainHere(lock);
            return;
        }
        // One of the few threads the platform starts (the URL session's, this writer and the
        // image decoder): the stores must not make the main thread wait for the disk, and a
        // single serial writer keeps the writes of a file in order.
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
                        std::string bytes, unsigned mode) {
    if (!directory) {
        return;
    }
    std::unique_lock lock(impl_->mutex);
    Key key = keyOf(*directory, name);
    impl_->failedJobs.erase(key);  // superseded
    impl_->requeueFailed();        // a failed write is retried with the next one
    auto it = impl_->queued.find(key);
    if (it != impl_->queued.end()) {
        // Still waiting: the latest content replaces it and keeps its place in the queue.
        it->second.bytes = std::move(bytes);
        it->second.mode = mode;
    } else {
        impl_->order.push_back(key);
        impl_->queued.emplace(key, Job{std::move(directory), name, std::move(bytes), mode});
    }
    impl_->wake(lock);
}

void StoreWriter::loadInBackground(std::function<void()> load) {
    std::unique_lock lock(impl_->mutex);
    if (impl_->stopping || impl_->stopped || !load) {
        return;
    }
    impl_->loads.push_back(std::move(load));
    impl_->wake(lock);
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

}  // namespace platform
