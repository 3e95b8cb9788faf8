#pragma once
// The one gate before a payment can start, and the one owner of what a checkout knows of the
// requests its payment pages sent.
//
// A payment page's request after its first document (a link, a form, a redirect) may be acted on
// by the gateway whatever becomes of it on the page: the page hands the gate its start
// (`requestSent`) and its answer (`requestAnswered`), and the gate holds it as unsettled between
// the two, and beyond, until the gateway's word on the session is final (paid; FAILED or
// CANCELLED for the checkout's first request only: the session keeps an earlier request's
// not-paid word until the gateway acts on a later one, so for a later request that word says
// nothing yet) or the checkout ends.
//
// Every road to a new payment passes the gate (`pass`): a payment page's presentation (a gateway
// tile's page, a card reply's page, an offer's own page, any later one) and the Pay of a card,
// whose request is a payment before any page. With nothing unsettled the road goes at once; else
// the gateway is asked first, through the checkout's run-control object (whose check owns the
// screens meanwhile): paid ends the checkout (the host told once); a final "not paid" settles the
// request and the road goes on. While the gateway has nothing yet the check asks again on the
// clock for `kAskingWindowSeconds`; when the window passes with nothing yet, the customer is back
// on the payment screen reading only that ("The payment gateway has no payment from you yet."),
// and the road does not go. The request stays unsettled: the next road asks once more (one query,
// the window being spent) and goes on unless the gateway then holds the payment.
//
// One gate per checkout, made by its start and kept in the checkout state
// (`KestrovaDataHandler::pageGate`); a page reports to the gate of the checkout that opened it.
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace kestrova {

class VOLQ;
struct TransactionQueryBySessionIdResponseModel;

class PaymentPageGate : public std::enable_shared_from_this<PaymentPageGate> {
public:
    // How long a check keeps asking while a request is unsettled and the gateway has nothing yet,
    // from the check's start: the asks come 0, 1, 3, 7, 11, ... 27 s after it and the last one at
    // this time, every one within the query's own bound (APIRequest::kTransactionQuerySeconds).
    static constexpr double kAskingWindowSeconds = 30;

    explicit PaymentPageGate(std::weak_ptr<VOLQ> volq);

    // ---- The pages ----
    using Request = std::uint64_t;
    // A payment page's request went out: unsettled from here.
    Request requestSent();
    // It was answered (its page came, or it became the result page).
    void requestAnswered(Request request);
    bool unsettled() const { return !unsettled_.empty(); }

    // ---- The roads ----
    // Runs `road` at once when nothing is unsettled, else once the gateway was asked and holds
    // no payment (see above); not at all when the checkout ends meanwhile, or another check is
    // under way.
    void pass(std::function<void()> road);
    // A page whose request failed unanswered is closing, and said that the gateway would be
    // asked: it is asked now, and the payment screen then says what it holds.
    void askNow();

    // ---- The check of the payment's result (the main object) ----
    // A check begins (a road's, a closed page's, or an ending's).
    void checkBegan(double now);
    // The gateway's answer to the check: the seconds to wait before it asks again, or none (the
    // answer stands). A final word settles every request of the checkout.
    std::optional<double> weigh(const TransactionQueryBySessionIdResponseModel* reply, double now);

private:
    // The check came back without ending the checkout; `road` (none for `askNow`) was waiting
    // for it, `once` when the check asked once only (the window was spent before it).
    void checked(const std::function<void()>& road, bool once);
    void ask(std::function<void()> road);

    std::weak_ptr<VOLQ> volq_;
    std::set<Request> unsettled_;
    Request next_ = 1;
    // The unsettled requests had a check's whole window of asking, and the gateway had nothing:
    // a later check asks once. A new request opens a new window.
    bool windowSpent_ = false;
    // The check under way: when its window ends (none: it asks once), and its asks so far.
    std::optional<double> windowEndsAt_;
    int askedAgain_ = 0;
};

}  // namespace kestrova
