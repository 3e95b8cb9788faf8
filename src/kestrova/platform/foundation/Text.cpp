/*
 * Answers questions about code points and converts text between UTF-8, UTF-16 and UTF-32, with ICU
 * supplying the character data. Tests on one code point feed the tests on whole strings:
 * predicates are wrapped as `CharacterSet` objects, which the search and trim functions call for
 * each character they decode. Conversions walk the input with ICU's index macros, which take a
 * 32-bit length, and write UTF-8 through one unchecked encoder, so a value is replaced or checked
 * before it gets there. The state kept between calls is small: the character sets, two normalizer
 * pointers and a per-thread cache of comparison forms.
 */
#include "kestrova/platform/foundation/Text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace kestrova::platform {

namespace {
constexpr UChar32 kReplacement = 0xFFFD;

// Texts handled here are short; the ICU macros index with 32-bit integers.
int32_t lengthOf(std::size_t size) {
    // A longer size is cut to INT32_MAX instead of wrapping to a negative length. A caller that
    // must know whether the cut happened compares the result with the size it passed, as
    // `isValidUTF8` does.
    return size > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(size);
}

bool isDecimalDigit(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// Unicode general categories L* and M*, as the platform's letters set.
bool isLetter(char32_t c) {
    // `U_MASK` turns the category number into a single bit, so one AND tests it against a whole
    // group of categories.
    const uint32_t mask = U_MASK(u_charType(static_cast<UChar32>(c)));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool isNumber(char32_t c) {
    return (U_MASK(u_charType(static_cast<UChar32>(c))) & U_GC_N_MASK) != 0;
}

bool isWhitespaceOrNewline(char32_t c) {
    // These are control characters (Cc), not separators, so the category switch below would miss
    // tab, newline and U+0085.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) {
        return true;
    }
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return false;
    }
}

bool isScalarValue(char32_t c) {
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// Precondition: `c` is a scalar value. The macro writes one to four bytes without checking, so
// callers put U+FFFD in place of anything else first.
void appendScalar(std::string& out, UChar32 c) {
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, c);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

icu::UnicodeString fromUTF8(const std::string& text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), lengthOf(text.size())));
}

// Bounds a match's work so that a pattern with runaway backtracking gives "no match" instead of
// stalling the main thread. The unit is ICU's match-engine steps (roughly milliseconds); genuine
// patterns here finish far below it.
constexpr int32_t kMatchTimeLimit = 2000;
}  // namespace

bool NSPredicateMatches(const std::string& pattern, const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(fromUTF8(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        return false;
    }
    // The matcher refers to this string and to the compiled pattern instead of copying them. Both
    // are declared before it and so are destroyed after it; a temporary passed in here would leave
    // it dangling.
    const icu::UnicodeString subject = fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) {
        return false;
    }
    matcher->setTimeLimit(kMatchTimeLimit, status);
    bool matched = matcher->matches(status);
    // Running past the time limit is reported through `status`, so the result of `matches` counts
    // only together with it.
    return U_SUCCESS(status) && matched;
}

const CharacterSet& CharacterSet::decimalDigits() {
    // Built once, on the first call, and thread-safe as a function-local static. The reference
    // stays valid, and the set holds nothing but the pointer to its test.
    static const CharacterSet set(&isDecimalDigit);
    return set;
}

const CharacterSet& CharacterSet::letters() {
    static const CharacterSet set(&isLetter);
    return set;
}

const CharacterSet& CharacterSet::numbers() {
    static const CharacterSet set(&isNumber);
    return set;
}

const CharacterSet& CharacterSet::whitespacesAndNewlines() {
    static const CharacterSet set(&isWhitespaceOrNewline);
    return set;
}

bool isPrintable(char32_t c) {
    // Checked before the cast: `UChar32` is signed, so a very large value would turn negative.
    if (c > 0x10FFFF) return false;
    const auto point = static_cast<UChar32>(c);
    // ICU's printable test refuses the C categories (Cc, Cf, Cs, Co, Cn) alone; the separators
    // of lines and paragraphs break a line as a newline does.
    const auto category = static_cast<UCharCategory>(u_charType(point));
    if (category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR) return false;
    return u_isprint(point) != 0;
}

bool isLayoutControl(char32_t c) {
    if (c > 0x10FFFF) return false;
    const auto point = static_cast<UChar32>(c);
    // Both tests are needed: a bidirectional control such as U+202E is a format character (Cf),
    // not a control (Cc).
    return u_charType(point) == U_CONTROL_CHAR || u_hasBinaryProperty(point, UCHAR_BIDI_CONTROL);
}

