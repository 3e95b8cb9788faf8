/*
 * Keeps typed values under string keys in a map in memory, converts them to whatever type the
 * caller asks for, and hands every change to the store writer. The typed getters all go through
 * objectForKey, which copies the value out under the lock and converts it after the lock is
 * released. The setters meet in assign or removeObject, which change the map and pass on the same
 * change in one hold of the lock. Each of these paths first calls ensureCurrent, which loads the
 * map again when the data directory's generation is no longer the one it was loaded under.
 */
#include "kestrova/platform/foundation/UserDefaults.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "kestrova/platform/foundation/DataDirectory.h"
#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/StoreWriter.h"

namespace kestrova::platform {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The leading integer of a text: blanks, an optional sign, then digits; saturates on overflow.
std::int64_t leadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate toward the sign so that INT64_MIN itself is reachable.
    std::int64_t value = 0;
    // The bound is tested before multiplying, since signed overflow is undefined. With
    // 922337203685477580 read so far, a next digit 7 passes and gives exactly INT64_MAX, while 8
    // lowers the bound to ...579 and returns max. On the negative side 8 still passes and gives
    // INT64_MIN; 9 returns min.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (!negative) {
            if (value > (max - digit) / 10) {
                return max;
            }
            value = value * 10 + digit;
        } else {
            if (value < (min + digit) / 10) {
                return min;
            }
            value = value * 10 - digit;
        }
    }
    // Whatever follows the digits is ignored: "12abc" gives 12, and a text without leading digits,
    // such as "" or "-", gives 0.
    return value;
}

// The leading decimal number of a text, read in the "C" locale whatever the process's locale.
double leadingDouble(const std::string& text) {
    // Made once and kept for the life of the process. Under a locale with a decimal comma, plain
    // strtod would read "1.5" as 1.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (!cLocale) {
        // Without the locale only the whole part is read: "2.75" gives 2.
        return static_cast<double>(leadingInteger(text));
    }
    char* end = nullptr;
    double value = strtod_l(text.c_str(), &end, cLocale);
    return end == text.c_str() ? 0.0 : value;
}

bool equalsIgnoringASCIICase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) {
            return false;
        }
    }
    // Both must end together, so that neither "ye" nor "yesterday" matches "yes".
    return i == a.size() && b[i] == '\0';
}

// The shortest text that reads back as the same double: 0.1 gives "0.1" and 2.0 gives "2".
// to_chars ignores the locale and writes no terminator, so the string is built from the end it
// returns.
std::string decimalText(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc{} ? std::string(buffer, end) : std::string("0");
}

