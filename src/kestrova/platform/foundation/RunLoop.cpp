#include "kestrova/platform/foundation/RunLoop.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "kestrova/platform/foundation/ClockSeconds.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/ThreadCheck.h"

namespace kestrova::platform {

namespace {
double steadySeconds() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

struct RunLoop::Impl {
    mutable std::mutex mutex;
    std::condition_variable wake;
    // Read without the lock by every main-thread check. Until a thread is adopted, the main
    // thread is the process's initial one.
    std::atomic<bool> adopted{false};
    std::atomic<std::thread::id> mainThread{};
    std::deque<Block> queue;
    // Keyed by (fire time, sequence) so equal times fire in the order scheduled.
    std::map<std::pair<double, TimedId>, Block> timed;
    std::map<TimedId, std::pair<double, TimedId>> keyOf;
    TimedId nextId = 1;
    bool manual = false;
    double manualNow = 0;
    double mediaOffset = 0;
    bool stopRequested = false;
    std::size_t promised = 0;  // blocks other threads will enqueue
    // Main thread only (set and called there).
    std::function<void(double)> clockListener;
    void clockMoved(double now) {
        if (clockListener) clockListener(now);
    }
    // The manual clock moves on by `seconds` at once (not when they are none), and the listener
    // hears it; `verb` names the caller in the error of a run loop on the steady clock.
    void moveManualClock(double seconds, const char* verb) {
        double movedTo = 0;
        {
            std::lock_guard lock(mutex);
            if (!manual) throw std::logic_error(std::string(verb) + " needs the manual clock");
            if (seconds <= 0) return;
            endStretch();
            manualNow += seconds;
            movedTo = manualNow;
        }
        clockMoved(movedTo);
    }

    double nowLocked() const { return manual ? manualNow : steadySeconds(); }

    // The main thread's work, measured; touched by the main thread only.
    int workDepth = 0;          // pieces of work under way, one inside another
    bool stretchOpen = false;   // some work since the last wait
    double stretchSeconds = 0;  // the work of the stretch under way
    WorkStretches work;

    // Waits, `mutex` held through `lock`, until the work other threads promised is handed over,
    // no longer than 10 s of real time (a background queue's answer takes milliseconds).
    void waitForPromised(std::unique_lock<std::mutex>& lock) {
        wake.wait_for(lock, std::chrono::seconds(10), [&] { return promised == 0; });
    }

    // The main thread waits (or the manual clock moves on): the stretch under way ends. A wait
    // inside a piece of work (a nested loop) is part of that piece.
    void endStretch() {
        if (workDepth > 0 || !stretchOpen) return;
        if (stretchSeconds > work.longestSeconds) work.longestSeconds = stretchSeconds;
        ++work.stretches;
        stretchOpen = false;
        stretchSeconds = 0;
    }

    // Times one piece of work (the outermost of nested ones).
    class Piece {
    public:
        explicit Piece(Impl& impl) : impl_(impl) {
            if (impl_.workDepth++ == 0) begin_ = std::chrono::steady_clock::now();
        }
        ~Piece() {
            if (--impl_.workDepth > 0) return;
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin_).count();
            impl_.stretchOpen = true;
            impl_.stretchSeconds += seconds;
            impl_.work.totalSeconds += seconds;
            ++impl_.work.pieces;
        }
        Piece(const Piece&) = delete;
        Piece& operator=(const Piece&) = delete;

    private:
        Impl& impl_;
        std::chrono::steady_clock::time_point begin_{};
    };

    // Nothing could run now (the caller holds the lock): a wait is a real one.
    bool idleLocked() const {
        return queue.empty() && (timed.empty() || timed.begin()->first.first > nowLocked());
    }

