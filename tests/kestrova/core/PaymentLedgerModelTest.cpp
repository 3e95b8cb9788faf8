// The decision of what the check of a payment's result does, and the library's reading of what
// the host is told, as a model: every order of events for up to three payment pages is enumerated
// and run on the ledger alone, against a gateway that keeps one word per session (its last act's),
// and the invariants are asserted on each:
//
// - the host is told once, with what the gateway holds when it is told;
// - the host's reading is paid exactly when it is told VALID, and never not paid when the gateway
//   takes a Pay at any time afterwards; with no request ever held, a not-paid word reads not paid;
// - an ending waits its window for a held Pay, whatever window came before it: the host is told
//   VALID when the gateway takes it within the window from the ending's check;
// - never a not-paid word (to the host, or "No payment was made" on the screen) while a request
//   that the gateway will still take is out and its window is not spent; a closed page whose
//   request the gateway declined, the checkout's only request, says "No payment was made";
// - no road to a new payment goes while such a request is out inside its window.
//
// A page's customer pays (the gateway takes it, or declines it), cancels, follows a link the page
// answers and closes the page, follows Pay and closes the page while the gateway holds it, or
// waits for the page to give its held Pay up and closes it (which asks the gateway). The gateway
// takes a held Pay 5 s, 45 s or 100 s after it was sent, declines it 5 s after, or never acts on
// it. After a page the customer's next road (Pay, an offer's page, once a card's Pay, which the
// gateway declines or whose reply opens a page) comes at once or 40 s later, the session's count
// ends during its check or instead of it, or the customer closes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/core/PaymentLedger.h"
#include "kestrova/core/PaymentReadingOf.h"
#include "kestrova/host/TransactionDetails.h"

namespace kestrova {
namespace {

using Outcome = PaymentLedger::Outcome;
using Purpose = PaymentLedger::Purpose;

// The choices of one order, enumerated as an odometer: a run takes choice `i` where the prefix
// names one, else the first; after the run the last digit that can move moves, and the digits
// after it are dropped.
class Orders {
public:
    int choose(int options) {
        if (at_ == digits_.size()) digits_.push_back({0, options});
        return digits_[at_++].value;
    }
    bool next() {
        digits_.resize(at_);
        at_ = 0;
        while (!digits_.empty() && digits_.back().value + 1 == digits_.back().options) {
            digits_.pop_back();
        }
        if (digits_.empty()) return false;
        ++digits_.back().value;
        return true;
    }

private:
    struct Digit {
        int value, options;
    };
    std::vector<Digit> digits_;
    std::size_t at_ = 0;
};

// The gateway of one session: its one word, and the pays it holds with when it acts on each.
struct Gateway {
    std::string status = "UNATTEMPTED";
    struct Held {
        PaymentLedger::Request request;
        std::optional<double> takesAt;
        // What the gateway makes of it when it acts: paid, or declined.
        std::string word = "VALID";
    };
    std::vector<Held> held;
    int taken = 0;

    void act(const std::string& word) {
        status = word;
        if (word == "VALID") ++taken;
    }
    void moveTo(double now) {
        for (Held& h : held) {
            if (h.takesAt && *h.takesAt <= now) {
                h.takesAt.reset();
                act(h.word);
            }
        }
    }
    // A held pay that the gateway will still take: it could still be paid.
    bool payableOut(double now) const {
        for (const Held& h : held) {
            if (h.takesAt && *h.takesAt > now && h.word == "VALID") return true;
        }
        return false;
    }
};

class Model {
public:
    explicit Model(Orders& orders) : orders_(orders) {}

    // One order, to its end; the first broken invariant, if any.
    std::optional<std::string> run() {
        bool pageOpen = true;  // the first Pay opens a page (nothing is out yet)
        for (int moves = 0; moves < 12 && told_ == 0 && problem_.empty(); ++moves) {
            if (pageOpen) {
                ++pages_;
                pageOpen = onPage();
                if (pageOpen || told_ > 0 || !problem_.empty()) continue;
            }
            pageOpen = nextMove();
        }
        // The order's end: the gateway acts on what it still holds.
        gateway_.moveTo(now_ + 1000);
        if (problem_.empty() && told_ != 1) {
            problem_ = "the host was told " + std::to_string(told_) + " times";
        }
        // What the host was told stands, unless the gateway took a Pay after the window.
        if (problem_.empty() && toldWord_ != gateway_.status && !toldAfterWindow_) {
            problem_ = "the host was told " + toldWord_ + ", and the gateway ended with " +
                       gateway_.status;
        }
        // Whenever the gateway took a Pay, the host never read not paid.
        if (problem_.empty() && reading_ == Paid::notPaid &&
            (gateway_.taken > 0 || gateway_.status == "VALID")) {
            problem_ =
                "the host read not paid (told " + toldWord_ + "), and the gateway took a Pay";
        }
        return problem_.empty() ? std::nullopt : std::optional<std::string>(trace_ + problem_);
    }

private:
    void note(const std::string& what) { trace_ += what + "; "; }

