// The check of a payment's result: the screens owned, the gateway asked (again, as the
// checkout's gate decides while a payment page's request is unsettled), and its answer acted on.

#include <utility>

#include "kestrova/core/CheckWait.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/PaymentPageGate.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/gateway/ExchangeLog.h"
#include "kestrova/host/TransactionDetailsFromReply.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/public/Kestrova.h"
#include "kestrova/public/KestrovaTesting.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"

namespace kestrova {

void Kestrova::checkPagePayment(std::function<void()> notPaid) {
    // An ending already under way decides; a page check asked for twice is one.
    if (ended_ || querying_) return;
    if (!volqObject || !volqObject->sessionKey) {
        if (notPaid) notPaid();
        return;
    }
    pageCheckNotPaid_ = notPaid ? std::move(notPaid) : [] {};
    beginCheck();
}

void Kestrova::sessionTimeExceeded() {
    sessionTimeOver_ = true;
    // A check under way says so from now; one that this ending begins says so from its start.
    if (checkWait_) checkWait_->sessionTimeOver();
    queryTransactionBySessionKey();
}

void Kestrova::queryTransactionBySessionKey() {
    // An ending that comes while a page's check runs makes it this ending's check: its answer,
    // whatever it is, goes to the host.
    if (querying_) pageCheckNotPaid_ = nullptr;
    // One query per payment: another ending (the host's notification, the result page, the close
    // button, the countdown) that comes while it runs waits for its answer with it.
    if (ended_ || querying_) return;
    // The gateway is asked about the session this checkout opened, and no other: the key stored
    // under "SessionKey" may be an earlier order's, whose answer handed over now would be taken
    // for this order's. Before this checkout's session reply is accepted there is nothing to ask
    // (no payment page can have opened, so only the host's notification comes this early: a late
    // word about an earlier order, or one posted at the start). It ends nothing and stops
    // nothing: the session reply still opens the payment screen, and the observation stays, so
    // a later notification or an ending after a payment page asks about this checkout's session.
    const std::optional<std::string> session = volqObject ? volqObject->sessionKey : std::nullopt;
    if (!session) {
        ExchangeLog::about(
            "the result notification came before this checkout had opened its session with the "
            "gateway")
            .failed("there is no payment of this checkout to ask about yet, so it was ignored");
        return;
    }
    pageCheckNotPaid_ = nullptr;
    beginCheck();
}

namespace {

// The gateway holds the session as not paid: nobody paid, or the payment was declined or
// cancelled. The customer may pay again in it. (Paid, and whatever is not known, ends the
// checkout.)
bool saysNotPaid(const TransactionQueryBySessionIdResponseModel* reply) {
    return reply && (reply->status == "UNATTEMPTED" || reply->status == "FAILED" ||
                     reply->status == "CANCELLED");
}

}  // namespace

void Kestrova::beginCheck() {
    querying_ = true;
    // The customer may have paid: from here only the gateway's word (or the end of the query's
    // time) ends the screens, and the customer reads what the wait is for. The check owns the
    // screens: an exchange that was out when it began acts on nothing (it opens no page, shows no
    // toast, and the check's loader stays up whoever else lets go of theirs).
    KestrovaUIHandler& ui = uiHandler();
    ui.beginCheck();
    auto& loop = platform::RunLoop::main();
    checkStartedAt_ = loop.now();
    checkWait_ = std::make_shared<CheckWait>(checkStartedAt_ + APIRequest::kTransactionQuerySeconds,
                                             sessionTimeOver_);
    if (gate_) gate_->checkBegan(checkStartedAt_);
    ++checkNumber_;
    auto self = shared_from_this();
    // No page can be used while the result is checked: whatever is over the payment screen (a
    // gateway's or a card's page) goes first, so that no try reads the gateway before a payment
    // the customer could still make there. A page that reached the result page, or that its
    // customer closed, is closing already and takes no touch nor loads: the query leaves beside
    // its close, waiting for no animation. The customer's wait from here to the host's call: this
    // dismissal, the check's asks (all within APIRequest::kTransactionQuerySeconds of its start),
    // the screens' dismissal and the store's commit (1 s at most), 45 s in all whatever the fault.
    const auto navigation = ui.mainNavigationController;
    const auto page = navigation ? navigation->presentedViewController() : nullptr;
    auto ask = [self, check = checkNumber_] { self->askGateway(check); };
    if (page && !page->isBeingDismissed()) {
        navigation->dismiss(true, std::move(ask));
    } else {
        ask();
    }
}

void Kestrova::askGateway(std::uint64_t check) {
    if (ended_ || !querying_ || check != checkNumber_ || !volqObject || !volqObject->sessionKey)
        return;
    auto self = shared_from_this();
    const double giveUpAt = checkStartedAt_ + APIRequest::kTransactionQuerySeconds;
    auto answered = [self, check](std::shared_ptr<TransactionQueryBySessionIdResponseModel> reply) {
        self->gatewayAnswered(check, std::move(reply));
    };
    // The host learns of a failed query by the missing result alone.
    auto failed = [answered](std::optional<std::string>) { answered(nullptr); };
    const auto request = APIRequest::transactionQueryRequest(*volqObject->sessionKey);
    if (const TransactionQuery& query = transactionQueryForTesting()) {
        query(request, std::move(answered), std::move(failed));
        return;
    }
    APIRequest::validateTransaction(request, std::move(answered), std::move(failed), giveUpAt);
}

void Kestrova::gatewayAnswered(std::uint64_t check,
                               std::shared_ptr<TransactionQueryBySessionIdResponseModel> reply) {
    if (ended_ || !querying_ || check != checkNumber_) return;
    KestrovaUIHandler& ui = uiHandler();
    auto& loop = platform::RunLoop::main();
    // The gate decides whether an answer that the gateway has nothing yet is its last word: while
    // a page's request may still be acted on, it is asked again on the clock.
    if (const auto wait = gate_ ? gate_->weigh(reply.get(), loop.now()) : std::nullopt) {
        std::weak_ptr<Kestrova> weak = weak_from_this();
        loop.schedule(loop.now() + *wait, [weak, check] {
            if (auto self = weak.lock()) self->askGateway(check);
        });
        return;
    }
    const TransactionQueryBySessionIdResponseModel* said = reply.get();
    if (pageCheckNotPaid_ && saysNotPaid(said)) {
        // A page's check that found no payment: back to the payment screen, where the gate says
        // what is known.
        auto notPaid = std::exchange(pageCheckNotPaid_, nullptr);
        querying_ = false;
        ui.checkingResult = false;
        checkWait_.reset();
        notPaid();
        return;
    }
    pageCheckNotPaid_ = nullptr;
    // Whatever status the gateway reports, the host gets it.
    completeTransaction(reply ? makeTransactionDetails(*reply) : nullptr);
}

}  // namespace kestrova
