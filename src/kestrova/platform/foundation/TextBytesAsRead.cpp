#include "kestrova/platform/foundation/TextBytesAsRead.h"

#include <unicode/utf8.h>

#include <string>

#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/foundation/TextRunsAsRead.h"

namespace kestrova::platform {

namespace {

using namespace std::literals;

// How bytes are read as characters: UTF-8, Latin-1, and UTF-16 and UTF-32 of either order.
enum class Code { utf8, latin1, utf16be, utf16le, utf32be, utf32le };

// The character of `code` at `k` (U+FFFF where none is whole); `k` moves past its bytes.
char32_t nextIn(std::string_view bytes, std::size_t& k, Code code) {
    const auto byte = [&](std::size_t at) -> char32_t {
        return static_cast<unsigned char>(bytes[at]);
    };
    const auto unit = [&](std::size_t at, std::size_t size, bool big) {
        char32_t value = 0;
        for (std::size_t b = 0; b < size; ++b)
            value = value << 8 | byte(at + (big ? b : size - 1 - b));
        return value;
    };
    switch (code) {
        case Code::utf8: {
            auto at = static_cast<std::int32_t>(k);
            UChar32 c;
            U8_NEXT(reinterpret_cast<const std::uint8_t*>(bytes.data()), at,
                    static_cast<std::int32_t>(bytes.size()), c);
            k = static_cast<std::size_t>(at);
            return c < 0 ? 0xFFFF : static_cast<char32_t>(c);
        }
        case Code::latin1:
            return byte(k++);
        case Code::utf32be:
        case Code::utf32le: {
            if (k + 4 > bytes.size()) return k = bytes.size(), 0xFFFF;
            const char32_t c = unit(k, 4, code == Code::utf32be);
            k += 4;
            return c <= 0x10FFFF && !isHighSurrogate(c) && !isLowSurrogate(c) ? c : 0xFFFF;
        }
        default: {
            const bool big = code == Code::utf16be;
            if (k + 2 > bytes.size()) return k = bytes.size(), 0xFFFF;
            char32_t c = unit(k, 2, big);
            k += 2;
            if (isHighSurrogate(c) && k + 2 <= bytes.size() && isLowSurrogate(unit(k, 2, big))) {
                c = 0x10000 + ((c - 0xD800) << 10) + (unit(k, 2, big) - 0xDC00);
                k += 2;
            }
            return isHighSurrogate(c) || isLowSurrogate(c) ? 0xFFFF : c;  // half a pair
        }
    }
}

// The stretches of text the bytes from `from` spell in `code`: characters in a row that print (or
// are white space), of `kFewestBytes` bytes or more (the bytes of an id or a word read as base64
// spell controls, unassigned and private characters; the bytes around a secret may spell
// nothing). A NUL after a stretch (a C string's end), or a byte left over, goes with its last
// character. Returns the bytes the stretches make.
std::size_t decodeAs(std::string_view bytes, std::size_t from, Code code,
                     std::vector<Spelled>& out) {
    out.clear();
    std::size_t stretch = 0, spelled = 0;
    bool open = false;
    const auto close = [&] {
        const std::size_t length = open ? out.back().last + 1 - out[stretch].first : 0;
        if (open && length < kFewestBytes) out.resize(stretch);
        if (open && length >= kFewestBytes) spelled += length;
        open = false;
    };
    const std::size_t unit = code == Code::utf16be || code == Code::utf16le   ? 2
                             : code == Code::utf32be || code == Code::utf32le ? 4
                                                                              : 1;
    for (std::size_t k = from; k + unit <= bytes.size();) {
        const std::size_t first = k;
        const char32_t c = nextIn(bytes, k, code);
        if (c == 0 && open) out.back().last = static_cast<std::uint32_t>(k - 1);
        if (c == 0 || !(c == '\t' || c == '\n' || c == '\r' || isPrintable(c))) {
            close();
            continue;
        }
        if (!open) stretch = out.size();
        out.push_back(
            {c, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(k - 1), !open});
        open = true;
    }
    if (open) out.back().last = static_cast<std::uint32_t>(bytes.size() - 1);
    close();
    return spelled;
}

// What a reading scores: its characters, ASCII counted four times (the units of UTF-16 read a
// byte off or in the wrong order, and base64 read from the wrong character, spell characters of
// other scripts), less two a stretch (UTF-32 read as UTF-16 spells its letters one by one).
std::size_t score(const std::vector<Spelled>& read) {
    std::size_t points = 0, stretches = 0;
    for (const Spelled& c : read) points += c.c < 0x80 ? 4 : 1, stretches += c.begins;
    return points > 2 * stretches ? points - 2 * stretches : 0;
}

// The text the bytes spell: by their byte-order mark, or else the reading that scores most of
// UTF-8, Latin-1 where three quarters of the bytes are ASCII and they are no UTF-8 (text in a Latin
// script, its accents one byte each), UTF-16 of either order from either byte where a quarter of
// its units have a zero byte on one side (a byte before it in a dump shifts its units by one), and
// UTF-32 where half of its units have two zero bytes. Returns the bytes the text makes.
std::size_t textOfBytes(std::string_view bytes, std::vector<Spelled>& out) {
    static constexpr struct {
        std::string_view mark;
        Code code;
    } kMarks[] = {{"\x00\x00\xFE\xFF"sv, Code::utf32be},
                  {"\xFF\xFE\x00\x00"sv, Code::utf32le},
                  {"\xFE\xFF"sv, Code::utf16be},
                  {"\xFF\xFE"sv, Code::utf16le},
                  {"\xEF\xBB\xBF"sv, Code::utf8}};
    for (const auto& [mark, code] : kMarks) {
        if (bytes.substr(0, mark.size()) == mark) return decodeAs(bytes, mark.size(), code, out);
    }
    std::size_t zeros[4] = {}, ascii = 0;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        zeros[k % 4] += bytes[k] == 0;
        ascii += static_cast<unsigned char>(bytes[k]) < 0x80;
    }
    const std::size_t units16 = bytes.size() / 2, units32 = bytes.size() / 4;
    const bool utf16 =
        units16 >= 2 && 4 * std::max(zeros[0] + zeros[2], zeros[1] + zeros[3]) >= units16;
    const bool utf32 =
        units32 >= 2 &&
        2 * std::min(std::max(zeros[0], zeros[3]), std::max(zeros[1], zeros[2])) >= units32;
    std::size_t most = decodeAs(bytes, 0, Code::utf8, out), best = score(out);
    thread_local std::vector<Spelled> other;
    const auto consider = [&](Code code, std::size_t from) {
        const std::size_t spelled = decodeAs(bytes, from, code, other);
        if (const std::size_t points = score(other); points > best)
            best = points, most = spelled, out.swap(other);
    };
    if (ascii < bytes.size() && 4 * ascii >= 3 * bytes.size() && !isValidUTF8(bytes))
        consider(Code::latin1, 0);
    for (std::size_t from = 0; from < 2 && utf16; ++from) {
        consider(Code::utf16be, from);
        consider(Code::utf16le, from);
    }
    for (std::size_t from = 0; from < 4 && utf32; ++from) {
        consider(Code::utf32be, from);
        consider(Code::utf32le, from);
    }
    return most;
}

}  // namespace

bool readsAsText(std::string_view bytes, std::vector<Spelled>& out, std::size_t share) {
    const std::size_t spelled = textOfBytes(bytes, out);
    if (spelled < kFewestBytes || share * spelled < bytes.size()) out.clear();
    return !out.empty();
}

}  // namespace kestrova::platform
