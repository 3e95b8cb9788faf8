// The main object's part in the check of a payment's result, which the checkout's gate runs
// (core/PaymentPageGate.h): an ending starts it, the gate has the gateway asked through this
// object, and the host is handed its answer.

#include <utility>

#include "kestrova/core/PaymentPageGate.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/gateway/ExchangeLog.h"
#include "kestrova/host/TransactionDetailsFromReply.h"
#include "kestrova/public/Kestrova.h"
#include "kestrova/public/KestrovaTesting.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"

namespace kestrova {

void Kestrova::sessionTimeExceeded() {
    if (gate_) gate_->sessionTimeOver();
    queryTransactionBySessionKey();
}

void Kestrova::queryTransactionBySessionKey() {
    if (ended_ || !gate_) return;
    // The gateway is asked about the session this checkout opened, and no other: the key stored
    // under "SessionKey" may be an earlier order's, whose answer handed over now would be taken
    // for this order's. Before this checkout's session reply is accepted there is nothing to ask
    // (no payment page can have opened, so only the host's notification comes this early: a late
    // word about an earlier order, or one posted at the start). It ends nothing and stops
    // nothing: the session reply still opens the payment screen, and the observation stays, so
    // a later notification or an ending after a payment page asks about this checkout's session.
    if (!volqObject || !volqObject->sessionKey) {
        ExchangeLog::about(
            "the result notification came before this checkout had opened its session with the "
            "gateway")
            .failed("there is no payment of this checkout to ask about yet, so it was ignored");
        return;
    }
    gate_->ending();
}

void Kestrova::askAboutTheSession(
    double giveUpAt,
    std::function<void(std::shared_ptr<TransactionQueryBySessionIdResponseModel>)> answered) {
    if (ended_ || !volqObject || !volqObject->sessionKey) return;
    // The host learns of a failed query by the missing result alone.
    auto failed = [answered](std::optional<std::string>) { answered(nullptr); };
    const auto request = APIRequest::transactionQueryRequest(*volqObject->sessionKey);
    if (const TransactionQuery& query = transactionQueryForTesting()) {
        query(request, std::move(answered), std::move(failed));
        return;
    }
    APIRequest::validateTransaction(request, std::move(answered), std::move(failed), giveUpAt);
}

void Kestrova::tellHost(std::shared_ptr<TransactionQueryBySessionIdResponseModel> reply) {
    auto details = reply ? makeTransactionDetails(*reply) : nullptr;
    PaymentReading reading;
    if (gate_) {
        reading = gate_->readingForHost(details.get());
        // The host hears the gateway's word while the gateway may still take a request the
        // library sent: the developer's line names it and says what the merchant's server asks.
        if (const auto out = gate_->requestsOut()) {
            ExchangeLog::about("the payment's result is told while a request is out").failed(*out);
        }
    }
    completeTransaction(std::move(details), std::move(reading));
}

}  // namespace kestrova
