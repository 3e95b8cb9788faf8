#pragma once
// The library's reading of a payment's result (host/PaymentReading.h), decided in one place on
// three things: the checkout's ledger of the requests it sent (PaymentLedger.h), the gateway's
// answer as the host gets it, and the order the host started. A pure function: the main object
// runs it when it tells the host, a model test runs it on every order of events it enumerates.

#include <optional>
#include <string>

#include "kestrova/core/PaymentLedger.h"
#include "kestrova/host/PaymentReading.h"

namespace kestrova {

class TransactionDetails;

// The order as the host started it (its integration information at the start).
struct StartedOrder {
    std::string tranId;
    std::string currency;
    double amount = 0;
};

// Paid: VALID or VALIDATED for this order. Not paid: the gateway's final not-paid word for this
// order, and nothing the ledger sent is out. Not known: everything else. `details` none: the
// query failed. `now` on the clock the ledger's requests were sent on.
PaymentReading readingOf(const PaymentLedger& ledger, const TransactionDetails* details,
                         const StartedOrder& order, double now);

// The developer's account of the requests still out when the host is told, naming the oldest and
// how long it has been out, and what the merchant's server asks; none when nothing is out.
std::optional<std::string> requestsOutAccount(const PaymentLedger& ledger, double now);

}  // namespace kestrova
