/*
 * Reads JSON text in a single pass of nlohmann's SAX parser and hands each value to the frame on
 * top of a stack of open containers. readDocument() starts the parser, JSONReader turns its events
 * into calls on the current frame, and the Kind functions check a value and convert it to a typed
 * output. A frame notes a value it can't use and the parser goes on, so the failure comes to light
 * only after the walk. JSONDocument runs the same pass with a frame that keeps everything, and
 * JSONValue is a view into such a tree: a pointer to a node it doesn't own, plus the path for
 * messages.
 */
#include "platform/foundation/JSON.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

namespace platform {

using nlohmann::json;

namespace json_detail {

// The value that a frame of keepFrame() kept.
const json& keptNode(Frame& kept);

// JSONValue holds its node as an untyped pointer, and the cast back to json is made here. Whoever
// calls make() must keep the node alive for as long as the view is used.
struct Access {
    static JSONValue make(const json* node, std::string path) {
        return JSONValue(node, std::move(path));
    }
    static const json& node(const JSONValue& v) { return *static_cast<const json*>(v.node_); }
};

namespace {

const json& nodeOf(const JSONValue& v) {
    return Access::node(v);
}

// 2^63: doubles in [-2^63, 2^63) convert to int64 exactly when whole.
constexpr double kInt64Bound = 9223372036854775808.0;

enum class IntegerFit { Fits, NotNumber, Fraction, OutOfRange };

// Writes *out only when it returns Fits. out may be null when just the answer is wanted, as in
// isInteger().
IntegerFit integerFit(const json& n, std::int64_t* out) {
    switch (n.type()) {
        case json::value_t::number_integer:
            if (out) *out = n.get<std::int64_t>();
            return IntegerFit::Fits;
        case json::value_t::number_unsigned: {
            const auto u = n.get<std::uint64_t>();
            // nlohmann reports a non-negative literal as unsigned, so values from 2^63 to 2^64-1
            // arrive intact and must be refused before the cast, which would make
            // 9223372036854775808 negative.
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
            // 1.5 differs from its truncation, so it is a fraction. A whole double inside the
            // range is one too: 10.0000000000000000001 rounds to 10 but was not stored as an
            // integer. -2^63 itself counts as outside, because -9223372036854775809 rounds to it,
            // while the exact literal has already become an integer.
            if (std::trunc(d) != d || (d > -kInt64Bound && d < kInt64Bound))
                return IntegerFit::Fraction;
            return IntegerFit::OutOfRange;
        }
        default:
            return IntegerFit::NotNumber;
    }
}

// Classifies a JSON number literal by its exact decimal value, which a double may round: 10.0 and
// 1e2 are whole, 10.0000000000000000001 is not, -9223372036854775809 is out of range.
IntegerFit classifyLiteral(const std::string& text, std::int64_t& out) {
    // The literal is reduced to its digits and a power of ten. For -12.50e1 the digits are 1250
    // and the exponent is -2 + 1 = -1; dropping the trailing zero gives 125 with exponent 0, hence
    // -125.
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
    const std::size_t first = digits.find_first_not_of('0');
    // Zero in any spelling (0.0, -0e5) has no significant digit and reads as plain 0. Returning
    // here also keeps digits.back() below from being called on an empty string.
    if (first == std::string::npos) {
        out = 0;
        return IntegerFit::Fits;
    }
    digits.erase(0, first);
    // Stops at the leading digit at the latest, as that one is not zero.
    while (digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    // With the trailing zeros gone, a negative exponent means that a nonzero digit stands after
    // the decimal point: 1.25e1 leaves 125 with exponent -1, which is 12.5.
    if (exponent < 0) return IntegerFit::Fraction;
    const long long length = static_cast<long long>(digits.size()) + exponent;
    // The limits of int64 have 19 digits, so a longer number is out whatever its digits are. The
    // test must come before the zeros are appended: it holds them to 18 at most, where
    // 1e1000000000 would ask for a string of a billion characters.
    if (length > 19) return IntegerFit::OutOfRange;
    digits.append(static_cast<std::size_t>(exponent), '0');
    // Both sides have 19 digits and no leading zero, so comparing them as text orders them as
    // numbers. The negative side reaches one further than the positive.
    if (length == 19 && digits > (negative ? "9223372036854775808" : "9223372036854775807")) {
        return IntegerFit::OutOfRange;
    }
    std::uint64_t magnitude = 0;
    for (char c : digits) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    // The subtraction is done unsigned, where it wraps: a magnitude of 2^63 becomes the int64
    // minimum. Negating after a cast to signed would overflow for that value.
    out =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return IntegerFit::Fits;
}

// An indent of -1 puts everything on one line. The replace handler writes U+FFFD for invalid UTF-8
// where dump() would otherwise throw, which matters for text that didn't come through the parser,
// as quote() may be given.
std::string compact(const json& n) {
    return n.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string memberPath(const std::string& parent, const std::string& key) {
    return parent.empty() ? key : parent + "." + key;
}

// Returns false whatever the input, so that a caller can set the message and fail in one return
// statement.
bool failAt(const JSONValue& v, std::string_view what, std::string& error) {
    error = v.displayPath();
    error += ": ";
    error += what;
    return false;
}

// Like failAt() it returns false for use in a return statement, but it leaves out the path: the
// calling frame puts displayPathHere() in front.
bool mismatch(const JSONValue& v, std::string_view expected, std::string& what) {
    what = "expected ";
    what += expected;
    what += ", found ";
    what += v.kindName();
    return false;
}

// Does for a container what mismatch() does for a scalar. Nothing inside the container has been
// read yet, so its kind comes from the flag. The null result makes the calling frame note the
// failure and pass over the container with a skipFrame().
std::unique_ptr<Frame> mismatchedContainer(std::string_view expected, bool object,
                                           std::string& what) {
    what = "expected ";
    what += expected;
    what += object ? ", found object" : ", found array";
    return nullptr;
}

namespace {
// Checks the kind first and the caller's range last: 3000000000 fits int64 but fails here when the
// limits are those of a 32-bit int. out is written only on success.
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
    // The const_cast relies on the node being the reader's own temporary, which
    // JSONReader::scalar() makes for this one call. The move leaves the node without its text, so
    // a view into a JSONDocument, which may be asked again, must use asString() instead.
    out = std::move(const_cast<json&>(nodeOf(v)).get_ref<std::string&>());
    return true;
}

bool Kind<std::int64_t>::take(const JSONValue& v, std::int64_t& out, std::string& what) {
    return readInteger(v, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max(), out, what);
}

// Passing int's own limits to readInteger() is what makes the narrowing cast below keep the value.
bool Kind<int>::take(const JSONValue& v, int& out, std::string& what) {
    std::int64_t wide = 0;
    if (!readInteger(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), wide,
                     what)) {
        return false;
    }
    out = static_cast<int>(wide);
    return true;
}

bool Kind<double>::take(const JSONValue& v, double& out, std::string& what) {
    if (!v.isNumber()) return mismatch(v, name, what);
    // Integers are accepted as well. Beyond 2^53 they may round to the nearest double:
    // 9007199254740993 becomes 9007199254740992.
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

// Takes a scalar of whatever kind, null included, as compact JSON, so a text keeps its quotes and
// escapes.
bool Kind<JSONAny>::take(const JSONValue& v, JSONAny& out, std::string&) {
    out.json = v.text();
    return true;
}

// The scalar kinds have no frame to offer for an object or array, so their open() functions just
// report the mismatch.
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
// A container is first built as a tree by the kept frame; closed() below turns it into text once
// its last value is in.
std::unique_ptr<Frame> Kind<JSONAny>::open(JSONReader& r, bool object, JSONAny&, std::string&) {
    return keepFrame(r, object);
}
bool Kind<JSONAny>::closed(JSONReader&, Frame& kept, JSONAny& out, std::string&) {
    // The text is written anew from the tree, not cut from the source: the original spacing is
    // gone, object keys come out sorted, and a key given twice appears once.
    out.json = compact(keptNode(kept));
    return true;
}

std::string quote(const std::string& text) {
    return compact(json(text));
}

// ---- The reader ----

namespace {

// Keeps a value whole: an object or array being read, or (as a holder) the whole document.
class KeepFrame final : public Frame {
public:
    // node_ begins as an empty object or array, and insert() goes by that type to choose between
    // key_ and appending. A holder begins as null instead and is replaced by the one top-level
    // value, whatever its kind.
    explicit KeepFrame(json node, bool holder = false) : node_(std::move(node)), holder_(holder) {}
    void key(std::string& key) override { key_ = std::move(key); }
    // The view points at the reader's temporary, so the value can be moved out in spite of the
    // const.
    void scalar(JSONReader&, const JSONValue& v) override {
        insert(std::move(const_cast<json&>(nodeOf(v))));
    }
    std::unique_ptr<Frame> open(JSONReader&, bool object) override {
        return std::make_unique<KeepFrame>(object ? json::object() : json::array());
    }
    // The cast holds because open() makes nothing but KeepFrames. The child joins its parent only
    // when complete, and key_ still names it then, since the keys inside it went to the child's
    // own key_.
    void closed(JSONReader&, Frame& child) override {
        insert(std::move(static_cast<KeepFrame&>(child).node_));
    }
    json node_;

private:
    void insert(json value) {
        if (holder_) {
            node_ = std::move(value);
        } else if (node_.is_object()) {
            node_[key_] = std::move(value);  // a key given again: the last value stays
        } else {
            node_.push_back(std::move(value));
        }
    }
    bool holder_;
    std::string key_;
};

// Nested containers get skip frames of their own, so that the reader's stack stays in step with
// the brackets. skips() tells the parent's closed() that there is no result to take.
class SkipFrame final : public Frame {
public:
    void scalar(JSONReader&, const JSONValue&) override {}
    std::unique_ptr<Frame> open(JSONReader&, bool) override { return skipFrame(); }
    void closed(JSONReader&, Frame&) override {}
    bool skips() const override { return true; }
};

}  // namespace

// The cast is unchecked, so passing a record's or a skipping frame is undefined behaviour. The
// reference lasts as long as the frame, which the reader destroys right after the parent's
// closed() returns.
const json& keptNode(Frame& kept) {
    return static_cast<KeepFrame&>(kept).node_;
}

// A character iterator over the text that leaves, in `read`, how far the parser has read: a list
// that opens counts its elements in the text from there.
class TrackedChars {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // An iterator made this way has no `read` to update and must be assigned from a real one
    // before it is advanced.
    TrackedChars() = default;
    TrackedChars(const char* at, const char** read) : at_(at), read_(read) {}
    reference operator*() const { return *at_; }
    // Copies share one `read` pointer, so whichever copy the parser advances moves the position.
    // It then points just past the last character consumed.
    TrackedChars& operator++() {
        *read_ = ++at_;
        return *this;
    }
    TrackedChars operator++(int) {
        TrackedChars before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackedChars& other) const { return at_ == other.at_; }

private:
    const char* at_ = nullptr;
    const char** read_ = nullptr;
};

// The SAX handler of nlohmann's public interface: every value goes to the frame on top.
class JSONReader final : public nlohmann::json_sax<json> {
public:
    // top is not owned and never goes onto open_, so it must outlive the reader. It gets closed()
    // for the root container, but its own end() is not called.
    JSONReader(Frame& top, const char* end) : top_(top), end_(end) {}

    // Where the parser has read up to; right after an array's "[" when it reports the array.
    const char* read = nullptr;
    const char* end() const { return end_; }

    bool null() override { return scalar(json()); }
    bool boolean(bool v) override { return scalar(json(v)); }
    bool number_integer(number_integer_t v) override { return scalar(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(json(v)); }
    // A literal with a fraction or exponent whose exact value is whole and in range (10.0, 1e2)
    // reads as an integer.
    bool number_float(number_float_t v, const string_t& text) override {
        std::int64_t whole = 0;
        // The exact literal decides, not the rounded v. Integer literals too large for 64 bits
        // come here too; they stay doubles, as fractions do, and integerFit() tells the two apart
        // later.
        if (classifyLiteral(text, whole) == IntegerFit::Fits) return scalar(json(whole));
        return scalar(json(v));
    }
    // Copied, not moved: the copy is the text's own size, while the parser's buffer has grown in
    // steps (up to twice the size) and is kept for the next text instead of grown again.
    bool string(string_t& v) override { return scalar(json(v)); }
    bool binary(binary_t&) override { return false; }  // JSON text has none
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& k) override {
        // The frame may move the key's text away, as KeepFrame does; the parser refills that
        // buffer with its next token.
        current().key(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const json::exception&) override {
        // nlohmann's own message quotes the input it stopped at; say only where.
        syntaxError_ = "not valid JSON (at byte " + std::to_string(position) + ")";
        return false;
    }

    const std::string& syntaxError() const { return syntaxError_; }

    // Goes from the outermost frame inwards, each adding its part to what is there: a record's
    // "items", a list's "[3]" and an inner record's "name" give items[3].name.
    std::string path() const {
        std::string path;
        top_.appendPath(path);
        for (const auto& frame : open_) frame->appendPath(path);
        return path;
    }

private:
    Frame& current() { return open_.empty() ? top_ : *open_.back(); }
    bool scalar(json value) {
        // The view points at this function's own value, so a frame must move or copy what it needs
        // before scalar() returns.
        current().scalar(*this, Access::make(&value, std::string()));
        return true;
    }
    bool open(bool object) {
        // The parent is asked before the push, so a path built inside its open() ends at the
        // container being opened. The child must not be null, since current() and close()
        // dereference it; a frame that refuses a container returns a skipFrame().
        auto child = current().open(*this, object);
        open_.push_back(std::move(child));
        return true;
    }
    bool close() {
        if (open_.empty()) return false;
        // end() has to run before the pop: a record reports a missing field there, and path() can
        // name the field only while the record is on the stack. closed() has to run after it, with
        // the parent on top again; the finished child stays alive until this function returns.
        open_.back()->end(*this);
        std::unique_ptr<Frame> done = std::move(open_.back());
        open_.pop_back();
        current().closed(*this, *done);
        return true;
    }

    Frame& top_;
    const char* end_;
    std::vector<std::unique_ptr<Frame>> open_;
    // Stands when the parser stops without calling parse_error(), as it does when a handler
    // returns false.
    std::string syntaxError_ = "not valid JSON";
};

// Scans ahead to the bracket that closes the list just opened and counts the commas at depth zero,
// plus one: [1, [2, 3], "a,b"] gives 3. The result is only a hint for reserve(), so 0 serves both
// for an empty list and for text that ends too early or is wrongly nested.
std::size_t elementsAhead(const JSONReader& r, std::size_t elementSize) {
    const char* const from = r.read;
    const char* const end = r.end();
    if (!from) return 0;
    const char* p = from;
    while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    if (p == end || *p == ']') return 0;
    std::size_t count = 1;
    std::size_t depth = 0;
    for (; p != end; ++p) {
        switch (*p) {
            case '"':
                // To the closing quote, over escaped characters.
                for (++p; p != end && *p != '"'; ++p) {
                    // Passes over a backslash together with the character after it, so that an
                    // escaped quote doesn't end the text.
                    if (*p == '\\' && ++p == end) return 0;
                }
                if (p == end) return 0;
                break;
            case '[':
            case '{':
                ++depth;
                break;
            case ']':
            case '}':
                if (depth == 0) {
                    if (*p != ']') return 0;
                    // Holds the reserved memory to about four times the list's own text. For
                    // elements of 200 bytes, a list of 1000 bytes reserves at most 4 * 1000 / 200
                    // = 20 places, even if it has 500 elements; the vector then grows as usual.
                    const std::size_t bound = 4 * static_cast<std::size_t>(p - from) /
                                              std::max<std::size_t>(elementSize, 1);
                    return std::min(count, bound);
                }
                --depth;
                break;
            case ',':
                if (depth == 0) ++count;
                break;
            default:
                break;
        }
    }
    return 0;
}

std::unique_ptr<Frame> skipFrame() {
    return std::make_unique<SkipFrame>();
}

std::unique_ptr<Frame> keepFrame(JSONReader&, bool object) {
    return std::make_unique<KeepFrame>(object ? json::object() : json::array());
}

// Gives the same form as JSONValue::displayPath(), but from the frames open at this moment instead
// of a stored path.
std::string displayPathHere(const JSONReader& r) {
    std::string path = r.path();
    return path.empty() ? "top level" : "\"" + path + "\"";
}

// Only the path is new. The node is still the reader's temporary, so this view too ends with the
// frame's scalar() call.
JSONValue valueHere(const JSONReader& r, const JSONValue& scalar) {
    return Access::make(&nodeOf(scalar), r.path());
}

// Meant for the parent's closed(): the kept frame is off the stack by then, so r.path() ends at
// the parent's current value, which is this one. The view points into kept.
JSONValue keptValueHere(const JSONReader& r, Frame& kept) {
    return Access::make(&keptNode(kept), r.path());
}

// On failure, what the frames have already written to their outputs stays there; nothing is rolled
// back.
bool readDocument(const Data& data, Frame& top, std::string& error) {
    if (data.empty()) {
        error = "no JSON: the data is empty";
        return false;
    }
    const char* const begin = data.data();
    const char* const end = begin + data.size();
    // Both iterators below write through the address of reader.read, so the reader has to exist
    // before them.
    JSONReader reader(top, end);
    try {
        // Strict: no comments, nothing after the value, strings must be valid UTF-8.
        if (!json::sax_parse(TrackedChars(begin, &reader.read), TrackedChars(end, &reader.read),
                             &reader, json::input_format_t::json, true, false)) {
            error = reader.syntaxError();
            return false;
        }
    } catch (const json::exception&) {
        error = "not valid JSON";
        return false;
    }
    // Frames don't stop the parser when a value doesn't suit them, so sax_parse() can succeed
    // while the read has failed.
    if (!top.error.empty()) {
        error = std::move(top.error);
        return false;
    }
    return true;
}

struct JSONDocument::Impl {
    json root;
};

JSONDocument::JSONDocument() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
JSONDocument::~JSONDocument() = default;

bool JSONDocument::parse(const Data& data, std::string& error) {
    // Parsing into a separate holder leaves the previous root untouched when the text is refused.
    // After a success, views taken earlier of members or elements point into the old tree and must
    // not be used.
    KeepFrame holder(json(), true);
    if (!readDocument(data, holder, error)) return false;
    impl_->root = std::move(holder.node_);
    return true;
}

JSONValue JSONDocument::root() const {
    return Access::make(&impl_->root, std::string());
}

}  // namespace json_detail

using json_detail::Access;

bool JSONValue::isString() const {
    return Access::node(*this).is_string();
}
bool JSONValue::isNumber() const {
    return Access::node(*this).is_number();
}
// True for a literal such as 10.0, which the reader stored as an integer, and false for a whole
// number outside int64, though isNumber() is true for that.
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

// Copies the text, so the document can be asked again. The empty result for other kinds looks the
// same as an empty text; isString() tells them apart.
std::string JSONValue::asString() const {
    const json& n = Access::node(*this);
    return n.is_string() ? n.get<std::string>() : std::string();
}

double JSONValue::asDouble() const {
    const json& n = Access::node(*this);
    return n.is_number() ? n.get<double>() : 0.0;
}

// Nothing is rounded or clamped: 1.5 and 1e30 both give 0.
std::int64_t JSONValue::asInt64() const {
    std::int64_t value = 0;
    return json_detail::integerFit(Access::node(*this), &value) == json_detail::IntegerFit::Fits
               ? value
               : 0;
}

bool JSONValue::asBool() const {
    const json& n = Access::node(*this);
    return n.is_boolean() && n.get<bool>();
}

// The words used in messages such as "expected whole number, found text"; nlohmann's three number
// types share one.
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

// nullopt means either that this is no object or that the key is absent. A member whose value is
// null is returned, and isNull() is true for it.
std::optional<JSONValue> JSONValue::member(const std::string& key) const {
    const json& n = Access::node(*this);
    if (!n.is_object()) return std::nullopt;
    auto it = n.find(key);
    if (it == n.end()) return std::nullopt;
    return Access::make(&*it, json_detail::memberPath(path_, key));
}

std::size_t JSONValue::count() const {
    const json& n = Access::node(*this);
    return n.is_array() ? n.size() : 0;
}

// index must be below count(): at() throws for a larger one, and also when the value is not an
// array.
JSONValue JSONValue::element(std::size_t index) const {
    const json& n = Access::node(*this);
    return Access::make(&n.at(index), path_ + "[" + std::to_string(index) + "]");
}

std::string JSONValue::text() const {
    return json_detail::compact(Access::node(*this));
}

}  // namespace platform
