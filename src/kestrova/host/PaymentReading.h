#pragma once
// The library's own reading of a payment's result, handed to the host beside the gateway's
// answer (`TransactionDetails`, whose texts stay as the gateway wrote them). The gateway answers
// for its session at the moment it is asked; the library also knows what the host cannot see: the
// order it was started with, and whether a payment request it sent is still out (sent, and neither
// answered nor settled by the gateway's word). So a host reads paid, not paid or not known here,
// and never "not paid" while a payment the library sent may still be taken.

#include <string>

namespace kestrova {

struct PaymentReading {
    enum class Paid {
        // `VALID` or `VALIDATED` for the order the host started: its `tran_id`, and the currency
        // and `currency_amount` it was started with.
        paid,
        // The gateway's final not-paid word (`FAILED`, `CANCELLED`, `EXPIRED`) for that order,
        // and no request the library sent can still be taken.
        notPaid,
        // Anything else: no answer, `UNATTEMPTED`, another order's answer, and always while a
        // request the library sent is out. The merchant's server asks the gateway until it
        // answers paid or not paid.
        notKnown,
    };
    Paid paid = Paid::notKnown;
    // Why, in a short sentence of the library's own words (no free text of the gateway's).
    std::string reason;
};

// "paid", "not paid", "not known".
const char* describe(PaymentReading::Paid paid);

}  // namespace kestrova
