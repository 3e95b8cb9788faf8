#include "kestrova/platform/foundation/SerialQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/NoDestructor.h"
#include "kestrova/platform/foundation/ThreadMemory.h"

namespace kestrova::platform {

// Shared by the queue and its thread: whichever lets go last frees it.
struct SerialQueue::State {
    std::string name;
    bool stopsAtExit = false;
    std::mutex mutex;
    std::condition_variable changed;   // the worker waits for work
    std::condition_variable progress;  // a job ended (waits)
    std::deque<Job> ready;
    std::multimap<Clock::time_point, Job> later;
    // Jobs that entered `ready`, and jobs that ended (run or dropped): a wait waits for its count.
    std::uint64_t entered = 0;
    std::uint64_t ended = 0;
    bool started = false;
    bool busy = false;
    bool held = false;
    bool stopped = false;
    std::atomic<std::thread::id> worker{};

    void enter(Job job) {
        ready.push_back(std::move(job));
        ++entered;
    }
    // Moves the delayed jobs whose time has come to the end of the ready ones.
    void promoteDue(Clock::time_point now) {
        while (!later.empty() && later.begin()->first <= now) {
            enter(std::move(later.begin()->second));
            later.erase(later.begin());
        }
    }
    bool mayRun() const { return !held && !ready.empty(); }
};

namespace {

using QueueState = SerialQueue::State;

// Every queue alive, for the fork handlers and the stop at exit.
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<QueueState>> queues;
    std::vector<std::shared_ptr<QueueState>> forking;  // between the fork's prepare and its end
    // A forked child's share of its parent's jobs: never run nor destroyed, and held here so
    // that a leak checker sees them reachable.
    std::vector<SerialQueue::Job> setAside;

    std::vector<std::shared_ptr<QueueState>> alive() {
        std::vector<std::shared_ptr<QueueState>> found;
        for (auto it = queues.begin(); it != queues.end();) {
            if (auto state = it->lock()) {
                found.push_back(std::move(state));
                ++it;
            } else {
                it = queues.erase(it);
            }
        }
        return found;
    }
};

Registry& registry() {
    static NoDestructor<Registry> r;
    return *r;
}

// Before a fork: every queue locked, so that the child copies each in a consistent state. A
// queue's lock is never held during a job, so this waits for no job.
void prepareFork(void*) {
    Registry& r = registry();
    r.mutex.lock();
    r.forking = r.alive();
    for (auto& state : r.forking) state->mutex.lock();
}

void afterForkInParent(void*) {
    Registry& r = registry();
    for (auto& state : r.forking) state->mutex.unlock();
    r.forking.clear();
    r.mutex.unlock();
}

// The child's queues are its own, empty: the jobs that waited in the parent, and the one under
// way there, are the parent's work, done by the parent. They are set aside, never run nor
// destroyed here (what they hold is the parent's: a destructor could wait for its threads).
void afterForkInChild(void*) {
    Registry& r = registry();
    thread_memory::keepParentsReachable();  // the job under way there, the workers' own state
    for (auto& state : r.forking) {
        // The parent's threads do not exist here: nothing waits on these, and whatever the
        // parent's waiters left in them must not be waited for. Made anew in place.
        new (&state->changed) std::condition_variable();
        new (&state->progress) std::condition_variable();
        for (auto& job : state->ready) r.setAside.push_back(std::move(job));
        for (auto& [when, job] : state->later) r.setAside.push_back(std::move(job));
        state->ready.clear();
        state->later.clear();
        state->ended = state->entered;
        state->busy = false;
        state->held = false;     // a test's hold in the parent
        state->started = false;  // the child's first job starts a worker of its own
        state->worker.store(std::thread::id());
        state->mutex.unlock();
    }
    r.forking.clear();
    r.mutex.unlock();
}

void stopAllAtExit();

void enrol(const std::shared_ptr<QueueState>& state) {
    static std::once_flag once;
    std::call_once(once, [] {
        fork_guard::add(fork_guard::Rank::queues,
                        {prepareFork, afterForkInParent, afterForkInChild, nullptr});
        std::atexit(stopAllAtExit);
    });
    std::lock_guard lock(registry().mutex);
    registry().queues.push_back(state);
}

void stopState(QueueState& state) {
    std::deque<SerialQueue::Job> dropped;
    std::multimap<SerialQueue::Clock::time_point, SerialQueue::Job> droppedLater;
    {
        std::lock_guard lock(state.mutex);
        state.stopped = true;
        state.ended += state.ready.size();
        dropped.swap(state.ready);
        droppedLater.swap(state.later);
        state.changed.notify_all();
        state.progress.notify_all();
    }
    // Let go outside the lock: a job's captures may post again (and be refused).
}

void stopAllAtExit() {
    std::vector<std::shared_ptr<QueueState>> queues;
    {
        std::lock_guard lock(registry().mutex);
        queues = registry().alive();
    }
    for (auto& state : queues) {
        if (state->stopsAtExit) stopState(*state);
    }
}

void run(const std::shared_ptr<QueueState>& state) {
    thread_memory::Noted noted;
    std::unique_lock lock(state->mutex);
    state->worker.store(std::this_thread::get_id());
    while (!state->stopped) {
        state->promoteDue(SerialQueue::Clock::now());
        if (state->mayRun()) {
            SerialQueue::Job job = std::move(state->ready.front());
            state->ready.pop_front();
            state->busy = true;
            lock.unlock();
            try {
                job();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "Kestrova: a job of the background queue \"%s\" failed: %s\n",
                             state->name.c_str(), e.what());
            } catch (...) {
                std::fprintf(stderr, "Kestrova: a job of the background queue \"%s\" failed\n",
                             state->name.c_str());
            }
            job = nullptr;  // its captures go before the next job, outside the lock
            lock.lock();
            state->busy = false;
            ++state->ended;
            state->progress.notify_all();
            continue;
        }
        if (!state->held && !state->later.empty()) {
            // A copy: the job's entry may go (run, or dropped by a stop) while this waits.
            const SerialQueue::Clock::time_point until = state->later.begin()->first;
            state->changed.wait_until(lock, until);
        } else {
            state->changed.wait(lock);
        }
    }
}

