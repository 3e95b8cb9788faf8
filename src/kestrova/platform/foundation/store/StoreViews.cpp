// The stores' views (user defaults, keychain): no copy, lock or state of their own; the writer's.

#include <locale.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"

namespace kestrova::platform {

namespace {

// Numbers are read in the "C" locale, whatever the process's (used only if "C" cannot be made).
locale_t cLocale() {
    static const locale_t made = newlocale(LC_ALL_MASK, "C", locale_t{});
    return made ? made : LC_GLOBAL_LOCALE;
}

// The leading integer of a text: blanks, an optional sign, then digits; saturates on overflow.
std::int64_t leadingInteger(const std::string& text) {
    return strtoll_l(text.c_str(), nullptr, 10, cLocale());
}

// `text` is `word` (lower-case) in any ASCII letter case.
bool isWord(const std::string& text, std::string_view word) {
    return std::equal(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The value under `key` as `convert` reads each kind of it; `absent` when there is none.
template <class R, class Convert>
R converted(const std::string& key, R absent, Convert convert) {
    const auto value = StoreWriter::shared().value(StoreKind::defaults, key);
    return value ? std::visit(convert, *value) : absent;
}

std::atomic<bool> keychainWritesFail{false};

using Status = Keychain::Status;
using Expect = StoreWriter::Expect;

// The account's item changed as `expect` asks, decided under the writer's lock (two threads
// adding one account never both succeed), and what came of it as the keychain says it.
Status change(const std::string& account, std::optional<std::string> value, Expect expect) {
    using Outcome = StoreWriter::Outcome;
    switch (
        StoreWriter::shared().set(StoreKind::keychain, account, std::move(value), expect,
                                  keychainWritesFail ? "was refused by the keychain" : nullptr)) {
        case Outcome::done:
            return Status::Success;
        case Outcome::unmet:
            return expect == Expect::absent ? Status::DuplicateItem : Status::ItemNotFound;
        case Outcome::refused:
            return Status::WriteFailed;
        case Outcome::notLoaded:
            break;
    }
    return Status::InteractionNotAllowed;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults = new UserDefaults();  // never destroyed: used at exit
    return *defaults;
}

std::optional<UserDefaults::Value> UserDefaults::objectForKey(const std::string& key) {
    return StoreWriter::shared().value(StoreKind::defaults, key);
}

bool UserDefaults::boolForKey(const std::string& key) {
    return converted(key, false,
                     Overloaded{[](const std::string& v) {
                                    return isWord(v, "yes") || isWord(v, "true") ||
                                           leadingInteger(v) != 0;
                                },
                                [](auto v) -> bool { return v != 0; }});
}

std::int64_t UserDefaults::integerForKey(const std::string& key) {
    return converted(key, std::int64_t{0},
                     Overloaded{[](const std::string& v) { return leadingInteger(v); },
                                [](double v) -> std::int64_t {
                                    // 2^63 is exactly representable; at or past it saturates.
                                    if (std::isnan(v)) return 0;
                                    if (v >= 9223372036854775808.0) return INT64_MAX;
                                    if (v <= -9223372036854775808.0) return INT64_MIN;
                                    return static_cast<std::int64_t>(v);
                                },
                                [](auto v) -> std::int64_t { return v; }});
}

double UserDefaults::doubleForKey(const std::string& key) {
    return converted(
        key, 0.0,
        Overloaded{[](const std::string& v) { return strtod_l(v.c_str(), nullptr, cLocale()); },
                   [](auto v) -> double { return static_cast<double>(v); }});
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) {
    return converted(key, std::optional<std::string>(),
                     Overloaded{[](const std::string& v) { return std::optional(v); },
                                [](bool v) { return std::optional<std::string>(v ? "1" : "0"); },
                                [](double v) {
                                    char buffer[64];  // the shortest text of any double fits
                                    const auto end =
                                        std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
                                    return std::optional(std::string(buffer, end));
                                },
                                [](std::int64_t v) { return std::optional(std::to_string(v)); }});
}

void UserDefaults::put(const std::string& key, std::optional<Value> value) {
    StoreWriter::shared().set(StoreKind::defaults, key, std::move(value));
}

bool UserDefaults::synchronize() {
    return StoreWriter::shared().synchronized();
}

Keychain& Keychain::shared() {
    static Keychain keychain;
    return keychain;
}

std::optional<std::string> Keychain::read(const std::string& account) {
    const auto value = StoreWriter::shared().value(StoreKind::keychain, account);
    const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

Status Keychain::add(const std::string& account, const std::string& value) {
    return change(account, value, Expect::absent);
}

Status Keychain::update(const std::string& account, const std::string& value) {
    return change(account, value, Expect::present);
}

Status Keychain::remove(const std::string& account) {
    return change(account, std::nullopt, Expect::anything);
}

void Keychain::setWritesFailForTesting(bool fail) {
    keychainWritesFail.store(fail);
}

}  // namespace kestrova::platform
