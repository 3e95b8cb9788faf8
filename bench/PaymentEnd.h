#pragma once
// The main thread's frame budget at the end of a payment: the longest stretch of its work from
// the customer's last step to the host's answer (or the screens' close), optionally while another
// process holds the data directory's lock.

#include <chrono>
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
// With `lockHeld`, another process holds the data directory's lock for that long from the
// customer's last step, and a value is stored just before it.
std::optional<double> paymentEndStretchMs(
    const std::shared_ptr<kestrova::platform::UIViewController>& host,
    const std::shared_ptr<kestrova::Kestrova>& payment, PaymentEnd end,
    std::chrono::milliseconds lockHeld);

}  // namespace bench
