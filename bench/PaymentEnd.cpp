#include "PaymentEnd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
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

// Another process that holds the lock of `directory` for `time` from when this returns; its id,
// or -1.
pid_t holdLock(const std::string& directory, std::chrono::milliseconds time) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        const char byte = locked ? 1 : 0;
        (void)!::write(ready[1], &byte, 1);
        const timespec pause{static_cast<time_t>(time.count() / 1000),
                             static_cast<long>(time.count() % 1000) * 1000000L};
        ::nanosleep(&pause, nullptr);
        _exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool locked = child > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
    ::close(ready[0]);
    if (child > 0 && !locked) {
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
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
