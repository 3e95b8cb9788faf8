#pragma once
// One checkout's record of the payment requests it sent and of the gateway's words about its
// session, and the one decision over that record: what the check of the payment's result does
// with the gateway's latest word. A plain value, decided on plain numbers (the clock is a
// parameter): PaymentPageGate runs it on the main run loop, a model test runs it on its own.
//
// The gateway keeps one word per session, the last act's: a request it acted on later overwrites
// an earlier one's word, and a not-paid word stays until another request is acted on. So a word
// tells which request it answers only by the record of what was sent and answered around it:
//
// - Paid settles whatever is out: the checkout ends with it.
// - A not-paid word (FAILED, CANCELLED) settles a held request only where it can be that
//   request's own word and no other's: the request is the checkout's last one sent, and every
//   earlier one was answered and the gateway said since that it had no attempt, before the held
//   one went. Otherwise it is nothing yet for the held request.
// - Nothing yet while a request is held: the check asks again on the clock through its window
//   (`kAskingWindowSeconds` from its start; a road's or a closed page's check that begins with
//   the window already spent on the same requests asks once, an ending's has its own window).
//   When the window is spent, the check acts on what the gateway then holds: an ending tells the
//   host that (and the library's reading, core/PaymentReadingOf.h, says not known while a request
//   is out), a road says that the gateway has nothing yet.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// What the gateway's answer to the transaction query says of the session.
enum class GatewayWord {
    paid,       // VALID, VALIDATED
    notPaid,    // FAILED, CANCELLED: a request the gateway did not take, whichever it was
    noAttempt,  // UNATTEMPTED: the gateway has recorded no payment attempt
    silent,     // no answer (the query failed), no status, INVALID_TRANSACTION: nothing to go by
    other,      // any other status (EXPIRED, ...): not known, and asking again changes nothing
};

// The word of a query's answer: `status` none with `answered` false is a failed query.
GatewayWord wordOf(const std::optional<std::string>& status, bool answered = true);

// The session holds no payment and still takes one: the customer may pay (again) in it.
bool saysNotPaid(GatewayWord word);

class PaymentLedger {
public:
    // How long a check keeps asking while a request is held and the gateway has nothing yet,
    // from the check's start: the asks come 0, 1, 3, 7, 11, ... 27 s after it and the last one at
    // this time.
    static constexpr double kAskingWindowSeconds = 30;

    using Request = std::uint64_t;
    // The road a request went by: a payment page's navigation after its first document (a
    // gateway tile's page, an offer's own page, a card reply's page), or a card's payment request.
    enum class Road { page, card };
    struct Entry {
        Road road = Road::page;
        // The page that sent it (its first address), and what it asked for (the navigation's
        // address, or the card request's name).
        std::string page, action;
        // Moments in the ledger's order of events.
        std::uint64_t sentAt = 0;
        // When it went, on the check's clock (what the host's line says of a request still out).
        double sentTime = 0;
        std::optional<std::uint64_t> answeredAt;
        // Settled by the gateway's word: its own not-paid word, or the session paid.
        std::optional<std::uint64_t> settledAt;
        bool held() const { return !answeredAt && !settledAt; }
    };
    struct Heard {
        GatewayWord word;
        std::uint64_t at;
    };

    // What a check is for: a road to a new payment (which goes when nothing can be paid any
    // more), a closed page whose request failed (which says what the gateway holds), or an ending
    // (whose answer the host is told).
    enum class Purpose { road, closedPage, ending };

    // What the check does with a word.
    enum class Outcome {
        askAgain,       // after `askAfter` seconds
        tellHost,       // the checkout ends with this word
        goOn,           // the road goes
        noPaymentMade,  // the payment screen says no payment was made (the gateway's final word)
        nothingYet,     // the payment screen says the gateway has no payment yet; no road goes
    };
    struct Decision {
        Outcome outcome = Outcome::tellHost;
        double askAfter = 0;
        // The held requests this word settles.
        std::vector<Request> settles;
        // The window ended with this answer (or the check asked once).
        bool windowSpent = false;
    };

    // ---- The requests ----
    Request sent(Road road, std::string page, std::string action, double now = 0);
    void answered(Request request);
    // Some request may still be acted on by the gateway.
    bool held() const;
    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<Heard>& heard() const { return heard_; }

    // ---- The check ----
    void checkBegan(Purpose purpose, double now);
    // An ending came during a road's or a closed page's check: its answer goes to the host, and
    // a check that was to ask once asks through a window from its start, as an ending's does.
    void endingCame();
    Purpose purpose() const { return purpose_; }
    // When the check under way stops asking (none: it asks once).
    std::optional<double> windowEndsAt() const { return windowEndsAt_; }

    // The decision on the gateway's `word` at `now`, the record unchanged.
    Decision decide(GatewayWord word, double now) const;
    // The same, recorded: the word heard, the requests it settles, the window and the asks.
    Decision weigh(GatewayWord word, double now);

private:
    // `word` (not paid) can be the held request `entry`'s own word and no other request's.
    bool ownWord(const Entry& entry) const;
    Outcome outcomeOf(GatewayWord word, bool final, bool windowSpent) const;

    std::vector<Entry> entries_;
    std::vector<Heard> heard_;
    std::uint64_t clock_ = 0;
    // The held requests had a check's whole window of asking and the gateway had nothing: a later
    // check asks once. A new request opens a new window.
    bool windowSpent_ = false;
    Purpose purpose_ = Purpose::ending;
    std::optional<double> windowEndsAt_;
    double checkBeganAt_ = 0;
    // The check began with the window spent: it asks once.
    bool once_ = false;
    int askedAgain_ = 0;
};

}  // namespace kestrova
