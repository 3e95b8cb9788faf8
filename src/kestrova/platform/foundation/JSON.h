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
// fields take std::optional<kind> (or OptionalText, a text in 16 bytes, for records held by the
// thousand): a missing key or a null gives no value. `required` fields take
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
#include "kestrova/platform/foundation/JSONKinds.h"
#include "kestrova/platform/foundation/OptionalText.h"

namespace kestrova::platform {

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

    // The same for a text kept as an OptionalText (a JSON string only).
    void optional(const char* key, OptionalText R::*member) {
        add(
            key, std::make_unique<OptionalTextReading>(member),
            [member](const R& in, std::string& out, std::string& error) {
                return !(in.*member) || json_detail::Kind<std::string>::write(
                                            std::string(*(in.*member)), out, error);
            },
            [member](const R& in, std::string& out, std::string&) {
                if (!(in.*member)) return Text::absent;
                json_detail::memberTextOf(std::string(*(in.*member)), out);
                return Text::present;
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

    struct OptionalTextReading final : Reading {
        explicit OptionalTextReading(OptionalText R::*m) : member(m) {}
        bool scalar(json_detail::JSONReader&, const JSONValue& v, R& out,
                    std::string& what) const override {
            if (v.isNull()) {
                (out.*member).reset();
                return true;
            }
            std::string text;
            if (!json_detail::Kind<std::string>::take(v, text, what)) return false;
            out.*member = OptionalText(text);
            return true;
        }
        std::unique_ptr<json_detail::Frame> open(json_detail::JSONReader&, bool object, R&,
                                                 std::string& what) const override {
            return json_detail::mismatchedContainer(json_detail::Kind<std::string>::name, object,
                                                    what);
        }
        bool closed(json_detail::JSONReader&, json_detail::Frame&, R&,
                    std::string&) const override {
            return true;
        }
        OptionalText R::*member;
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

// What the platform's decoding error says to a person, whatever the fault: the sentence an
// application may show. `JSONDecoded::error` is the developer's account of the fault.
inline constexpr const char* kDecodingErrorDescription =
    "The data couldn\u2019t be read because it isn\u2019t in the correct format.";

template <class R>
struct JSONDecoded {
    std::optional<R> value;
    std::string error;  // where and why the text failed, for a developer's log
    bool ok() const { return value.has_value(); }
    // The failure as the platform describes it to a person (the error's localized description).
    std::string localizedDescription() const { return kDecodingErrorDescription; }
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