    void moveTo(double t) {
        gateway_.moveTo(t);
        now_ = t;
    }

    // The customer on a payment page; true when a road's page opens next (never from here).
    bool onPage() {
        const int act = orders_.choose(6);
        const auto sent = ledger_.sent(PaymentLedger::Road::page, "page " + std::to_string(pages_),
                                       "act " + std::to_string(act), now_);
        ++requests_;
        if (act == 5) {
            // A link the page answers (a bank's choice), then the page closed: nothing asked.
            note("page " + std::to_string(pages_) + " a link answered, the page closed");
            ledger_.answered(sent);
            return false;
        }
        if (act <= 2) {
            // Answered at once, the result page reached: an ending.
            const char* words[] = {"VALID", "FAILED", "CANCELLED"};
            note(std::string("page ") + std::to_string(pages_) + " " + words[act]);
            gateway_.act(words[act]);
            ledger_.answered(sent);
            check(Purpose::ending, std::nullopt);
            return false;
        }
        // Taken 5, 45 or 100 s after it was sent, declined 5 s after, or never acted on.
        const double takes[] = {5, 45, 100, 5};
        const int fate = orders_.choose(5);
        std::optional<double> takesAt;
        if (fate < 4) takesAt = now_ + takes[fate];
        gateway_.held.push_back({sent, takesAt, fate == 3 ? "FAILED" : "VALID"});
        heldEver_ = true;
        note("page " + std::to_string(pages_) + " Pay held (" +
             (takesAt ? std::string(fate == 3 ? "declined" : "taken") + " at " +
                            std::to_string(static_cast<int>(*takesAt))
                      : "never acted on") +
             ")" + (act == 4 ? ", the page given up" : ", the page closed") + " at " +
             std::to_string(static_cast<int>(now_)));
        if (act == 4) {
            // The page gives the Pay up at its bound; its close asks the gateway.
            moveTo(now_ + 31);
            const bool only = requests_ == 1;
            const Outcome said = check(Purpose::closedPage, std::nullopt);
            // The checkout's one request, declined: the gateway's word is its own and final.
            if (only && fate == 3 && said != Outcome::noPaymentMade) {
                fail("a closed page whose only request was declined did not say so");
            }
        }
        return false;
    }

    // The customer's next move on the payment screen; true when a page opens.
    bool nextMove() {
        const bool roads = pages_ < 3;
        const bool card = roads && !cardUsed_;
        const int move = orders_.choose(roads ? (card ? 6 : 5) : 2);
        if (move == 5) return cardPay();
        if (!roads || move >= 3) {
            const bool count = (roads ? move - 3 : move) == 1;
            note(std::string(count ? "the count ends" : "the close button") + " at " +
                 std::to_string(static_cast<int>(now_)));
            check(Purpose::ending, std::nullopt);
            return false;
        }
        if (move == 1) moveTo(now_ + 40);
        std::optional<double> countEnds;
        if (move == 2) countEnds = now_ + 10;
        note("a road at " + std::to_string(static_cast<int>(now_)) +
             (countEnds ? " (the count ends 10 s into it)" : ""));
        if (!ledger_.held()) {
            roadGoes(false);
            return true;
        }
        if (check(Purpose::road, countEnds) != Outcome::goOn || told_ > 0) return false;
        roadGoes(lastWindowSpent_);
        return true;
    }

    // The customer's card Pay, once an order: a road through the gate, then a card request the
    // gateway declines (the card screen says so, the customer stays), or whose reply opens a page.
    bool cardPay() {
        cardUsed_ = true;
        const bool declined = orders_.choose(2) == 0;
        note(std::string("a card's Pay at ") + std::to_string(static_cast<int>(now_)) +
             (declined ? ", declined" : ", its reply's page"));
        if (ledger_.held() && check(Purpose::road, std::nullopt) != Outcome::goOn) return false;
        roadGoes(lastWindowSpent_);
        if (told_ > 0) return false;
        ledger_.answered(ledger_.sent(PaymentLedger::Road::card, "", "transact", now_));
        ++requests_;
        if (declined) gateway_.act("FAILED");
        return !declined;
    }

    void roadGoes(bool afterWindow) {
        // One payment request while one is unknown, inside its window: never.
        if (!afterWindow && gateway_.payableOut(now_)) {
            fail("a road went while a held Pay could still be taken");
        }
    }