// Starts the worker if there is none yet (the caller holds the lock).
void startIfNeeded(const std::shared_ptr<QueueState>& state) {
    if (state->started || state->stopped) return;
    state->started = true;
    // Detached: nothing ever waits for it to end. It holds the state, so the queue's owner may
    // let go of the queue while a job still runs.
    std::thread([state] { run(state); }).detach();
}

}  // namespace

SerialQueue::SerialQueue(std::string name, StopAtExit stopAtExit)
    : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    state_->stopsAtExit = stopAtExit == StopAtExit::yes;
    enrol(state_);
}

SerialQueue::~SerialQueue() {
    stop();
}

void SerialQueue::post(Job job, bool wake) {
    if (!job) return;
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    state_->enter(std::move(job));
    startIfNeeded(state_);
    if (wake) state_->changed.notify_one();
}

void SerialQueue::postAt(Clock::time_point when, Job job) {
    if (!job) return;
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    const bool soonest = state_->later.empty() || when < state_->later.begin()->first;
    state_->later.emplace(when, std::move(job));
    startIfNeeded(state_);
    if (soonest) state_->changed.notify_one();
}

bool SerialQueue::isCurrent() const {
    return state_->worker.load() == std::this_thread::get_id();
}

bool SerialQueue::waitUntilDone() {
    return waitUntil(std::nullopt);
}

bool SerialQueue::waitUntilDone(Clock::duration patience) {
    return waitUntil(Clock::now() + patience);
}

bool SerialQueue::waitUntil(std::optional<Clock::time_point> deadline) {
    if (isCurrent()) {
        std::fprintf(stderr,
                     "Kestrova: a job of the background queue \"%s\" waited for its own queue; "
                     "refused (it would wait for ever)\n",
                     state_->name.c_str());
        return false;
    }
    std::unique_lock lock(state_->mutex);
    if (state_->stopped) return false;
    state_->promoteDue(Clock::now());
    const std::uint64_t target = state_->entered;
    if (state_->ended >= target) return true;
    startIfNeeded(state_);
    state_->changed.notify_one();
    const auto done = [&] { return state_->ended >= target || state_->stopped; };
    if (deadline) {
        state_->progress.wait_until(lock, *deadline, done);
    } else {
        state_->progress.wait(lock, done);
    }
    return state_->ended >= target;
}

void SerialQueue::stop() {
    stopState(*state_);
}

void SerialQueue::holdForTesting(bool held) {
    std::lock_guard lock(state_->mutex);
    state_->held = held;
    state_->changed.notify_all();
}

std::size_t SerialQueue::pendingForTesting() const {
    std::lock_guard lock(state_->mutex);
    return state_->ready.size() + (state_->busy ? 1 : 0);
}

}  // namespace kestrova::platform
