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
#include "kestrova/platform/foundation/StoreChanges.h"
#include "kestrova/platform/foundation/StoreDirectory.h"
#include "kestrova/platform/foundation/StoreJSON.h"
#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/StoreWriter.h"

namespace kestrova::platform {

namespace {
using json = nlohmann::json;
constexpr const char* kFileName = "UserDefaults.json";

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
    return value;
}

// The leading decimal number of a text, read in the "C" locale whatever the process's locale.
double leadingDouble(const std::string& text) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (!cLocale) {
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
    return i == a.size() && b[i] == '\0';
}

std::string decimalText(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc{} ? std::string(buffer, end) : std::string("0");
}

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

json doubleToJSON(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    return value;
}

std::optional<double> doubleFromJSON(const json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (s == "inf") return std::numeric_limits<double>::infinity();
        if (s == "-inf") return -std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

using ValueMap = std::map<std::string, UserDefaults::Value>;

std::string encode(const ValueMap& values) {
    json entries = json::array();
    for (const auto& [key, value] : values) {
        json entry = {{"key", store_json::textToJSON(key)}};
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, bool>) {
                    entry["bool"] = v;
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    entry["integer"] = v;
                } else if constexpr (std::is_same_v<T, double>) {
                    entry["double"] = doubleToJSON(v);
                } else {
                    entry["string"] = store_json::textToJSON(v);
                }
            },
            value);
        entries.push_back(std::move(entry));
    }
    return json{{"entries", std::move(entries)}}.dump(1) + "\n";
}

// Every entry must be well-formed; one bad entry makes the whole file suspect.
std::optional<ValueMap> decode(const std::string& bytes) {
    json document = store_json::parseFile(bytes);
    if (!document.is_object() || !document.contains("entries") || !document["entries"].is_array()) {
        return std::nullopt;
    }
    ValueMap values;
    for (const auto& entry : document["entries"]) {
        if (!entry.is_object() || entry.size() != 2 || !entry.contains("key")) {
            return std::nullopt;
        }
        auto key = store_json::textFromJSON(entry["key"]);
        if (!key) {
            return std::nullopt;
        }
        if (auto it = entry.find("bool"); it != entry.end()) {
            if (!it->is_boolean()) return std::nullopt;
            values[*key] = it->get<bool>();
        } else if (auto it2 = entry.find("integer"); it2 != entry.end()) {
            if (it2->is_number_integer() && !it2->is_number_unsigned()) {
                values[*key] = it2->get<std::int64_t>();
            } else if (it2->is_number_unsigned() &&
                       it2->get<std::uint64_t>() <=
                           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                values[*key] = static_cast<std::int64_t>(it2->get<std::uint64_t>());
            } else {
                return std::nullopt;
            }
        } else if (auto it3 = entry.find("double"); it3 != entry.end()) {
            auto d = doubleFromJSON(*it3);
            if (!d) return std::nullopt;
            values[*key] = *d;
        } else if (auto it4 = entry.find("string"); it4 != entry.end()) {
            auto s = store_json::textFromJSON(*it4);
            if (!s) return std::nullopt;
            values[*key] = std::move(*s);
        } else {
            return std::nullopt;
        }
    }
    return values;
}

// Equal in every bit: a write of the same value is skipped, but 0.0 after -0.0 is a change.
bool sameValue(const UserDefaults::Value& a, const UserDefaults::Value& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (const double* x = std::get_if<double>(&a)) {
        const double y = std::get<double>(b);
        return std::memcmp(x, &y, sizeof y) == 0;
    }
    return a == b;
}
}  // namespace

struct UserDefaults::Impl {
    std::mutex mutex;
    ValueMap values;
    std::uint64_t loadedGeneration = 0;
    std::shared_ptr<const StoreDirectory> directory;  // null when refused: memory only

