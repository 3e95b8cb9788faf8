/*
 * Checks text functions through tables of cases and direct expectations: matching patterns,
 * classing characters, converting between encodings, mapping case, trimming, and counting what a
 * person sees as one character. The tests have no fixture and pass nothing to one another. What
 * ties them together is ill-formed input: conversions read a bad sequence as U+FFFD, while
 * trimming and byte counting work on the bytes as they stand. Sizes differ by encoding too, so the
 * later tests compare byte offsets, UTF-16 units and perceived characters for the same text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/Text.h"
#include "support/Sanitizers.h"

using namespace kestrova::platform;

TEST(TextTest, PredicatesMatchTheWholeTextWithICUSyntax) {
    const struct {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"^4\\d{0,}$", "4111111111111111", true},
        {"^4\\d{0,}$", "4", true},
        {"4\\d*", "x4111", false},  // a partial match is not enough
        {"b", "abc", false},
        {"[0-9]+", "১২৩", false},  // [0-9] is ASCII only
        {"\\d+", "১২৩", true},     // \d is every decimal digit
        {"^3[47][0-9]{5,}$", "3412345", true},
        {"^3[47][0-9]{5,}$", "341234", false},
        {"(?:5[0678]\\d\\d|6304|6390|67\\d\\d)\\d{8,15}", "630412345678", true},
        {"^(5[1-5][0-9]{4}|677189)|^(222[1-9]|2[3-6]\\d{2}|27[0-1]\\d|2720)([0-9]{2})$", "677189",
         true},
        {"^(5[1-5][0-9]{4}|677189)|^(222[1-9]|2[3-6]\\d{2}|27[0-1]\\d|2720)([0-9]{2})$",
         "5500000000000004", false},
        {"[\\p{L} .]+", "Abul Kalam", true},
        {"", "", true},
        {"", "a", false},
        {"a.c",
         "a\xff"
         "c",
         true},  // an ill-formed byte reads as one character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        // The match has to span the whole text, whatever anchors the pattern has. In the card
        // pattern, 5[1-5][0-9]{4} fits only the first six digits of 5500000000000004, so the
        // answer is false, while 677189 is used up entirely and matches. Likewise 341234 leaves
        // four digits after 34 where five are needed.
        EXPECT_EQ(NSPredicateMatches(c.pattern, c.text), c.matches);
    }
}

TEST(TextTest, AnInvalidOrRunawayPatternIsNoMatch) {
    for (const char* pattern : {"(", "[", "a{2,1}", "*a", "\\", "(?<name", "\\p{NoSuchProperty}"}) {
        SCOPED_TRACE(pattern);
        EXPECT_FALSE(NSPredicateMatches(pattern, "a"));
        // The empty text is tried as well because an empty pattern matches it: a bad pattern
        // treated as an empty one would pass the check on "a" and show up only here.
        EXPECT_FALSE(NSPredicateMatches(pattern, ""));
    }
    const auto start = std::chrono::steady_clock::now();
    // The nested quantifiers can split 40 letters into groups in 2^39 ways, and the final '!'
    // makes each of them fail. A matcher that backtracks through them all would not end in useful
    // time, so the call has to give up and report no match.
    EXPECT_FALSE(NSPredicateMatches("(a+)+$", std::string(40, 'a') + "!"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, test_support::allowingForSanitizers(std::chrono::seconds(30)));
}

TEST(TextTest, DecimalDigitsOfEveryScriptAndTheirValues) {
    const struct {
        char32_t c;
        std::optional<int> value;
    } cases[] = {
        {U'0', 0},
        {U'9', 9},
        {U'০', 0} /* Bengali */,
        {U'৯', 9},
        {U'৫', 5},
        {U'٣', 3} /* Arabic-Indic */,
        {U'５', 5} /* full width */,
        {U'a', std::nullopt},
        {U'²', std::nullopt} /* superscript: not Nd */,
        {U'½', std::nullopt},
        {U'৴', std::nullopt} /* Bengali currency numerator */,
        {U' ', std::nullopt},
        {char32_t{0x110000}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        // An empty optional keeps "not a digit" apart from the digit zero, which has the value 0.
        // The last row, U+110000, is one past the highest code point and must get an answer like
        // any other non-digit.
        EXPECT_EQ(decimalDigitValue(c.c), c.value);
        // The set and the value function must agree on each row: a character is in the set exactly
        // when it has a value.
        EXPECT_EQ(CharacterSet::decimalDigits().contains(c.c), c.value.has_value());
    }
}

