#pragma once
// A serial background queue: jobs run one at a time, in the order posted, on one thread of the
// queue's own. The platform's background work (the stores' writer, the image decoder, a URL
// session's completions) runs on queues of this type, so that how a worker starts, stops at exit
// and behaves after a fork is decided once, here.
//
// - The thread starts with the first job (none for a queue that is never used).
// - `stop` (at exit for a queue made with `StopAtExit::yes`) drops the jobs that wait and lets
//   the one under way finish on its own: it is never joined, so a long job never holds up the
//   process's end. A job may therefore still run while static objects are destroyed: what it
//   touches must never be destroyed (`NoDestructor`), and the queue's own state lives as long as
//   its thread.
// - `waitUntilDone` from the queue's own thread is refused (logged, false): it would wait for
//   ever.
// - After `fork`, the child's queue is its own and starts empty, with a worker of its own at its
//   first job: the jobs that waited in the parent and the one under way there are the parent's
//   work (set aside in the child, never run there). The fork waits for no job to end: the locks
//   that a job may hold and the child may need are kept whole across the fork (`fork_guard`).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrova::platform {

class SerialQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Job = std::function<void()>;
    enum class StopAtExit { no, yes };

    // `name` shows in the log. A queue that lives until the process ends is made with
    // `StopAtExit::yes` (and through `NoDestructor`); one owned by an object stops when that
    // object lets it go.
    SerialQueue(std::string name, StopAtExit stopAtExit);
    ~SerialQueue();  // `stop`
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Runs `job` after the jobs posted before it (any thread). Without `wake`, a worker that
    // waits is not woken for it: it runs with the next job that wakes the worker (a `post` with
    // `wake`, a due `postAt`, a `waitUntilDone`). Dropped after `stop`.
    void post(Job job, bool wake = true);
    // Runs `job` once `when` has come, after the jobs that are waiting then.
    void postAt(Clock::time_point when, Job job);

    // True on the queue's own thread, inside one of its jobs.
    bool isCurrent() const;

    // Waits until every job posted before the call (and due) has run. False without waiting when
    // called from the queue's own thread (logged: it would wait for ever) or after `stop`; false
    // also when `stop` comes while it waits.
    bool waitUntilDone();
    // The same, waiting no longer than `patience`: false also when the jobs are not done by then.
    bool waitUntilDone(Clock::duration patience);

    // Drops the jobs that wait and takes no more; the job under way ends on its own, unwaited.
    void stop();

    // Test hook: while held, no job starts (one under way goes on).
    void holdForTesting(bool held);
    // Jobs waiting or under way (delayed ones not yet due excluded).
    std::size_t pendingForTesting() const;

    struct State;

private:
    bool waitUntil(std::optional<Clock::time_point> deadline);

    std::shared_ptr<State> state_;
};

}  // namespace kestrova::platform