    // At a new data directory setting (`DataDirectory::set` has flushed what was queued) and at
    // `reload`.
    // `tidyLater`: the leftovers of writes cut off in an earlier process are removed by the
    // writer before its next batch, not here: the first read of the store comes on the main
    // thread just before the session request, and needs only the file.
    void load(bool tidyLater = false) {
        values.clear();
        loadedGeneration = DataDirectory::generation();
        directory = DataDirectory::open();
        if (!directory) {
            return;
        }
        if (tidyLater) {
            StoreWriter::shared().loadInBackground(
                [directory = directory] { directory->removeStaleTemporaryFiles(kFileName); },
                false);
        } else {
            directory->removeStaleTemporaryFiles(kFileName);
        }
        FileReadResult read = directory->read(kFileName);
        if (read.status == FileReadStatus::Absent) {
            return;
        }
        std::optional<ValueMap> decoded;
        if (read.status == FileReadStatus::Ok) {
            decoded = decode(read.bytes);
        }
        if (decoded) {
            values = std::move(*decoded);
        } else {
            // Keep the bad (or refused) file for whoever wants to look at it; start empty.
            setStoreFileAside(*directory, kFileName, read);
        }
    }

    void ensureCurrent() {
        if (loadedGeneration != DataDirectory::generation()) {
            load(true);
        }
    }

    // Hands the new content to the writer with the change that made it (laid over the file as
    // it is when written, which another process may have changed); the caller does not wait for
    // the disk. A directory deleted under the store is made anew and gets every value.
    void persist(const std::string& key, const std::optional<Value>& value) {
        if (directory && directory->removed()) {
            directory = DataDirectory::open();
        }
        if (directory) {
            auto change = std::make_unique<KeyedStoreChanges<Value>>(decode, encode);
            if (value) {
                change->set(key, *value);
            } else {
                change->remove(key);
            }
            StoreWriter::shared().write(
                directory, kFileName,
                StoreWriter::Content([values = values] { return encode(values); }), 0600,
                std::move(change));
        }
    }

    std::optional<Value> lookup(const std::string& key) {
        ensureCurrent();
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
    fork_guard::guard(fork_guard::Rank::stores, impl_->mutex);
}
UserDefaults::~UserDefaults() = default;

std::optional<UserDefaults::Value> UserDefaults::objectForKey(const std::string& key) {
    std::lock_guard lock(impl_->mutex);
    return impl_->lookup(key);
}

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
    std::lock_guard lock(impl_->mutex);
    impl_->ensureCurrent();
    auto it = impl_->values.find(key);
    if (it != impl_->values.end() && sameValue(it->second, value)) {
        return;  // nothing changed, nothing to write
    }
    impl_->values.insert_or_assign(key, value);
    impl_->persist(key, value);
}

void UserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(impl_->mutex);
    impl_->ensureCurrent();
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
void UserDefaults::set(int value, const std::string& key) {
    assign(key, Value(static_cast<std::int64_t>(value)));
}
void UserDefaults::set(double value, const std::string& key) {
    assign(key, Value(value));
}
void UserDefaults::set(const std::string& value, const std::string& key) {
    assign(key, Value(value));
}
void UserDefaults::set(const char* value, const std::string& key) {
    if (value) {
        assign(key, Value(std::string(value)));
    } else {
        removeObject(key);
    }
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(impl_->mutex);
    impl_->ensureCurrent();
    if (!impl_->directory) {
        return false;
    }
    StoreWriter& writer = StoreWriter::shared();
    const bool failed = writer.failed(*impl_->directory, kFileName);
    writer.retryFailed();
    return !failed;
}

void UserDefaults::reload() {
    std::lock_guard lock(impl_->mutex);
    StoreWriter::shared().flush();  // what is on its way to the file is read back with it
    impl_->load();
    // Content that could not be written is given up with the memory it came from.
    if (impl_->directory) {
        StoreWriter::shared().discardFailed(*impl_->directory, kFileName);
    }
}

}  // namespace kestrova::platform