bool showsInk(char32_t c) {
    if (c > 0x10FFFF) return false;
    const auto point = static_cast<UChar32>(c);
    // The properties catch what the categories below let through: the Hangul filler U+3164 is a
    // letter by category, yet shows nothing.
    if (u_hasBinaryProperty(point, UCHAR_WHITE_SPACE) ||
        u_hasBinaryProperty(point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return false;
    switch (static_cast<UCharCategory>(u_charType(point))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        // A mark shows only on a base character; the base is what shows.
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_COMBINING_SPACING_MARK:
            return false;
        // Private-use and unassigned code points also land here and count as visible, unlike in
        // `isPrintable`.
        default:
            return true;
    }
}

// Stops at the first visible code point. An ill-formed sequence decodes to U+FFFD, a symbol, so it
// counts as visible; an empty text gives false.
bool showsAnything(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (showsInk(decodeUTF8At(text, offset))) return true;
    }
    return false;
}

LetterCase letterCase(char32_t c) {
    if (c > 0x10FFFF) return LetterCase::None;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_UPPERCASE_LETTER:
        case U_TITLECASE_LETTER:
            return LetterCase::Upper;
        case U_LOWERCASE_LETTER:
            return LetterCase::Lower;
        default:
            return LetterCase::None;
    }
}

char32_t lowercaseOf(char32_t c) {
    if (c > 0x10FFFF) return c;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::optional<int> decimalDigitValue(char32_t c) {
    if (!isDecimalDigit(c)) {
        return std::nullopt;
    }
    // ICU gives -1 for a code point without a digit value, hence the range check. U+09E9, the
    // Bengali three, gives 3.
    int32_t value = u_charDigitValue(static_cast<UChar32>(c));
    if (value < 0 || value > 9) {
        return std::nullopt;
    }
    return value;
}

bool appendComparable(std::u32string& out, char32_t c) {
    // ASCII is settled without ICU or the cache: 'Q' appends 'q', '7' appends itself, and a space
    // or '_' appends nothing and returns false, which ends a word.
    if (c < 0x80) {
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char32_t>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += c;
        } else {
            return false;
        }
        return true;
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    // A mark (an accent, a vowel sign, an enclosing keycap) is stripped: it belongs to a word and
    // appends nothing. Told by its category alone, the cheapest look-up: a text of marks, a
    // hundred on a letter, asks for nothing more.
    if (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) return true;
    // What the cache keeps for a code point: the text to append and the value to return. They are
    // independent: a joiner has no text but belongs to a word.
    struct Form {
        std::u32string text;
        bool word = false;
    };
    // One map per thread, so look-ups and insertions need no lock.
    thread_local std::unordered_map<char32_t, Form> known;
    if (const auto found = known.find(c); found != known.end()) {
        out += found->second.text;
        return found->second.word;
    }
    Form form;
    const std::uint32_t own = U_GET_GC_MASK(static_cast<UChar32>(c));
    // Judged on the code point itself, not on what it decomposes to. U+338F (the square "kg") is a
    // symbol, so it appends "kg" and still returns false.
    form.word = (own & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK | U_GC_CF_MASK)) != 0;
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns both normalizers, so they are never deleted. They are fetched once per process; if
    // either is missing, the form's text stays empty and only `word` carries information.
    static const icu::Normalizer2* const folded = icu::Normalizer2::getNFKCCasefoldInstance(status);
    UErrorCode nfdStatus = U_ZERO_ERROR;
    static const icu::Normalizer2* const decomposed = icu::Normalizer2::getNFDInstance(nfdStatus);
    if (folded && decomposed) {
        status = U_ZERO_ERROR;
        icu::UnicodeString text =
            folded->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
        // Case folding with NFKC leaves accents composed into their letters, so NFD must follow to
        // split them off. U+00C9 folds to U+00E9, splits into 'e' and U+0301, and the loop keeps
        // 'e'.
        if (U_SUCCESS(status)) text = decomposed->normalize(text, status);
        // Filters the decomposed text. U+2474, a parenthesized one, becomes "(1)" here; the
        // parentheses are neither letters nor numbers, so "1" is left.
        for (int32_t at = 0; U_SUCCESS(status) && at < text.length();) {
            const UChar32 d = text.char32At(at);
            at += U16_LENGTH(d);
            const std::uint32_t category = U_GET_GC_MASK(d);
            if (category & U_GC_M_MASK) continue;
            // Must come before the letter and number test, which would accept a digit of another
            // script unchanged. U+0663 becomes '3' here.
            if (u_charType(d) == U_DECIMAL_DIGIT_NUMBER) {
                form.text += static_cast<char32_t>('0' + u_charDigitValue(d));
            } else if (category & (U_GC_L_MASK | U_GC_N_MASK)) {
                form.text += static_cast<char32_t>(d);
            }
        }
    }
    // Whatever a hostile text holds, the thread keeps a bounded number of forms.
    if (known.size() >= 4096) known.clear();
    // Appended before `form` is moved into the cache, which may leave its text empty.
    out += form.text;
    const bool word = form.word;
    known.emplace(c, std::move(form));
    return word;
}

bool isValidUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t length = lengthOf(bytes.size());
    // A size that was cut is refused outright: checking only the first part would vouch for bytes
    // never looked at.
    if (static_cast<std::size_t>(length) != bytes.size()) return false;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(data, i, length, c);
        // `U8_NEXT` signals an ill-formed sequence with a negative value.
        if (c < 0) return false;
    }
    return true;
}

