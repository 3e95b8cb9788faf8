// The ledger's decision on a few records written out, beside the model that enumerates them:
// which request a not-paid word can be the word of, and the check's window and asks.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrova/core/PaymentLedger.h"

namespace kestrova {
namespace {

using Outcome = PaymentLedger::Outcome;
using Purpose = PaymentLedger::Purpose;
using Road = PaymentLedger::Road;

// A road's check on a record, answered `word` at its start.
Outcome roadCheck(PaymentLedger& ledger, GatewayWord word) {
    ledger.checkBegan(Purpose::road, 0);
    return ledger.weigh(word, 0).outcome;
}

TEST(PaymentLedgerTest, ANotPaidWordSettlesAHeldRequestOnlyWhereItCanBeItsOwn) {
    struct Case {
        const char* record;
        std::function<void(PaymentLedger&)> write;
        GatewayWord word;
        Outcome road;
    };
    const Case cases[] = {
        {"the first page's Pay held, FAILED",
         [](PaymentLedger& l) { (void)l.sent(Road::page, "page 1", "pay"); }, GatewayWord::notPaid,
         Outcome::goOn},
        {"the first page's Pay held, UNATTEMPTED",
         [](PaymentLedger& l) { (void)l.sent(Road::page, "page 1", "pay"); },
         GatewayWord::noAttempt, Outcome::askAgain},
        {"page 1's Pay held, page 2's Cancel answered after it, CANCELLED",
         [](PaymentLedger& l) {
             (void)l.sent(Road::page, "page 1", "pay");
             l.answered(l.sent(Road::page, "page 2", "cancel"));
         },
         GatewayWord::notPaid, Outcome::askAgain},
        {"page 1's Pay held, a card's request after it, FAILED",
         [](PaymentLedger& l) {
             (void)l.sent(Road::page, "page 1", "pay");
             l.answered(l.sent(Road::card, "", "transact"));
         },
         GatewayWord::notPaid, Outcome::askAgain},
        {"a card's request, then page 1's Pay held, FAILED (the card's may stand)",
         [](PaymentLedger& l) {
             l.answered(l.sent(Road::card, "", "transact"));
             (void)l.sent(Road::page, "page 1", "pay");
         },
         GatewayWord::notPaid, Outcome::askAgain},
        {"page 1's Cancel settled by CANCELLED, page 2's Pay held, CANCELLED",
         [](PaymentLedger& l) {
             (void)l.sent(Road::page, "page 1", "cancel");
             l.checkBegan(Purpose::road, 0);
             (void)l.weigh(GatewayWord::notPaid, 0);
             (void)l.sent(Road::page, "page 2", "pay");
         },
         GatewayWord::notPaid, Outcome::askAgain},
        {"page 1's link answered, UNATTEMPTED heard, page 2's Pay held, FAILED",
         [](PaymentLedger& l) {
             l.answered(l.sent(Road::page, "page 1", "bank"));
             l.checkBegan(Purpose::ending, 0);
             (void)l.weigh(GatewayWord::noAttempt, 0);
             (void)l.sent(Road::page, "page 2", "pay");
         },
         GatewayWord::notPaid, Outcome::goOn},
        {"two Pays held, FAILED",
         [](PaymentLedger& l) {
             (void)l.sent(Road::page, "page 1", "pay");
             (void)l.sent(Road::page, "page 1", "pay");
         },
         GatewayWord::notPaid, Outcome::askAgain},
        {"page 1's Pay held, VALID",
         [](PaymentLedger& l) { (void)l.sent(Road::page, "page 1", "pay"); }, GatewayWord::paid,
         Outcome::tellHost},
        {"page 1's Pay held, EXPIRED",
         [](PaymentLedger& l) { (void)l.sent(Road::page, "page 1", "pay"); }, GatewayWord::other,
         Outcome::tellHost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        PaymentLedger ledger;
        c.write(ledger);
        EXPECT_EQ(roadCheck(ledger, c.word), c.road);
        // An ending's check on the same record tells the host only a word that settles.
        PaymentLedger ending;
        c.write(ending);
        ending.checkBegan(Purpose::ending, 0);
        EXPECT_EQ(ending.weigh(c.word, 0).outcome,
                  c.road == Outcome::askAgain ? Outcome::askAgain : Outcome::tellHost);
    }
}

// The asks of a window come 0, 1, 3, 7, 11, ... 27 and 30 s after the check's start; at its end a
// road says nothing yet, the next road asks once and goes, and a card's request in between opens
// no new window (a page's request does).
TEST(PaymentLedgerTest, TheWindowAsksOnTheClockThenTheNextRoadAsksOnce) {
    PaymentLedger ledger;
    (void)ledger.sent(Road::page, "page 1", "pay");
    ledger.checkBegan(Purpose::road, 100);
    std::vector<double> asks;
    double now = 100;
    PaymentLedger::Decision d;
    while ((d = ledger.weigh(GatewayWord::noAttempt, now)).outcome == Outcome::askAgain) {
        asks.push_back(now - 100);
        now += d.askAfter;
    }
    asks.push_back(now - 100);
    EXPECT_EQ(asks, (std::vector<double>{0, 1, 3, 7, 11, 15, 19, 23, 27, 30}));
    EXPECT_EQ(d.outcome, Outcome::nothingYet);
    EXPECT_TRUE(d.windowSpent);

    ledger.answered(ledger.sent(Road::card, "", "transact"));
    ledger.checkBegan(Purpose::road, 200);
    EXPECT_FALSE(ledger.windowEndsAt()) << "a card's request opened a window";
    EXPECT_EQ(ledger.weigh(GatewayWord::noAttempt, 200).outcome, Outcome::goOn);

    (void)ledger.sent(Road::page, "page 2", "pay");
    ledger.checkBegan(Purpose::closedPage, 300);
    EXPECT_EQ(ledger.windowEndsAt(), 300 + PaymentLedger::kAskingWindowSeconds);
    EXPECT_EQ(ledger.weigh(GatewayWord::noAttempt, 300).outcome, Outcome::askAgain);
}

}  // namespace
}  // namespace kestrova
