// Brand detection and the Luhn check.

#include <gtest/gtest.h>

#include <any>
#include <map>
#include <string>
#include <vector>

#include "kestrova/core/CreditCardValidator.h"

namespace kestrova {
namespace {

// Each call makes its own validator, so the built-in rules apply whatever another test has set. An
// empty result becomes "(none)", which lets one table hold both the matches and the misses.
std::string brandOf(const std::string& number) {
    CreditCardValidator validator;
    auto type = validator.type(number);
    return type ? type->name : "(none)";
}

CreditCardValidationType rule(const std::string& name, const std::string& regex) {
    return CreditCardValidationType({{"name", name}, {"regex", regex}});
}

// The brand comes from the pattern alone, without the checksum: a lone "4" is already Visa. The
// rows sit on both sides of each limit. For Amex, "3412345" has the five digits needed after 34,
// while "341234" has four and fails. For MasterCard, 272099 is the last number of its range and
// 272100 falls outside.
TEST(CreditCardValidatorTest, BrandTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Visa: 4 and any number of decimal digits, spaces and dashes removed first.
        {"4111 1111 1111 1111", "Visa"},
        {"4111-1111-1111-1111", "Visa"},
        {"4", "Visa"},
        {"4১১১১", "Visa"},  // \d takes digits of every script
        {"৪১১১১", "(none)"},  // but the leading 4 must be the ASCII one
        // Amex: 34 or 37 and at least five more ASCII digits.
        {"378282246310005", "Amex"},
        {"3412345", "Amex"},
        {"341234", "(none)"},
        {"34১২৩৪৫", "(none)"},
        // MasterCard: six digits only.
        {"510000", "MasterCard"},
        {"559999", "MasterCard"},
        {"677189", "MasterCard"},
        {"222100", "MasterCard"},
        {"222999", "MasterCard"},
        {"223000", "MasterCard"},
        {"225099", "MasterCard"},
        {"229999", "MasterCard"},
        {"230000", "MasterCard"},
        {"269999", "MasterCard"},
        {"271999", "MasterCard"},
        {"272099", "MasterCard"},
        {"272100", "(none)"},
        {"222099", "(none)"},
        {"500000", "(none)"},
        {"5555555555554444", "(none)"},  // a full-length number matches neither branch
        {"2221001234567890", "(none)"},
        {"6771890", "(none)"},
        // Maestro: 12 to 19 digits in all.
        {"6304000000000000", "Maestro"},
        {"630400000000", "Maestro"},
        {"63040000000", "(none)"},
        {"6390123456789012345", "Maestro"},
        {"63901234567890123456", "(none)"},
        {"5012345678901", "Maestro"},
        {"6712 3456 7890 12", "Maestro"},
        // Nothing to match.
        {"", "(none)"},
        {"abc", "(none)"},
        {"1234567890123", "(none)"},
    };
    for (const auto& [number, brand] : cases) EXPECT_EQ(brandOf(number), brand) << number;
}

// From the right, every second digit is doubled, 9 is taken off a result above 9, and the sum must
// divide by 10. "123456782" gives 2+7+7+3+5+8+3+4+1 = 40 and passes. "12345674" gives
// 4+5+6+1+4+6+2+2 = 30, so only its length of eight makes it fail.
TEST(CreditCardValidatorTest, LuhnTable) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"4111 1111 1111 1111", true},
        {"4111111111111112", false},
        {"378282246310005", true},
        {"5555555555554444", true},
        {"000000000", true},   // nine digits is the shortest length accepted
        {"00000000", false},   // eight never pass
        {"12345674", false},   // eight digits that would pass the checksum
        {"123456782", true},
        {"1234-5678 2", true},
        {"", false},
        {"no digits here", false},
        {"৪১১১১১১১১১১১১১১১", true},    // Bengali digits count by their values
        {"৪১১১১১১১১১১১১১১২", false},
        {"٤١١١١١١١١١١١١١١١", true},    // Arabic-Indic too
        {"4111১১১১1111১১১১", true},
        {"000000000000000000000000000079927398713", true},  // no upper limit
    };
    CreditCardValidator validator;
    for (const auto& [number, valid] : cases) EXPECT_EQ(validator.validate(number), valid) << number;
}

