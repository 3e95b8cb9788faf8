#pragma once
// The main thread's frame budget at the end of a payment: the longest stretch of its work from
// the customer's last step to the host's answer (or the screens' close), optionally while another
// process holds the stores' database's write lock.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace kestrova {
class Kestrova;
}
namespace kestrova::platform {
class UIViewController;
}

namespace bench {

enum class PaymentEnd {
    Result,  // paid on the gateway's page: the result is queried and handed to the host
    Closed,  // the customer closes the payment screen
};

// Takes `payment` (started from `host`, on screen with the manual clock) by mobile banking to
// `end`; the longest main-thread stretch (ms) of the end, none when it did not end as expected.
// With `lockHeld`, another process holds the database's write lock for that long from the
// customer's last step, and a value is stored just before it. `heardAfterMs`, when given, is
// how long after the last step the host was called (or the screens closed).
std::optional<double> paymentEndStretchMs(
    const std::shared_ptr<kestrova::platform::UIViewController>& host,
    const std::shared_ptr<kestrova::Kestrova>& payment, PaymentEnd end,
    std::chrono::milliseconds lockHeld, double* heardAfterMs = nullptr);

// The times the stores' database was forced to the disk from a first start (fresh data
// directory) to the payment screen, the stores flushed.
std::optional<std::uint64_t> firstStartSyncs(
    const std::shared_ptr<kestrova::platform::UIViewController>& host,
    const std::shared_ptr<kestrova::Kestrova>& payment);

// This program run as the other process that holds the database's lock:
// `<program> --hold-database-lock <database> <ms>`.
constexpr const char* kHoldDatabaseLock = "--hold-database-lock";
int holdDatabaseLockMain(int argc, char** argv);

}  // namespace bench
