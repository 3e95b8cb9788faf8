#pragma once
// The rules of the new-card form that need no view: the brand of a card number by its leading
// digits, its full length and CVV length, the digit filter and the grouping of a card number, and
// text arithmetic in the platform's units.

#include <cstddef>
#include <optional>
#include <string>

#include "kestrova/platform/uikit/NSAttributedString.h"

namespace kestrova {

// Recognised by their leading digits: Visa "4"; American Express "34" and "37"; Mastercard "51" to
// "55" and "2221" to "2720" (so a number beginning with "2" has no brand before its fourth digit).
enum class CardBrand { none, visa, mastercard, amex };

CardBrand cardBrand(const std::string& digits);
// 16 for Visa and Mastercard, 15 for American Express, none for an unknown brand.
std::optional<std::size_t> fullDigitCount(CardBrand brand);
// 4 for American Express, else 3.
std::size_t requiredCvvLength(CardBrand brand);

// The text's digits "0" to "9" alone. `cursorPosition` (UTF-16 units) moves back by one for every
// other unit in front of it.
std::string removeNonDigits(const std::string& text, std::size_t& cursorPosition);
// The digits in groups separated by single blanks: 4-5-6 for numbers beginning with "1"; 4-6-5 for
// "34", "37", "300" to "305", "309", "36", "38" and "39"; else fours. `cursorPosition` moves on by
// one for every blank put in front of it. No blank is ever added at the end.
std::string insertCardNumberSpaces(const std::string& digits, std::size_t& cursorPosition);

// The text with `range` (UTF-16 units) replaced, or none when the range does not fall on character
// boundaries of the text.
std::optional<std::string> replacingCharacters(const std::string& text, platform::NSRange range,
                                               const std::string& replacement);
// How many of the text's characters are digits "0" to "9".
std::size_t digitCount(const std::string& text);

}  // namespace kestrova
