// The fork guard's ranks are checked at every lock in debug and test builds: a lock taken out of
// order, or a wait for the store writer with a ranked lock held, stops the process where it
// happens instead of hanging a fork some day.

#include <gtest/gtest.h>

#include <mutex>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"

namespace {

using kestrova::platform::StoreWriter;
namespace fork_guard = kestrova::platform::fork_guard;

#ifndef NDEBUG
TEST(ForkGuardDeathTest, ALockOutOfRankOrderStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* label;
        fork_guard::Rank first;
        fork_guard::Rank second;
    } cases[] = {
        {"an outer rank under an inner one", fork_guard::Rank::queues, fork_guard::Rank::writer},
        {"two locks of one rank", fork_guard::Rank::writer, fork_guard::Rank::writer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_DEATH(
            {
                static fork_guard::Mutex held(c.first);
                static fork_guard::Mutex taken(c.second);
                std::lock_guard outer(held);
                std::lock_guard inner(taken);
            },
            "taken while one of rank");
    }
}

TEST(ForkGuardDeathTest, WaitingForTheWriterWithARankedLockHeldStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            static fork_guard::Mutex ranked(fork_guard::Rank::queues);
            std::lock_guard held(ranked);
            StoreWriter::shared().flush();
        },
        "waiting for the store writer while holding");
}
#endif

TEST(ForkGuardTest, LocksInRankOrderAreTaken) {
    static fork_guard::Mutex outer(fork_guard::Rank::writer);
    static fork_guard::Mutex inner(fork_guard::Rank::leaf);
    std::lock_guard first(outer);
    std::lock_guard second(inner);
    SUCCEED();
}

}  // namespace
