#include "kestrova/core/PaymentPageGate.h"

#include <utility>

#include "kestrova/core/CheckWait.h"
#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"

namespace kestrova {

namespace {

// A sentence on the payment screen (the screen in front of the library's navigation).
void tell(const TextPair& text) {
    const auto navigation = uiHandler().mainNavigationController;
    const auto screen = navigation ? navigation->topViewController() : nullptr;
    if (screen) showToast(*screen, localized(text), 40);
}

}  // namespace

PaymentPageGate::PaymentPageGate(Checkout checkout) : checkout_(std::move(checkout)) {}

PaymentPageGate::~PaymentPageGate() = default;

PaymentPageGate::Request PaymentPageGate::requestSent(std::string page, std::string action) {
    return ledger_.sent(PaymentLedger::Road::page, std::move(page), std::move(action),
                        platform::RunLoop::main().now());
}

void PaymentPageGate::paymentSent(std::string action) {
    // Not held: the card screen follows its own request, its failure shown there as before.
    ledger_.answered(ledger_.sent(PaymentLedger::Road::card, "", std::move(action),
                                  platform::RunLoop::main().now()));
}

PaymentReading PaymentPageGate::readingForHost(const TransactionDetails* details) const {
    return readingOf(ledger_, details, checkout_.order, platform::RunLoop::main().now());
}

std::optional<std::string> PaymentPageGate::requestsOut() const {
    return requestsOutAccount(ledger_, platform::RunLoop::main().now());
}

void PaymentPageGate::requestAnswered(Request request) {
    ledger_.answered(request);
}

void PaymentPageGate::pass(std::function<void()> road) {
    if (!unsettled()) {
        road();
        return;
    }
    if (over_ || checking_) return;
    begin(PaymentLedger::Purpose::road, std::move(road));
}

void PaymentPageGate::askNow() {
    if (over_ || checking_) return;
    begin(PaymentLedger::Purpose::closedPage, nullptr);
}

void PaymentPageGate::ending() {
    if (over_) return;
    // One check per payment: an ending that comes while one runs waits for its answer with it.
    if (checking_) {
        ledger_.endingCame();
        return;
    }
    begin(PaymentLedger::Purpose::ending, nullptr);
}

void PaymentPageGate::sessionTimeOver() {
    sessionTimeOver_ = true;
    // A check under way says so from now; one that this ending begins says so from its start.
    if (checkWait_) checkWait_->sessionTimeOver();
}

void PaymentPageGate::checkoutEnded() {
    over_ = true;
    endCheck();
}

void PaymentPageGate::endCheck() {
    checking_ = false;
    road_ = nullptr;
    checkWait_.reset();
}

void PaymentPageGate::begin(PaymentLedger::Purpose purpose, std::function<void()> road) {
    // Without a session there is nothing to ask about: no page of it can have sent anything.
    if (!checkout_.sessionOpen || !checkout_.sessionOpen()) {
        if (road) road();
        return;
    }
    checking_ = true;
    road_ = std::move(road);
    // The customer may have paid: from here only the gateway's word (or the end of the query's
    // time) ends the check, and the customer reads what the wait is for. The check owns the
    // screens: an exchange that was out when it began acts on nothing (it opens no page, shows no
    // toast, and the check's loader stays up whoever else lets go of theirs).
    KestrovaUIHandler& ui = uiHandler();
    ui.beginCheck();
    auto& loop = platform::RunLoop::main();
    checkStartedAt_ = loop.now();
    checkWait_ = std::make_shared<CheckWait>(checkStartedAt_ + checkout_.queryBoundSeconds,
                                             sessionTimeOver_);
    ledger_.checkBegan(purpose, checkStartedAt_);
    ++checkNumber_;
    auto self = shared_from_this();
    // No page can be used while the result is checked: whatever is over the payment screen (a
    // gateway's or a card's page) goes first, so that no try reads the gateway before a payment
    // the customer could still make there. A page that reached the result page, or that its
    // customer closed, is closing already and takes no touch nor loads: the query leaves beside
    // its close, waiting for no animation. The customer's wait from here to the host's call: this
    // dismissal, the check's asks (all within the query's bound from its start), the screens'
    // dismissal and the store's commit (1 s at most), 45 s in all whatever the fault.
    const auto navigation = ui.mainNavigationController;
    const auto page = navigation ? navigation->presentedViewController() : nullptr;
    auto ask = [self, check = checkNumber_] { self->askGateway(check); };
    if (page && !page->isBeingDismissed()) {
        navigation->dismiss(true, std::move(ask));
    } else {
        ask();
    }
}

void PaymentPageGate::askGateway(std::uint64_t check) {
    if (over_ || !checking_ || check != checkNumber_) return;
    std::weak_ptr<PaymentPageGate> weak = weak_from_this();
    checkout_.ask(checkStartedAt_ + checkout_.queryBoundSeconds, [weak, check](Reply reply) {
        if (const auto self = weak.lock()) self->answered(check, std::move(reply));
    });
}

void PaymentPageGate::answered(std::uint64_t check, Reply reply) {
    if (over_ || !checking_ || check != checkNumber_) return;
    auto& loop = platform::RunLoop::main();
    const GatewayWord word = reply ? wordOf(reply->status) : wordOf(std::nullopt, false);
    const PaymentLedger::Decision decision = ledger_.weigh(word, loop.now());
    using Outcome = PaymentLedger::Outcome;
    switch (decision.outcome) {
        case Outcome::askAgain: {
            std::weak_ptr<PaymentPageGate> weak = weak_from_this();
            loop.schedule(loop.now() + decision.askAfter, [weak, check] {
                if (const auto self = weak.lock()) self->askGateway(check);
            });
            return;
        }
        case Outcome::tellHost:
            // Whatever status the gateway reports, the host gets it, once.
            over_ = true;
            endCheck();
            if (checkout_.tellHost) checkout_.tellHost(std::move(reply));
            return;
        case Outcome::goOn:
        case Outcome::noPaymentMade:
        case Outcome::nothingYet: {
            // Back to the payment screen, where the gate says what is known.
            auto road = std::exchange(road_, nullptr);
            endCheck();
            if (decision.outcome == Outcome::goOn && road) {
                road();
            } else {
                tell(decision.outcome == Outcome::nothingYet ? noPaymentYetText
                                                             : noPaymentMadeText);
            }
            return;
        }
    }
}

void beginCheckForTesting() {
    auto gate = std::make_shared<PaymentPageGate>(PaymentPageGate::Checkout{});
    gate->checking_ = true;
    dataHandler().pageGate = gate;
    uiHandler().beginCheck();
}

}  // namespace kestrova
