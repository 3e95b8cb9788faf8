#pragma once
// The process's one main run loop: a thread-safe FIFO of work for the main thread, timed work
// (delayed blocks, timers, animation completions) ordered by fire time, and the clock that orders
// it.
//
// Production uses the steady clock and `run()`. Tests switch to a manual clock and move time with
// `advance(seconds)`, which fires due work in time order and drains the queue between firings.
// Waiting and moving time are separate verbs: `drain()` and `runUntil()` run what is runnable now
// (and wait for other threads' work) but never move the manual clock; only `advance`, `jump` and
// `passTimeSuspended` do.

#include <cstdint>
#include <functional>
#include <memory>

namespace kestrova::platform {

class RunLoop {
public:
    using Block = std::function<void()>;
    using TimedId = std::uint64_t;

    // The main run loop. The main thread is the process's initial thread, unless
    // `adoptCurrentThreadAsMain()` names another one.
    static RunLoop& main();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    bool isMainThread() const;
    void adoptCurrentThreadAsMain();

    // Work. Both are safe from any thread; work always runs later, on the main thread, never inside
    // the call that enqueues it.
    void enqueue(Block block);
    // Runs `block` once the clock reaches `fireTime` (seconds on the run loop's clock).
    TimedId schedule(double fireTime, Block block);
    // Cancels timed work that has not fired yet; unknown or fired ids are ignored.
    void cancel(TimedId id);
    // Work that another thread promises to hand over (a background queue's answer): `promise`
    // when the background work is taken on, `enqueuePromised` hands the block over. With the
    // manual clock, `drain` (and so `advance`) first waits for promised work (up to 10 s of real
    // time; not inside a piece of work): time on that clock passes only when a test says so, and
    // background work takes none of it. Any thread.
    void promise();
    void enqueuePromised(Block block);
    std::size_t promisedCount() const;

    // Seconds on the current clock (steady: since process start; manual: as set by the tests).
    double now() const;
    // Seconds on the media clock: follows `now()`, plus what `advanceMediaTime` added (the manual
    // clock only), so tests can move it apart from the main clock.
    double mediaTime() const;

    // Driving the loop (main thread only).
    // Runs queued and due work until nothing more is runnable now; returns how many blocks ran.
    std::size_t drain();
    // Pumps queued and due work, waiting for more, until `done()` holds or `realTimeoutSeconds`
    // of wall time pass. Returns whether `done()` held. Used while network threads work.
    bool runUntil(const std::function<bool()>& done, double realTimeoutSeconds);
    // Production loop: runs until `stop()` (callable from any thread).
    void run();
    void stop();

    // Clocks.
    void useManualClock(double startTime = 0);
    void useSteadyClock();
    bool isManualClock() const;
    // Manual clock: moves time forward by `seconds`, firing due timed work in time order and
    // draining the queue after each firing and at the end.
    void advance(double seconds);
    // Manual clock: moves time at once to now + `seconds` without visiting the times between, so
    // work that fell due meanwhile fires once, as after a stall of the main thread.
    void jump(double seconds);
    void advanceMediaTime(double seconds);
    // Manual clock: told the time each time the clock moves (each step of `advance`, a `jump`,
    // a `passTimeSuspended`), on the main thread, before what fell due then runs: what else a
    // test runs on its clock (a server's idle close) keeps the same time. None: nobody is told.
    // Main thread only; a reset (FoundationTesting.h) removes it.
    void setClockListener(std::function<void(double now)> listener);
    // Manual clock: moves time to now + `seconds` and runs nothing, as while the application is
    // suspended in the background; what fell due meanwhile runs at the next drain (repeating
    // timers once, coalesced).
    void passTimeSuspended(double seconds);

    // ---- The main thread's work, measured ----
    // The loop times every block it runs (queued work, timers, delayed blocks, completions);
    // work that reaches the main thread another way, such as the host's own call or a touch that a
    // driver delivers, is timed by handing it to `perform`. A stretch is the work done between
    // two waits of the main thread: the loop waiting for work, or the manual clock moving on (time
    // in which the thread would have waited). A frame is drawn only between stretches, so the
    // longest one is what must fit in a frame. Cheap enough to stay on: two clock reads per block.
    struct WorkStretches {
        double longestSeconds = 0;  // the longest stretch, the one under way included
        double totalSeconds = 0;    // all work measured
        std::size_t stretches = 0;  // stretches ended, plus the one under way
        std::size_t pieces = 0;     // blocks run and pieces performed
    };
    // Runs `work` now, as one piece of the main thread's work (main thread only). A piece inside
    // another piece is part of it.
    void perform(const std::function<void()>& work);
    // Since the last reset (main thread only).
    WorkStretches workStretches() const;
    void resetWorkStretches();

    // Whether anything could run now: queued work, or timed work whose time has come.
    bool hasRunnableWork() const;

private:
    // Test hooks (FoundationTesting.h).
    friend std::size_t pendingTimedCountForTesting(const RunLoop& loop);
    friend std::size_t queuedCountForTesting(const RunLoop& loop);
    friend void resetForTesting(RunLoop& loop);

    RunLoop();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

inline bool isMainThread() {
    return RunLoop::main().isMainThread();
}

// The media clock of the animation layer (seconds).
inline double CACurrentMediaTime() {
    return RunLoop::main().mediaTime();
}

}  // namespace kestrova::platform
