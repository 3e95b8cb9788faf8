// The foundation this binary links is compiled with its checks, whatever the build's own
// assertions: a lock taken out of rank order and a timer scheduled off the main thread stop the
// process. Were they compiled out here, the fork test beside this one would run unchecked.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/Timer.h"

namespace {

namespace fork_guard = kestrova::platform::fork_guard;
using kestrova::platform::Timer;

TEST(ChecksAreOnDeathTest, ALockOutOfRankOrderAndATimerOffTheMainThreadStopTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            static fork_guard::Mutex inner(fork_guard::Rank::leaf);
            static fork_guard::Mutex outer(fork_guard::Rank::writer);
            std::lock_guard first(inner);
            std::lock_guard second(outer);
        },
        "taken while one of rank");
    EXPECT_DEATH(
        {
            std::thread other([] { Timer::scheduledTimer(1, false, [](Timer&) {}); });
            other.join();
        },
        "Timer::scheduledTimer must run on the main thread");
}

}  // namespace
