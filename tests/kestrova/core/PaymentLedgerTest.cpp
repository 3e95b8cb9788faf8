// The ledger's decision on a few records written out, beside the model that enumerates them:
// which request a not-paid word can be the word of, the check's window and asks, and the
// library's reading of each kind of answer.

#include <gtest/gtest.h>

#include <functional>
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
using Road = PaymentLedger::Road;

// A road's check on a record, answered `word` at its start.
Outcome roadCheck(PaymentLedger& ledger, GatewayWord word) {
    // The check begins and is weighed at the same second, 0, so the window cannot have run out:
    // askAgain here means the word itself settled nothing.
    ledger.checkBegan(Purpose::road, 0);
    return ledger.weigh(word, 0).outcome;
}

// Each case writes a record, hears one last word and compares the decision. Cases come in near
// pairs that differ by one request or one earlier word, so a change in the ledger's rule shows
// which fact it stopped weighing.
TEST(PaymentLedgerTest, ANotPaidWordSettlesAHeldRequestOnlyWhereItCanBeItsOwn) {
    // Only the road's outcome is written out; the ending's is derived from it in the loop below.
    struct Case {
        const char* record;
        // A function rather than a ready ledger, because the same record is written twice, into a
        // fresh ledger for the road and another for the ending.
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
             // Wrapping sent in answered marks that request as answered at once, while the bare
             // sent above leaves page 1's Pay held. CANCELLED may then be the word of the Cancel,
             // so it does not settle the Pay.
             l.answered(l.sent(Road::page, "page 2", "cancel"));
         },
         GatewayWord::notPaid, Outcome::askAgain},
        {"page 1's Pay held, a card's request after it, FAILED",
         [](PaymentLedger& l) {
             (void)l.sent(Road::page, "page 1", "pay");
             // The card's request plays the Cancel's part here: a later request on either road can
             // own the FAILED.
             l.answered(l.sent(Road::card, "", "transact"));
         },
         GatewayWord::notPaid, Outcome::askAgain},
        {"a card's request, then page 1's Pay held, FAILED (the card's may stand)",
         [](PaymentLedger& l) {
             // The order is turned round from the case above with the same result, as an earlier
             // request's failure may be what the gateway still reports.
             l.answered(l.sent(Road::card, "", "transact"));
             (void)l.sent(Road::page, "page 1", "pay");
         },
         GatewayWord::notPaid, Outcome::askAgain},
        {"page 1's Cancel settled by CANCELLED, page 2's Pay held, CANCELLED",
         [](PaymentLedger& l) {
             (void)l.sent(Road::page, "page 1", "cancel");
             // This first check takes CANCELLED as the word of page 1's Cancel. The same word
             // heard again after page 2's Pay may be that old one still standing, so the second
             // hearing settles nothing.
             l.checkBegan(Purpose::road, 0);
             (void)l.weigh(GatewayWord::notPaid, 0);
             (void)l.sent(Road::page, "page 2", "pay");
         },
         GatewayWord::notPaid, Outcome::askAgain},
        {"page 1's link answered, UNATTEMPTED heard, page 2's Pay held, FAILED",
         [](PaymentLedger& l) {
             // UNATTEMPTED comes after the link was answered and before the Pay is sent, so no
             // failure of the link stands at that point. A FAILED heard later can then only be the
             // Pay's, and the road goes on.
             l.answered(l.sent(Road::page, "page 1", "bank"));
             l.checkBegan(Purpose::ending, 0);
             (void)l.weigh(GatewayWord::noAttempt, 0);
             (void)l.sent(Road::page, "page 2", "pay");
         },
         GatewayWord::notPaid, Outcome::goOn},
        {"page 1's link answered, FAILED heard, page 2's Pay held, FAILED (the link's may stand)",
         [](PaymentLedger& l) {
             // The same steps as the case before but for the word heard. FAILED leaves a failure
             // standing that the next FAILED may merely repeat.
             l.answered(l.sent(Road::page, "page 1", "bank"));
             l.checkBegan(Purpose::ending, 0);
             (void)l.weigh(GatewayWord::notPaid, 0);
             (void)l.sent(Road::page, "page 2", "pay");
         },
         GatewayWord::notPaid, Outcome::askAgain},
        {"UNATTEMPTED heard, then page 1's link answered, page 2's Pay held, FAILED",
         [](PaymentLedger& l) {
             // UNATTEMPTED is heard before the link is sent, so it clears nothing that the link
             // does afterwards. What counts is the order of the word and the request, not that the
             // word was once heard.
             l.checkBegan(Purpose::ending, 0);
             (void)l.weigh(GatewayWord::noAttempt, 0);
             l.answered(l.sent(Road::page, "page 1", "bank"));
             (void)l.sent(Road::page, "page 2", "pay");
         },
         GatewayWord::notPaid, Outcome::askAgain},
        {"page 1's link answered, page 2's Pay held, UNATTEMPTED heard only then, FAILED",
         [](PaymentLedger& l) {
             // Here both requests are already out when UNATTEMPTED is heard, and it does not clear
             // the link for the held Pay. Compare the case where the word falls between the two.
             l.answered(l.sent(Road::page, "page 1", "bank"));
             (void)l.sent(Road::page, "page 2", "pay");
             l.checkBegan(Purpose::road, 0);
             (void)l.weigh(GatewayWord::noAttempt, 0);
         },
         GatewayWord::notPaid, Outcome::askAgain},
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
        // roadCheck begins its own check, after any check that the record itself began and
        // weighed.
        EXPECT_EQ(roadCheck(ledger, c.word), c.road);
        // An ending's check on the same record tells the host only a word that settles.
        PaymentLedger ending;
        c.write(ending);
        ending.checkBegan(Purpose::ending, 0);
        // Both goOn and tellHost on a road become tellHost for an ending, which has no next road
        // to go to. Only askAgain is shared, since at second 0 an ending has its window still
        // ahead.
        EXPECT_EQ(ending.weigh(c.word, 0).outcome,
                  c.road == Outcome::askAgain ? Outcome::askAgain : Outcome::tellHost);
    }
}

