#pragma once
// The values a JSON decode hands out (JSONValue, JSONAny) and how each kind of record member reads
// and writes them (json_detail::Kind and its helpers): the part of the strict JSON reading and
// writing that knows the member kinds. Included by JSON.h, which declares the field tables and the
// decoder that use it; include JSON.h rather than this.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kestrova/platform/foundation/Data.h"

namespace kestrova::platform {

namespace json_detail {
struct Access;
class Frame;
class JSONReader;
}  // namespace json_detail

// A read-only view of one value inside a parsed JSON document, with its path from the top
// ("data.gw[3].name"; empty at the top). Valid only during the decode that hands it out.
class JSONValue {
public:
    bool isString() const;
    bool isNumber() const;
    // A number with a whole value inside the signed 64-bit range (10 and 10.0, not 10.5).
    bool isInteger() const;
    bool isBool() const;
    bool isNull() const;
    bool isObject() const;
    bool isArray() const;

    // The value in the kind asked for; a value of another kind gives "", 0 or false.
    std::string asString() const;
    double asDouble() const;
    std::int64_t asInt64() const;
    bool asBool() const;

    // "text", "number", "boolean", "null", "object" or "array".
    std::string kindName() const;
    const std::string& path() const { return path_; }
    // The path as messages show it: quoted, or "top level" for the document itself.
    std::string displayPath() const;

