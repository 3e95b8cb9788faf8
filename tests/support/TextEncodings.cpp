/*
 * Writes text in the many forms in which it can turn up elsewhere: hex, escapes, base64, base32,
 * quoted-printable, UTF-16 and formats the caller gives. The functions hold no state and build a
 * new string from their input, several of them through hex(). Most work byte by byte, so a UTF-8
 * character of two bytes comes out as two units. A last pair builds the start of a gateway failure
 * line and picks the lines that begin with it out of printed output.
 */
#include "support/TextEncodings.h"

#include <cstdio>

#include "kestrova/platform/foundation/Text.h"

namespace test_support {

// The casts to unsigned char keep a byte of 0x80 or more from becoming a negative index where char
// is signed. Byte 0xAF splits into 10 and 15, giving "af". The separator goes between bytes only,
// not at either end.
std::string hex(std::string_view bytes, bool upper, std::string_view separator) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += separator;
        out += digits[static_cast<unsigned char>(bytes[i]) >> 4];
        out += digits[static_cast<unsigned char>(bytes[i]) & 15];
    }
    return out;
}

std::string percentEveryByte(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) out += "%" + hex(std::string_view(&c, 1), true);
    return out;
}

std::string jsonEscapes(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) out += "\\u00" + hex(std::string_view(&c, 1));
    return out;
}

std::string characterReferences(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
    return out;
}

// `format` must hold a single conversion that takes an int, such as "%03o", which turns 'A' into
// "101". Output beyond 23 characters per byte is cut off by snprintf.
std::string eachByteAs(std::string_view bytes, const char* format) {
    std::string out;
    for (const char b : bytes) {
        char one[24];
        std::snprintf(one, sizeof one, format, static_cast<unsigned char>(b));
        out += one;
    }
    return out;
}

std::string eachByteAs(std::string_view bytes, const char* format, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += separator;
        out += eachByteAs(bytes.substr(i, 1), format);
    }
    return out;
}

std::string jsonText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += "\\u00" + hex(std::string_view(&c, 1));
        } else {
            out += c;
        }
    }
    return out;
}

std::string base64(std::string_view bytes, bool urlSafe) {
    const char* alphabet = urlSafe
                               ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                               : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Three bytes make 24 bits, written as four groups of 6: "Man" gives 19, 22, 5, 46, so "TWFu".
    // Testing i + 2 rather than size() - 2 avoids wrapping below zero on short input.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(n >> shift) & 63];
    }
    // One or two bytes are left over, giving two or three letters. "M" becomes "TQ==", or "TQ" in
    // the URL-safe form, which leaves the padding out.
    if (i < bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        if (i + 1 < bytes.size()) out += alphabet[(n >> 6) & 63];
        if (!urlSafe) out.append(i + 1 < bytes.size() ? 1 : 2, '=');
    }
    return out;
}

std::string base32Lower(std::string_view bytes) {
    const char* alphabet = "abcdefghijklmnopqrstuvwxyz234567";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        bits += 8;
        // Fewer than 5 bits are left between bytes, so older bits shifted off the top of `buffer`
        // are no longer needed.
        while (bits >= 5) {
            out += alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // Leftover bits are filled with zeros on the right, with no '=' padding: "f" (01100110) gives
    // 01100 and 11000, so "my".
    if (bits > 0) out += alphabet[(buffer << (5 - bits)) & 31];
    return out;
}

// Encodes everything but ASCII letters and digits, spaces and line breaks included, and adds no
// soft line breaks: "a b" becomes "a=20b".
std::string quotedPrintable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) {
            out += c;
        } else {
            out += "=" + hex(std::string_view(&c, 1), true);
        }
    }
    return out;
}

// `width` must be above 0, or the loop would not advance. "abcde" at width 2 gives "ab cd e".
std::string wrapped(std::string_view text, std::size_t width) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += width) {
        if (at > 0) out += ' ';
        out += text.substr(at, width);
    }
    return out;
}

std::string failureLineHead(std::string_view exchange) {
    return "Kestrova: the gateway exchange " + std::string(exchange) + " failed: ";
}

std::vector<std::string> failureLinesOf(std::string_view printed, std::string_view exchange) {
    const std::string head = failureLineHead(exchange);
    std::vector<std::string> lines;
    for (std::size_t begin = 0; begin < printed.size();) {
        std::size_t end = printed.find('\n', begin);
        // The newline stays with its line; a last line without one runs to the end of the text.
        end = end == std::string_view::npos ? printed.size() : end + 1;
        const std::string_view line = printed.substr(begin, end - begin);
        // Only a line that starts with the head counts, not one that quotes it further along.
        if (line.substr(0, head.size()) == head) lines.emplace_back(line);
        begin = end;
    }
    return lines;
}

}  // namespace test_support

namespace test_support {

// With `bytes` false, the format is applied to code points: for U+00E9, "%x;" gives "e9;", but
// "c3;a9;" by bytes. It must take one unsigned value.
std::string eachCharacterAs(std::string_view text, const char* format, bool bytes) {
    std::string out;
    char buffer[32];
    if (bytes) {
        for (const char b : text) {
            std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(static_cast<unsigned char>(b)));
            out += buffer;
        }
        return out;
    }
    for (const char32_t c : kestrova::platform::toUTF32(std::string(text))) {
        std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(c));
        out += buffer;
    }
    return out;
}

std::string utf16(std::string_view text, bool bigEndian, bool byteOrderMark) {
    std::string out;
    const auto unit = [&](unsigned u) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    };
    // The mark goes through the same byte order as the text, so it comes out as FE FF or FF FE and
    // "A" as 00 41 or 41 00.
    if (byteOrderMark) unit(0xFEFF);
    for (const char16_t u : kestrova::platform::toUTF16(std::string(text))) unit(u);
    return out;
}

}  // namespace test_support
