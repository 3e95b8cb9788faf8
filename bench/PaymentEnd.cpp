#include "PaymentEnd.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <streambuf>
#include <thread>

#include "demo-host/Checkout.h"
#include "kestrova/platform/foundation/DataDirectory.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/StoreWriter.h"
#include "kestrova/platform/foundation/UserDefaults.h"

namespace bench {

namespace {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

// Another process that holds the lock of `directory` for `time` from about when this returns;
// its id, or -1. Spawned (util-linux's flock running sleep), not forked: after a fork, this
// process's first writes to each page would copy it, and the main thread would pay for that.
pid_t holdLock(const std::string& directory, std::chrono::milliseconds time) {
    const std::string seconds = std::to_string(time.count() / 1000.0);
    const char* argv[] = {"flock", directory.c_str(), "sleep", seconds.c_str(), nullptr};
    pid_t child = -1;
    if (::posix_spawnp(&child, "flock", nullptr, nullptr, const_cast<char* const*>(argv),
                       environ) != 0) {
        return -1;
    }
    // Taken once a lock of ours is refused.
    const int probe = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; probe >= 0 && i < 2000; ++i) {
        if (::flock(probe, LOCK_EX | LOCK_NB) != 0) {
            ::close(probe);
            return child;
        }
        ::flock(probe, LOCK_UN);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (probe >= 0) ::close(probe);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

}  // namespace

std::optional<double> paymentEndStretchMs(
    const std::shared_ptr<kestrova::platform::UIViewController>& host,
    const std::shared_ptr<kestrova::Kestrova>& payment, PaymentEnd end,
    std::chrono::milliseconds lockHeld) {
    namespace platform = kestrova::platform;
    NullBuffer nothing;
    std::ostream out(&nothing);
    demo::CheckoutOptions options;
    options.path = demo::Path::MobileBanking;
    demo::Checkout checkout(host, payment, options, out);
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
    platform::RunLoop::main().resetWorkStretches();
    const bool stepped =
        end == PaymentEnd::Result ? checkout.followGatewayLink("Pay") : checkout.tapClose();
    const demo::CheckoutOutcome outcome = checkout.finish(0);
    const double longest = platform::RunLoop::main().workStretches().longestSeconds * 1000;
    if (holder > 0) ::waitpid(holder, nullptr, 0);
    const auto expected = end == PaymentEnd::Result ? demo::CheckoutOutcome::Ending::Result
                                                    : demo::CheckoutOutcome::Ending::NotCalled;
    if (!stepped || outcome.ending != expected) return std::nullopt;
    return longest;
}

}  // namespace bench
