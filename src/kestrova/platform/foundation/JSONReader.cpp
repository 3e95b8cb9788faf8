// The strict reader's single pass: nlohmann's SAX parser hands every value to the frame of the
// container it is in (JSONFrames.h), and the frames that keep or skip values whole.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/foundation/JSONInput.h"
#include "kestrova/platform/foundation/JSONNode.h"

namespace kestrova::platform::json_detail {

namespace {

// The most containers open at once (the document's own included): far deeper than any reply
// nests, and shallow enough that the frames of a text nested that deep take little.
constexpr std::size_t kMaxDepth = 512;
// What the values read may take beyond the text: three times its size and 1 MiB more, less what
// the reader itself holds beside them (its frames, the path of the value being read, the
// parser's state), which is not charged.
constexpr std::size_t kAllowancePerByte = 3;
constexpr std::size_t kAllowanceFloor = (1 << 20) - (64 << 10);

// Keeps a value whole: an object or array being read, or (as a holder) the whole document. Each
// value kept is charged to the decode's allowance with roughly what the allocator takes for it.
class KeepFrame final : public Frame {
public:
    explicit KeepFrame(json node, bool holder = false) : node_(std::move(node)), holder_(holder) {}
    // The key's own storage, not kept in an earlier key's (a long key's would stay).
    void key(std::string& key) override { std::string(std::move(key)).swap(key_); }
    void scalar(JSONReader& r, const JSONValue& v) override {
        json& value = const_cast<json&>(nodeOf(v));
        if (!charge(r, value.is_string() ? heapBlock(sizeof(std::string)) : 0)) return;
        insert(std::move(value));
    }
    std::unique_ptr<Frame> open(JSONReader& r, bool object) override {
        if (!charge(r, heapBlock(object ? sizeof(json::object_t) : sizeof(json::array_t))))
            return nullptr;
        return std::make_unique<KeepFrame>(object ? json::object() : json::array());
    }
    void closed(JSONReader&, Frame& child) override {
        insert(std::move(static_cast<KeepFrame&>(child).node_));
    }
    json node_;

private:
    // Takes a new value's place in the container (a node of an object, a slot of an array that
    // grows by doubling) and `own` bytes for what the value itself holds.
    bool charge(JSONReader& r, std::size_t own) {
        std::size_t place = 0;
        std::size_t grow = 0;
        if (node_.is_object()) {
            // A member's node, its place in the stack that nlohmann's destructor moves a
            // container's values into (beside the container, when the value is let go), and a
            // long key twice: in the node, and as read (its text's length) until the next key.
            place = heapBlock(4 * sizeof(void*) + sizeof(std::string) + sizeof(json)) +
                    sizeof(json) +
                    (key_.capacity() < 16
                         ? 0
                         : heapBlock(key_.size() + 1) + heapBlock(key_.capacity() + 1));
        } else if (!holder_) {
            // A value's place in the destructor's stack (as for an object). A full array grows
            // by doubling, as far as the allowance goes, and its old storage is held beside the
            // new one while it moves: the new one must fit beside it.
            const json::array_t& items = node_.get_ref<const json::array_t&>();
            place = sizeof(json);
            if (items.size() == items.capacity()) {
                grow = growth(allowanceLeft(r), items.capacity(), sizeof(json));
                place += (grow != 0 ? grow : items.capacity() + 1) * sizeof(json);
            }
        }
        std::string what;
        if (spend(r, place + own, what)) {
            if (grow != 0) {
                json::array_t& items = node_.get_ref<json::array_t&>();
                items.reserve(items.capacity() + grow);
            }
            return true;
        }
        failHere(r, what);
        return false;
    }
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

class SkipFrame final : public Frame {
public:
    void scalar(JSONReader&, const JSONValue&) override {}
    std::unique_ptr<Frame> open(JSONReader&, bool) override { return skipFrame(); }
    void closed(JSONReader&, Frame&) override {}
    bool skips() const override { return true; }
};

}  // namespace

const json& keptNode(Frame& kept) {
    return static_cast<KeepFrame&>(kept).node_;
}

// The SAX handler of nlohmann's public interface: every value goes to the frame on top. The
// first failure, of the text or of a frame, ends the parse.
class JSONReader final : public nlohmann::json_sax<json> {
public:
    JSONReader(Frame& top, const char* end, std::size_t allowance)
        : top_(top), end_(end), allowance_(allowance) {}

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
        if (classifyLiteral(text, whole) == IntegerFit::Fits) return scalar(json(whole));
        return scalar(json(v));
    }
    // A text that leaves the string's own storage had its buffer made to measure and charged
    // before it was read (Lexer::reset): it is moved, not copied, kept or not.
    bool string(string_t& v) override {
        textCharge_ = 0;
        return scalar(v.size() < 16 ? json(v) : json(std::move(v)));
    }
    bool binary(binary_t&) override { return false; }  // JSON text has none
    bool start_object(std::size_t) override { return open(true); }
    // A key is charged by the frame that keeps it, if one does.
    bool key(string_t& k) override {
        allowance_ += textCharge_;
        textCharge_ = 0;
        current().key(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const json::exception&) override {
        // nlohmann's own message quotes the input it stopped at; say only where.
        fail("not valid JSON (at byte " + std::to_string(position) + ")");
        return false;
    }

    // The first failure; empty while there is none.
    const std::string& failure() const { return failure_; }
    void fail(std::string message) {
        if (failure_.empty()) failure_ = std::move(message);
    }

    std::size_t allowanceLeft() const { return allowance_; }
    bool reserveText(std::size_t bytes) {
        textCharge_ = heapBlock(bytes);
        if (spend(textCharge_)) return true;
        textCharge_ = 0;
        return false;
    }
    bool spend(std::size_t bytes, std::string& what) {
        if (bytes <= allowance_) {
            allowance_ -= bytes;
            return true;
        }
        allowance_ = 0;
        what = "values too large for a text of this size";
        return false;
    }

    std::string path() const {
        std::string path;
        top_.appendPath(path);
        for (const auto& frame : open_) frame->appendPath(path);
        return path;
    }

private:
    Frame& current() { return open_.empty() ? top_ : *open_.back(); }
    bool spend(std::size_t bytes) {
        std::string what;
        if (spend(bytes, what)) return true;
        failHere(*this, what);
        return false;
    }
    bool scalar(json value) {
        current().scalar(*this, Access::make(&value, std::string()));
        return failure_.empty();
    }
    bool open(bool object) {
        if (open_.size() == kMaxDepth) {
            failHere(*this, "values nested more than " + std::to_string(kMaxDepth) + " deep");
            return false;
        }
        auto child = current().open(*this, object);
        if (!child) return false;
        open_.push_back(std::move(child));
        return true;
    }
    bool close() {
        if (open_.empty()) return false;
        open_.back()->end(*this);
        if (!failure_.empty()) return false;
        std::unique_ptr<Frame> done = std::move(open_.back());
        open_.pop_back();
        current().closed(*this, *done);
        return failure_.empty();
    }

    Frame& top_;
    const char* end_;
    std::size_t allowance_;
    std::size_t textCharge_ = 0;  // what the text being read was charged
    std::vector<std::unique_ptr<Frame>> open_;
    std::string failure_;
};

std::size_t elementsAhead(const JSONReader& r, std::string_view starts) {
    const char* const end = r.end();
    if (!r.read) return 0;
    auto skipSpace = [end](const char* p) {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
        return p;
    };
    auto fits = [&starts](char c) { return starts.empty() || starts.find(c) != starts.npos; };
    const char* p = skipSpace(r.read);
    if (p == end || *p == ']' || !fits(*p)) return 0;
    std::size_t count = 1;
    std::size_t depth = 0;
    for (; p != end; ++p) {
        switch (*p) {
            case '"':
                // To the closing quote, over escaped characters.
                for (++p; p != end && *p != '"'; ++p) {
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
                if (depth == 0) return *p == ']' ? count : 0;
                --depth;
                break;
            case ',':
                if (depth == 0) {
                    const char* next = skipSpace(p + 1);
                    // The element that cannot be read ends the list's reading there.
                    if (next != end && !fits(*next)) return count;
                    ++count;
                    p = next - 1;
                }
                break;
            default:
                break;
        }
    }
    return 0;
}

bool reserveText(JSONReader& r, std::size_t bytes) {
    return r.reserveText(bytes);
}

std::size_t textBytesAhead(const char* from, const char* end) {
    const char* p = from;
    while (p != end) {
        const void* found = std::memchr(p, '"', static_cast<std::size_t>(end - p));
        if (!found) return static_cast<std::size_t>(end - from);
        const char* quote = static_cast<const char*>(found);
        const char* escapes = quote;
        while (escapes != from && escapes[-1] == '\\') --escapes;
        if ((quote - escapes) % 2 == 0) return static_cast<std::size_t>(quote - from);
        p = quote + 1;
    }
    return static_cast<std::size_t>(end - from);
}

std::size_t allowanceLeft(const JSONReader& r) {
    return r.allowanceLeft();
}

bool spend(JSONReader& r, std::size_t bytes, std::string& what) {
    return r.spend(bytes, what);
}

void failHere(JSONReader& r, const std::string& what) {
    if (r.failure().empty()) r.fail(displayPathHere(r) + ": " + what);
}

std::unique_ptr<Frame> skipFrame() {
    return std::make_unique<SkipFrame>();
}

std::unique_ptr<Frame> keepFrame(JSONReader& r, bool object, std::string& what) {
    if (!spend(r, heapBlock(object ? sizeof(json::object_t) : sizeof(json::array_t)), what))
        return nullptr;
    return std::make_unique<KeepFrame>(object ? json::object() : json::array());
}

std::string displayPathHere(const JSONReader& r) {
    std::string path = r.path();
    return path.empty() ? "top level" : "\"" + path + "\"";
}

JSONValue valueHere(const JSONReader& r, const JSONValue& scalar) {
    return Access::make(&nodeOf(scalar), r.path());
}

JSONValue keptValueHere(const JSONReader& r, Frame& kept) {
    return Access::make(&keptNode(kept), r.path());
}

bool readDocument(const Data& data, Frame& top, std::string& error) {
    if (data.empty()) {
        error = "no JSON: the data is empty";
        return false;
    }
    const char* const begin = data.data();
    const std::optional<std::size_t> refused = firstRefusedLongToken(data);
    const char* const end = begin + refused.value_or(data.size());
    JSONReader reader(top, end, kAllowancePerByte * data.size() + kAllowanceFloor);
    try {
        // Strict: no comments, nothing after the value, strings must be valid UTF-8.
        if (!json::sax_parse(TrackedChars(begin, &reader.read, &reader),
                             TrackedChars(end, &reader.read, &reader), &reader,
                             json::input_format_t::json, true, false)) {
            error = reader.failure().empty() ? "not valid JSON" : reader.failure();
            return false;
        }
    } catch (const json::exception&) {
        error = "not valid JSON";
        return false;
    }
    if (refused) {
        // A whole value came before the token (trailing bytes): the text still fails there.
        error = "not valid JSON (at byte " + std::to_string(*refused + 1) + ")";
        return false;
    }
    return true;
}

struct JSONDocument::Impl {
    json root;
};

JSONDocument::JSONDocument() : impl_(std::make_unique<Impl>()) {}
JSONDocument::~JSONDocument() = default;

bool JSONDocument::parse(const Data& data, std::string& error) {
    KeepFrame holder(json(), true);
    if (!readDocument(data, holder, error)) return false;
    impl_->root = std::move(holder.node_);
    return true;
}

JSONValue JSONDocument::root() const {
    return Access::make(&impl_->root, std::string());
}

}  // namespace kestrova::platform::json_detail
