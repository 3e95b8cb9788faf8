// The brand, length, grouping and digit-filter rules of the card number, as tables.

#include <gtest/gtest.h>

#include "kestrova/cards/CardNumberRules.h"

namespace kestrova {
namespace {

// A brand is named as soon as the digits settle it: one digit for Visa, two for American Express
// and for Mastercard's 51 to 55, four for Mastercard's 2221 to 2720. That is why "22" and "272"
// give none although more digits could still lead into the range. The table takes both edges of
// each Mastercard range and the values next to them.
TEST(CardNumberRules, BrandsByLeadingDigits) {
    struct Case {
        const char* digits;
        CardBrand brand;
    };
    const Case cases[] = {
        {"4", CardBrand::visa},          {"4111111111111111", CardBrand::visa},
        {"34", CardBrand::amex},         {"37", CardBrand::amex},
        {"3", CardBrand::none},          {"35", CardBrand::none},
        {"51", CardBrand::mastercard},   {"55", CardBrand::mastercard},
        {"50", CardBrand::none},         {"56", CardBrand::none},
        {"2221", CardBrand::mastercard}, {"2720", CardBrand::mastercard},
        {"2500", CardBrand::mastercard}, {"2220", CardBrand::none},
        {"2721", CardBrand::none},       {"22", CardBrand::none},
        {"272", CardBrand::none},        {"6011", CardBrand::none},
        {"", CardBrand::none},
    };
    for (const auto& c : cases) EXPECT_EQ(cardBrand(c.digits), c.brand) << c.digits;
    EXPECT_EQ(fullDigitCount(CardBrand::visa), 16u);
    EXPECT_EQ(fullDigitCount(CardBrand::mastercard), 16u);
    EXPECT_EQ(fullDigitCount(CardBrand::amex), 15u);
    // Without a brand there is no full length, so a caller must test the result before using it as
    // a number. The CVV length, in contrast, falls back to three.
    EXPECT_FALSE(fullDigitCount(CardBrand::none));
    EXPECT_EQ(requiredCvvLength(CardBrand::amex), 4u);
    EXPECT_EQ(requiredCvvLength(CardBrand::visa), 3u);
    EXPECT_EQ(requiredCvvLength(CardBrand::none), 3u);
}

// A blank is written just when another digit follows the group, and the cursor moves by the blanks
// put in before it. For "41112" with the cursor at 5, one blank goes in after the fourth digit,
// giving 6; at 3 in "419111111" the blank lies behind the cursor, which stays. Digits past the
// pattern start a further group, as the sixteenth digit of the 3782 number shows.
TEST(CardNumberRules, GroupingKeepsTheCursorAfterTheEditedDigit) {
    struct Case {
        const char* digits;
        std::size_t cursor;
        const char* grouped;
        std::size_t groupedCursor;
    };
    const Case cases[] = {
        {"41112", 5, "4111 2", 6},           // a fifth digit typed at the end
        {"4111", 4, "4111", 4},              // no blank at the end
        {"419111111", 3, "4191 1111 1", 3},  // a digit typed after the second
        {"4111111111111111", 16, "4111 1111 1111 1111", 19},
        {"378282246310005", 15, "3782 822463 10005", 17},  // 4-6-5
        {"30569309025904", 14, "3056 930902 5904", 16},    // 300-305: 4-6-5
        {"36000000000008", 0, "3600 000000 0008", 0},
        {"123456789012345", 15, "1234 56789 012345", 17},  // "1": 4-5-6
        {"3782822463100055", 16, "3782 822463 10005 5", 19},
        {"", 0, "", 0},
    };
    for (const auto& c : cases) {
        // The function changes the cursor it is given, so the constant table entry is copied first
        // and the copy is checked after the call.
        auto cursor = c.cursor;
        EXPECT_EQ(insertCardNumberSpaces(c.digits, cursor), c.grouped) << c.digits;
        EXPECT_EQ(cursor, c.groupedCursor) << c.digits;
    }
}

// The reverse of grouping: "4111 2" with the cursor at 6 becomes "41112" at 5, which grouping
// turns back into the same text and position.
TEST(CardNumberRules, DigitFilterMovesTheCursorBackOverWhatItDrops) {
    struct Case {
        const char* text;
        std::size_t cursor;
        const char* digits;
        std::size_t digitsCursor;
    };
    const Case cases[] = {
        {"4111 2", 6, "41112", 5},
        {"4111 ", 5, "4111", 4},
        {"4111-1111-1111-1111", 19, "4111111111111111", 16},
        {"41a1 1", 2, "4111", 2},  // characters behind the cursor do not move it
        {"abc", 3, "", 0},
        {"", 0, "", 0},
    };
    for (const auto& c : cases) {
        auto cursor = c.cursor;
        EXPECT_EQ(removeNonDigits(c.text, cursor), c.digits) << c.text;
        EXPECT_EQ(cursor, c.digitsCursor) << c.text;
    }
}

TEST(CardNumberRules, ReplacingRangesInPlatformUnits) {
    EXPECT_EQ(replacingCharacters("4111", {4, 0}, "1"), "41111");
    EXPECT_EQ(replacingCharacters("4111 2", {5, 1}, ""), "4111 ");
    // A range may begin at the end of the text, as {4, 0} above does, but not beyond it; {3, 2} is
    // refused because 3 + 2 passes the length of 4.
    EXPECT_FALSE(replacingCharacters("4111", {5, 0}, "1"));
    EXPECT_FALSE(replacingCharacters("4111", {3, 2}, ""));
    // A range that splits a character made of two units is refused.
    EXPECT_FALSE(replacingCharacters("a\xF0\x9F\x98\x80", {2, 0}, "b"));
    EXPECT_EQ(digitCount("41a1 1"), 4u);
}

}  // namespace
}  // namespace kestrova
