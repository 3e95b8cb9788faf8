#pragma once
// Strict, table-driven JSON reading and ordered JSON writing.
//
// Reading: a record declares its fields once, in a static member `describe`, and the decoder reads
// a reply into it with no conversions:
//
//   struct Gw {
//       std::optional<std::string> name;
//       std::optional<std::int64_t> order;
//       static void describe(platform::JSONFields<Gw>& f) {
//           f.optional("name", &Gw::name);
//           f.optional("order", &Gw::order);
//       }
//   };
//   platform::JSONDecoded<Gw> r = platform::JSONDecoder::decode<Gw>(bytes);  // r.ok(), r.value,
//   r.error
//
// Member kinds: std::string (a JSON string only), std::int64_t and int (a JSON number with a whole
// value in range: 10.0 reads as 10; 10.5, "10" and true fail), double (any JSON number), bool
// (true/false only), a record with `describe` (an object), std::shared_ptr to such a record (an
// object, for records shared by reference), JSONAny (any value, kept as its JSON text) and
// std::vector of any of these (an array; a null element fails, except for JSONAny). `optional`
// fields take std::optional<kind>: a missing key or a null gives no value. `required` fields take
// the plain kind: a missing key or a null fails the whole decode. Keys are matched exactly; keys a
// record does not name are ignored. One value of the wrong kind anywhere fails the whole decode
// with a message naming the path and the kinds, e.g. `"data.gw[3].name": expected text, found
// number`. Messages never quote a value from the input.
//
// Bounds, so that no text makes a decode hold more than a few times the text's own size: the
// first failure ends the reading (malformed text, a wrong kind or a missing required value,
// whichever the text reaches first); values nest at most 512 deep; and the values read (lists'
// storage, records shared by reference, texts, values kept whole) may take at most three times
// the text's size and 1 MiB more. A text of gateway entries of two bytes each, each entry a record
// of hundreds, fails on that allowance instead of taking gigabytes.
//
// Writing a record: the same table writes it back (JSONEncoder::encode, in JSONEncoder.h): fields
// in the order they are declared, an absent optional left out (never written as null), a required
// field always written. A number that is not finite has no JSON form and fails the whole encoding.
//
// Writing by hand: JSONWriter::object() / array(), in JSONWriter.h.

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The field table of one record type, filled by its `describe`. A record is read in one pass
// over the text; the first value that fails, in the order of the text, ends the decode.
template <class R>
class JSONFields {
public:
    template <class T>
    using CustomDecode = std::function<bool(const JSONValue&, std::optional<T>&, std::string&)>;
    // Appends the JSON text of one present value to `out`; false (with a message) when it has no
    // JSON form.
    template <class T>
    using CustomEncode = std::function<bool(const T&, std::string& out, std::string& error)>;

    // How one field takes the value under its key (see JSONFrames.h for the callers). Each call
    // that refuses writes the message that follows the value's path into `what`.
    class Reading {
    public:
        virtual ~Reading() = default;
        virtual bool scalar(json_detail::JSONReader& r, const JSONValue& v, R& out,
                            std::string& what) const = 0;
        // The frame that reads an object or array into the field; none (with `what`) when the
        // field does not take one.
        virtual std::unique_ptr<json_detail::Frame> open(json_detail::JSONReader& r, bool object,
                                                         R& out, std::string& what) const = 0;
        // The frame it opened has ended without a failure inside.
        virtual bool closed(json_detail::JSONReader& r, json_detail::Frame& child, R& out,
                            std::string& what) const = 0;
        bool required = false;
    };

    // Missing key or null → no value; otherwise the value must be of kind T.
    template <class T>
    void optional(const char* key, std::optional<T> R::*member) {
        add(
            key, std::make_unique<OptionalReading<T>>(member),
            [member](const R& in, std::string& out, std::string& error) {
                // An absent value writes nothing: the key is left out.
                return !(in.*member) || json_detail::Kind<T>::write(*(in.*member), out, error);
            },
            [member](const R& in, std::string& out, std::string& error) {
                if (!(in.*member)) return Text::absent;
                return json_detail::memberText(*(in.*member), out, error) ? Text::present
                                                                          : Text::failed;
            });
    }

    // Missing key or null fails the whole decode; otherwise the value must be of kind T.
    template <class T>
    void required(const char* key, T R::*member) {
        auto reading = std::make_unique<RequiredReading<T>>(member);
        reading->required = true;
        add(
            key, std::move(reading),
            [member](const R& in, std::string& out, std::string& error) {
                return json_detail::Kind<T>::write(in.*member, out, error);
            },
            [member](const R& in, std::string& out, std::string& error) {
                return json_detail::memberText(in.*member, out, error) ? Text::present
                                                                       : Text::failed;
            });
    }

