#pragma once
// Private to the strict reader (JSONReader.cpp, its only includer): nlohmann's parser reads the
// reply through this input, and its lexer keeps no more of what it read than the reader needs.
// The specializations must be seen before the parser is instantiated over this input.

#include <cstddef>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "kestrova/platform/foundation/JSONNode.h"

namespace kestrova::platform::json_detail {

class JSONReader;
// Takes from the decode's allowance the storage of a text token of `bytes` before the parser
// reads it; false (the decode failed there) when it has not as much.
bool reserveText(JSONReader& r, std::size_t bytes);
// The bytes of the text token whose opening quote is right before `from`, up to its closing
// quote (what its characters take at most once read), or up to `end` when it has none.
std::size_t textBytesAhead(const char* from, const char* end);

// A character iterator over the text that leaves, in `read`, how far the parser has read: a list
// that opens counts its elements in the text from there.
class TrackedChars {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackedChars() = default;
    TrackedChars(const char* at, const char** read, JSONReader* reader)
        : at_(at), read_(read), reader_(reader) {}
    reference operator*() const { return *at_; }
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
    const char* at() const { return at_; }
    JSONReader& reader() const { return *reader_; }

private:
    const char* at_ = nullptr;
    const char** read_ = nullptr;
    JSONReader* reader_ = nullptr;
};

}  // namespace kestrova::platform::json_detail

// The parser's input over this reader's text: it also tells the parser's lexer where the text it
// reads next ends, and ends the input (the parser then fails) when the decode has failed.
NLOHMANN_JSON_NAMESPACE_BEGIN
namespace detail {
template <>
class iterator_input_adapter<kestrova::platform::json_detail::TrackedChars> {
public:
    using Chars = kestrova::platform::json_detail::TrackedChars;
    using char_type = char;
    iterator_input_adapter(Chars first, Chars last) : current_(first), end_(last) {}
    std::char_traits<char>::int_type get_character() {
        if (current_ == end_) return std::char_traits<char>::eof();
        const auto c = std::char_traits<char>::to_int_type(*current_);
        ++current_;
        return c;
    }
    const char* next() const { return current_.at(); }
    const char* last() const { return end_.at(); }
    kestrova::platform::json_detail::JSONReader& reader() const { return current_.reader(); }
    void stop() { current_ = end_; }

private:
    Chars current_;
    Chars end_;
};
}  // namespace detail
NLOHMANN_JSON_NAMESPACE_END

namespace kestrova::platform::json_detail {
using Lexer = nlohmann::detail::lexer<json, nlohmann::detail::iterator_input_adapter<TrackedChars>>;
}  // namespace kestrova::platform::json_detail

// nlohmann's lexer keeps, for a failure's message, every character it read since the last token
// began (whitespace and brackets included): 8 MiB and its growth for a reply left open in spaces
// or in a long text. This reader's failures never quote the reply: it keeps the last character
// only, which unget() takes back.
template <>
inline auto kestrova::platform::json_detail::Lexer::get() -> char_int_type {
    ++position.chars_read_total;
    ++position.chars_read_current_line;
    if (next_unget) {
        next_unget = false;
    } else {
        current = ia.get_character();
    }
    if (current != std::char_traits<char>::eof()) {
        const char c = std::char_traits<char>::to_char_type(current);
        if (token_string.empty()) {
            token_string.push_back(c);
        } else {
            token_string.back() = c;
        }
    }
    if (current == '\n') {
        ++position.lines_read;
        position.chars_read_current_line = 0;
    }
    return current;
}

// Nor is a failure's handler given what the lexer read since the last text or number began
// (each control character written out as eight: up to sixteen times the reply).
template <>
inline std::string kestrova::platform::json_detail::Lexer::get_token_string() const {
    return {};
}

// A token begins. The lexer adds a text's characters one by one to its buffer, which grows by
// doubling: 24 MiB held at once for a text of 8 MiB. A text long enough to leave the string's own
// storage is given a buffer of its length in the reply (no text reads to more characters than its
// escapes take) and charged to the decode's allowance before it is read; the reader then moves
// that buffer into the value. A buffer a long number grew is let go at the next token.
template <>
inline void kestrova::platform::json_detail::Lexer::reset() noexcept {
    using kestrova::platform::json_detail::reserveText;
    token_buffer.clear();
    token_string.clear();
    token_string.push_back(std::char_traits<char>::to_char_type(current));
    const std::size_t bytes =
        current == '"' ? kestrova::platform::json_detail::textBytesAhead(ia.next(), ia.last()) : 0;
    try {
        if (bytes >= 16) {
            if (!reserveText(ia.reader(), bytes + 1)) return ia.stop();
            std::string buffer;
            buffer.reserve(bytes);
            token_buffer.swap(buffer);
        } else if (token_buffer.capacity() > 4096) {
            std::string().swap(token_buffer);
        }
    } catch (const std::bad_alloc&) {
        ia.stop();
    }
}
