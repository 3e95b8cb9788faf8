#pragma once
// Writing JSON by hand: JSONWriter::object() / array() build compact JSON in insertion order; an
// absent optional is left out. Numbers are written in plain decimal notation (formatDecimal).

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrova::platform {

// Plain decimal text of a number: the shortest digits that read back as the same double, never in
// exponent form, no fractional part for a whole value ("1500" for 1500.0, "10.5", "0.1",
// "100000000000000000000" for 1e20, "-2.25"). Negative zero is "0"; a non-finite value, which JSON
// cannot carry, gives "null".
std::string formatDecimal(double value);

class JSONArrayBuilder;

// An object under construction. Keys keep the order of their first `set`; setting a key again
// replaces its value in place. An absent optional leaves the key out.
class JSONObjectBuilder {
public:
    JSONObjectBuilder& set(const std::string& key, const std::string& value);
    JSONObjectBuilder& set(const std::string& key, const char* value);
    JSONObjectBuilder& set(const std::string& key, double value);
    JSONObjectBuilder& set(const std::string& key, bool value);
    JSONObjectBuilder& set(const std::string& key, const JSONObjectBuilder& value);
    JSONObjectBuilder& set(const std::string& key, const JSONArrayBuilder& value);
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    JSONObjectBuilder& set(const std::string& key, I value) {
        return setRaw(key, std::to_string(value));
    }
    template <class T>
    JSONObjectBuilder& set(const std::string& key, const std::optional<T>& value) {
        if (value) set(key, *value);
        return *this;
    }

    bool empty() const { return members_.empty(); }
    // Compact JSON text.
    std::string dump() const;

private:
    JSONObjectBuilder& setRaw(const std::string& key, std::string json);
    std::vector<std::pair<std::string, std::string>> members_;  // key, JSON text of the value
};

// An array under construction, in append order. An absent optional appends nothing.
class JSONArrayBuilder {
public:
    JSONArrayBuilder& append(const std::string& value);
    JSONArrayBuilder& append(const char* value);
    JSONArrayBuilder& append(double value);
    JSONArrayBuilder& append(bool value);
    JSONArrayBuilder& append(const JSONObjectBuilder& value);
    JSONArrayBuilder& append(const JSONArrayBuilder& value);
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    JSONArrayBuilder& append(I value) {
        return appendRaw(std::to_string(value));
    }
    template <class T>
    JSONArrayBuilder& append(const std::optional<T>& value) {
        if (value) append(*value);
        return *this;
    }

    std::size_t size() const { return items_.size(); }
    std::string dump() const;

private:
    JSONArrayBuilder& appendRaw(std::string json);
    std::vector<std::string> items_;  // JSON text of each value
};

class JSONWriter {
public:
    static JSONObjectBuilder object() { return {}; }
    static JSONArrayBuilder array() { return {}; }
};

}  // namespace kestrova::platform