TEST(TextTest, WhitespacesAndNewlines) {
    // The no-break spaces U+00A0 and U+2007 belong to the set although a line may not be broken at
    // them, so trimming with this set removes them too.
    for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', char32_t{0x85}, char32_t{0xA0},
                       char32_t{0x2007}, char32_t{0x2028}, char32_t{0x2029}, char32_t{0x3000}}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_TRUE(CharacterSet::whitespacesAndNewlines().contains(c));
    }
    for (char32_t c : {U'a', U'0', U'-', char32_t{0x200B} /* zero width: a format character */,
                       char32_t{0x1F}, char32_t{0x110000}}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_FALSE(CharacterSet::whitespacesAndNewlines().contains(c));
    }
}

TEST(TextTest, LettersOfEveryScriptAndTheirMarks) {
    // Latin, Bengali ba, its vowel sign (a mark), Greek, CJK.
    for (char32_t c :
         {U'a', U'Z', char32_t{0x09AC}, char32_t{0x09BE}, char32_t{0x03A9}, char32_t{0x4E2D}}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        // The vowel sign U+09BE is a combining mark, not a letter by itself. It counts here so
        // that a Bengali word is made of letters throughout.
        EXPECT_TRUE(CharacterSet::letters().contains(c));
    }
    for (char32_t c :
         {U'1', char32_t{0x09E7} /* Bengali one */, U' ', U'*', U'_', char32_t{0x1F600}}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_FALSE(CharacterSet::letters().contains(c));
    }
    // One member anywhere in the text is enough, and the empty text has none.
    EXPECT_TRUE(containsCharacter("12a4", CharacterSet::letters()));
    EXPECT_FALSE(containsCharacter("1234", CharacterSet::letters()));
    EXPECT_FALSE(containsCharacter("", CharacterSet::letters()));
}

TEST(TextTest, CharacterCountIsUserPerceived) {
    EXPECT_EQ(characterCount(""), 0u);
    EXPECT_EQ(characterCount("1234"), 4u);
    EXPECT_EQ(characterCount("e\u0301"), 1u);               // e and a combining acute accent
    EXPECT_EQ(characterCount("\U0001F1E7\U0001F1E9"), 1u);  // the flag of Bangladesh
    EXPECT_EQ(characterCount("\u0995\u09BE"), 1u);          // Bengali ka with its vowel sign
    // The literal is in two pieces because a hex escape takes in every hex digit that follows:
    // written together, the 1 would become part of the escape.
    EXPECT_EQ(characterCount("\xFF"
                             "1"),
              2u);  // a bad byte reads as one U+FFFD
}

TEST(TextTest, ConversionsBetweenUTF8UTF16AndUTF32) {
    const std::string text = "a\u09AC\U0001F600";  // a, Bengali ba, an emoji
    EXPECT_EQ(toUTF32(text), (std::u32string{U'a', U'\u09AC', U'\U0001F600'}));
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, added to 0xD800 give 0xD83D, and
    // its lower ten, 0x200, added to 0xDC00 give 0xDE00.
    EXPECT_EQ(toUTF16(text), (std::u16string{u'a', u'\u09AC', 0xD83D, 0xDE00}));
    EXPECT_EQ(toUTF16(text).size(), 4u) << "the emoji counts as two units";
    EXPECT_EQ(toUTF8(toUTF32(text)), text);
    EXPECT_EQ(toUTF8(toUTF16(text)), text);
    EXPECT_EQ(toUTF16(""), u"");

    // Whatever is ill-formed becomes U+FFFD, one per maximal bad sequence, and never throws.
    EXPECT_EQ(toUTF32("a\xff"
                      "b"),
              (std::u32string{U'a', 0xFFFD, U'b'}));
    // E0 A6 is a good start of a three-byte character, so the two bytes are replaced together. In
    // the next line C0 can start nothing and AF is then a stray continuation byte, which makes two
    // replacements.
    EXPECT_EQ(toUTF32("\xE0\xA6"), (std::u32string{0xFFFD}));          // a truncated sequence
    EXPECT_EQ(toUTF16("\xC0\xAF"), (std::u16string{0xFFFD, 0xFFFD}));  // an overlong '/'
    // Half of a surrogate pair is no character, whether the high half ends the text or, in the
    // next line, the low half begins it.
    EXPECT_EQ(toUTF8(std::u16string{u'x', 0xD800}), "x\uFFFD");
    EXPECT_EQ(toUTF8(std::u16string{0xDC00, u'y'}), "\uFFFDy");
    EXPECT_EQ(toUTF8(std::u32string{0x110000, 0xD800, U'z'}), "\uFFFD\uFFFDz");
}