std::string validUTF8(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    std::string out;
    // The result can outgrow the input, since U+FFFD takes three bytes and may replace a single
    // one: "a", 0xFF, "b" goes from 3 bytes to 5.
    out.reserve(bytes.size() + 8);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t length = lengthOf(bytes.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(data, i, length, c);
        if (c < 0) {
            appendScalar(out, kReplacement);
        } else {
            out.append(
                bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

char32_t decodeUTF8At(std::string_view utf8, std::size_t& offset) {
    // At the end `offset` does not move, so a loop must test it against the size itself and not
    // wait for a special return value.
    if (offset >= utf8.size()) return kReplacement;
    const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = lengthOf(utf8.size());
    int32_t i = lengthOf(offset);
    UChar32 c;
    U8_NEXT(data, i, length, c);
    offset = static_cast<std::size_t>(i);
    return static_cast<char32_t>(c < 0 ? kReplacement : c);
}

void appendUTF8(std::string& out, char32_t c) {
    appendScalar(out, isScalarValue(c) ? static_cast<UChar32>(c) : kReplacement);
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = lengthOf(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(data, i, length, c);
        // An ill-formed sequence is negative here and counts as one unit, just as the U+FFFD that
        // `toUTF16` writes for it.
        units += c > 0xFFFF ? 2 : 1;
    }
    return units;
}

std::size_t utf8OffsetOfUTF16Offset(std::string_view utf8, std::size_t utf16Offset) {
    std::size_t units = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = lengthOf(utf8.size());
    int32_t i = 0;
    // Stops at the first character boundary at or past the wanted offset. In "a", U+1F600, "b",
    // offset 2 falls inside the surrogate pair: after "a" there is 1 unit at byte 1, after the
    // pair 3 units at byte 5, so 5 is returned.
    while (i < length && units < utf16Offset) {
        UChar32 c;
        U8_NEXT(data, i, length, c);
        units += c > 0xFFFF ? 2 : 1;
    }
    return static_cast<std::size_t>(i);
}

std::u32string toUTF32(const std::string& utf8) {
    std::u32string out;
    // A code point takes at least one byte, so this is enough room for the whole result.
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = lengthOf(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);  // an ill-formed sequence gives c < 0
        out.push_back(static_cast<char32_t>(c < 0 ? kReplacement : c));
    }
    return out;
}

std::string toUTF8(const std::u32string& utf32) {
    std::string out;
    out.reserve(utf32.size());
    for (char32_t c : utf32) {
        appendScalar(out, isScalarValue(c) ? static_cast<UChar32>(c) : kReplacement);
    }
    return out;
}

std::u16string toUTF16(const std::string& utf8) {
    // (No more units than bytes: written in place, then cut to what was written.)
    std::u16string out(utf8.size(), u'\0');
    std::size_t written = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = lengthOf(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            c = kReplacement;
        }
        // Why the buffer suffices: sequences of one to three bytes give one unit, four bytes give
        // two, and an ill-formed sequence of at least one byte gives one. U+1F600 is written as
        // 0xD83D, 0xDE00.
        if (c <= 0xFFFF) {
            out[written++] = static_cast<char16_t>(c);
        } else {
            out[written++] = static_cast<char16_t>(U16_LEAD(c));
            out[written++] = static_cast<char16_t>(U16_TRAIL(c));
        }
    }
    out.resize(written);
    return out;
}

std::string toUTF8(const std::u16string& utf16) {
    std::string out;
    out.reserve(utf16.size());
    const char16_t* units = utf16.data();
    const int32_t length = lengthOf(utf16.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(units, i, length, c);
        // `U16_NEXT` joins a proper pair and hands back a lone surrogate as it is, which the
        // encoder must not receive.
        appendScalar(out, U_IS_SURROGATE(c) ? kReplacement : c);
    }
    return out;
}

std::string uppercased(const std::string& text) {
    std::string out;
    // The root locale keeps the result the same on every device: "i" gives "I", where Turkish
    // rules would give a dotted capital. Ill-formed bytes come out as U+FFFD.
    fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string lowercased(const std::string& text) {
    std::string out;
    fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

bool containsCharacter(const std::string& text, const CharacterSet& set) {
    // Ill-formed sequences are tested as U+FFFD, which is in none of the four sets defined above.
    for (char32_t c : toUTF32(text)) {
        if (set.contains(c)) {
            return true;
        }
    }
    return false;
}

// Moves `start` forward and `end` backward over characters of the set, then cuts the original
// bytes. With white space, two spaces, U+00E9 and a space are 5 bytes: `start` stops at 2, `end`
// at 4, and the 2 bytes between remain.
std::string trimmingCharacters(const std::string& text, const CharacterSet& set) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = lengthOf(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // An ill-formed sequence ends the trimming and is kept, whatever the set says of U+FFFD.
        if (c < 0 || !set.contains(static_cast<char32_t>(c))) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        // Reads backward no further than `start`. If the first loop consumed the whole text, this
        // one does not run and the result is empty.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !set.contains(static_cast<char32_t>(c))) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace kestrova::platform
