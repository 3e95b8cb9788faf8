#pragma once
// The locks that the child of a `fork` may need. Only the forking thread lives on in the child:
// a lock that another thread held at the fork would stay held there for ever, and what it guards
// would be half changed. So every lock here is taken by the forking thread just before the fork,
// outer ranks first, and let go in both processes after it: the child finds each one free, with
// what it guards whole. A lock held across file input and output that guards nothing in memory
// is rather made anew in the child (a `child` handler alone), so that a fork never waits for the
// disk.
//
// A fork waits for the locks guarded here: hold one only for work that ends on its own, never
// while waiting for another thread's job.

#include <mutex>

namespace kestrova::platform::fork_guard {

// Outer ranks first: code that holds a lock of one rank may take one of a later rank, never the
// other way round (the fork takes them in this order).
enum class Rank {
    writer,  // the store writer's writes
    queues,  // the background queues
    leaf,    // held while taking no other lock here: the device's state, the open directories,
             // the log of refused directories
};

struct Handlers {
    void (*prepare)(void* context) = nullptr;  // before the fork, on the forking thread
    void (*parent)(void* context) = nullptr;   // after it, in the parent
    void (*child)(void* context) = nullptr;    // after it, in the child (its only thread)
    void* context = nullptr;
};

// For the rest of the process: `context` must live as long (a never-destroyed static).
void add(Rank rank, Handlers handlers);
// `lock` is taken before every fork and let go after it, in both processes.
void guard(Rank rank, std::mutex& lock);

// A guarded lock that, in debug and test builds, checks the ranks at every lock: a thread that
// holds a lock of this rank or a later one may not take it (the fork, which takes them in rank
// order, could otherwise wait for ever against that thread).
class Mutex {
public:
    explicit Mutex(Rank rank);
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock();
    void unlock();

private:
    std::mutex mutex_;
    Rank rank_;
};

// In debug and test builds, stops the process when this thread holds a lock of `Mutex` kind:
// `what` (a wait for another thread) could then hold up a fork for ever.
void assertNoneHeld(const char* what);

}  // namespace kestrova::platform::fork_guard