    // The member under `key` of an object (a null member included); none when absent or not an
    // object.
    std::optional<JSONValue> member(const std::string& key) const;
    // The number of elements of an array (0 for any other kind) and one of them.
    std::size_t count() const;
    JSONValue element(std::size_t index) const;
    // The value as compact JSON text.
    std::string text() const;

private:
    friend struct json_detail::Access;
    JSONValue(const void* node, std::string path) : node_(node), path_(std::move(path)) {}
    const void* node_;
    std::string path_;
};

// Any JSON value, kept as its compact JSON text ("null", "{}", "[1,2]", "\"a\"").
struct JSONAny {
    std::string json;
    friend bool operator==(const JSONAny&, const JSONAny&) = default;
};

template <class R>
class JSONFields;

namespace json_detail {

// Writes `expected <expected>, found <kind of v>` into `what`; returns false.
bool mismatch(const JSONValue& v, std::string_view expected, std::string& what);
// The same for an object or array that a member of another kind met; returns no frame.
std::unique_ptr<Frame> mismatchedContainer(std::string_view expected, bool object,
                                           std::string& what);
// Writes `"path": <what>`; returns false.
bool failAt(const JSONValue& v, std::string_view what, std::string& error);
std::string memberPath(const std::string& parent, const std::string& key);

template <class T>
struct IsRecord {
    template <class U>
    static auto test(int)
        -> decltype(U::describe(std::declval<JSONFields<U>&>()), std::true_type{});
    template <class U>
    static std::false_type test(...);
    static constexpr bool value = decltype(test<T>(0))::value;
};

// How one kind of member reads a JSON value. Scalars are defined in JSON.cpp. `opens` says whether
// the kind reads an object (true) or an array (false), the others `open` refuses; `starts`, the
// characters that its JSON text can begin with (empty: any).
template <class T, class Enable = void>
struct Kind {
    static_assert(
        sizeof(T) == 0,
        "JSON member kind not supported: use std::string, std::int64_t, int, double, bool, "
        "JSONAny, a record with describe, std::shared_ptr of one, or std::vector of these");
};

template <>
struct Kind<std::string> {
    static constexpr std::string_view name = "text";
    static constexpr bool opens(bool) { return false; }
    static constexpr std::string_view starts = "\"";
    static bool take(const JSONValue& v, std::string& out, std::string& what);
    static std::unique_ptr<Frame> open(JSONReader& r, bool object, std::string& out,
                                       std::string& what);
    static bool closed(JSONReader&, Frame&, std::string&, std::string&) { return true; }
    static bool write(const std::string& value, std::string& out, std::string& error);
};
template <>
struct Kind<std::int64_t> {
    static constexpr std::string_view name = "whole number";
    static constexpr bool opens(bool) { return false; }
    static constexpr std::string_view starts = "-0123456789";
    static bool take(const JSONValue& v, std::int64_t& out, std::string& what);
    static std::unique_ptr<Frame> open(JSONReader& r, bool object, std::int64_t& out,
                                       std::string& what);
    static bool closed(JSONReader&, Frame&, std::int64_t&, std::string&) { return true; }
    static bool write(const std::int64_t& value, std::string& out, std::string& error);
};
template <>
struct Kind<int> {
    static constexpr std::string_view name = "whole number";
    static constexpr bool opens(bool) { return false; }
    static constexpr std::string_view starts = "-0123456789";
    static bool take(const JSONValue& v, int& out, std::string& what);
    static std::unique_ptr<Frame> open(JSONReader& r, bool object, int& out, std::string& what);
    static bool closed(JSONReader&, Frame&, int&, std::string&) { return true; }
    static bool write(const int& value, std::string& out, std::string& error);
};
template <>
struct Kind<double> {
    static constexpr std::string_view name = "number";
    static constexpr bool opens(bool) { return false; }
    static constexpr std::string_view starts = "-0123456789";
    static bool take(const JSONValue& v, double& out, std::string& what);
    static std::unique_ptr<Frame> open(JSONReader& r, bool object, double& out, std::string& what);
    static bool closed(JSONReader&, Frame&, double&, std::string&) { return true; }
    static bool write(const double& value, std::string& out, std::string& error);
};
template <>
struct Kind<bool> {
    static constexpr std::string_view name = "boolean";
    static constexpr bool opens(bool) { return false; }
    static constexpr std::string_view starts = "tf";
    static bool take(const JSONValue& v, bool& out, std::string& what);
    static std::unique_ptr<Frame> open(JSONReader& r, bool object, bool& out, std::string& what);
    static bool closed(JSONReader&, Frame&, bool&, std::string&) { return true; }
    static bool write(const bool& value, std::string& out, std::string& error);
};
template <>
struct Kind<JSONAny> {
    static constexpr std::string_view name = "any value";
    static constexpr bool opens(bool) { return true; }
    static constexpr std::string_view starts = "";
    static bool take(const JSONValue& v, JSONAny& out, std::string& what);
    static std::unique_ptr<Frame> open(JSONReader& r, bool object, JSONAny& out, std::string& what);
    static bool closed(JSONReader& r, Frame& kept, JSONAny& out, std::string& what);
    static bool write(const JSONAny& value, std::string& out, std::string& error);
};

template <class R>
const JSONFields<R>& fieldsOf();

template <class R>
class TopFrame;
// The reader's services to the frames (JSONFrames.h says what each does).
std::unique_ptr<Frame> skipFrame();
// None (with the message in `what`) when the decode's allowance has no room for the container.
std::unique_ptr<Frame> keepFrame(JSONReader& r, bool object, std::string& what);
std::string displayPathHere(const JSONReader& r);
JSONValue valueHere(const JSONReader& r, const JSONValue& scalar);
JSONValue keptValueHere(const JSONReader& r, Frame& kept);
// The number of elements of the array just opened, counted in the text ahead, for a list to take
// its storage in one allocation: those before the first that cannot be of a kind whose text
// begins with one of `starts` (any when empty), and 0 when the text does not end the array
// before that one (a hint only: the text has not been checked yet).
std::size_t elementsAhead(const JSONReader& r, std::string_view starts);
// What a decode may still allocate for the values it reads (see JSONDecoder), in bytes.
std::size_t allowanceLeft(const JSONReader& r);
// Takes `bytes` from that allowance; false (with the message in `what`) when it has not as much.
bool spend(JSONReader& r, std::size_t bytes, std::string& what);
// How many elements of `size` bytes a full array of `capacity` may add when it grows by doubling
// (at least 4), when `left` bytes of the allowance remain: a move keeps the old storage while the
// new one (old and added elements) is made, so both must fit. 0 when not even one more fits.
constexpr std::size_t growth(std::size_t left, std::size_t capacity, std::size_t size) {
    const std::size_t held = capacity * size;
    if (left <= held) return 0;
    const std::size_t doubling = capacity > 4 ? capacity : 4;
    const std::size_t fits = (left - held) / size;
    return fits < doubling ? fits : doubling;
}
// Roughly what the allocator takes for a block of `bytes`: a header, rounded up to 16 bytes.
constexpr std::size_t heapBlock(std::size_t bytes) {
    return (bytes + sizeof(std::size_t) + 15) / 16 * 16;
}
// Notes the failure `what` at the current value's path; the reading ends after this value.
void failHere(JSONReader& r, const std::string& what);
// Reads `data` (strict JSON) in one pass, handing its values to `top`; false with the message of
// the first failure, malformed text or a frame's own, whichever the text reaches first.
bool readDocument(const Data& data, Frame& top, std::string& error);
template <class R>
std::unique_ptr<Frame> recordFrame(R& out);
template <class X>
std::unique_ptr<Frame> listFrame(JSONReader& r, std::vector<X>& out);

template <class R>
struct Kind<R, std::enable_if_t<IsRecord<R>::value>> {
    static constexpr std::string_view name = "object";
    static constexpr bool opens(bool object) { return object; }
    static constexpr std::string_view starts = "{";
    static bool take(const JSONValue& v, R&, std::string& what) { return mismatch(v, name, what); }
    static std::unique_ptr<Frame> open(JSONReader&, bool object, R& out, std::string& what) {
        if (!object) return mismatchedContainer(name, object, what);
        return recordFrame(out);
    }
    static bool closed(JSONReader&, Frame&, R&, std::string&) { return true; }
    static bool write(const R& value, std::string& out, std::string& error) {
        return fieldsOf<R>().encodeInto(value, out, error);
    }
};

template <class R>
struct Kind<std::shared_ptr<R>, std::enable_if_t<IsRecord<R>::value>> {
    static constexpr std::string_view name = "object";
    static constexpr bool opens(bool object) { return object; }
    static constexpr std::string_view starts = "{";
    static bool take(const JSONValue& v, std::shared_ptr<R>&, std::string& what) {
        return mismatch(v, name, what);
    }
    static std::unique_ptr<Frame> open(JSONReader& r, bool object, std::shared_ptr<R>& out,
                                       std::string& what) {
        if (!object) return mismatchedContainer(name, object, what);
        if (!spend(r, heapBlock(sizeof(R) + 2 * sizeof(void*)), what)) return nullptr;
        out = std::make_shared<R>();
        return Kind<R>::open(r, object, *out, what);
    }
    static bool closed(JSONReader&, Frame&, std::shared_ptr<R>&, std::string&) { return true; }
    static bool write(const std::shared_ptr<R>& value, std::string& out, std::string& error) {
        if (!value) {
            out += "null";
            return true;
        }
        return Kind<R>::write(*value, out, error);
    }
};

template <class X>
struct Kind<std::vector<X>> {
    static constexpr std::string_view name = "array";
    static constexpr bool opens(bool object) { return !object; }
    static constexpr std::string_view starts = "[";
    static bool take(const JSONValue& v, std::vector<X>&, std::string& what) {
        return mismatch(v, name, what);
    }
    static std::unique_ptr<Frame> open(JSONReader& r, bool object, std::vector<X>& out,
                                       std::string& what) {
        if (object) return mismatchedContainer(name, object, what);
        return listFrame(r, out);
    }
    static bool closed(JSONReader&, Frame&, std::vector<X>&, std::string&) { return true; }
    static bool write(const std::vector<X>& value, std::string& out, std::string& error) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i) out += ',';
            if (!Kind<X>::write(value[i], out, error)) return false;
        }
        out += ']';
        return true;
    }
};

