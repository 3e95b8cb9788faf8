#pragma once
// Text services of the platform, on ICU: regular-expression predicates, the platform's character
// classes, Unicode digit values, case mapping and conversions between UTF-8 and UTF-16/UTF-32.
// Texts are UTF-8 in std::string; ill-formed bytes read as U+FFFD and never fail an operation.

#include <optional>
#include <string>

namespace platform {

// `[NSPredicate predicateWithFormat:@"SELF MATCHES %@", pattern] evaluateWithObject:text]`: true
// when the ICU regular expression matches the whole text. An invalid pattern (or a match that
// runs away) is no match.
bool NSPredicateMatches(const std::string& pattern, const std::string& text);

class CharacterSet {
public:
    // Unicode general category Nd: the decimal digits of every script, not only 0-9.
    static const CharacterSet& decimalDigits();
    // Unicode general categories L* and M*: the letters and marks of every script.
    static const CharacterSet& letters();
    // Unicode general category Z*, plus U+0009-U+000D and U+0085.
    static const CharacterSet& whitespacesAndNewlines();

    bool contains(char32_t c) const { return test_(c); }

private:
    explicit CharacterSet(bool (*test)(char32_t)) : test_(test) {}
    bool (*test_)(char32_t);
};

// The value 0-9 of a Unicode decimal digit (Bengali '০'-'৯' give 0-9), or none.
std::optional<int> decimalDigitValue(char32_t c);

std::u32string toUTF32(const std::string& utf8);
std::string toUTF8(const std::u32string& utf32);  // invalid code points become U+FFFD
// Other layers count text in UTF-16 units, as the platform does.
std::u16string toUTF16(const std::string& utf8);
std::string toUTF8(const std::u16string& utf16);  // unpaired surrogates become U+FFFD

// The number of user-perceived characters (extended grapheme clusters), as the platform's string
// counts them: "e" with a combining accent, or a flag of two regional indicators, is one.
std::size_t characterCount(const std::string& text);

// Full Unicode case mapping, independent of the locale ("ß" upper-cases to "SS").
std::string uppercased(const std::string& text);
std::string lowercased(const std::string& text);

// Whether any character of the text is in `set`.
bool containsCharacter(const std::string& text, const CharacterSet& set);

// The text without the characters of `set` at its start and end; the rest is kept byte for byte.
std::string trimmingCharacters(const std::string& text, const CharacterSet& set);

}  // namespace platform
