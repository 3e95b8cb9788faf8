/*
 * Converts between raw text and percent-encoded form text. decodePairs cuts the text at its
 * separators while it is still encoded and only then runs percentDecode on each key and value, so
 * an encoded "&" or "=" inside a value is not taken for a separator. What percentEncode writes,
 * percentDecode turns back into the same bytes.
 */
#include "gateway-sim/FormCodec.h"

namespace gateway_sim {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the sign: in "%41" i is 0 and 2 < 3 holds, giving 4 * 16 + 1
        // = 65, the letter A. In "%4" the test fails and the sign is copied.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

Pairs decodePairs(std::string_view text) {
    Pairs pairs;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            const std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos) {
                pairs.emplace_back(percentDecode(piece), std::string());
            } else {
                pairs.emplace_back(percentDecode(piece.substr(0, eq)),
                                   percentDecode(piece.substr(eq + 1)));
            }
        }
        // The last piece ends at text.size(), so this step moves start past the end and stops the
        // loop.
        start = end + 1;
    }
    return pairs;
}

std::string percentEncode(std::string_view text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, a byte from 0x80 up would be negative and index before kHex. As
        // unsigned, 0xE9 gives indexes 14 and 9, so "%E9".
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace gateway_sim
