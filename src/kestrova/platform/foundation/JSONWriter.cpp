/*
 * Converts each value to JSON text as soon as it is added; dump() only joins the stored pieces.
 * The typed set and append overloads format their argument and pass the text to setRaw or
 * appendRaw, which alone change the stored data here. A nested builder is therefore taken as a
 * snapshot: adding to it later doesn't change the parent. The stored text isn't parsed again, so
 * whatever reaches the raw methods must already be one complete JSON value.
 */
#include "kestrova/platform/foundation/JSONWriter.h"

#include <charconv>
#include <cmath>

#include "kestrova/platform/foundation/JSON.h"

namespace kestrova::platform {

std::string formatDecimal(double value) {
    if (!std::isfinite(value)) return "null";
    if (value == 0) return "0";  // also for negative zero
    // Fixed notation with no precision given: the shortest digits that read back the same value.
    char buffer[512];
    // The longest results come from tiny values: 5e-324 takes 326 characters, and a minus sign
    // adds one, so 512 bytes are enough for any double.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

namespace {
std::string quoted(const std::string& text) {
    return json_detail::quote(text);
}
}  // namespace

JSONObjectBuilder& JSONObjectBuilder::setRaw(const std::string& key, std::string jsonText) {
    // A linear search keeps the keys unique and in order: setting a, b, then a again gives a's new
    // value before b. Each call costs time in proportion to the members already held.
    for (auto& member : members_) {
        if (member.first == key) {
            member.second = std::move(jsonText);
            return *this;
        }
    }
    members_.emplace_back(key, std::move(jsonText));
    return *this;
}

JSONObjectBuilder& JSONObjectBuilder::set(const std::string& key, const std::string& value) {
    return setRaw(key, quoted(value));
}
// Without this overload a string literal would pick the bool one, since pointer to bool is a
// built-in conversion and std::string needs a user-defined one.
JSONObjectBuilder& JSONObjectBuilder::set(const std::string& key, const char* value) {
    return setRaw(key, quoted(value ? std::string(value) : std::string()));
}
// NaN or infinity keeps the key, with null as its value.
JSONObjectBuilder& JSONObjectBuilder::set(const std::string& key, double value) {
    return setRaw(key, formatDecimal(value));
}
JSONObjectBuilder& JSONObjectBuilder::set(const std::string& key, bool value) {
    return setRaw(key, value ? "true" : "false");
}
JSONObjectBuilder& JSONObjectBuilder::set(const std::string& key, const JSONObjectBuilder& value) {
    return setRaw(key, value.dump());
}
JSONObjectBuilder& JSONObjectBuilder::set(const std::string& key, const JSONArrayBuilder& value) {
    return setRaw(key, value.dump());
}

std::string JSONObjectBuilder::dump() const {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : members_) {
        if (!first) out += ',';
        first = false;
        // Keys are stored unescaped, so that setRaw can compare them, and are quoted only here.
        out += quoted(key);
        out += ':';
        out += value;
    }
    out += '}';
    return out;
}

JSONArrayBuilder& JSONArrayBuilder::appendRaw(std::string jsonText) {
    items_.push_back(std::move(jsonText));
    return *this;
}

JSONArrayBuilder& JSONArrayBuilder::append(const std::string& value) {
    return appendRaw(quoted(value));
}
// A null pointer is appended as an empty string, so the item still takes its place in the array.
JSONArrayBuilder& JSONArrayBuilder::append(const char* value) {
    return appendRaw(quoted(value ? std::string(value) : std::string()));
}
JSONArrayBuilder& JSONArrayBuilder::append(double value) {
    return appendRaw(formatDecimal(value));
}
JSONArrayBuilder& JSONArrayBuilder::append(bool value) {
    return appendRaw(value ? "true" : "false");
}
JSONArrayBuilder& JSONArrayBuilder::append(const JSONObjectBuilder& value) {
    return appendRaw(value.dump());
}
JSONArrayBuilder& JSONArrayBuilder::append(const JSONArrayBuilder& value) {
    return appendRaw(value.dump());
}

std::string JSONArrayBuilder::dump() const {
    std::string out = "[";
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i) out += ',';
        out += items_[i];
    }
    out += ']';
    return out;
}

}  // namespace kestrova::platform