    // Pops the next runnable block: queued work first, then timed work that is due.
    bool popRunnable(Block& out) {
        std::lock_guard lock(mutex);
        if (!queue.empty()) {
            out = std::move(queue.front());
            queue.pop_front();
            return true;
        }
        if (!timed.empty() && timed.begin()->first.first <= nowLocked()) {
            auto it = timed.begin();
            out = std::move(it->second);
            keyOf.erase(it->first.second);
            timed.erase(it);
            return true;
        }
        return false;
    }
};

RunLoop& RunLoop::main() {
    // Never destroyed: background queues post to it until the process has ended.
    static RunLoop* loop = new RunLoop();
    return *loop;
}

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {}

bool RunLoop::isMainThread() const {
    if (impl_->adopted.load(std::memory_order_acquire))
        return std::this_thread::get_id() == impl_->mainThread.load(std::memory_order_relaxed);
    // The process's initial thread is the one whose thread id is the process id (asked once per
    // thread).
    thread_local const bool initial = ::syscall(SYS_gettid) == ::getpid();
    return initial;
}

void RunLoop::adoptCurrentThreadAsMain() {
    impl_->mainThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    impl_->adopted.store(true, std::memory_order_release);
}

void RunLoop::enqueue(Block block) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->queue.push_back(std::move(block));
    }
    impl_->wake.notify_all();
}

void RunLoop::promise() {
    std::lock_guard lock(impl_->mutex);
    ++impl_->promised;
}

void RunLoop::enqueuePromised(Block block) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->queue.push_back(std::move(block));
        if (impl_->promised > 0) --impl_->promised;
    }
    impl_->wake.notify_all();
}

std::size_t RunLoop::promisedCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->promised;
}

RunLoop::TimedId RunLoop::schedule(double fireTime, Block block) {
    TimedId id;
    {
        std::lock_guard lock(impl_->mutex);
        id = impl_->nextId++;
        auto key = std::make_pair(fireTime, id);
        impl_->timed.emplace(key, std::move(block));
        impl_->keyOf.emplace(id, key);
    }
    impl_->wake.notify_all();
    return id;
}

void RunLoop::cancel(TimedId id) {
    Block
        dropped;  // destroyed outside the lock: it may own objects whose destructors schedule work
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->keyOf.find(id);
    if (it == impl_->keyOf.end()) return;
    auto t = impl_->timed.find(it->second);
    if (t != impl_->timed.end()) {
        dropped = std::move(t->second);
        impl_->timed.erase(t);
    }
    impl_->keyOf.erase(it);
}

double RunLoop::now() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->nowLocked();
}

double RunLoop::mediaTime() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->nowLocked() + impl_->mediaOffset;
}

std::size_t RunLoop::drain() {
    {
        std::unique_lock lock(impl_->mutex);
        // Not inside a piece of work: a wait there would count as that piece's work.
        if (impl_->manual && impl_->promised > 0 && impl_->workDepth == 0) {
            impl_->endStretch();  // the main thread waits
            impl_->waitForPromised(lock);
        }
    }
    std::size_t ran = 0;
    Block block;
    while (impl_->popRunnable(block)) {
        auto b = std::move(block);
        block = nullptr;
        {
            Impl::Piece piece(*impl_);
            b();
            b = nullptr;  // what the block held goes with its own work
        }
        ++ran;
    }
    return ran;
}

bool RunLoop::runUntil(const std::function<bool()>& done, double realTimeoutSeconds) {
    const auto deadline = clockTimeAfter(std::chrono::steady_clock::now(), realTimeoutSeconds);
    for (;;) {
        drain();
        if (done()) return true;
        std::unique_lock lock(impl_->mutex);
        if (std::chrono::steady_clock::now() >= deadline) return false;
        auto until = deadline;
        if (!impl_->manual && !impl_->timed.empty()) {
            double wait = impl_->timed.begin()->first.first - steadySeconds();
            auto next = clockTimeAfter(std::chrono::steady_clock::now(), wait);
            if (next < until) until = next;
        }
        // Wake at least every few milliseconds so a predicate that watches other threads' state
        // (not only the queue) is seen promptly.
        auto poll = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        if (poll < until) until = poll;
        if (impl_->idleLocked()) impl_->endStretch();
        impl_->wake.wait_until(lock, until, [&] { return !impl_->queue.empty(); });
    }
}

void RunLoop::run() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopRequested = false;
    }
    for (;;) {
        drain();
        std::unique_lock lock(impl_->mutex);
        if (impl_->stopRequested) return;
        if (!impl_->queue.empty()) continue;
        if (impl_->idleLocked()) impl_->endStretch();
        if (impl_->timed.empty() || impl_->manual) {
            impl_->wake.wait(lock, [&] {
                return !impl_->queue.empty() || impl_->stopRequested ||
                       (!impl_->manual && !impl_->timed.empty());
            });
        } else {
            double wait = impl_->timed.begin()->first.first - steadySeconds();
            if (wait > 0) {
                impl_->wake.wait_until(lock,
                                       clockTimeAfter(std::chrono::steady_clock::now(), wait));
            }
        }
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopRequested = true;
    }
    impl_->wake.notify_all();
}

