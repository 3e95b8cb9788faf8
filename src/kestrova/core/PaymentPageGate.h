#pragma once
// The one gate before a payment can start, and the one home of the check of a payment's result:
// the checkout's ledger of its payment requests (core/PaymentLedger.h, which decides), whether a
// check is under way, its window and its asks.
//
// A payment page's request after its first document (a link, a form, a redirect) may be acted on
// by the gateway whatever becomes of it on the page: the page hands the gate its start
// (`requestSent`) and its answer (`requestAnswered`); a card's payment request is recorded too.
// The ledger holds a page's request as held between the two, and beyond, until the gateway's
// word settles it (PaymentLedger.h says which word can) or the checkout ends.
//
// Every road to a new payment passes the gate (`pass`): a payment page's presentation (a gateway
// tile's page, a card reply's page, an offer's own page, any later one) and the Pay of a card,
// whose request is a payment before any page. With nothing held the road goes at once; else the
// gateway is asked first (the check owns the screens meanwhile): paid ends the checkout (the host
// told once); a word that settles what is out lets the road go on. While the gateway has nothing
// yet the check asks again on the clock for `kAskingWindowSeconds`; when the window passes with
// nothing yet, the customer is back on the payment screen reading only that ("The payment gateway
// has no payment from you yet."), and the road does not go. The request stays held: the next road
// asks once more (one query, the window being spent) and goes on unless the gateway then holds
// the payment. Every ending (the result page, the close button after a page, the session's end,
// the host's notification) runs the same check, with a window of its own while a request is held
// (however many windows the roads spent on it before), whose answer the host is told, once, with
// the library's reading of it (PaymentReadingOf.h).
//
// One gate per checkout, made by its start and kept in the checkout state
// (`KestrovaDataHandler::pageGate`); a page reports to the gate of the checkout that opened it.
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kestrova/core/PaymentLedger.h"
#include "kestrova/core/PaymentReadingOf.h"

namespace kestrova {

class CheckWait;
struct TransactionQueryBySessionIdResponseModel;

class PaymentPageGate : public std::enable_shared_from_this<PaymentPageGate> {
public:
    static constexpr double kAskingWindowSeconds = PaymentLedger::kAskingWindowSeconds;

    using Reply = std::shared_ptr<TransactionQueryBySessionIdResponseModel>;
    // What the check needs from the checkout's main object, which owns the gateway client and the
    // host: whether its session is open; the query sent, answered once (none: it failed) and
    // given up by `giveUpAt` on the main run loop's clock; and the host told.
    struct Checkout {
        std::function<bool()> sessionOpen;
        std::function<void(double giveUpAt, std::function<void(Reply)> answered)> ask;
        std::function<void(Reply)> tellHost;
        // The check's asks all end within this from its start (the query's own bound).
        double queryBoundSeconds = 0;
        // The order the host started, which the library's reading of the answer is about.
        StartedOrder order;
    };

    explicit PaymentPageGate(Checkout checkout);
    ~PaymentPageGate();
    PaymentPageGate(const PaymentPageGate&) = delete;
    PaymentPageGate& operator=(const PaymentPageGate&) = delete;

    // ---- The pages and the card's request ----
    using Request = PaymentLedger::Request;
    // A payment page's request went out: `page` the page's first address, `action` the address
    // asked for.
    Request requestSent(std::string page, std::string action);
    // A card's payment request went out. The card screen follows it (its reply, its failure) as
    // its own: the ledger keeps it as a request the gateway acted on, whose word may stand, never
    // as one held.
    void paymentSent(std::string action);
    // It was answered (its page came, or it became the result page; a card's reply).
    void requestAnswered(Request request);
    bool unsettled() const { return ledger_.held(); }
    const PaymentLedger& ledger() const { return ledger_; }
    // The library's reading of the answer `details` (none: the query failed) that the host is
    // told now, and the developer's account of the requests still out (none: nothing is).
    PaymentReading readingForHost(const TransactionDetails* details) const;
    std::optional<std::string> requestsOut() const;

    // ---- The roads ----
    // Runs `road` at once when nothing is held, else once the gateway was asked and holds no
    // payment (see above); not at all when the checkout ends meanwhile, or another check is
    // under way.
    void pass(std::function<void()> road);
    // A page whose request failed unanswered is closing, and said that the gateway would be
    // asked: it is asked now, and the payment screen then says what it holds.
    void askNow();

    // ---- The endings ----
    // The payment may have reached its result: the check's answer goes to the host. One that
    // comes while a check runs makes it this ending's check.
    void ending();
    // The session's time ran out: every check from then says so.
    void sessionTimeOver();
    // The checkout ended without a result (its screens closed, another started): nothing more is
    // asked or told.
    void checkoutEnded();
    // A check is under way: it owns the screens, and nothing but its answer ends them.
    bool checking() const { return checking_; }
    bool over() const { return over_; }

private:
    friend void beginCheckForTesting();

    void begin(PaymentLedger::Purpose purpose, std::function<void()> road);
    void askGateway(std::uint64_t check);
    void answered(std::uint64_t check, Reply reply);
    void endCheck();

    Checkout checkout_;
    PaymentLedger ledger_;
    bool checking_ = false;
    // The host was told, or the checkout ended without a result.
    bool over_ = false;
    bool sessionTimeOver_ = false;
    // The check under way: its number (an answer of an earlier check is no news), its start on
    // the main run loop's clock, the road waiting for it, and what the customer reads meanwhile.
    std::uint64_t checkNumber_ = 0;
    double checkStartedAt_ = 0;
    std::function<void()> road_;
    std::shared_ptr<CheckWait> checkWait_;
};

}  // namespace kestrova
