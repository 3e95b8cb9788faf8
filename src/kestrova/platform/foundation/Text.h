#pragma once
// Text services of the platform, on ICU: regular-expression predicates, the platform's character
// classes, Unicode digit values, case mapping, user-perceived characters and conversions between
// UTF-8 and UTF-16/UTF-32.
//
// The one home for UTF-8 in the process: every layer decodes and checks UTF-8 here. Texts are
// UTF-8 in std::string; each maximal ill-formed byte sequence reads as one U+FFFD (as the
// platform's text type does) and never fails an operation.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::platform {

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
    // Unicode general categories N*: the decimal digits of every script and the numbers written
    // as one character (circled, superscript, fractions, Roman numerals).
    static const CharacterSet& numbers();
    // Unicode general category Z*, plus U+0009-U+000D and U+0085.
    static const CharacterSet& whitespacesAndNewlines();

    bool contains(char32_t c) const { return test_(c); }

private:
    explicit CharacterSet(bool (*test)(char32_t)) : test_(test) {}
    bool (*test_)(char32_t);
};

// Whether a code point shows as a character of its own on a terminal: not a control (C0, DEL,
// C1), a format character (bidirectional overrides, zero widths), a line or paragraph separator,
// a surrogate, a private-use or an unassigned code point. The space is printable.
bool isPrintable(char32_t c);

// Whether a code point changes how the text around it is laid out instead of showing as a
// character: a control (general category Cc: C0, DEL, C1) or a bidirectional control (Unicode's
// Bidi_Control: the marks, embeddings, overrides and isolates that reorder a line).
bool isLayoutControl(char32_t c);

// Whether a code point puts something visible on the screen by itself, judged by its Unicode
// properties rather than a list: not white space, not default-ignorable (zero widths, joiners,
// the byte order mark, the soft hyphen, Hangul fillers, variation selectors, tag characters), not
// a control, format, surrogate or separator, and not a combining mark (which shows only on a base
// character, and the base is then what shows).
bool showsInk(char32_t c);
// Whether any code point of the text shows (`showsInk`): false for a text of nothing visible.
bool showsAnything(std::string_view text);

// The case of a letter: upper (Lu, and the title case of Lt), lower (Ll), or none (the letters
// of scripts without case, marks, anything else).
enum class LetterCase { None, Upper, Lower };
LetterCase letterCase(char32_t c);
// The simple (one to one) lower case of a code point: itself when it has none.
char32_t lowercaseOf(char32_t c);

// The value 0-9 of a Unicode decimal digit (Bengali '০'-'৯' give 0-9), or none.
std::optional<int> decimalDigitValue(char32_t c);

// Appends what a code point is when two texts are compared for what they spell, whatever their
// forms: its compatibility form (NFKC: full-width, circled, superscript and ligature forms as
// the plain characters) fully case-folded ("ß" as "ss", final sigma as sigma), decomposed and
// stripped of its marks (accents, vowel signs, enclosing keycaps), every decimal digit of any
// script as its ASCII digit. Only letters and numbers are appended: spaces, punctuation,
// symbols, marks and format characters append nothing. Returns whether the code point belongs to
// a word (a letter, number, mark or format character such as a joiner), whatever it appended.
// Thread-safe; each thread keeps the forms of the code points it met, a few thousand at most.
bool appendComparable(std::u32string& out, char32_t c);

// ---- UTF-8 ----

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view bytes);
// The bytes as text: valid UTF-8 is kept byte for byte, each ill-formed sequence becomes U+FFFD.
std::string validUTF8(std::string_view bytes);
// Reads the code point at byte `offset` (U+FFFD for an ill-formed sequence) and moves `offset`
// past what it read; for loops that need byte offsets beside code points.
char32_t decodeUTF8At(std::string_view utf8, std::size_t& offset);
// Appends the UTF-8 form of `c` (U+FFFD for a surrogate or a value past U+10FFFF).
void appendUTF8(std::string& out, char32_t c);
// The number of UTF-16 units of the text (its length as the platform counts it).
std::size_t utf16Length(std::string_view utf8);
// The byte offset in `utf8` where UTF-16 offset `utf16Offset` falls (clamped to the end; an
// offset inside a character gives that character's end).
std::size_t utf8OffsetOfUTF16Offset(std::string_view utf8, std::size_t utf16Offset);

std::u32string toUTF32(const std::string& utf8);
std::string toUTF8(const std::u32string& utf32);  // invalid code points become U+FFFD
// Other layers count text in UTF-16 units, as the platform does.
std::u16string toUTF16(const std::string& utf8);
std::string toUTF8(const std::u16string& utf16);  // unpaired surrogates become U+FFFD

// ---- User-perceived characters (extended grapheme clusters, ICU's break iterator) ----

// The number of user-perceived characters (extended grapheme clusters), as the platform's string
// counts them: "e" with a combining accent, or a flag of two regional indicators, is one.
std::size_t characterCount(const std::string& text);
// The text's characters, in order, each as UTF-8.
std::vector<std::string> characters(const std::string& text);
// The bytes of the first `count` characters of the text (all of it when it has no more): of a
// valid text, the sizes of the first `count` of `characters(text)` summed, without making them
// (an ill-formed sequence is a character with its own bytes).
std::size_t bytesOfFirstCharacters(std::string_view utf8, std::size_t count);

// A range of UTF-16 units, as the platform's `NSRange`.
struct UTF16Range {
    std::size_t location = 0;
    std::size_t length = 0;
    friend bool operator==(const UTF16Range&, const UTF16Range&) = default;
};
// `rangeOfComposedCharacterSequences(for:)`: the range grown at both ends to whole characters
// (clamped to the text), so an edit never splits one.
UTF16Range rangeOfComposedCharacterSequences(const std::u16string& text, UTF16Range range);
// The range of the character that ends at `utf16Offset` (what backspace deletes); empty at 0.
UTF16Range characterRangeBefore(const std::u16string& text, std::size_t utf16Offset);

// Full Unicode case mapping, independent of the locale ("ß" upper-cases to "SS").
std::string uppercased(const std::string& text);
std::string lowercased(const std::string& text);

// Whether any character of the text is in `set`.
bool containsCharacter(const std::string& text, const CharacterSet& set);

// The text without the characters of `set` at its start and end; the rest is kept byte for byte.
std::string trimmingCharacters(const std::string& text, const CharacterSet& set);

}  // namespace kestrova::platform
