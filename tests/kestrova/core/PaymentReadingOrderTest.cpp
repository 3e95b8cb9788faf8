// The reading is paid only for the order the host started: the `currency_amount` text is read
// exactly, to the hundredth, and compared with the order's amount there; a rewritten or sloppy
// reply of another amount, currency or transaction reads not known, and the reason says which.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kestrova/core/PaymentReadingOf.h"
#include "kestrova/host/TransactionDetails.h"

namespace kestrova {
namespace {

using Paid = PaymentReading::Paid;

PaymentReading readingFor(std::optional<std::string> tranId, std::optional<std::string> currency,
                          std::optional<std::string> amount, const StartedOrder& order) {
    TransactionDetails details;
    details.status = "VALID";
    details.tran_id = std::move(tranId);
    details.currency_type = std::move(currency);
    details.currency_amount = std::move(amount);
    PaymentLedger ledger;
    ledger.answered(ledger.sent(PaymentLedger::Road::page, "page 1", "pay", 0));
    return readingOf(ledger, &details, order, 10);
}

TEST(PaymentReadingOrderTest, TheAmountIsTheOrdersOnlyToTheHundredth) {
    const StartedOrder taka250{"ORDER-1", "BDT", 250.0};
    struct Case {
        std::optional<std::string> text;
        bool paid;
        StartedOrder order;
    };
    const Case cases[] = {
        {"250.00", true, taka250},
        {"250", true, taka250},
        {"250.0", true, taka250},
        {"250.000", true, taka250},  // zeros below the poisha change nothing
        {"0250.00", true, taka250},
        {"250.01", false, taka250},
        {"249.99", false, taka250},
        {"250.004", false, taka250},  // no whole number of poisha
        {"250.005", false, taka250},
        {"249.996", false, taka250},
        {"25000", false, taka250},  // the amount in poisha is not the amount
        {"-250.00", false, taka250},
        {"+250.00", false, taka250},
        {" 250.00", false, taka250},
        {"250.00 ", false, taka250},
        {"250,00", false, taka250},
        {"2.5e2", false, taka250},
        {"0x1.f4p7", false, taka250},  // 250 as a hexadecimal floating-point number
        {"250.", false, taka250},
        {".5", false, StartedOrder{"ORDER-1", "BDT", 0.5}},
        {"", false, taka250},
        {std::nullopt, false, taka250},
        {"abc", false, taka250},
        {"250.00abc", false, taka250},
        {"nan", false, taka250},
        {"inf", false, taka250},
        {"২৫০.০০", false, taka250},  // Bangla digits: not the gateway's form
        {"0.00", true, StartedOrder{"ORDER-1", "BDT", 0.0}},
        {"1234567.89", true, StartedOrder{"ORDER-1", "BDT", 1234567.89}},
        // Large orders: one poisha off is another amount; past the range, no amount.
        {"10000000000000000.01", false, StartedOrder{"ORDER-1", "BDT", 1.0e16}},
        {"99999999999999999999999999.00", false, taka250},
        // A currency without a minor unit is read the same way.
        {"500", true, StartedOrder{"ORDER-1", "JPY", 500.0}},
        {"500.00", true, StartedOrder{"ORDER-1", "JPY", 500.0}},
        {"500.5", false, StartedOrder{"ORDER-1", "JPY", 500.0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text.value_or("(none)") + " for " + std::to_string(k.order.amount));
        const PaymentReading reading =
            readingFor(k.order.tranId, k.order.currency, k.text, k.order);
        EXPECT_EQ(reading.paid, k.paid ? Paid::paid : Paid::notKnown) << reading.reason;
        if (!k.paid) {
            EXPECT_NE(reading.reason.find("another currency_amount"), std::string::npos);
        }
    }
}

TEST(PaymentReadingOrderTest, AnotherTransactionOrCurrencyIsNotTheOrders) {
    const StartedOrder order{"ORDER-1", "BDT", 250.0};
    struct Case {
        std::optional<std::string> tranId, currency;
        const char* why;
    };
    const Case cases[] = {
        {"ORDER-2", "BDT", "another tran_id"},  {std::nullopt, "BDT", "another tran_id"},
        {"order-1", "BDT", "another tran_id"},  {"ORDER-1", "USD", "another currency"},
        {"ORDER-1", "bdt", "another currency"}, {"ORDER-1", std::nullopt, "another currency"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        const PaymentReading reading = readingFor(k.tranId, k.currency, "250.00", order);
        EXPECT_EQ(reading.paid, Paid::notKnown);
        EXPECT_NE(reading.reason.find(k.why), std::string::npos) << reading.reason;
    }
}

}  // namespace
}  // namespace kestrova
