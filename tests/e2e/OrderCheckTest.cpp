// The minimal host's check that a result is its order's, as the host guide shows it: the
// `currency_amount` text is read exactly, to the currency's minor unit, and compared with the
// order's amount there; nothing is read that a rewritten or sloppy reply could slip past it.

#include <gtest/gtest.h>

#include <string>

#include "minimal-host/OrderCheck.h"

namespace {

using minimal_host::Order;

kestrova::TransactionDetails resultFor(std::optional<std::string> tranId,
                                       std::optional<std::string> currency,
                                       std::optional<std::string> amount) {
    kestrova::TransactionDetails details;
    details.tran_id = std::move(tranId);
    details.currency_type = std::move(currency);
    details.currency_amount = std::move(amount);
    return details;
}

TEST(OrderCheckTest, TheAmountMatchesOnlyWhenItIsTheOrdersToThePoisha) {
    const Order taka250{"ORDER-1", 25000, "BDT"};  // 250.00 BDT
    struct Case {
        std::optional<std::string> text;
        bool matches;
        Order order;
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
        {".5", false, Order{"ORDER-1", 50, "BDT"}},
        {"", false, taka250},
        {std::nullopt, false, taka250},
        {"abc", false, taka250},
        {"250.00abc", false, taka250},
        {"nan", false, taka250},
        {"inf", false, taka250},
        {"২৫০.০০", false, taka250},  // Bangla digits: not the gateway's form
        {"0.00", true, Order{"ORDER-1", 0, "BDT"}},
        // Large orders: exact to the poisha, where a floating-point number is not.
        {"92233720368547758.07", true, Order{"ORDER-1", INT64_MAX, "BDT"}},
        {"92233720368547758.08", false, Order{"ORDER-1", INT64_MAX, "BDT"}},
        {"10000000000000000.01", false, Order{"ORDER-1", 1000000000000000000, "BDT"}},
        {"99999999999999999999999999.00", false, taka250},
        // A currency without a minor unit.
        {"500", true, Order{"ORDER-1", 500, "JPY", 0}},
        {"500.00", true, Order{"ORDER-1", 500, "JPY", 0}},
        {"500.5", false, Order{"ORDER-1", 500, "JPY", 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text.value_or("(none)") + " for " +
                     std::to_string(k.order.amountInMinorUnits) + " minor units");
        std::string why;
        const auto details = resultFor(k.order.tranId, k.order.currency, k.text);
        EXPECT_EQ(minimal_host::matchesOrder(details, k.order, why), k.matches) << why;
        if (!k.matches) {
            EXPECT_EQ(why,
                      "another amount (" + (k.text && !k.text->empty() ? *k.text : "none") + ")");
        }
    }
}

TEST(OrderCheckTest, AnotherTransactionOrCurrencyIsNotTheOrders) {
    const Order order{"ORDER-1", 25000, "BDT"};
    struct Case {
        kestrova::TransactionDetails details;
        const char* why;
    };
    const Case cases[] = {
        {resultFor("ORDER-2", "BDT", "250.00"), "another transaction id (ORDER-2)"},
        {resultFor(std::nullopt, "BDT", "250.00"), "another transaction id (none)"},
        {resultFor("ORDER-1", "USD", "250.00"), "another currency (USD)"},
        {resultFor("ORDER-1", "bdt", "250.00"), "another currency (bdt)"},
        {resultFor("ORDER-1", std::nullopt, "250.00"), "another currency (none)"},
    };
    for (const Case& k : cases) {
        std::string why;
        EXPECT_FALSE(minimal_host::matchesOrder(k.details, order, why));
        EXPECT_EQ(why, k.why);
    }
}

}  // namespace
