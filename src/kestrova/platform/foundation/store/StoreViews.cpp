// The stores' views: the user defaults, the keychain and the device, each answered by the store
// writer (`StoreWriter`), which holds their values; none keeps a copy, a lock or a state of its
// own.

#include <locale.h>
#include <sys/utsname.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/NoDestructor.h"
#include "kestrova/platform/foundation/store/Device.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"

namespace kestrova::platform {

namespace {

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
            if (value > (max - digit) / 10) return max;
            value = value * 10 + digit;
        } else {
            if (value < (min + digit) / 10) return min;
            value = value * 10 - digit;
        }
    }
    return value;
}

// The leading decimal number of a text, read in the "C" locale whatever the process's locale.
double leadingDouble(const std::string& text) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (!cLocale) return static_cast<double>(leadingInteger(text));
    char* end = nullptr;
    double value = strtod_l(text.c_str(), &end, cLocale);
    return end == text.c_str() ? 0.0 : value;
}

bool equalsIgnoringASCIICase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return i == a.size() && b[i] == '\0';
}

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
    return static_cast<std::int64_t>(value);
}

}  // namespace

// ---- User defaults -------------------------------------------------------------------------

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

void UserDefaults::removeObject(const std::string& key) {
    StoreWriter::shared().put(StoreKind::defaults, key, std::nullopt);
}

void UserDefaults::set(bool value, const std::string& key) {
    StoreWriter::shared().put(StoreKind::defaults, key, value);
}
void UserDefaults::set(std::int64_t value, const std::string& key) {
    StoreWriter::shared().put(StoreKind::defaults, key, value);
}
void UserDefaults::set(int value, const std::string& key) {
    set(static_cast<std::int64_t>(value), key);
}
void UserDefaults::set(double value, const std::string& key) {
    StoreWriter::shared().put(StoreKind::defaults, key, value);
}
void UserDefaults::set(const std::string& value, const std::string& key) {
    StoreWriter::shared().put(StoreKind::defaults, key, value);
}
void UserDefaults::set(const char* value, const std::string& key) {
    StoreWriter::shared().put(StoreKind::defaults, key,
                              value ? std::optional<StoreValue>(std::string(value)) : std::nullopt);
}

bool UserDefaults::synchronize() {
    return StoreWriter::shared().synchronized();
}

// ---- Keychain ------------------------------------------------------------------------------

namespace {
std::atomic<bool> keychainWritesFail{false};

// Each call decides on the item as the writer holds it, under the writer's lock (two threads
// adding one account never both succeed), and only once the stores are loaded.
Keychain::Status decide(
    const std::string& account,
    const std::function<StoreWriter::Decision(const std::string* item, Keychain::Status& status)>&
        rule) {
    Keychain::Status status = Keychain::Status::Success;
    const bool decided =
        StoreWriter::shared().change(StoreKind::keychain, account, [&](const StoreValue* stored) {
            return rule(stored ? std::get_if<std::string>(stored) : nullptr, status);
        });
    return decided ? status : Keychain::Status::InteractionNotAllowed;
}
}  // namespace

Keychain& Keychain::shared() {
    static Keychain keychain;
    return keychain;
}

std::optional<std::string> Keychain::read(const std::string& account) {
    auto value = StoreWriter::shared().value(StoreKind::keychain, account);
    const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

Keychain::Status Keychain::add(const std::string& account, const std::string& value) {
    return decide(account, [&](const std::string* item, Status& status) -> StoreWriter::Decision {
        status = item ? Status::DuplicateItem
                 : keychainWritesFail || !StoreWriter::shared().fits(account, value)
                     ? Status::WriteFailed
                     : Status::Success;
        return status == Status::Success ? StoreWriter::Decision(std::in_place, value)
                                         : StoreWriter::Decision();
    });
}

Keychain::Status Keychain::update(const std::string& account, const std::string& value) {
    return decide(account, [&](const std::string* item, Status& status) -> StoreWriter::Decision {
        status = !item ? Status::ItemNotFound
                 : keychainWritesFail || !StoreWriter::shared().fits(account, value)
                     ? Status::WriteFailed
                     : Status::Success;
        // A value too large to store is refused: the account's older item goes too (it is not
        // what the caller meant any more).
        if (item && status == Status::WriteFailed && !keychainWritesFail) {
            return StoreWriter::Decision(std::in_place);
        }
        if (status != Status::Success || *item == value) return {};
        return StoreWriter::Decision(std::in_place, value);
    });
}

Keychain::Status Keychain::remove(const std::string& account) {
    if (!keychainWritesFail) {
        StoreWriter::shared().put(StoreKind::keychain, account, std::nullopt);
        return Status::Success;
    }
    const Status status = decide(account, [](const std::string* item, Status& status) {
        status = item ? Status::WriteFailed : Status::Success;
        return StoreWriter::Decision();
    });
    return status == Status::InteractionNotAllowed ? Status::WriteFailed : status;
}

void Keychain::setWritesFailForTesting(bool fail) {
    keychainWritesFail.store(fail);
}

// ---- Device --------------------------------------------------------------------------------

namespace {
struct Overrides {
    std::mutex mutex;
    std::optional<std::string> machine, version, vendor;
};

Overrides& overrides() {
    static NoDestructor<Overrides> o;
    static const bool guarded = (fork_guard::guard(fork_guard::Rank::leaf, o->mutex), true);
    (void)guarded;
    return *o;
}

std::optional<std::string> overridden(std::optional<std::string> Overrides::*which) {
    std::lock_guard lock(overrides().mutex);
    return overrides().*which;
}
}  // namespace

std::string Device::machineIdentifier() {
    if (auto machine = overridden(&Overrides::machine)) return *machine;
    utsname info{};
    return ::uname(&info) == 0 ? info.machine : "";
}

std::string Device::identifierForVendor() {
    if (auto vendor = overridden(&Overrides::vendor)) return *vendor;
    // Read through the data directory's guard: a refused directory is never read, so a planted
    // identifier is never sent; there, one made at the load stays the same for the process.
    return StoreWriter::shared().deviceIdentifier().value_or("");
}

std::string Device::systemVersion() {
    return overridden(&Overrides::version).value_or("17.0");
}

std::string Device::systemName() {
    return "iOS";
}

std::string Device::model() {
    return "iPhone";
}

void Device::setMachineIdentifierForTesting(std::optional<std::string> identifier) {
    std::lock_guard lock(overrides().mutex);
    overrides().machine = std::move(identifier);
}

void Device::setSystemVersionForTesting(std::optional<std::string> version) {
    std::lock_guard lock(overrides().mutex);
    overrides().version = std::move(version);
}

void Device::setIdentifierForVendorForTesting(std::optional<std::string> identifier) {
    std::lock_guard lock(overrides().mutex);
    overrides().vendor = std::move(identifier);
}

}  // namespace kestrova::platform
