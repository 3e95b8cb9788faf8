/*
 * Works out what a JSON value is and hands it over as a C++ value, or says in words why it cannot.
 * Numbers are sorted into fits, fraction, out of range or no number, from a parsed node or from
 * the literal's own digits, and the whole-number kinds build on that. The `take` methods read
 * strictly, and when they refuse they return false with a message in `what`. The `open` methods
 * answer for objects and arrays, which the plain kinds refuse. The JSONValue accessors are lenient
 * instead: a value of another kind gives an empty or zero result.
 */
#include "kestrova/platform/foundation/JSON.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "kestrova/platform/foundation/JSONNode.h"

namespace kestrova::platform {

using nlohmann::json;

namespace json_detail {

namespace {

// 2^63: doubles in [-2^63, 2^63) convert to int64 exactly when whole.
constexpr double kInt64Bound = 9223372036854775808.0;

// `out` may be null when only the verdict matters; it is written on Fits alone.
IntegerFit integerFit(const json& n, std::int64_t* out) {
    switch (n.type()) {
        case json::value_t::number_integer:
            if (out) *out = n.get<std::int64_t>();
            return IntegerFit::Fits;
        case json::value_t::number_unsigned: {
            const auto u = n.get<std::uint64_t>();
            // 9223372036854775808 is one past the signed maximum, so it ends here although the
            // node holds it exactly.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return IntegerFit::OutOfRange;
            }
            if (out) *out = static_cast<std::int64_t>(u);
            return IntegerFit::Fits;
        }
        case json::value_t::number_float: {
            // Parsing turned every literal with a whole value in range into an integer, so a float
            // left here is a fraction or out of range; which one, the double tells (a fraction
            // within 2^10 of the range's ends rounds to a whole double and is reported as out of
            // range).
            const double d = n.get<double>();
            if (!std::isfinite(d)) return IntegerFit::OutOfRange;
            // The second test catches a fraction that rounding has hidden: 4503599627370497.25 is
            // stored as the whole double 4503599627370497, and is still called a fraction.
            if (std::trunc(d) != d || (d > -kInt64Bound && d < kInt64Bound))
                return IntegerFit::Fraction;
            return IntegerFit::OutOfRange;
        }
        default:
            return IntegerFit::NotNumber;
    }
}

// No indentation, and non-ASCII text stays as UTF-8. Bytes that are not valid UTF-8 become the
// replacement character; the library's default handler would throw.
std::string compact(const json& n) {
    return n.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// Works on the digits, never through a double, so no precision is lost. The literal is reduced to
// its digits and a power of ten: "12.50e1" gives 1250 and -1, then 125 and 0, so 125. The grammar
// is not checked here, so the text must already be a JSON number. `out` is written on Fits alone.
IntegerFit classifyLiteral(const std::string& text, std::int64_t& out) {
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    std::string digits;
    long long exponent = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        digits += text[i];
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            digits += text[i];
            --exponent;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negativeExponent = text[i++] == '-';
        long long e = 0;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            e = std::min(e * 10 + (text[i] - '0'), 1000000000LL);  // saturate: far beyond any range
        }
        exponent += negativeExponent ? -e : e;
    }
    // Zero in any spelling, such as -0 or 0.00e9, is settled here. The loop below relies on that:
    // with a nonzero digit left, it cannot empty `digits`.
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        out = 0;
        return IntegerFit::Fits;
    }
    digits.erase(0, first);
    // Only after this does a negative exponent prove a fraction: 10.0 arrives as 100 with -1 and
    // becomes 1 with 1.
    while (digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    if (exponent < 0) return IntegerFit::Fraction;
    // The number of digits the whole value would have. It is checked before the zeros are
    // appended, so 1e1000000000 does not build a string of that size.
    const long long length = static_cast<long long>(digits.size()) + exponent;
    if (length > 19) return IntegerFit::OutOfRange;
    digits.append(static_cast<std::size_t>(exponent), '0');
    // Both sides have 19 digits, so comparing them as text orders them as numbers. The negative
    // side reaches one further.
    if (length == 19 && digits > (negative ? "9223372036854775808" : "9223372036854775807")) {
        return IntegerFit::OutOfRange;
    }
    std::uint64_t magnitude = 0;
    for (char c : digits) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    // Negating while unsigned keeps the minimum valid: 2^63 wraps to itself and converts to -2^63,
    // where negating a signed value would overflow.
    out =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return IntegerFit::Fits;
}

// A member of the top level gets no leading dot: "data", then "data.gw".
std::string memberPath(const std::string& parent, const std::string& key) {
    return parent.empty() ? key : parent + "." + key;
}

// Returns false so that a caller can report and fail in one statement.
bool failAt(const JSONValue& v, std::string_view what, std::string& error) {
    error = v.displayPath();
    error += ": ";
    error += what;
    return false;
}

bool mismatch(const JSONValue& v, std::string_view expected, std::string& what) {
    what = "expected ";
    what += expected;
    what += ", found ";
    what += v.kindName();
    return false;
}

// The null frame is the refusal. There is no JSONValue to ask for its kind yet, so `object` tells
// which of the two was found.
std::unique_ptr<Frame> mismatchedContainer(std::string_view expected, bool object,
                                           std::string& what) {
    what = "expected ";
    what += expected;
    what += object ? ", found object" : ", found array";
    return nullptr;
}

namespace {
// The bounds are inclusive, and `out` keeps its old value on failure.
bool readInteger(const JSONValue& v, std::int64_t min, std::int64_t max, std::int64_t& out,
                 std::string& what) {
    std::int64_t value = 0;
    switch (integerFit(nodeOf(v), &value)) {
        case IntegerFit::NotNumber:
            return mismatch(v, "whole number", what);
        case IntegerFit::Fraction:
            what = "expected whole number, found number with a fraction";
            return false;
        case IntegerFit::OutOfRange:
            what = "expected whole number, found number out of range";
            return false;
        case IntegerFit::Fits:
            break;
    }
    // Matters for kinds narrower than 64 bits: 3000000000 passes the check above but not the range
    // of a 32-bit int.
    if (value < min || value > max) {
        what = "expected whole number, found number out of range";
        return false;
    }
    out = value;
    return true;
}
}  // namespace

// Scalars come from the reader, which hands each one over once: a text is moved, not copied.
bool Kind<std::string>::take(const JSONValue& v, std::string& out, std::string& what) {
    if (!v.isString()) return mismatch(v, name, what);
    // This changes the node behind a const view, so the text must not be read from `v` again.
    out = std::move(const_cast<json&>(nodeOf(v)).get_ref<std::string&>());
    return true;
}

bool Kind<std::int64_t>::take(const JSONValue& v, std::int64_t& out, std::string& what) {
    return readInteger(v, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max(), out, what);
}

bool Kind<int>::take(const JSONValue& v, int& out, std::string& what) {
    std::int64_t wide = 0;
    if (!readInteger(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), wide,
                     what)) {
        return false;
    }
    out = static_cast<int>(wide);
    return true;
}