// The asks of a window come 0, 1, 3, 7, 11, ... 27 and 30 s after the check's start; at its end a
// road says nothing yet, the next road asks once and goes, and a card's request in between opens
// no new window (a page's request does).
TEST(PaymentLedgerTest, TheWindowAsksOnTheClockThenTheNextRoadAsksOnce) {
    // The Pay stays held through the whole test, and UNATTEMPTED is the word each time, so only
    // the clock and the later requests change the decisions.
    PaymentLedger ledger;
    (void)ledger.sent(Road::page, "page 1", "pay");
    ledger.checkBegan(Purpose::road, 100);
    std::vector<double> asks;
    double now = 100;
    PaymentLedger::Decision d;
    // The cap of 40 asks ends the loop should the ledger never stop asking; the list of asks would
    // then fail the comparison below.
    while ((d = ledger.weigh(GatewayWord::noAttempt, now)).outcome == Outcome::askAgain &&
           asks.size() < 40) {
        // Seconds since the check began at 100, so an ask at 107 is kept as 7.
        asks.push_back(now - 100);
        now += d.askAfter;
    }
    // The ask whose answer ended the loop is not pushed inside it, so the one at 30 is added here.
    asks.push_back(now - 100);
    // The waits are 1, 2, then 4 six times, reaching 27. A further 4 would pass the end of the
    // window, so the last wait is cut to 3 and the final ask falls on 30 exactly.
    EXPECT_EQ(asks, (std::vector<double>{0, 1, 3, 7, 11, 15, 19, 23, 27, 30}));
    EXPECT_EQ(d.outcome, Outcome::nothingYet);
    EXPECT_TRUE(d.windowSpent);

    // The card's request is answered, so page 1's Pay, whose window is spent, is still the only
    // one held.
    ledger.answered(ledger.sent(Road::card, "", "transact"));
    ledger.checkBegan(Purpose::road, 200);
    EXPECT_FALSE(ledger.windowEndsAt()) << "a card's request opened a window";
    // The single ask ends in goOn, where the window's own last ask ended in nothingYet: the host
    // is not kept waiting twice for one held request.
    EXPECT_EQ(ledger.weigh(GatewayWord::noAttempt, 200).outcome, Outcome::goOn);

    (void)ledger.sent(Road::page, "page 2", "pay");
    // A new page request has been sent since the spent window, so this check gets a full window,
    // counted from its own start at 300.
    ledger.checkBegan(Purpose::closedPage, 300);
    EXPECT_EQ(ledger.windowEndsAt(), 300 + PaymentLedger::kAskingWindowSeconds);
    EXPECT_EQ(ledger.weigh(GatewayWord::noAttempt, 300).outcome, Outcome::askAgain);
}

