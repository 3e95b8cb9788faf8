#pragma once
// What a sanitizer build changes for the tests: how much longer the code takes, and what
// ThreadSanitizer cannot run at all.

#include <gtest/gtest.h>

#include <chrono>

#if defined(__SANITIZE_THREAD__)
#define KESTROVA_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTROVA_TEST_THREAD_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define KESTROVA_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTROVA_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace test_support {

#ifdef KESTROVA_TEST_THREAD_SANITIZER
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

#ifdef KESTROVA_TEST_ADDRESS_SANITIZER
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// How many times longer the code may take under this build's sanitizer than in the default build,
// with room for a busy machine. AddressSanitizer slows the decoders' own code about 3 times.
// ThreadSanitizer checks every memory access: the costliest images the decoders take cost 3 to 17
// times their processor time in the default build (a GIF of as many clear codes as taken: 0.07 to
// 0.09 s, 1.5 to 1.6 s), a GIF's code walk up to 45 times (though then under half a second).
inline constexpr double kSanitizerSlowdown = kThreadSanitizer ? 12 : kAddressSanitizer ? 4 : 1;

// A bound on time (a limit a test checks, or a time-out it sets to tell "slow" from "never")
// measured for the default build, widened for the sanitizers. A bound that tells "did not wait for
// X" apart from "waited for X" stays below X only if X is scaled with it.
constexpr double allowingForSanitizers(double seconds) {
    return seconds * kSanitizerSlowdown;
}
template <class Rep, class Period>
constexpr std::chrono::duration<double, Period> allowingForSanitizers(
    std::chrono::duration<Rep, Period> bound) {
    return std::chrono::duration<double, Period>(bound) * kSanitizerSlowdown;
}

// A bound a test keeps on what its code costs in time, beside the work it counts: ten times the
// figure expected on a busy two-core machine (`expectedSeconds`, measured for the default build),
// widened for the sanitizers. Far enough above the expected that a loaded machine never reaches it
// and near enough to the fault it guards (seconds where the code should take milliseconds) to
// tell them apart. The figures themselves are the benchmarks'.
constexpr double farAbove(double expectedSeconds) {
    return 10 * allowingForSanitizers(expectedSeconds);
}

}  // namespace test_support

// Skips the test under ThreadSanitizer: it forks a process that has threads and its child starts
// threads of its own, which ThreadSanitizer does not support (the child dies at its first thread).
#define KESTROVA_SKIP_FORKED_CHILDREN_WITH_THREADS_UNDER_TSAN()                                   \
    do {                                                                                          \
        if (::test_support::kThreadSanitizer)                                                     \
            GTEST_SKIP() << "ThreadSanitizer does not support a forked child of a process with " \
                            "threads that starts threads itself";                                 \
    } while (false)
