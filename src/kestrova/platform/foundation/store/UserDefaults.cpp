/*
 * Reads and writes typed values by key, and converts a stored bool, integer, double or text to the
 * type the caller asks for. The class holds no values itself: each read goes through objectForKey
 * to the shared StoreWriter, under StoreKind::defaults. The setters wrap their argument in a Value
 * and hand it to assign, which gives the writer a callback that chooses between writing, removing
 * and leaving the key alone. Conversions report no errors: a text with no leading number gives
 * zero, and an integer out of range saturates.
 */
#include "kestrova/platform/foundation/store/UserDefaults.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kestrova/platform/foundation/store/StoreWriter.h"

namespace kestrova::platform {

namespace {

// Compares with fixed characters, so the process's locale has no say in what counts as a blank.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The leading integer of a text: blanks, an optional sign, then digits; saturates on overflow.
std::int64_t leadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate toward the sign so that INT64_MIN itself is reachable.
    std::int64_t value = 0;
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (!negative) {
            // Tested before multiplying, because signed overflow is undefined. After
            // 922337203685477580, a digit 7 passes and gives exactly the maximum; a digit 8 lowers
            // the limit to 922337203685477579 and saturates.
            if (value > (max - digit) / 10) return max;
            value = value * 10 + digit;
        } else {
            // The mirror test: after -922337203685477580, a digit 8 still passes and gives exactly
            // the minimum, while a 9 saturates.
            if (value < (min + digit) / 10) return min;
            value = value * 10 - digit;
        }
    }
    // Still 0 when no digit was found, so an empty text, "abc" and a lone "-" all read as 0.
    return value;
}

// The leading decimal number of a text, read in the "C" locale whatever the process's locale.
double leadingDouble(const std::string& text) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    // Without the locale object the fraction is lost: "2.5" then reads as 2.0.
    if (!cLocale) return static_cast<double>(leadingInteger(text));
    char* end = nullptr;
    double value = strtod_l(text.c_str(), &end, cLocale);
    // strtod_l leaves end at the start when it converts nothing. Text after the number is ignored,
    // so "2.5kg" gives 2.5.
    return end == text.c_str() ? 0.0 : value;
}

bool equalsIgnoringASCIICase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    // Both must end together, or a mere prefix such as "ye" would match "yes".
    return i == a.size() && b[i] == '\0';
}

// With no precision given, to_chars writes the shortest text that reads back as the same double,
// in any locale: 1.5 gives "1.5" and 42.0 gives "42".
std::string decimalText(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc{} ? std::string(buffer, end) : std::string("0");
}

std::int64_t truncatedToInteger(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; anything at or past it saturates.
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    // Only in-range values reach the cast, since converting any other double is undefined. It
    // drops the fraction: -2.7 gives -2.
    return static_cast<std::int64_t>(value);
}

// Equal in every bit: a write of the same value is skipped, but 0.0 after -0.0 is a change.
bool sameValue(const UserDefaults::Value& a, const UserDefaults::Value& b) {
    // The type counts too: writing the integer 1 over a stored true is a change, and objectForKey
    // then returns an integer.
    if (a.index() != b.index()) return false;
    if (const double* x = std::get_if<double>(&a)) {
        const double y = std::get<double>(b);
        // Comparing bytes also lets a NaN match an identical NaN, which == would report as
        // different on every write.
        return std::memcmp(x, &y, sizeof y) == 0;
    }
    return a == b;
}
}  // namespace

using Decision = StoreWriter::Decision;

UserDefaults& UserDefaults::standard() {
    // Never destroyed: the store writer's thread may still read it while the process ends.
    static UserDefaults* defaults = new UserDefaults();
    return *defaults;
}

std::optional<UserDefaults::Value> UserDefaults::objectForKey(const std::string& key) {
    return StoreWriter::shared().value(StoreKind::defaults, key);
}

bool UserDefaults::boolForKey(const std::string& key) {
    auto value = objectForKey(key);
    if (!value) return false;
    return std::visit(
        [](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                // The words must match the whole text, blanks included, while the number only has
                // to lead it. So "12abc" is true, but " yes" and "0.5" are false, although a
                // stored double 0.5 is true.
                return equalsIgnoringASCIICase(v, "yes") || equalsIgnoringASCIICase(v, "true") ||
                       leadingInteger(v) != 0;
            } else {
                return v != 0;
            }
        },
        *value);
}

std::int64_t UserDefaults::integerForKey(const std::string& key) {
    auto value = objectForKey(key);
    if (!value) return 0;
    return std::visit(
        [](const auto& v) -> std::int64_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                // Stops at the first character that is not a digit, so "3.9" gives 3 and "1e5"
                // gives 1.
                return leadingInteger(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return truncatedToInteger(v);
            } else {
                return static_cast<std::int64_t>(v);
            }
        },
        *value);
}

double UserDefaults::doubleForKey(const std::string& key) {
    auto value = objectForKey(key);
    if (!value) return 0;
    return std::visit(
        [](const auto& v) -> double {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return leadingDouble(v);
            } else {
                // Integers beyond 2^53 in magnitude may be rounded here, as a double can't hold
                // them all.
                return static_cast<double>(v);
            }
        },
        *value);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) {
    auto value = objectForKey(key);
    if (!value) return std::nullopt;
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "1" : "0";
            } else if constexpr (std::is_same_v<T, double>) {
                return decimalText(v);
            } else {
                return std::to_string(v);
            }
        },
        *value);
}

// The common path of the setters. In the callback's answer, an empty Decision leaves the key as it
// is, an engaged one without a value removes it, and one with a value stores it. The callback
// captures locals by reference, so it must run before this method returns.
void UserDefaults::assign(const std::string& key, Value value) {
    StoreWriter& writer = StoreWriter::shared();
    const bool fits = writer.fits(StoreKind::defaults, key, value);
    writer.change(StoreKind::defaults, key, [&](const StoreValue* stored) -> Decision {
        // Not stored: the older value is not what the caller meant any more.
        if (!fits) return stored ? Decision(std::in_place) : Decision();
        if (stored && sameValue(*stored, value)) return {};  // nothing changed, nothing to write
        return Decision(std::in_place, std::move(value));
    });
}

void UserDefaults::removeObject(const std::string& key) {
    // An absent key yields an empty Decision, so removing it twice makes no second change.
    StoreWriter::shared().change(StoreKind::defaults, key, [](const StoreValue* stored) {
        return stored ? Decision(std::in_place) : Decision();
    });
}

void UserDefaults::set(bool value, const std::string& key) {
    assign(key, Value(value));
}
void UserDefaults::set(std::int64_t value, const std::string& key) {
    assign(key, Value(value));
}
// Without this overload an int argument would be ambiguous between bool, std::int64_t and double.
void UserDefaults::set(int value, const std::string& key) {
    assign(key, Value(static_cast<std::int64_t>(value)));
}
void UserDefaults::set(double value, const std::string& key) {
    assign(key, Value(value));
}
void UserDefaults::set(const std::string& value, const std::string& key) {
    assign(key, Value(value));
}
// Without this overload a string literal would pick the bool one, since a pointer converts to bool
// ahead of any conversion to std::string.
void UserDefaults::set(const char* value, const std::string& key) {
    if (value) {
        assign(key, Value(std::string(value)));
    } else {
        removeObject(key);
    }
}

// False when the store is not persistent or the last commit failed; it reports that state and
// starts no write itself.
bool UserDefaults::synchronize() {
    return StoreWriter::persistent() && !StoreWriter::shared().lastCommitFailed();
}

void UserDefaults::reload() {
    StoreWriter::shared().reread();
}

}  // namespace kestrova::platform