TEST(TextTest, NumbersOfEveryScriptAndTheCaseOfALetter) {
    // Digits of any script and numbers written as one character: circled, superscript, Roman,
    // a fraction; not a letter, a mark (the keycap's enclosing mark) or a symbol.
    for (char32_t c : {U'7', char32_t{0x09ED}, char32_t{0xFF14}, char32_t{0x2460},
                       char32_t{0x00B9}, char32_t{0x2163}, char32_t{0x00BD}}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_TRUE(CharacterSet::numbers().contains(c));
    }
    for (char32_t c : {U'a', char32_t{0x09AC}, char32_t{0x20E3}, U'#', U'%'}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_FALSE(CharacterSet::numbers().contains(c));
    }
    EXPECT_EQ(letterCase(U'A'), LetterCase::Upper);
    EXPECT_EQ(letterCase(char32_t{0x0416}), LetterCase::Upper);  // Cyrillic Zhe
    EXPECT_EQ(letterCase(char32_t{0x01C5}), LetterCase::Upper);  // title case Dž
    EXPECT_EQ(letterCase(U'z'), LetterCase::Lower);
    EXPECT_EQ(letterCase(char32_t{0x09AC}), LetterCase::None);  // Bengali has no case
    EXPECT_EQ(letterCase(U'5'), LetterCase::None);
    EXPECT_EQ(lowercaseOf(U'Q'), U'q');
    EXPECT_EQ(lowercaseOf(char32_t{0x0416}), char32_t{0x0436});
    EXPECT_EQ(lowercaseOf(char32_t{0x09AC}), char32_t{0x09AC});
    // A value past the last code point comes back unchanged, as does a letter without case.
    EXPECT_EQ(lowercaseOf(char32_t{0x110000}), char32_t{0x110000});
}

TEST(TextTest, CaseMappingIsFullAndLocaleIndependent) {
    const struct {
        const char* text;
        const char* upper;
        const char* lower;
    } cases[] = {
        {"Success", "SUCCESS", "success"},
        {"straße", "STRASSE", "straße"},
        {"IİI", "IİI", "ii̇i"},
        {"বাংলা 123", "বাংলা 123", "বাংলা 123"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(uppercased(c.text), c.upper);
        EXPECT_EQ(lowercased(c.text), c.lower);
    }
}

TEST(TextTest, TrimmingKeepsTheMiddleByteForByte) {
    const auto& blanks = CharacterSet::whitespacesAndNewlines();
    const auto& digits = CharacterSet::decimalDigits();
    EXPECT_EQ(trimmingCharacters("  \n Abul Kalam \t\r\n", blanks), "Abul Kalam");
    EXPECT_EQ(trimmingCharacters("\u3000\u00A0x y\u2028", blanks), "x y");
    EXPECT_EQ(trimmingCharacters(" \n\t ", blanks), "");
    EXPECT_EQ(trimmingCharacters("", blanks), "");
    // The Bengali digit takes three bytes and is removed as one character, so trimming goes by
    // characters and not by bytes.
    EXPECT_EQ(trimmingCharacters("12ab৩4", digits), "ab");
    // The bad byte is not blank, so trimming stops at it and returns it as it was, without turning
    // it into U+FFFD.
    EXPECT_EQ(trimmingCharacters(" \xff ", blanks), "\xff");
}

TEST(TextTest, OneHomeForUTF8EachIllFormedSequenceReadsAsOneReplacementCharacter) {
    const std::string fffd = "\uFFFD";
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"valid text is kept byte for byte", "Taka \u09F3 \U0001F1E7\U0001F1E9",
         "Taka \u09F3 \U0001F1E7\U0001F1E9"},
        {"a stray continuation byte",
         "a\x80"
         "b",
         "a" + fffd + "b"},
        {"a byte that never starts UTF-8", "\xff", fffd},
        {"a truncated sequence at the end", "ok\xE0\xA6", "ok" + fffd},
        {"an overlong '/'", "\xC0\xAF", fffd + fffd},
        {"an encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validUTF8(c.bytes), c.text);
        // A row's bytes are valid exactly when repairing them changes nothing, so the expected
        // answer comes from comparing the two columns.
        EXPECT_EQ(isValidUTF8(c.bytes), c.bytes == c.text);
        // Every reader agrees: code points, UTF-16, and the offset helpers.
        EXPECT_EQ(toUTF32(c.bytes), toUTF32(c.text));
        EXPECT_EQ(toUTF16(c.bytes), toUTF16(c.text));
        EXPECT_EQ(utf16Length(c.bytes), toUTF16(c.text).size());
        std::u32string stepped;
        // The loop has no step of its own: decodeUTF8At moves i past what it read. For ED A0 80 it
        // must move one byte at a time, since A0 cannot follow ED, and so yields three
        // replacements.
        for (std::size_t i = 0; i < c.bytes.size();) stepped.push_back(decodeUTF8At(c.bytes, i));
        EXPECT_EQ(stepped, toUTF32(c.text));
    }
    std::string appended;
    appendUTF8(appended, U'\u09F3');
    appendUTF8(appended, 0xD800);  // not a scalar value
    EXPECT_EQ(appended, "\u09F3" + fffd);
    // The emoji takes two UTF-16 units but four bytes, so unit 3, the b, is at byte 1 + 4 = 5. An
    // offset past the end, as in the last check, gives the text's size.
    EXPECT_EQ(utf8OffsetOfUTF16Offset("a\U0001F600b", 3), 5u);
    EXPECT_EQ(utf8OffsetOfUTF16Offset("a\U0001F600b", 2), 5u)
        << "inside a pair: the character's end";
    EXPECT_EQ(utf8OffsetOfUTF16Offset("ab", 9), 2u);
}

