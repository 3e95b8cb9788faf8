/*
 * Works out a card number's brand from its leading digits and rewrites typed text for display
 * while keeping the cursor in place. The functions hold no state: the cursor is passed by
 * reference, so the position left by removeNonDigits can go straight into insertCardNumberSpaces
 * with the digits it returned. Grouping looks at its own prefixes, not at the brand, so "36" is
 * grouped although cardBrand gives none for it.
 */
#include "kestrova/cards/CardNumberRules.h"

#include "kestrova/platform/foundation/Text.h"

namespace kestrova {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

CardBrand cardBrand(const std::string& digits) {
    if (digits.starts_with("4")) return CardBrand::visa;
    if (digits.starts_with("34") || digits.starts_with("37")) return CardBrand::amex;
    if (digits.size() >= 2 && digits[0] == '5' && digits[1] >= '1' && digits[1] <= '5')
        return CardBrand::mastercard;
    // The digit tests come first because std::stoi throws on text with no leading number. "2720"
    // is Mastercard, while "272" and "2721" fall through to none.
    if (digits.size() >= 4 && isDigit(digits[0]) && isDigit(digits[1]) && isDigit(digits[2]) &&
        isDigit(digits[3])) {
        const int first4 = std::stoi(digits.substr(0, 4));
        if (first4 >= 2221 && first4 <= 2720) return CardBrand::mastercard;
    }
    return CardBrand::none;
}

std::optional<std::size_t> fullDigitCount(CardBrand brand) {
    switch (brand) {
        case CardBrand::visa:
        case CardBrand::mastercard:
            return 16;
        case CardBrand::amex:
            return 15;
        case CardBrand::none:
            break;
    }
    return std::nullopt;
}

std::size_t requiredCvvLength(CardBrand brand) {
    return brand == CardBrand::amex ? 4 : 3;
}

std::string removeNonDigits(const std::string& text, std::size_t& cursorPosition) {
    // Positions count UTF-16 units, as the field's do.
    const auto units = platform::toUTF16(text);
    // Kept apart because the cursor shrinks during the loop. With "4a1b" and the cursor at 4, "b"
    // at index 3 must be compared with 4, not with the 3 left after "a", to end at 2.
    const auto original = cursorPosition;
    std::string digits;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] >= u'0' && units[i] <= u'9') {
            digits.push_back(static_cast<char>(units[i]));
        } else if (i < original && cursorPosition > 0) {
            --cursorPosition;
        }
    }
    return digits;
}

std::string insertCardNumberSpaces(const std::string& digits, std::size_t& cursorPosition) {
    enum class Grouping { fours, fourFiveSix, fourSixFive } grouping = Grouping::fours;
    if (digits.starts_with("1")) {
        grouping = Grouping::fourFiveSix;
    } else {
        for (const char* prefix :
             {"34", "37", "300", "301", "302", "303", "304", "305", "309", "36", "38", "39"}) {
            if (digits.starts_with(prefix)) grouping = Grouping::fourSixFive;
        }
    }
    // The index counts digits, not blanks already written, so 4, 9 and 15 are running sums of 4, 5
    // and 6.
    auto blankBefore = [grouping](std::size_t i) {
        switch (grouping) {
            case Grouping::fourFiveSix:
                return i == 4 || i == 9 || i == 15;
            case Grouping::fourSixFive:
                return i == 4 || i == 10 || i == 15;
            case Grouping::fours:
                break;
        }
        return i > 0 && i % 4 == 0;
    };
    const auto original = cursorPosition;
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (blankBefore(i)) {
            grouped.push_back(' ');
            // With "41111", a cursor at 4 stays before the blank, and one at 5 moves to 6.
            if (i < original) ++cursorPosition;
        }
        grouped.push_back(digits[i]);
    }
    return grouped;
}

std::optional<std::string> replacingCharacters(const std::string& text, platform::NSRange range,
                                               const std::string& replacement) {
    auto units = platform::toUTF16(text);
    // Subtracting after the location check avoids a sum that could overflow.
    if (range.location > units.size() || range.length > units.size() - range.location)
        return std::nullopt;
    // A boundary just before the second half of a surrogate pair would split one character.
    auto isTrail = [&](std::size_t i) {
        return i < units.size() && units[i] >= 0xDC00 && units[i] <= 0xDFFF;
    };
    if (isTrail(range.location) || isTrail(range.end())) return std::nullopt;
    units.replace(range.location, range.length, platform::toUTF16(replacement));
    return platform::toUTF8(units);
}

std::size_t digitCount(const std::string& text) {
    std::size_t count = 0;
    for (char c : text) count += isDigit(c) ? 1 : 0;
    return count;
}

}  // namespace kestrova
