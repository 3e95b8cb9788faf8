#pragma once
// The main-thread check (a sequence checker, as mature UI toolkits have): view and controller
// mutators, weak-delegate locks, timers and posts to the default notification center call it at
// their entry, so a call from a wrong thread fails where it happens (a message naming the call,
// then abort) instead of corrupting UI state later.
//
// Whether it checks is decided once, when the platform's library is compiled: a build with
// assertions checks, a build without them (NDEBUG) returns at once. The declaration is the same
// for every includer, so a host compiled with or without NDEBUG links against either build. (The
// library's entry points for a host check the thread in every build and refuse a wrong one.)

namespace kestrova::platform {

// Aborts with "`what` must run on the main thread" when called from any other thread (in a
// build of the library with assertions; otherwise it does nothing).
void assertMainThread(const char* what);

}  // namespace kestrova::platform
