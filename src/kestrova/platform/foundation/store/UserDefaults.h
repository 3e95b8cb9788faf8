#pragma once
// The platform's user-defaults store: typed values under text keys, a view of the store writer
// (`StoreWriter.h`: the load, groups, sizes); no call waits for the disk.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kestrova::platform {

class UserDefaults {
public:
    using Value = std::variant<bool, std::int64_t, double, std::string>;

    static UserDefaults& standard();

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The value as stored, or none. The empty text is a value, distinct from none.
    std::optional<Value> objectForKey(const std::string& key);

    // Readings with the platform's conversions; an absent key reads as false, 0, 0.0 or none.
    // bool: a number is true when != 0; a text when it is "YES" or "true" (any letter case) or
    //       begins with a non-zero integer.
    bool boolForKey(const std::string& key);
    // integer: true is 1; a double is truncated toward zero (saturating); a text gives its
    //          leading integer (after blanks, with an optional sign), else 0.
    std::int64_t integerForKey(const std::string& key);
    // double: true is 1; a text gives its leading decimal number, else 0.
    double doubleForKey(const std::string& key);
    // string: a text as it is; a number as its decimal text ("42", "1.5"; a Boolean "1" or "0").
    std::optional<std::string> stringForKey(const std::string& key);

    // Each write replaces the key's value; writing the value it holds changes nothing.
    void set(bool value, const std::string& key) { put(key, value); }
    void set(std::int64_t value, const std::string& key) { put(key, value); }
    void set(int value, const std::string& key) { put(key, std::int64_t{value}); }
    void set(double value, const std::string& key) { put(key, value); }
    void set(const std::string& value, const std::string& key) { put(key, value); }
    void set(const char* value, const std::string& key) {  // nullptr removes the key
        put(key, value ? std::optional<Value>(std::string(value)) : std::nullopt);
    }
    void removeObject(const std::string& key) { put(key, std::nullopt); }

    // `StoreWriter::synchronized()`; does not wait (`StoreWriter::flush` waits).
    bool synchronize();

private:
    static void put(const std::string& key, std::optional<Value> value);
    UserDefaults() = default;
    ~UserDefaults() = default;
};

}  // namespace kestrova::platform