// Whether a member kind has a writer of its own (records, scalars and lists of them do).
template <class T>
struct IsWritable {
    static constexpr bool value = IsRecord<T>::value || std::is_same_v<T, std::string> ||
                                  std::is_same_v<T, std::int64_t> || std::is_same_v<T, int> ||
                                  std::is_same_v<T, double> || std::is_same_v<T, bool> ||
                                  std::is_same_v<T, JSONAny>;
};
template <class R>
struct IsWritable<std::shared_ptr<R>> : IsWritable<R> {};
template <class X>
struct IsWritable<std::vector<X>> : IsWritable<X> {};

// The JSON text of a text value (quoted and escaped; bytes that are not UTF-8 become U+FFFD).
std::string quote(const std::string& text);

// A member's value as the text that reading its JSON back gives (see JSONEncoder::memberTexts):
// a text as itself, a number in plain decimal notation, any other value as its compact JSON.
// Written straight from the value where that is the same, else through its JSON text.
void memberTextOf(const std::string& value, std::string& out);
bool memberTextOf(double value, std::string& out, std::string& error);
bool memberTextOfJSON(const std::string& json, std::string& out);
template <class T>
bool memberText(const T& value, std::string& out, std::string& error) {
    if constexpr (std::is_same_v<T, std::string>) {
        memberTextOf(value, out);
        return true;
    } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, int>) {
        out = std::to_string(value);
        return true;
    } else if constexpr (std::is_same_v<T, double>) {
        return memberTextOf(value, out, error);
    } else if constexpr (std::is_same_v<T, bool>) {
        out = value ? "true" : "false";
        return true;
    } else {
        std::string json;
        if (!Kind<T>::write(value, json, error)) return false;
        return memberTextOfJSON(json, out);
    }
}

}  // namespace json_detail

}  // namespace kestrova::platform