// An ending's check that begins after a road's window was spent on the same held request asks
// through a window of its own; so does a road's single ask that an ending joins.
TEST(PaymentLedgerTest, AnEndingAfterASpentWindowHasAWindowOfItsOwn) {
    PaymentLedger ledger;
    (void)ledger.sent(Road::page, "page 1", "pay", 0);
    ledger.checkBegan(Purpose::road, 0);
    // The clock runs from 0 to 30 as the asks of the road's window are used up.
    double now = 0;
    PaymentLedger::Decision d;
    for (int asks = 0;
         (d = ledger.weigh(GatewayWord::noAttempt, now)).outcome == Outcome::askAgain && asks < 40;
         ++asks) {
        now += d.askAfter;
    }
    ASSERT_EQ(d.outcome, Outcome::nothingYet);

    // Nothing was sent since the spent window; the purpose alone earns the ending a new one, from
    // 40 to 70.
    ledger.checkBegan(Purpose::ending, 40);
    EXPECT_EQ(ledger.windowEndsAt(), 40 + PaymentLedger::kAskingWindowSeconds);
    EXPECT_EQ(ledger.weigh(GatewayWord::noAttempt, 40).outcome, Outcome::askAgain);
    // Silence inside the window is treated like UNATTEMPTED: ask again.
    EXPECT_EQ(ledger.weigh(GatewayWord::silent, 41).outcome, Outcome::askAgain);
    // At 70 the window's end is reached, and the end itself counts as spent. An ending then tells
    // the host although no word settled the Pay, where the road said nothingYet.
    d = ledger.weigh(GatewayWord::noAttempt, 70);
    EXPECT_EQ(d.outcome, Outcome::tellHost);
    EXPECT_TRUE(d.windowSpent);

    PaymentLedger joined;
    (void)joined.sent(Road::page, "page 1", "pay", 0);
    joined.checkBegan(Purpose::road, 0);
    // The clock is carried over from the loop above, which left it at 30, so the first ask here
    // already falls on the end of this ledger's window and spends it.
    for (int asks = 0;
         joined.weigh(GatewayWord::noAttempt, now).outcome == Outcome::askAgain && asks < 40;
         ++asks) {
        now += 1;
    }
    joined.checkBegan(Purpose::road, 100);
    EXPECT_FALSE(joined.windowEndsAt()) << "a road after a spent window asks once";
    // The ending joins the check already running instead of beginning another, so the window is
    // counted from that check's start at 100.
    joined.endingCame();
    EXPECT_EQ(joined.windowEndsAt(), 100 + PaymentLedger::kAskingWindowSeconds);
    EXPECT_EQ(joined.weigh(GatewayWord::noAttempt, 100).outcome, Outcome::askAgain);
}