    Outcome check(Purpose purpose, std::optional<double> endingAt) {
        ledger_.checkBegan(purpose, now_);
        const double began = now_;
        const bool payableAtStart = gateway_.payableOut(now_);
        while (true) {
            const std::string word = gateway_.status;
            const PaymentLedger::Decision d = ledger_.weigh(wordOf(word), now_);
            if (d.outcome == Outcome::askAgain) {
                if (d.askAfter <= 0) {
                    fail("asked again at once");
                    return d.outcome;
                }
                const double next = now_ + d.askAfter;
                if (endingAt && *endingAt <= next) {
                    moveTo(*endingAt);
                    endingAt.reset();
                    ledger_.endingCame();
                    note("the count ended");
                }
                moveTo(next);
                if (now_ - began > 42) {
                    fail("the check asked past its bound");
                    return d.outcome;
                }
                continue;
            }
            const bool payable = gateway_.payableOut(now_);
            lastWindowSpent_ = d.windowSpent;
            switch (d.outcome) {
                case Outcome::tellHost: {
                    ++told_;
                    toldWord_ = word;
                    toldAfterWindow_ = d.windowSpent;
                    note("the host told " + word + " at " + std::to_string(static_cast<int>(now_)));
                    if (!gateway_.held.empty() && word != "VALID" && payable && !d.windowSpent) {
                        fail("a not-paid word went to the host inside the window");
                    }
                    // An ending's window is its own, whatever window came before: with a Pay out
                    // that the gateway will take, it asks until its end.
                    if (word != "VALID" && payableAtStart &&
                        now_ - began < PaymentLedger::kAskingWindowSeconds) {
                        fail("the ending told " + word + " before its window's end");
                    }
                    TransactionDetails details;
                    details.status = word;
                    details.tran_id = order_.tranId;
                    details.currency_type = order_.currency;
                    details.currency_amount = "1515.00";
                    reading_ = readingOf(ledger_, &details, order_, now_).paid;
                    note(std::string("the host read ") + describe(reading_));
                    // Paid settles whatever is out: the developer's line says nothing is.
                    if (word == "VALID" && requestsOutAccount(ledger_, now_)) {
                        fail("the host was told VALID with a request said to be out");
                    }
                    if ((reading_ == Paid::paid) != (word == "VALID")) {
                        fail("the host read " + std::string(describe(reading_)) + " of " + word);
                    }
                    if (reading_ == Paid::notPaid && payable) {
                        fail("the host read not paid while a Pay the gateway will take was out");
                    }
                    if (!heldEver_ && (word == "FAILED" || word == "CANCELLED") &&
                        reading_ != Paid::notPaid) {
                        fail("the host did not read not paid of " + word +
                             " with nothing ever held");
                    }
                    break;
                }
                case Outcome::noPaymentMade:
                    note("\"No payment was made\"");
                    if (payable || (word != "FAILED" && word != "CANCELLED")) {
                        fail("\"No payment was made\" while the gateway held " + word +
                             (payable ? " and a Pay it will take" : ""));
                    }
                    break;
                case Outcome::nothingYet:
                    note("\"no payment from you yet\"");
                    if (word == "VALID") fail("\"no payment yet\" while the gateway held VALID");
                    break;
                case Outcome::goOn:
                    note("the road goes");
                    break;
                case Outcome::askAgain:
                    break;
            }
            return d.outcome;
        }
    }

    void fail(const std::string& what) {
        if (problem_.empty()) problem_ = what;
    }

    using Paid = PaymentReading::Paid;

    Orders& orders_;
    const StartedOrder order_{"ORDER-1", "BDT", 1515.0};
    PaymentLedger ledger_;
    Gateway gateway_;
    double now_ = 0;
    int pages_ = 0, told_ = 0, requests_ = 0;
    std::string toldWord_;
    bool toldAfterWindow_ = false, heldEver_ = false, cardUsed_ = false, lastWindowSpent_ = false;
    Paid reading_ = Paid::notKnown;
    std::string trace_, problem_;
};

TEST(PaymentLedgerModelTest, EveryOrderOfUpToThreePagesTellsTheHostOnceWhatTheGatewayHolds) {
    Orders orders;
    long runs = 0, failures = 0;
    std::string first;
    const auto began = std::chrono::steady_clock::now();
    // A rule that ends no checkout lets the customer's moves run on: the orders multiply far past
    // the 78,004 of the rule as it stands.
    constexpr long kMostOrders = 1'000'000;
    do {
        Model model(orders);
        ++runs;
        if (const auto problem = model.run()) {
            if (failures++ == 0) first = *problem;
        }
    } while (orders.next() && runs < kMostOrders);
    EXPECT_LT(runs, kMostOrders) << "checks that end nothing: the orders ran on";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("[ model    ] %ld orders in %.2f s\n", runs, seconds);
    EXPECT_EQ(failures, 0) << "of " << runs << " orders; the first: " << first;
}

}  // namespace
}  // namespace kestrova
