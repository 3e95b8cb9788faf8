#pragma once
// How the library makes the host's result from the transaction query's reply (internal: the host
// receives the result and never makes one).

#include <memory>

#include "kestrova/host/TransactionDetails.h"

namespace kestrova {

struct TransactionQueryBySessionIdResponseModel;

// A new result holding the reply's 27 fields one to one, copied unchanged; a field the reply lacks
// stays without value.
std::shared_ptr<TransactionDetails> makeTransactionDetails(
    const TransactionQueryBySessionIdResponseModel& reply);

}  // namespace kestrova
