#pragma once
// The host's check that a result is its own order's: its transaction id, and the currency and
// amount the session was opened for (`currency_type`, `currency_amount`). `amount` is what was
// charged (a gateway's fee added, an offer's discount taken off) and may differ from the order's.
// A real host's server also asks the gateway itself (its validation service, with `val_id`)
// before it ships.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "kestrova/host/TransactionDetails.h"

namespace minimal_host {

// The order this host sells. Money is kept as a whole number of the currency's minor unit (poisha
// for BDT, 100 to the taka), never as a floating-point number, which holds most decimal amounts
// only approximately.
struct Order {
    std::string tranId;
    std::int64_t amountInMinorUnits = 0;  // 25000: 250.00 BDT
    std::string currency;
    int minorDigits = 2;  // BDT: two (poisha)
};

// The amount that `text` writes in decimal ("250.00", "250", "250.5"), in minor units, read
// exactly: ASCII digits, then optionally a point and more digits, nothing else (no sign, blank,
// exponent or separator). None when it is not such a number, when it is finer than the minor unit
// ("250.004" is no amount of BDT; zeros below it, "250.000", are) or when it is too large.
inline std::optional<std::int64_t> minorUnits(std::string_view text, int minorDigits) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() || (point != std::string_view::npos && fraction.empty())) return std::nullopt;
    std::int64_t value = 0;
    bool ok = true;
    const auto append = [&](char c) {
        const int digit = c - '0';
        if (c < '0' || c > '9' || value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            ok = false;
        else
            value = value * 10 + digit;
    };
    for (char c : whole) append(c);
    for (int i = 0; i < minorDigits; ++i)
        append(static_cast<std::size_t>(i) < fraction.size() ? fraction[i] : '0');
    for (std::size_t i = static_cast<std::size_t>(minorDigits); i < fraction.size(); ++i)
        ok = ok && fraction[i] == '0';
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

// Whether the result is this order's; when not, `why` says what differs.
inline bool matchesOrder(const kestrova::TransactionDetails& details, const Order& order,
                         std::string& why) {
    if (details.tran_id != order.tranId) {
        why = "another transaction id (" + details.tran_id.value_or("none") + ")";
        return false;
    }
    if (details.currency_type != order.currency) {
        why = "another currency (" + details.currency_type.value_or("none") + ")";
        return false;
    }
    const std::string text = details.currency_amount.value_or("");
    if (minorUnits(text, order.minorDigits) != order.amountInMinorUnits) {
        why = "another amount (" + (text.empty() ? std::string("none") : text) + ")";
        return false;
    }
    return true;
}

}  // namespace minimal_host
