#pragma once
// The main-thread check of builds with assertions (a sequence checker, as mature UI toolkits
// have): view and controller mutators, weak-delegate locks, timers and posts to the default
// notification center call it at their entry, so a call from a wrong thread fails where it
// happens (a message naming the call, then abort) instead of corrupting UI state later. Builds
// without assertions (NDEBUG) compile it to nothing.

namespace platform {

#ifdef NDEBUG
inline void assertMainThread(const char*) {}
#else
// Aborts with "`what` must run on the main thread" when called from any other thread.
void assertMainThread(const char* what);
#endif

}  // namespace platform