// Whole numbers are taken too, rounded to the nearest double above 2^53: 9007199254740993 reads as
// 9007199254740992.
bool Kind<double>::take(const JSONValue& v, double& out, std::string& what) {
    if (!v.isNumber()) return mismatch(v, name, what);
    const double d = nodeOf(v).get<double>();
    if (!std::isfinite(d)) {
        what = "expected number, found number out of range";
        return false;
    }
    out = d;
    return true;
}

bool Kind<bool>::take(const JSONValue& v, bool& out, std::string& what) {
    if (!v.isBool()) return mismatch(v, name, what);
    out = nodeOf(v).get<bool>();
    return true;
}

// Accepts every scalar, null included. A string keeps its quotes and escapes, as the result is
// JSON text.
bool Kind<JSONAny>::take(const JSONValue& v, JSONAny& out, std::string&) {
    out.json = v.text();
    return true;
}

std::unique_ptr<Frame> Kind<std::string>::open(JSONReader&, bool object, std::string&,
                                               std::string& what) {
    return mismatchedContainer(name, object, what);
}
std::unique_ptr<Frame> Kind<std::int64_t>::open(JSONReader&, bool object, std::int64_t&,
                                                std::string& what) {
    return mismatchedContainer(name, object, what);
}
std::unique_ptr<Frame> Kind<int>::open(JSONReader&, bool object, int&, std::string& what) {
    return mismatchedContainer(name, object, what);
}
std::unique_ptr<Frame> Kind<double>::open(JSONReader&, bool object, double&, std::string& what) {
    return mismatchedContainer(name, object, what);
}
std::unique_ptr<Frame> Kind<bool>::open(JSONReader&, bool object, bool&, std::string& what) {
    return mismatchedContainer(name, object, what);
}
std::unique_ptr<Frame> Kind<JSONAny>::open(JSONReader& r, bool object, JSONAny&,
                                           std::string& what) {
    return keepFrame(r, object, what);
}
// The text is written afresh from the kept node, so the input's spacing is lost and object keys
// come out sorted.
bool Kind<JSONAny>::closed(JSONReader&, Frame& kept, JSONAny& out, std::string&) {
    out.json = compact(keptNode(kept));
    return true;
}

