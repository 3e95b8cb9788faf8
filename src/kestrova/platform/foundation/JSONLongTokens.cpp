// Long tokens that the parser would refuse, found before it reads them. nlohmann's lexer keeps
// every byte of the token it is reading, and when the token fails its message quotes the token,
// escaped, through several copies: an open text of 8 MiB once held 56 MB on the way to "not valid
// JSON". Long texts are checked here by the parser's own rules, and numbers past any length a reply
// writes are refused; the parser then stops where the first such token starts.

#include <cstring>

#include "kestrova/platform/foundation/JSONNode.h"

namespace kestrova::platform::json_detail {

namespace {

// Below this a token's copies stay small beside the decoder's allowance; above it, a text is
// checked here and a number refused.
constexpr std::size_t kLongToken = 64 * 1024;

// The value of a hexadecimal digit, or -1.
int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of "\uXXXX" at `at` (the backslash), or -1 when it is not one.
long unicodeEscape(const unsigned char* at, const unsigned char* end) {
    if (end - at < 6 || at[0] != '\\' || at[1] != 'u') return -1;
    long unit = 0;
    for (int i = 2; i < 6; ++i) {
        const int digit = hexValue(at[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The bytes after a UTF-8 lead byte `c` that the parser takes (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF): how many, and the range of the first; 0 for a byte that
// starts nothing.
struct Continuation {
    int count = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};
Continuation continuationOf(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF) return {1};
    if (c == 0xE0) return {2, 0xA0, 0xBF};
    if (c == 0xED) return {2, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF) return {2};
    if (c == 0xF0) return {3, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3) return {3};
    if (c == 0xF4) return {3, 0x80, 0x8F};
    return {0};
}

// Whether the text token from `at` (its opening quote) up to `end` is one the parser takes, and
// where it ends (after its closing quote).
bool validText(const unsigned char* at, const unsigned char* end, const unsigned char*& after) {
    const unsigned char* p = at + 1;
    while (p < end) {
        const unsigned char c = *p;
        if (c == '"') {
            after = p + 1;
            return true;
        }
        if (c < 0x20) return false;
        if (c == '\\') {
            if (end - p < 2) return false;
            const unsigned char e = p[1];
            if (e != '\0' && std::strchr("\"\\/bfnrt", e)) {
                p += 2;
                continue;
            }
            const long unit = unicodeEscape(p, end);
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const long low = unicodeEscape(p + 6, end);
                if (low < 0xDC00 || low > 0xDFFF) return false;
                p += 12;
            } else {
                p += 6;
            }
            continue;
        }
        if (c < 0x80) {
            ++p;
            continue;
        }
        const Continuation next = continuationOf(c);
        if (next.count == 0 || end - p <= next.count) return false;
        if (p[1] < next.low || p[1] > next.high) return false;
        for (int i = 2; i <= next.count; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        }
        p += 1 + next.count;
    }
    return false;  // no closing quote
}

bool inNumber(unsigned char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Where the text token opening at `at` ends, read fast: its first quote not escaped; `end` when
// it has none.
const unsigned char* textEnd(const unsigned char* at, const unsigned char* end) {
    const unsigned char* p = at + 1;
    while (p < end) {
        const void* found = std::memchr(p, '"', static_cast<std::size_t>(end - p));
        if (!found) return end;
        const auto* quote = static_cast<const unsigned char*>(found);
        const unsigned char* escapes = quote;
        while (escapes > at + 1 && escapes[-1] == '\\') --escapes;
        if ((quote - escapes) % 2 == 0) return quote + 1;
        p = quote + 1;
    }
    return end;
}

}  // namespace

std::optional<std::size_t> firstRefusedLongToken(const Data& data) {
    const auto* begin = reinterpret_cast<const unsigned char*>(data.data());
    const unsigned char* const end = begin + data.size();
    const unsigned char* p = begin;
    while (p < end) {
        if (*p == '"') {
            const unsigned char* after = textEnd(p, end);
            if (static_cast<std::size_t>(after - p) > kLongToken) {
                if (!validText(p, end, after)) return static_cast<std::size_t>(p - begin);
            }
            p = after;
        } else if (inNumber(*p)) {
            const unsigned char* start = p;
            while (p < end && inNumber(*p)) ++p;
            if (static_cast<std::size_t>(p - start) > kLongToken)
                return static_cast<std::size_t>(start - begin);
        } else {
            ++p;
        }
    }
    return std::nullopt;
}

}  // namespace kestrova::platform::json_detail
