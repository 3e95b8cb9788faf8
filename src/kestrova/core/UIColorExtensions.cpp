/*
 * Turns colour text and packed integers into platform colours through a chain of three steps. The
 * text parser builds a 24-bit number, the number is split into three bytes, and the bytes are
 * scaled to fractions. Only the text step can refuse its input; alpha passes through unchanged.
 */
#include "kestrova/core/UIColorExtensions.h"

#include "kestrova/platform/foundation/Text.h"

namespace kestrova {

namespace {

bool isTrimmed(char32_t c) {
    return c == U'#' || platform::CharacterSet::whitespacesAndNewlines().contains(c);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<platform::UIColor> colorWithHexString(const std::string& hexString, double alpha) {
    const std::u32string text = platform::toUTF32(hexString);
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isTrimmed(text[begin])) ++begin;
    while (end > begin && isTrimmed(text[end - 1])) --end;
    // The length counts code points after trimming, so "#FFF" leaves three and gives no colour.
    if (end - begin != 6) return std::nullopt;

    std::uint32_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const char32_t c = text[i];
        // The range test comes before the narrowing cast: U+0141 cut to one byte would otherwise
        // read as "A".
        const int digit = c < 0x80 ? hexValue(static_cast<char>(c)) : -1;
        if (digit < 0) return std::nullopt;
        // Six digits fill at most 24 bits, so the value neither overflows nor turns negative in
        // the cast below.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return colorWithRGB(static_cast<std::int32_t>(value), alpha);
}

platform::UIColor colorWithRGB(std::int32_t rgb, double alpha) {
    // Bits above 23 are dropped by the masks.
    const auto bits = static_cast<std::uint32_t>(rgb);
    return colorWithBytes(static_cast<std::uint8_t>((bits >> 16) & 0xFF),
                          static_cast<std::uint8_t>((bits >> 8) & 0xFF),
                          static_cast<std::uint8_t>(bits & 0xFF), alpha);
}

platform::UIColor colorWithBytes(std::uint8_t redByte, std::uint8_t greenByte,
                                 std::uint8_t blueByte, double alpha) {
    return platform::UIColor(redByte / 255.0, greenByte / 255.0, blueByte / 255.0, alpha);
}

}  // namespace kestrova
