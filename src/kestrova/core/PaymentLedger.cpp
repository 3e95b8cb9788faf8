#include "kestrova/core/PaymentLedger.h"

#include <algorithm>
#include <utility>

namespace kestrova {

namespace {

// The waits before the check asks again: the first answers come quickly after a gateway's stall.
constexpr double kAskAgainSeconds[] = {1, 2, 4};

}  // namespace

GatewayWord wordOf(const std::optional<std::string>& status, bool answered) {
    if (!answered || !status) return GatewayWord::silent;
    const std::string& s = *status;
    if (s == "VALID" || s == "VALIDATED") return GatewayWord::paid;
    if (s == "FAILED" || s == "CANCELLED") return GatewayWord::notPaid;
    if (s == "UNATTEMPTED") return GatewayWord::noAttempt;
    if (s == "INVALID_TRANSACTION") return GatewayWord::silent;
    return GatewayWord::other;
}

bool saysNotPaid(GatewayWord word) {
    return word == GatewayWord::notPaid || word == GatewayWord::noAttempt;
}

PaymentLedger::Request PaymentLedger::sent(Road road, std::string page, std::string action,
                                           double now) {
    Entry entry;
    entry.road = road;
    entry.page = std::move(page);
    entry.action = std::move(action);
    entry.sentAt = ++clock_;
    entry.sentTime = now;
    entries_.push_back(std::move(entry));
    // Whatever was asked before, a page's request has not been asked about. (A card's request is
    // never held: it opens no window of its own.)
    if (road == Road::page) windowSpent_ = false;
    return entries_.size();
}

void PaymentLedger::answered(Request request) {
    if (request == 0 || request > entries_.size()) return;
    Entry& entry = entries_[request - 1];
    if (!entry.held()) return;
    entry.answeredAt = ++clock_;
    if (!held()) windowSpent_ = false;
}

bool PaymentLedger::held() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.held(); });
}

void PaymentLedger::checkBegan(Purpose purpose, double now) {
    purpose_ = purpose;
    checkBeganAt_ = now;
    askedAgain_ = 0;
    windowEndsAt_.reset();
    // A road after a spent window asks once: the customer was told that the gateway had nothing
    // yet, and chose to go on. An ending gets a window of its own whatever came before: its answer
    // is the host's, and a customer who waited out a window at Pay is owed no less time for a
    // late payment than one who closed at once.
    once_ = held() && windowSpent_ && purpose != Purpose::ending;
    if (held() && !once_) windowEndsAt_ = now + kAskingWindowSeconds;
}

void PaymentLedger::endingCame() {
    purpose_ = Purpose::ending;
    if (!once_) return;
    once_ = false;
    windowEndsAt_ = checkBeganAt_ + kAskingWindowSeconds;
}

bool PaymentLedger::ownWord(const Entry& entry) const {
    for (const Entry& other : entries_) {
        if (&other == &entry) continue;
        // A later request was acted on, or may be: the word may be its own.
        if (other.sentAt > entry.sentAt) return false;
        // An earlier one held, or settled by its own not-paid word, which the session keeps.
        if (!other.answeredAt) return false;
        // An earlier one answered: its word may stand, unless the gateway said after its answer,
        // before this request went, that it had recorded no attempt.
        const bool cleared = std::any_of(heard_.begin(), heard_.end(), [&](const Heard& h) {
            return h.word == GatewayWord::noAttempt && h.at > *other.answeredAt &&
                   h.at < entry.sentAt;
        });
        if (!cleared) return false;
    }
    return true;
}

PaymentLedger::Outcome PaymentLedger::outcomeOf(GatewayWord word, bool final,
                                                bool windowSpent) const {
    if (purpose_ == Purpose::ending || !saysNotPaid(word)) return Outcome::tellHost;
    if (purpose_ == Purpose::closedPage) {
        return final ? Outcome::noPaymentMade : Outcome::nothingYet;
    }
    // A road: it goes once nothing out can be paid, or when it asked once after a spent window;
    // a window spent in this check says only that the gateway has nothing yet.
    return final || (windowSpent && once_) ? Outcome::goOn : Outcome::nothingYet;
}

PaymentLedger::Decision PaymentLedger::decide(GatewayWord word, double now) const {
    Decision decision;
    std::vector<Request> held;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].held()) held.push_back(i + 1);
    }
    if (word == GatewayWord::paid || word == GatewayWord::other) {
        // Paid settles whatever is out; a word no ask changes ends the asking.
        if (word == GatewayWord::paid) decision.settles = held;
        decision.outcome = outcomeOf(word, true, false);
        return decision;
    }
    if (word == GatewayWord::notPaid) {
        for (const Request request : held) {
            if (ownWord(entries_[request - 1])) decision.settles.push_back(request);
        }
    }
    if (decision.settles.size() == held.size()) {
        decision.outcome = outcomeOf(word, true, false);
        return decision;
    }
    // Nothing yet for a held request.
    if (!windowEndsAt_ || now >= *windowEndsAt_) {
        decision.windowSpent = true;
        decision.outcome = outcomeOf(word, false, true);
        return decision;
    }
    // The last ask comes at the window's end, not one wait short of it.
    decision.outcome = Outcome::askAgain;
    decision.askAfter = std::min(kAskAgainSeconds[std::min(askedAgain_, 2)], *windowEndsAt_ - now);
    return decision;
}

PaymentLedger::Decision PaymentLedger::weigh(GatewayWord word, double now) {
    Decision decision = decide(word, now);
    heard_.push_back({word, ++clock_});
    for (const Request request : decision.settles) entries_[request - 1].settledAt = clock_;
    if (!held()) windowSpent_ = false;
    if (decision.outcome == Outcome::askAgain) {
        ++askedAgain_;
    } else if (decision.windowSpent) {
        windowSpent_ = true;
        windowEndsAt_.reset();
    }
    return decision;
}

}  // namespace kestrova