std::string quote(const std::string& text) {
    return compact(json(text));
}

}  // namespace json_detail

using json_detail::Access;

bool JSONValue::isString() const {
    return Access::node(*this).is_string();
}
bool JSONValue::isNumber() const {
    return Access::node(*this).is_number();
}
// Goes by value: 10.5 and numbers beyond 64 signed bits are numbers but not integers.
bool JSONValue::isInteger() const {
    return json_detail::integerFit(Access::node(*this), nullptr) == json_detail::IntegerFit::Fits;
}
bool JSONValue::isBool() const {
    return Access::node(*this).is_boolean();
}
bool JSONValue::isNull() const {
    return Access::node(*this).is_null();
}
bool JSONValue::isObject() const {
    return Access::node(*this).is_object();
}
bool JSONValue::isArray() const {
    return Access::node(*this).is_array();
}

std::string JSONValue::asString() const {
    const json& n = Access::node(*this);
    return n.is_string() ? n.get<std::string>() : std::string();
}

double JSONValue::asDouble() const {
    const json& n = Access::node(*this);
    return n.is_number() ? n.get<double>() : 0.0;
}

// A fraction or an out-of-range number gives 0 as well, never a rounded value; `isInteger` tells
// that from a real 0.
std::int64_t JSONValue::asInt64() const {
    std::int64_t value = 0;
    return json_detail::integerFit(Access::node(*this), &value) == json_detail::IntegerFit::Fits
               ? value
               : 0;
}

// No conversions: 1 and "true" both give false.
bool JSONValue::asBool() const {
    const json& n = Access::node(*this);
    return n.is_boolean() && n.get<bool>();
}

std::string JSONValue::kindName() const {
    switch (Access::node(*this).type()) {
        case json::value_t::string:
            return "text";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return "number";
        case json::value_t::boolean:
            return "boolean";
        case json::value_t::null:
            return "null";
        case json::value_t::object:
            return "object";
        case json::value_t::array:
            return "array";
        default:
            return "unknown";
    }
}

std::string JSONValue::displayPath() const {
    return path_.empty() ? "top level" : "\"" + path_ + "\"";
}

// No value means either that this is not an object or that the key is missing; a member that is
// null is returned. The result points into the same document, which must outlive it.
std::optional<JSONValue> JSONValue::member(const std::string& key) const {
    const json& n = Access::node(*this);
    if (!n.is_object()) return std::nullopt;
    auto it = n.find(key);
    if (it == n.end()) return std::nullopt;
    return Access::make(&*it, json_detail::memberPath(path_, key));
}

// An object counts as 0, however many members it has.
std::size_t JSONValue::count() const {
    const json& n = Access::node(*this);
    return n.is_array() ? n.size() : 0;
}

// Unlike the other accessors this one throws, on an index past the end or a value that is not an
// array, so check `count` first. Element 3 of "data.gw" gets the path "data.gw[3]".
JSONValue JSONValue::element(std::size_t index) const {
    const json& n = Access::node(*this);
    return Access::make(&n.at(index), path_ + "[" + std::to_string(index) + "]");
}

std::string JSONValue::text() const {
    return json_detail::compact(Access::node(*this));
}

}  // namespace kestrova::platform