// Drops the fraction toward zero (-2.9 gives -2). NaN and the range ends are handled first,
// because casting a double that does not fit the integer is undefined.
std::int64_t truncatedToInteger(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exactly representable; anything at or past it saturates.
    if (value >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// Equal in every bit: a write of the same value is skipped, but 0.0 after -0.0 is a change.
bool sameValue(const UserDefaults::Value& a, const UserDefaults::Value& b) {
    // Values of different types differ even when they compare alike as numbers: storing 1.0 over
    // the integer 1 is a change. Past this check std::get on `b` cannot throw.
    if (a.index() != b.index()) {
        return false;
    }
    if (const double* x = std::get_if<double>(&a)) {
        const double y = std::get<double>(b);
        // Comparing bytes also lets a NaN match the same NaN, which == would report as a change on
        // every write.
        return std::memcmp(x, &y, sizeof y) == 0;
    }
    return a == b;
}
}  // namespace

struct UserDefaults::Impl {
    fork_guard::Mutex mutex{fork_guard::Rank::stores};
    StoreContent values;
    // The generation `values` was loaded under. Setting it to 0 asks for a new load, which works
    // as long as the current generation is not 0.
    std::uint64_t loadedGeneration = 0;

    // At a new data directory setting and at `reload`: the writer's load, waited for without
    // the store's lock (the writer's jobs may take it).
    void ensureCurrent(std::unique_lock<fork_guard::Mutex>& lock) {
        // Read before the load: if the setting changes while the load runs, the map is filed under
        // the older number and the next call loads again. The caller must hold the lock, and must
        // take iterators into `values` only after this returns, since the lock is dropped and the
        // map may be replaced.
        const std::uint64_t generation = DataDirectory::generation();
        if (loadedGeneration == generation) return;
        lock.unlock();
        StoreContent content = StoreWriter::shared().contentOf(StoreKind::defaults);
        lock.lock();
        // The copy loaded here is dropped, as it could overwrite changes made to the map since the
        // other thread filled it.
        if (loadedGeneration == generation) return;  // another thread loaded meanwhile
        values = std::move(content);
        loadedGeneration = generation;
    }

    // The writer commits the change off the caller's thread.
    void persist(const std::string& key, const std::optional<Value>& value) {
        // Called with the store's lock held, so changes reach the writer in the order the map took
        // them. An empty `value` stands for a removal.
        StoreWriter::shared().put(StoreKind::defaults, key, value);
    }

    std::optional<Value> lookup(const std::string& key, std::unique_lock<fork_guard::Mutex>& lock) {
        ensureCurrent(lock);
        auto it = values.find(key);
        if (it == values.end()) {
            return std::nullopt;
        }
        return it->second;
    }
};

UserDefaults& UserDefaults::standard() {
    // Never destroyed: the store writer's thread may still load it while the process ends.
    static UserDefaults* defaults = new UserDefaults();
    return *defaults;
}

UserDefaults::UserDefaults() : impl_(std::make_unique<Impl>()) {
    // The callback takes the store's lock, so nobody may wait for the writer while holding it. It
    // must not run before this constructor returns either, as standard() is still initialising its
    // static then.
    StoreWriter::shared().setForget(StoreKind::defaults, [](const std::string& key) {
        UserDefaults::standard().removeObject(key);
    });
}
// Defined here, where Impl is complete, as unique_ptr needs for deleting it.
UserDefaults::~UserDefaults() = default;

std::optional<UserDefaults::Value> UserDefaults::objectForKey(const std::string& key) {
    std::unique_lock lock(impl_->mutex);
    return impl_->lookup(key, lock);
}

// A string is true as "yes" or "true" in either case, or when its leading integer is not 0: "1x"
// is true, "on" and "0.5" are false. The double 0.5 is true, being compared with 0 directly.
bool UserDefaults::boolForKey(const std::string& key) {
    auto value = objectForKey(key);
    if (!value) {
        return false;
    }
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

// A missing key reads as 0, like a stored 0; objectForKey tells them apart. The string "3.9" and
// the double 3.9 both give 3, and true gives 1.
std::int64_t UserDefaults::integerForKey(const std::string& key) {
    auto value = objectForKey(key);
    if (!value) {
        return 0;
    }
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
    if (!value) {
        return 0;
    }
    return std::visit(
        [](const auto& v) -> double {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return leadingDouble(v);
            } else {
                // Integers beyond 2^53 in size may be rounded here.
                return static_cast<double>(v);
            }
        },
        *value);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) {
    auto value = objectForKey(key);
    if (!value) {
        return std::nullopt;
    }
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

void UserDefaults::assign(const std::string& key, Value value) {
    std::unique_lock lock(impl_->mutex);
    impl_->ensureCurrent(lock);
    auto it = impl_->values.find(key);
    if (!StoreWriter::shared().fits(StoreKind::defaults, key, value)) {
        // Not stored; the older value is not what the caller meant any more.
        if (it != impl_->values.end()) {
            impl_->values.erase(it);
            // The removal goes to the writer too, or the next load could bring the older value
            // back.
            impl_->persist(key, std::nullopt);
        }
        return;
    }
    if (it != impl_->values.end() && sameValue(it->second, value)) {
        return;  // nothing changed, nothing to write
    }
    impl_->values.insert_or_assign(key, value);
    impl_->persist(key, value);
}

void UserDefaults::removeObject(const std::string& key) {
    std::unique_lock lock(impl_->mutex);
    impl_->ensureCurrent(lock);
    if (impl_->values.erase(key) == 0) {
        return;  // nothing changed, nothing to write
    }
    impl_->persist(key, std::nullopt);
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
// Without this overload a string literal would pick the bool one, since pointer to bool is
// preferred to building a std::string. Null removes the key.
void UserDefaults::set(const char* value, const std::string& key) {
    if (value) {
        assign(key, Value(std::string(value)));
    } else {
        removeObject(key);
    }
}

// Calls no flush: the answer is whether storage is persistent and the writer's last commit did not
// fail.
bool UserDefaults::synchronize() {
    {
        std::unique_lock lock(impl_->mutex);
        impl_->ensureCurrent(lock);
    }
    return StoreWriter::persistent() && !StoreWriter::shared().lastCommitFailed();
}

void UserDefaults::reload() {
    // Flushed without the store's lock: a fork meanwhile never waits for a thread that waits
    // for the writer.
    StoreWriter::shared().flush();
    // Asked for only after the flush, so that changes already put are committed before the store
    // is read again.
    StoreWriter::shared().rereadLater();
    std::unique_lock lock(impl_->mutex);
    impl_->loadedGeneration = 0;
    impl_->ensureCurrent(lock);
}

}  // namespace kestrova::platform