// Doubling with the 9 taken off maps the ten digits to ten different values, so one changed digit
// always moves the sum by 1 to 9 and it can't stay a multiple of 10. Here the sum is 80; turning
// the first 4 into 5 changes its share from 8 to 1 and gives 73.
TEST(CreditCardValidatorTest, ChangingAnySingleDigitFailsTheCheck) {
    CreditCardValidator validator;
    const std::string good = "4539578763621486";
    // The number has to pass unchanged, or the failures expected below would prove nothing.
    ASSERT_TRUE(validator.validate(good));
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (char d = '0'; d <= '9'; ++d) {
            if (d == good[i]) continue;
            std::string changed = good;
            changed[i] = d;
            EXPECT_FALSE(validator.validate(changed)) << changed;
        }
    }
}

// The digits are kept in their own script, not turned into ASCII, so whoever uses the result must
// still read each digit's value.
TEST(CreditCardValidatorTest, OnlyNumbersKeepsDecimalDigitsOfEveryScript) {
    CreditCardValidator validator;
    EXPECT_EQ(validator.onlyNumbers("4111 1111-1111 x1111"), "4111111111111111");
    EXPECT_EQ(validator.onlyNumbers("৪১ ২৩"), "৪১২৩");
    EXPECT_EQ(validator.onlyNumbers("½ Ⅻ ²"), "");  // numbers that are not decimal digits
    EXPECT_EQ(validator.onlyNumbers(""), "");
}

// The brand detected from the number is compared with the given rule by name, case included. The
// rule's own expression is not consulted: "anything at all" still passes as Visa, while "VISA"
// fails even with an expression that fits the number.
TEST(CreditCardValidatorTest, BrandComparisonUsesNamesOnly) {
    CreditCardValidator validator;
    EXPECT_TRUE(validator.validate("4111111111111111", rule("Visa", "anything at all")));
    EXPECT_FALSE(validator.validate("4111111111111111", rule("VISA", R"(^4\d{0,}$)")));
    EXPECT_FALSE(validator.validate("4111111111111111", rule("Amex", "")));
    EXPECT_FALSE(validator.validate("9999", rule("", "")));  // no brand equals no rule
    EXPECT_TRUE(rule("Visa", "a") == rule("Visa", "b"));
}

TEST(CreditCardValidatorTest, RulesAreBuiltLazilyAndCanBeReplaced) {
    CreditCardValidator validator;
    ASSERT_EQ(validator.types().size(), 4u);
    EXPECT_EQ(validator.types()[0].name, "Amex");
    EXPECT_EQ(validator.types()[1].name, "Visa");
    EXPECT_EQ(validator.types()[2].name, "MasterCard");
    EXPECT_EQ(validator.types()[3].name, "Maestro");
    EXPECT_EQ(validator.types()[3].regex, cardTypeRegexTable()[3].at("regex"));

    // An empty list is a valid setting, not a sign that the rules are still to be built. Without
    // rules no brand is found, yet the check without a rule still passes because it needs no
    // brand.
    validator.setTypes({});
    EXPECT_TRUE(validator.types().empty());  // never rebuilt
    EXPECT_EQ(validator.type("4111111111111111"), std::nullopt);
    EXPECT_FALSE(validator.validate("4111111111111111", rule("Visa", "")));
    EXPECT_TRUE(validator.validate("4111111111111111"));
}

// "^(4[0-9" doesn't compile as an expression. It is passed over and the search goes on to the next
// rule, so one bad entry doesn't hide the good ones behind it.
TEST(CreditCardValidatorTest, AnInvalidExpressionMatchesNothing) {
    CreditCardValidator validator;
    validator.setTypes({rule("Broken", "^(4[0-9"), rule("Visa", R"(^4\d*$)")});
    auto type = validator.type("4111");
    ASSERT_TRUE(type);
    EXPECT_EQ(type->name, "Visa");
    // types() hands out the validator's own list, so this erase removes Visa from later lookups
    // and leaves just the broken rule.
    validator.types().erase(validator.types().begin() + 1);
    EXPECT_EQ(validator.type("4111"), std::nullopt);
}

// Text is taken both from a std::string and from a literal. A value of another type, such as 42 or
// 1.5, leaves its field empty rather than being converted, and an extra key such as "x" is
// ignored.
TEST(CreditCardValidatorTest, RuleFromDictionaryTakesTextsOnly) {
    CreditCardValidationType fromTexts({{"name", std::string("Visa")}, {"regex", "^4$"}, {"x", 1}});
    EXPECT_EQ(fromTexts.name, "Visa");
    EXPECT_EQ(fromTexts.regex, "^4$");
    CreditCardValidationType fromOthers({{"name", 42}, {"regex", 1.5}});
    EXPECT_EQ(fromOthers.name, "");
    EXPECT_EQ(fromOthers.regex, "");
    CreditCardValidationType empty({});
    EXPECT_EQ(empty.name, "");
}

}  // namespace
}  // namespace kestrova