    // A decoder of the record's own for one key. It runs for every present value, null included (a
    // missing key gives no value without calling it). On failure its message follows the path.
    // It writes a present value as its kind does; a present value of a kind without a writer of
    // its own fails the encoding (the overload below takes an encoder for such a kind).
    template <class T>
    void custom(const char* key, std::optional<T> R::*member,
                std::type_identity_t<CustomDecode<T>> decode) {
        custom<T>(key, member, std::move(decode),
                  [](const T& value, std::string& out, std::string& error) {
                      if constexpr (json_detail::IsWritable<T>::value) {
                          return json_detail::Kind<T>::write(value, out, error);
                      } else {
                          (void)value, (void)out;
                          error = "no JSON writer for this value";
                          return false;
                      }
                  });
    }

    // A decoder and an encoder of the record's own for one key. An absent value writes nothing.
    template <class T>
    void custom(const char* key, std::optional<T> R::*member,
                std::type_identity_t<CustomDecode<T>> decode,
                std::type_identity_t<CustomEncode<T>> encode) {
        auto write = [member, encode = std::move(encode)](const R& in, std::string& out,
                                                          std::string& error) {
            return !(in.*member) || encode(*(in.*member), out, error);
        };
        auto text = [member, write](const R& in, std::string& out, std::string& error) {
            if (!(in.*member)) return Text::absent;
            std::string json;
            if (!write(in, json, error)) return Text::failed;
            return json_detail::memberTextOfJSON(json, out) ? Text::present : Text::failed;
        };
        add(key, std::make_unique<CustomReading<T>>(member, std::move(decode)), std::move(write),
            std::move(text));
    }

    // Appends the record as a JSON object: its fields in declaration order, each only when it
    // writes a value. The first failure ends the encoding; `error` names the key.
    bool encodeInto(const R& in, std::string& out, std::string& error) const {
        out += '{';
        bool first = true;
        std::string value;
        for (const Field& field : fields_) {
            value.clear();
            if (!field.write(in, value, error)) {
                if (error.empty() || error.front() != '"')
                    error = "\"" + field.key + "\": " + error;
                return false;
            }
            if (value.empty()) continue;
            if (!first) out += ',';
            first = false;
            out += json_detail::quote(field.key);
            out += ':';
            out += value;
        }
        out += '}';
        return true;
    }

    // The members `encodeInto` writes, each value as the text that reading that JSON object back
    // gives (JSONEncoder::memberTexts), without writing it and reading it back. False on the
    // first failure, as `encodeInto`.
    bool memberTextsInto(const R& in, std::vector<std::pair<std::string, std::string>>& out,
                         std::string& error) const {
        out.reserve(out.size() + fields_.size());
        std::string value;
        for (const Field& field : fields_) {
            value.clear();
            const Text text = field.text(in, value, error);
            if (text == Text::failed) {
                if (error.empty() || error.front() != '"')
                    error = "\"" + field.key + "\": " + error;
                return false;
            }
            if (text == Text::absent) continue;
            if (uniqueKeys_) {
                out.emplace_back(field.key, std::move(value));
                continue;
            }
            // A key written twice reads back once: the later value in the earlier place.
            bool replaced = false;
            for (auto& member : out) {
                if (member.first == field.key) {
                    member.second = std::move(value);
                    replaced = true;
                    break;
                }
            }
            if (!replaced) out.emplace_back(field.key, std::move(value));
        }
        return true;
    }

    // Reading: the fields in declaration order and the index of a key (npos when none).
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t size() const { return fields_.size(); }
    const std::string& key(std::size_t i) const { return fields_[i].key; }
    const Reading& reading(std::size_t i) const { return *fields_[i].read; }
    std::size_t find(const std::string& key) const {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].key == key) return i;
        }
        return npos;
    }

