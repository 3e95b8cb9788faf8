#pragma once
// Test hooks of the public layer, and the one reset of all the library's process-wide state.
// Internal to the library; not for hosts. The other layers' hooks: core/CoreTesting.h,
// gateway/APIRequestTesting.h, records/RecordsTesting.h, cards/CardsTesting.h, info/InfoTesting.h.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrova {

class Kestrova;
class VOLQ;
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
// The query a test put in place, or an empty function.
const TransactionQuery& transactionQueryForTesting();

// The run-control object of the main object's last start, or none.
std::shared_ptr<VOLQ> volqObjectForTesting(const Kestrova& kestrova);

// Lets go of every started main object that the library keeps alive until it has called its host
// (between tests, so that one test's unfinished payment cannot answer another test's signals).
void releaseStartedMainObjectsForTesting();

// Puts everything the library keeps for the process back to its first state, in one place, for
// fixtures: the started main objects kept alive are released, the transaction query returns to
// the gateway client, the run-mode latch is unset, every handler is emptied, the image cache
// cleared, the loader hidden, the device's model name worked out again at the next ask (and the
// screens' stand-ins for it dropped), and the settings (service hosts, result page, trust anchors,
// support details) return to their defaults. What outlives the process (user defaults, keychain)
// lives in the data directory: a fixture points that at a fresh one. The platform's own state is
// reset by `platform::automation::resetUIKit()` and `resetInput()`.
void resetLibraryForTesting();

}  // namespace kestrova