TEST(TextTest, CharactersAreWhatAPersonSeesAndEditRangesNeverSplitOne) {
    const std::string flag = "\U0001F1E7\U0001F1E9", accented = "e\u0301",
                      conjunct = "\u0995\u09CD\u09B7",
                      family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const struct {
        std::string text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"4111 1111", 9},
        {flag, 1},
        {accented, 1},
        {conjunct, 1},
        {family, 1},
        {"a" + flag + accented + "\xff", 4},  // a bad byte is one U+FFFD
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(characterCount(c.text), c.count);
        EXPECT_EQ(characters(c.text).size(), c.count);
        // The bytes of the first n, counted where the text stands, are those of the first n
        // characters made (n past the count: the whole text).
        if (!isValidUTF8(c.text)) continue;
        const std::vector<std::string> made = characters(c.text);
        std::size_t bytes = 0;
        // On each round bytes holds the total size of the first n characters. The loop goes one
        // past the count, where nothing more is added, to check that asking for too many gives the
        // whole text.
        for (std::size_t n = 0; n <= c.count + 1; ++n) {
            EXPECT_EQ(bytesOfFirstCharacters(c.text, n), bytes) << n;
            if (n < made.size()) bytes += made[n].size();
        }
    }
    // The first three characters take 1 + 9 + 18 = 28 bytes, and the cut falls before the flag
    // without dividing the conjunct or the family.
    EXPECT_EQ(bytesOfFirstCharacters("a" + conjunct + family + flag + "b", 3),
              1 + conjunct.size() + family.size());
    // An ill-formed byte is a character with its own byte.
    EXPECT_EQ(bytesOfFirstCharacters("a\xff\xfe" + accented, 2), 2u);
    // The bad bytes count one byte each, giving 1 + 1 + 1 + 3 = 6. Counting a three-byte U+FFFD in
    // their place would put the cut beyond the end of the text.
    EXPECT_EQ(bytesOfFirstCharacters("a\xff\xfe" + accented, 4), 3u + accented.size());
    EXPECT_EQ(characters("a" + flag + accented), (std::vector<std::string>{"a", flag, accented}));

    // "a🇧🇩é": a at 0, the flag at 1-4 (four units), é at 5-6.
    const std::u16string units = toUTF16("a" + flag + accented);
    // A range is a start and a length in UTF-16 units. Unit 2 lies inside the flag, so the range
    // grows both ways to 1-4; in the next line only the end falls inside it and moves from 2 to 5.
    EXPECT_EQ(rangeOfComposedCharacterSequences(units, {2, 1}), (UTF16Range{1, 4}));
    EXPECT_EQ(rangeOfComposedCharacterSequences(units, {0, 2}), (UTF16Range{0, 5}));
    // Even an empty range is widened when it stands between the e and its accent, so that an
    // insertion there cannot part them.
    EXPECT_EQ(rangeOfComposedCharacterSequences(units, {6, 0}), (UTF16Range{5, 2}));
    EXPECT_EQ(rangeOfComposedCharacterSequences(units, {5, 0}), (UTF16Range{5, 0}))
        << "a boundary stays";
    EXPECT_EQ(rangeOfComposedCharacterSequences(units, {40, 3}), (UTF16Range{7, 0})) << "clamped";
    EXPECT_EQ(characterRangeBefore(units, 7), (UTF16Range{5, 2}));
    EXPECT_EQ(characterRangeBefore(units, 5), (UTF16Range{1, 4}));
    EXPECT_EQ(characterRangeBefore(units, 3), (UTF16Range{1, 4}))
        << "inside the flag: the whole flag";
    // Nothing comes before the start, so the range is empty and a deletion there would remove
    // nothing.
    EXPECT_EQ(characterRangeBefore(units, 0), (UTF16Range{0, 0}));
}
