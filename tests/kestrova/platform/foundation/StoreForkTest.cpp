// Forks while the parent's store writer commits. The default build runs this without the
// library's assertions, and the sanitizers' runtimes cannot run it: the same test also runs in
// kestrova_test_platform_foundation_checked, against the platform's foundation built with its
// lock-order and main-thread checks (tests/checked/).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "DataDirectoryFixture.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "support/StoredValues.h"

using namespace kestrova::platform;
using foundation_test::DataDirectoryFixture;
using test_support::Stored;
using test_support::storedValue;

namespace {

using StoreForkTest = DataDirectoryFixture;

// Twenty forks while another thread of the parent commits without a pause, then twenty while the
// parent's connection sits idle: each child stores a value of its own and flushes it; a child
// forked while the parent was inside a commit keeps it in memory instead, and says so.
TEST_F(StoreForkTest, ChildrenForkedWhileTheParentCommitsNeitherHangNorFailToCommit) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own locks are not kept whole across a fork: a child can wait in them for
    // ever (seen: the child's new writer thread in the sanitizer's futex), whatever the stores do.
    GTEST_SKIP() << "forks while other threads run, which the sanitizers' runtimes do not survive";
#endif
    UserDefaults::standard().set("start", "Parent");
    ASSERT_TRUE(onDiskAfterRetries());
    for (const bool parentCommits : {true, false}) {
        SCOPED_TRACE(parentCommits ? "the parent commits" : "the parent is idle");
        std::atomic<bool> stop{false};
        std::thread committing([&stop, parentCommits] {
            for (int i = 0; parentCommits && !stop; ++i) {
                UserDefaults::standard().set(static_cast<std::int64_t>(i), "Parent");
                StoreWriter::shared().flush();
            }
        });
        constexpr int kForks = 20;
        int hung = 0;
        int notCommitted = 0;
        int inMemory = 0;
        for (int i = 0; i < kForks; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3 + i % 7));
            const std::string key =
                std::string(parentCommits ? "Busy" : "Idle") + std::to_string(i);
            const pid_t child = ::fork();
            if (child == 0) {
                UserDefaults::standard().set("from the child", key);
                // A few bounded tries: the parent may hold the lock through one of them.
                bool committed = false;
                for (int tries = 0; tries < 5 && !committed; ++tries) {
                    committed = StoreWriter::shared().flush();
                }
                // Forked while the parent's writer was in the disk, the child keeps its values
                // in memory and says so: it is never blocked on the parent's connection.
                const bool inMemory =
                    !committed && !UserDefaults::standard().synchronize() &&
                    UserDefaults::standard().stringForKey(key) == "from the child";
                _exit(committed ? 0 : inMemory ? 4 : 3);
            }
            ASSERT_GT(child, 0);
            int status = 0;
            pid_t got = 0;
            // A hang is for ever: the bound is far above a child's few bounded flushes.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while ((got = ::waitpid(child, &status, WNOHANG)) == 0 &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (got != child) {
                ++hung;
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
            } else if (parentCommits && WIFEXITED(status) && WEXITSTATUS(status) == 4) {
                ++inMemory;
            } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
                       storedValue(dir(), Stored::defaults, key) != "from the child") {
                ++notCommitted;
            }
        }
        stop = true;
        committing.join();
        EXPECT_EQ(hung, 0) << "of " << kForks << " children";
        EXPECT_EQ(notCommitted, 0) << "of " << kForks << " children (" << inMemory
                                   << " forked mid-commit kept their values in memory)";
    }
    EXPECT_TRUE(onDiskAfterRetries());
}

}  // namespace
