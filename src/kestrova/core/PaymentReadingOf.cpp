/*
 * Turns the gateway's answer and the checkout's ledger into one reading, paid, not paid or not
 * known, with its reason in words. An answer counts only when its id, currency and exact amount
 * are those of the started order. Paid then stands by itself, while a final refusal also needs a
 * ledger with no held request. A second function words the account of the held requests, using the
 * same age of the oldest one. Both only read the ledger, so a reading depends on what was recorded
 * before the call.
 */
#include "kestrova/core/PaymentReadingOf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "kestrova/host/TransactionDetails.h"

namespace kestrova {

namespace {

// The amount `text` writes in decimal ("250.00", "250"), in hundredths, read exactly: digits,
// then optionally a point and digits; nothing finer than a hundredth but zeros. None otherwise.
std::optional<std::int64_t> hundredths(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() || (point != std::string_view::npos && fraction.empty())) return std::nullopt;
    std::int64_t value = 0;
    const auto append = [&value](char c) {
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        // Tested before the multiplication, since signed overflow is undefined: a number too large
        // gives none instead of a wrong amount.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
        return true;
    };
    for (const char c : whole) {
        if (!append(c)) return std::nullopt;
    }
    // Two digits are taken whatever the text has, a missing one as zero: "250.5" gives 250, then
    // 2505, then 25050, the same as "250.50".
    for (std::size_t i = 0; i < 2; ++i) {
        if (!append(i < fraction.size() ? fraction[i] : '0')) return std::nullopt;
    }
    for (std::size_t i = 2; i < fraction.size(); ++i) {
        if (fraction[i] != '0') return std::nullopt;
    }
    return value;
}

// What differs between the answer and the order; empty when it is the order's.
std::string otherOrder(const TransactionDetails& details, const StartedOrder& order) {
    if (details.tran_id != order.tranId) return "another tran_id";
    if (details.currency_type != order.currency) return "another currency";
    // Rounding absorbs the binary error of the product: 1998.9999999999998 becomes 1999. The bound
    // stays below the 64-bit maximum (about 9.22e18), so llround is never given a value it can't
    // return.
    const double amount = order.amount * 100;
    const auto wanted = std::isfinite(amount) && std::fabs(amount) < 9.0e18
                            ? std::optional<std::int64_t>(std::llround(amount))
                            : std::nullopt;
    // The test of `wanted` is needed: two empty optionals compare equal, so an unusable order
    // amount would otherwise match an unreadable answer.
    if (!wanted || hundredths(details.currency_amount.value_or("")) != wanted) {
        return "another currency_amount";
    }
    return "";
}

// EXPIRED is final here, although `wordOf` gives it as `other`; UNATTEMPTED is not, so it ends as
// not known.
bool finalNotPaid(const std::string& status) {
    return status == "FAILED" || status == "CANCELLED" || status == "EXPIRED";
}

// How long the oldest request still out has been out, in whole seconds.
long long secondsOut(const PaymentLedger& ledger, double now) {
    // Starting from `now` keeps the age from going negative and gives 0 when nothing is held.
    double oldest = now;
    for (const PaymentLedger::Entry& entry : ledger.entries()) {
        if (entry.held()) oldest = std::min(oldest, entry.sentTime);
    }
    return static_cast<long long>(std::floor(now - oldest));
}

}  // namespace

PaymentReading readingOf(const PaymentLedger& ledger, const TransactionDetails* details,
                         const StartedOrder& order, double now) {
    using Paid = PaymentReading::Paid;
    if (!details) return {Paid::notKnown, "the gateway's answer could not be had"};
    const std::string status = details->status.value_or("");
    // Compared before the status is looked at, so that a paid word about another order is never
    // read as this order's payment.
    const std::string other = otherOrder(*details, order);
    if (!other.empty()) {
        return {Paid::notKnown, "the gateway answered for " + other + " than the order's"};
    }
    if (wordOf(details->status) == GatewayWord::paid) {
        return {Paid::paid, "the gateway holds the order paid"};
    }
    // A request the gateway may still take makes any other word a moment, not a verdict.
    if (ledger.held()) {
        return {Paid::notKnown, "a payment request sent " +
                                    std::to_string(secondsOut(ledger, now)) +
                                    " s ago is still out: the gateway may still take it"};
    }
    if (finalNotPaid(status)) {
        return {Paid::notPaid, "the gateway's word is final and no request of the library is out"};
    }
    return {Paid::notKnown, "the gateway has not recorded a result of the order"};
}

std::optional<std::string> requestsOutAccount(const PaymentLedger& ledger, double now) {
    int out = 0;
    for (const PaymentLedger::Entry& entry : ledger.entries()) out += entry.held() ? 1 : 0;
    // Past this point a request is held, so the age below is a real request's.
    if (out == 0) return std::nullopt;
    std::string account =
        out == 1 ? "a payment request" : std::to_string(out) + " payment requests";
    account += " the library sent " + std::string(out == 1 ? "is" : "are") +
               " still out (the oldest sent " + std::to_string(secondsOut(ledger, now)) +
               " s ago, not answered): the gateway may still take it, so the result is not known; "
               "the merchant's server asks the gateway's transaction query for the order until it "
               "answers paid or not paid";
    return account;
}

}  // namespace kestrova
