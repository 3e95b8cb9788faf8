#include "kestrova/core/PaymentPageGate.h"

#include <algorithm>
#include <utility>

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/host/VOLQ.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"

namespace kestrova {

namespace {

// The waits before the check asks again: the first answers come quickly after a gateway's stall.
constexpr double kAskAgainSeconds[] = {1, 2, 4};

// The gateway holds no payment for the session, or said nothing to go by: no answer, no status,
// "UNATTEMPTED", or no record of the session. While a request is unsettled this is a moment, not
// the gateway's last word.
bool saysNothingYet(const TransactionQueryBySessionIdResponseModel* reply) {
    if (!reply || !reply->status) return true;
    return *reply->status == "UNATTEMPTED" || *reply->status == "INVALID_TRANSACTION";
}

// The gateway holds the session as not paid after an attempt: declined or cancelled. The session
// keeps that word until the gateway acts on a later request, so it may be an earlier request's.
bool saysNotPaid(const TransactionQueryBySessionIdResponseModel* reply) {
    return reply && reply->status && (*reply->status == "FAILED" || *reply->status == "CANCELLED");
}

// A sentence on the payment screen (the screen in front of the library's navigation).
void tell(const TextPair& text) {
    const auto navigation = uiHandler().mainNavigationController;
    const auto screen = navigation ? navigation->topViewController() : nullptr;
    if (screen) showToast(*screen, localized(text), 40);
}

}  // namespace

PaymentPageGate::PaymentPageGate(std::weak_ptr<VOLQ> volq) : volq_(std::move(volq)) {}

PaymentPageGate::Request PaymentPageGate::requestSent() {
    const Request request = next_++;
    unsettled_.insert(request);
    // Whatever was asked before, this request has not been asked about.
    windowSpent_ = false;
    return request;
}

void PaymentPageGate::requestAnswered(Request request) {
    unsettled_.erase(request);
    if (unsettled_.empty()) windowSpent_ = false;
}

void PaymentPageGate::pass(std::function<void()> road) {
    if (!unsettled()) {
        road();
        return;
    }
    ask(std::move(road));
}

void PaymentPageGate::askNow() {
    ask(nullptr);
}

void PaymentPageGate::ask(std::function<void()> road) {
    const auto volq = volq_.lock();
    if (!volq) return;
    std::weak_ptr<PaymentPageGate> weak = weak_from_this();
    const bool once = windowSpent_;
    volq->checkPagePayment([weak, road = std::move(road), once] {
        if (const auto self = weak.lock()) self->checked(road, once);
    });
}

void PaymentPageGate::checked(const std::function<void()>& road, bool once) {
    if (!unsettled()) {
        // The gateway's final word: nothing was paid. The road goes on; a closed page's check
        // says so.
        if (road) {
            road();
        } else {
            tell(noPaymentMadeText);
        }
        return;
    }
    // Nothing yet, after a whole window of asking: the customer reads only that. Asked once more
    // at a later road, it goes on.
    if (road && once) {
        road();
        return;
    }
    tell(noPaymentYetText);
}

void PaymentPageGate::checkBegan(double now) {
    askedAgain_ = 0;
    windowEndsAt_.reset();
    if (unsettled() && !windowSpent_) windowEndsAt_ = now + kAskingWindowSeconds;
}

std::optional<double> PaymentPageGate::weigh(const TransactionQueryBySessionIdResponseModel* reply,
                                             double now) {
    // A not-paid word settles the checkout's first request; a later one's it may not be, as it
    // can stand from an earlier request: for those the gateway has nothing yet.
    const bool onlyTheFirstOut = unsettled_.empty() || *unsettled_.rbegin() == 1;
    if (!saysNothingYet(reply) && (onlyTheFirstOut || !saysNotPaid(reply))) {
        // Paid, a not-paid word on the first request (or a word that ends the checkout): no
        // request of the checkout is out any more.
        unsettled_.clear();
        windowSpent_ = false;
        return std::nullopt;
    }
    if (!unsettled() || !windowEndsAt_) return std::nullopt;
    if (now >= *windowEndsAt_) {
        windowSpent_ = true;
        windowEndsAt_.reset();
        return std::nullopt;
    }
    // The last ask comes at the window's end, not one wait short of it.
    const double wait = kAskAgainSeconds[std::min(askedAgain_, 2)];
    ++askedAgain_;
    return std::min(wait, *windowEndsAt_ - now);
}

}  // namespace kestrova
