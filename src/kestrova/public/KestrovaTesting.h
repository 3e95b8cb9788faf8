#pragma once
// Test hooks of the main object. Internal to the library; not for hosts.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrova {

struct TransactionQueryBySessionRequestModel;
struct TransactionQueryBySessionIdResponseModel;

// The transaction query by session key that the main object runs at the end of a payment: the
// gateway client's `APIRequest::validateTransaction`, unless a test has put another in its place
// (to drive the continuations by hand).
using TransactionQuery = std::function<void(
    const TransactionQueryBySessionRequestModel& request,
    std::function<void(std::shared_ptr<TransactionQueryBySessionIdResponseModel>)> success,
    std::function<void(std::optional<std::string>)> failure)>;

// An empty function returns to the gateway client.
void setTransactionQueryForTesting(TransactionQuery query);

// Lets go of every started main object that the library keeps alive until it has called its host
// (between tests, so that one test's unfinished payment cannot answer another test's signals).
void releaseStartedMainObjectsForTesting();

}  // namespace kestrova
