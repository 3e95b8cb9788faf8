#pragma once
// The memory of the platform's own worker threads (their stacks, with the thread-local data at
// their top), for a leak checker in a forked child. None of the parent's threads runs in the
// child, yet what they held stays allocated there: the jobs under way, the TLS library's state of
// each thread. A leak checker scans only the threads that run, and would report all of that as
// leaked; the child keeps the parent's threads' memory as roots instead, so that it counts as
// reachable, as it is. Without a leak checker this records and does nothing more.

namespace kestrova::platform::thread_memory {

// On a worker thread, at its start and at its end.
void noteThisThread();
void forgetThisThread();

// In a forked child (its fork handlers): the memory of the parent's threads noted then.
void keepParentsReachable();

// Notes the thread for as long as the object lives.
struct Noted {
    Noted() { noteThisThread(); }
    ~Noted() { forgetThisThread(); }
    Noted(const Noted&) = delete;
    Noted& operator=(const Noted&) = delete;
};

}  // namespace kestrova::platform::thread_memory
