/*
 * Drives demo checkouts silently and measures two things: the database syncs of a first start, and
 * the main loop's longest stretch of work at a payment's end. For the second, the program can run
 * itself again as a child that holds the database's write lock; a pipe tells the parent when the
 * lock is taken, and only then does the timed step begin. Both measures return nothing when the
 * checkout strays from the expected path.
 */
#include "PaymentEnd.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

#include "demo-host/Checkout.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "support/CountingVfs.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"

namespace bench {

namespace {

// With no put area each character reaches overflow, and returning it reports success, so the
// stream stays good while the text is dropped.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

// A customer who pays by mobile banking, its account of each step written nowhere.
struct QuietCheckout {
    QuietCheckout(const std::shared_ptr<kestrova::platform::UIViewController>& host,
                  const std::shared_ptr<kestrova::Kestrova>& payment)
        : out(&nothing), checkout(host, payment, mobileBanking(), out) {}

    static demo::CheckoutOptions mobileBanking() {
        demo::CheckoutOptions options;
        options.path = demo::Path::MobileBanking;
        return options;
    }

    // Members are built from top to bottom and destroyed in reverse, so checkout receives a
    // finished stream and is gone before that stream is.
    NullBuffer nothing;
    std::ostream out;
    demo::Checkout checkout;
};

// Another process that holds the write lock of the stores' database for `time` from about when
// this returns; its id, or -1. This program run again (`holdDatabaseLockMain`), not forked:
// after a fork, this process's first writes to each page would copy it, and the main thread
// would pay for that.
pid_t holdLock(const std::string& directory, std::chrono::milliseconds time) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    const std::string database = directory + "/Kestrova.sqlite";
    const std::string ms = std::to_string(time.count());
    // Four entries before the null, as holdDatabaseLockMain demands of argc.
    const char* argv[] = {"checkout_bench", kHoldDatabaseLock, database.c_str(), ms.c_str(),
                          nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, "/proc/self/exe", &actions, nullptr,
                                      const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child has the lock and writes its byte. The parent's own write end must be
    // closed by now: only then does a child that exits early give end of file instead of an
    // endless wait.
    const bool locked = spawned == 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (spawned == 0 && !locked) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return locked ? child : -1;
}

}  // namespace

int holdDatabaseLockMain(int argc, char** argv) {
    if (argc != 4) return 2;
    sqlite3* db = nullptr;
    // BEGIN IMMEDIATE takes the write lock without waiting for a first write. With no busy handler
    // set, it fails straight away if another connection holds the lock; the process then exits
    // without a byte, which holdLock reads as failure.
    if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return 1;
    }
    (void)!::write(STDOUT_FILENO, "x", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[3])));
    return 0;  // the lock goes with the process
}

std::optional<std::uint64_t> firstStartSyncs(
    const std::shared_ptr<kestrova::platform::UIViewController>& host,
    const std::shared_ptr<kestrova::Kestrova>& payment) {
    namespace platform = kestrova::platform;
    QuietCheckout quiet(host, payment);
    demo::Checkout& checkout = quiet.checkout;
    const std::uint64_t before = test_support::counting_vfs::syncCount();
    if (!checkout.start()) return std::nullopt;
    // Writes still queued would reach the disk after the second reading of the counter, so they
    // are flushed into the count first.
    if (!platform::StoreWriter::shared().flush()) return std::nullopt;
    return test_support::counting_vfs::syncCount() - before;
}

std::optional<double> paymentEndStretchMs(
    const std::shared_ptr<kestrova::platform::UIViewController>& host,
    const std::shared_ptr<kestrova::Kestrova>& payment, PaymentEnd end,
    std::chrono::milliseconds lockHeld, double* heardAfterMs) {
    namespace platform = kestrova::platform;
    QuietCheckout quiet(host, payment);
    demo::Checkout& checkout = quiet.checkout;
    if (!checkout.start()) return std::nullopt;
    if (end == PaymentEnd::Result &&
        !(checkout.openTab(1) && checkout.chooseGateway("") && checkout.tapPay())) {
        return std::nullopt;
    }
    platform::StoreWriter::shared().flush();  // what the payment stored so far is on disk
    pid_t holder = -1;
    if (lockHeld.count() > 0) {
        holder = holdLock(platform::DataDirectory::path(), lockHeld);
        if (holder < 0) return std::nullopt;
    }
    // Stored just before the end, as a payment's last values are: the end's write must wait for
    // the lock.
    platform::UserDefaults::standard().set("end", "BenchPaymentEnd");
    // Reset after the child is started and the value stored, so that neither counts towards the
    // stretch.
    platform::RunLoop::main().resetWorkStretches();
    const auto stepAt = std::chrono::steady_clock::now();
    const bool stepped =
        end == PaymentEnd::Result ? checkout.followGatewayLink("Pay") : checkout.tapClose();
    const demo::CheckoutOutcome outcome = checkout.finish(0);
    // Filled in even when the ending proves to be the wrong one, and left untouched by the earlier
    // returns, so it is meaningful only together with a returned value.
    if (heardAfterMs) {
        *heardAfterMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stepAt)
                .count();
    }
    const double longest = platform::RunLoop::main().workStretches().longestSeconds * 1000;
    // Reaps the child, waiting out what is left of its lock time. The stretch and the elapsed time
    // are already taken, so this wait is in neither.
    if (holder > 0) ::waitpid(holder, nullptr, 0);
    // A closed payment has no result to hand over, so the expected ending there is that the host
    // was not called.
    const auto expected = end == PaymentEnd::Result ? demo::CheckoutOutcome::Ending::Result
                                                    : demo::CheckoutOutcome::Ending::NotCalled;
    if (!stepped || outcome.ending != expected) return std::nullopt;
    return longest;
}

}  // namespace bench