void RunLoop::useManualClock(double startTime) {
    std::lock_guard lock(impl_->mutex);
    impl_->manual = true;
    impl_->manualNow = startTime;
    impl_->mediaOffset = 0;
}

void RunLoop::useSteadyClock() {
    std::lock_guard lock(impl_->mutex);
    impl_->manual = false;
    impl_->mediaOffset = 0;
}

bool RunLoop::isManualClock() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->manual;
}

void RunLoop::advance(double seconds) {
    double target;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->manual) throw std::logic_error("advance() needs the manual clock");
        target = impl_->manualNow + (seconds > 0 ? seconds : 0);
    }
    for (;;) {
        drain();
        std::unique_lock lock(impl_->mutex);
        if (impl_->timed.empty() || impl_->timed.begin()->first.first > target) {
            const bool moved = target > impl_->manualNow;
            if (moved) impl_->endStretch();
            impl_->manualNow = target;
            lock.unlock();
            if (moved) impl_->clockMoved(target);
            drain();
            return;
        }
        // Step the clock to the next firing; drain() then runs it (and anything due at the same
        // time).
        double next = impl_->timed.begin()->first.first;
        if (next > impl_->manualNow) {
            impl_->endStretch();
            impl_->manualNow = next;
            lock.unlock();
            impl_->clockMoved(next);
        }
    }
}

void RunLoop::jump(double seconds) {
    impl_->moveManualClock(seconds, "jump()");
    drain();
}

void RunLoop::passTimeSuspended(double seconds) {
    impl_->moveManualClock(seconds, "passTimeSuspended()");
}

void RunLoop::setClockListener(std::function<void(double now)> listener) {
    assertMainThread("RunLoop::setClockListener");
    impl_->clockListener = std::move(listener);
}

bool RunLoop::hasRunnableWork() const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->queue.empty()) return true;
    return !impl_->timed.empty() && impl_->timed.begin()->first.first <= impl_->nowLocked();
}

void RunLoop::advanceMediaTime(double seconds) {
    std::lock_guard lock(impl_->mutex);
    impl_->mediaOffset += seconds;
}

std::size_t pendingTimedCountForTesting(const RunLoop& loop) {
    std::lock_guard lock(loop.impl_->mutex);
    return loop.impl_->timed.size();
}

std::size_t queuedCountForTesting(const RunLoop& loop) {
    std::lock_guard lock(loop.impl_->mutex);
    return loop.impl_->queue.size();
}

void RunLoop::perform(const std::function<void()>& work) {
    assertMainThread("RunLoop::perform");
    Impl::Piece piece(*impl_);
    if (work) work();
}

RunLoop::WorkStretches RunLoop::workStretches() const {
    WorkStretches now = impl_->work;
    if (impl_->stretchOpen) {
        ++now.stretches;
        if (impl_->stretchSeconds > now.longestSeconds) now.longestSeconds = impl_->stretchSeconds;
    }
    return now;
}

void RunLoop::resetWorkStretches() {
    impl_->work = WorkStretches{};
    impl_->stretchOpen = false;
    impl_->stretchSeconds = 0;
}

void resetForTesting(RunLoop& loop) {
    std::deque<RunLoop::Block> q;
    std::map<std::pair<double, RunLoop::TimedId>, RunLoop::Block> t;
    loop.impl_->clockListener = nullptr;
    {
        std::unique_lock lock(loop.impl_->mutex);
        // Work promised before the reset (a background queue's answer) is handed over first and
        // dropped with the rest: handed over later, it would run in whatever comes next. Bounded
        // as `drain`'s wait is.
        loop.impl_->waitForPromised(lock);
        q.swap(loop.impl_->queue);
        t.swap(loop.impl_->timed);
        loop.impl_->keyOf.clear();
    }
    // Blocks are destroyed outside the lock.
}

void assertMainThread([[maybe_unused]] const char* what) {
#ifndef NDEBUG
    if (RunLoop::main().isMainThread()) return;
    std::fprintf(stderr, "%s must run on the main thread\n", what);
    std::abort();
#endif
}

}  // namespace kestrova::platform