private:
    template <class T>
    struct OptionalReading final : Reading {
        explicit OptionalReading(std::optional<T> R::*m) : member(m) {}
        bool scalar(json_detail::JSONReader&, const JSONValue& v, R& out,
                    std::string& what) const override {
            if (v.isNull()) {
                (out.*member).reset();
                return true;
            }
            return json_detail::Kind<T>::take(v, (out.*member).emplace(), what);
        }
        std::unique_ptr<json_detail::Frame> open(json_detail::JSONReader& r, bool object, R& out,
                                                 std::string& what) const override {
            return json_detail::Kind<T>::open(r, object, (out.*member).emplace(), what);
        }
        bool closed(json_detail::JSONReader& r, json_detail::Frame& child, R& out,
                    std::string& what) const override {
            return json_detail::Kind<T>::closed(r, child, *(out.*member), what);
        }
        std::optional<T> R::*member;
    };

    template <class T>
    struct RequiredReading final : Reading {
        explicit RequiredReading(T R::*m) : member(m) {}
        bool scalar(json_detail::JSONReader&, const JSONValue& v, R& out,
                    std::string& what) const override {
            if (v.isNull()) {
                what = "required value is null";
                return false;
            }
            out.*member = T{};
            return json_detail::Kind<T>::take(v, out.*member, what);
        }
        std::unique_ptr<json_detail::Frame> open(json_detail::JSONReader& r, bool object, R& out,
                                                 std::string& what) const override {
            out.*member = T{};
            return json_detail::Kind<T>::open(r, object, out.*member, what);
        }
        bool closed(json_detail::JSONReader& r, json_detail::Frame& child, R& out,
                    std::string& what) const override {
            return json_detail::Kind<T>::closed(r, child, out.*member, what);
        }
        T R::*member;
    };

    // The value is kept whole (as a small document of its own) and handed to the decoder.
    template <class T>
    struct CustomReading final : Reading {
        CustomReading(std::optional<T> R::*m, CustomDecode<T> d)
            : member(m), decode(std::move(d)) {}
        bool scalar(json_detail::JSONReader& r, const JSONValue& v, R& out,
                    std::string& what) const override {
            return run(json_detail::valueHere(r, v), out, what);
        }
        std::unique_ptr<json_detail::Frame> open(json_detail::JSONReader& r, bool object, R&,
                                                 std::string& what) const override {
            return json_detail::keepFrame(r, object, what);
        }
        bool closed(json_detail::JSONReader& r, json_detail::Frame& child, R& out,
                    std::string& what) const override {
            return run(json_detail::keptValueHere(r, child), out, what);
        }
        bool run(const JSONValue& v, R& out, std::string& what) const {
            std::optional<T> value;
            if (!decode(v, value, what)) {
                if (what.empty()) what = "value not accepted";
                return false;
            }
            out.*member = std::move(value);
            return true;
        }
        std::optional<T> R::*member;
        CustomDecode<T> decode;
    };

    // Appends the JSON text of the field's value to `out`, or nothing when it has none.
    using Writer = std::function<bool(const R&, std::string& out, std::string& error)>;
    // Sets `out` to the text of the field's value as its JSON reads back (see memberTextsInto).
    enum class Text { absent, present, failed };
    using Texter = std::function<Text(const R&, std::string& out, std::string& error)>;
    struct Field {
        std::string key;
        std::unique_ptr<Reading> read;
        Writer write;
        Texter text;
    };
    void add(const char* key, std::unique_ptr<Reading> read, Writer write, Texter text) {
        for (const Field& field : fields_) uniqueKeys_ = uniqueKeys_ && field.key != key;
        fields_.push_back(Field{key, std::move(read), std::move(write), std::move(text)});
    }
    std::vector<Field> fields_;
    bool uniqueKeys_ = true;
};

namespace json_detail {
// One table per record type, built once (thread-safe) and only read afterwards.
template <class R>
const JSONFields<R>& fieldsOf() {
    static const JSONFields<R> table = [] {
        JSONFields<R> f;
        R::describe(f);
        return f;
    }();
    return table;
}

// A parsed document; owns what the JSONValue views point into.
class JSONDocument {
public:
    JSONDocument();
    ~JSONDocument();
    JSONDocument(const JSONDocument&) = delete;
    JSONDocument& operator=(const JSONDocument&) = delete;
    // Strict JSON (RFC 8259, UTF-8, nothing after the value). On failure `error` says why, without
    // quoting the input.
    bool parse(const Data& data, std::string& error);
    JSONValue root() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
}  // namespace json_detail

template <class R>
struct JSONDecoded {
    std::optional<R> value;
    std::string error;
    bool ok() const { return value.has_value(); }
};

class JSONDecoder {
public:
    // Reads `data` as a record R, in one pass over the text (no document is built). Anything but
    // an object at the top (an array, a scalar, an empty or malformed body) fails; so does
    // anything the bounds above refuse. The first failure in the text is the one reported.
    template <class R>
    static JSONDecoded<R> decode(const Data& data) {
        static_assert(json_detail::IsRecord<R>::value,
                      "JSONDecoder::decode needs a record with describe");
        JSONDecoded<R> result;
        R value{};
        json_detail::TopFrame<R> top(value);
        if (!json_detail::readDocument(data, top, result.error)) return result;
        result.value = std::move(value);
        return result;
    }
};

}  // namespace kestrova::platform

#include "kestrova/platform/foundation/JSONFrames.h"