// The reading of each kind of answer, for the order ORDER-1, BDT 1515.00, with nothing out or
// with page 1's Pay held (sent at 0, read at 95).
TEST(PaymentLedgerTest, TheReadingIsPaidOnlyForTheOrderAndNotPaidOnlyWithNothingOut) {
    using Paid = PaymentReading::Paid;
    const StartedOrder order{"ORDER-1", "BDT", 1515.0};
    // A field's text, or none (nullptr).
    struct Case {
        const char* name;
        const char *status, *tranId, *currency, *amount;
        // What the same answer reads as when each request was answered, and when page 1's Pay is
        // still held. The two differ just for the not-paid words of this order: with a Pay out, it
        // may yet go through.
        Paid nothingOut, requestOut;
    };
    const char* const id = "ORDER-1";
    // The amount is compared as decimal text, to the hundredth: 1515 and 1515.000 are the order's
    // 1515.00, while 1515.004 is not rounded to it and 1.515e3 is not read at all.
    const Case cases[] = {
        {"VALID", "VALID", id, "BDT", "1515.00", Paid::paid, Paid::paid},
        {"VALIDATED", "VALIDATED", id, "BDT", "1515.00", Paid::paid, Paid::paid},
        {"VALID, 1515 without hundredths", "VALID", id, "BDT", "1515", Paid::paid, Paid::paid},
        {"VALID, 1515.000", "VALID", id, "BDT", "1515.000", Paid::paid, Paid::paid},
        {"VALID of another tran_id", "VALID", "ORDER-2", "BDT", "1515.00", Paid::notKnown,
         Paid::notKnown},
        {"VALID of no tran_id", "VALID", nullptr, "BDT", "1515.00", Paid::notKnown, Paid::notKnown},
        {"VALID in another currency", "VALID", id, "USD", "1515.00", Paid::notKnown,
         Paid::notKnown},
        {"VALID of another amount", "VALID", id, "BDT", "1515.01", Paid::notKnown, Paid::notKnown},
        {"VALID of a finer amount", "VALID", id, "BDT", "1515.004", Paid::notKnown, Paid::notKnown},
        {"VALID of an amount not in decimal", "VALID", id, "BDT", "1.515e3", Paid::notKnown,
         Paid::notKnown},
        {"VALID of no amount", "VALID", id, "BDT", nullptr, Paid::notKnown, Paid::notKnown},
        {"FAILED", "FAILED", id, "BDT", "1515.00", Paid::notPaid, Paid::notKnown},
        {"CANCELLED", "CANCELLED", id, "BDT", "1515.00", Paid::notPaid, Paid::notKnown},
        {"EXPIRED", "EXPIRED", id, "BDT", "1515.00", Paid::notPaid, Paid::notKnown},
        {"CANCELLED of another tran_id", "CANCELLED", "ORDER-2", "BDT", "1515.00", Paid::notKnown,
         Paid::notKnown},
        {"UNATTEMPTED", "UNATTEMPTED", id, "BDT", "1515.00", Paid::notKnown, Paid::notKnown},
        {"INVALID_TRANSACTION", "INVALID_TRANSACTION", id, "BDT", "1515.00", Paid::notKnown,
         Paid::notKnown},
        {"no status", nullptr, id, "BDT", "1515.00", Paid::notKnown, Paid::notKnown},
        {"no answer (the query failed)", nullptr, nullptr, nullptr, nullptr, Paid::notKnown,
         Paid::notKnown},
    };
    const auto text = [](const char* value) {
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionDetails details;
        details.status = text(c.status);
        details.tran_id = text(c.tranId);
        details.currency_type = text(c.currency);
        details.currency_amount = text(c.amount);
        // All four none: no answer at all.
        const bool answered = c.status || c.tranId || c.currency || c.amount;
        // A null pointer stands for a query that brought no answer, which is distinct from an
        // answer with some field missing.
        const TransactionDetails* given = answered ? &details : nullptr;

        PaymentLedger settled;
        settled.answered(settled.sent(Road::page, "page 1", "pay", 0));
        const PaymentReading quiet = readingOf(settled, given, order, 95);
        EXPECT_EQ(quiet.paid, c.nothingOut) << quiet.reason;
        // The host is given a reason with every reading, a paid one included.
        EXPECT_FALSE(quiet.reason.empty());
        EXPECT_FALSE(requestsOutAccount(settled, 95));

        PaymentLedger held;
        (void)held.sent(Road::page, "page 1", "pay", 0);
        // The Cancel on page 2 is sent at 60 and answered, so it must not pass for an answer to
        // page 1's Pay.
        held.answered(held.sent(Road::page, "page 2", "cancel", 60));
        const PaymentReading out = readingOf(held, given, order, 95);
        EXPECT_EQ(out.paid, c.requestOut) << out.reason;
        const auto account = requestsOutAccount(held, 95);
        ASSERT_TRUE(account);
        // The age is 95 - 0, that of the held Pay; the answered Cancel would be 95 - 60 = 35 s
        // old.
        EXPECT_NE(account->find("sent 95 s ago"), std::string::npos) << *account;
    }
}

}  // namespace
}  // namespace kestrova
