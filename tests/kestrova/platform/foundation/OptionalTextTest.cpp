#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrova/platform/foundation/OptionalText.h"

namespace kestrova::platform {
namespace {

// Texts on both sides of the 14 bytes held in place, and ones that a C string would cut short.
const std::vector<std::string>& sampleTexts() {
    static const std::vector<std::string> texts = {
        "",
        "a",
        "mobilebanking",
        std::string(14, 'x'),
        std::string(15, 'y'),
        "https://sandbox.example/gw/images/bkash.png",
        std::string("in\0side", 7),
        std::string(20, '\0'),
        std::string(100000, 'z'),
    };
    return texts;
}

TEST(OptionalText, HoldsEveryTextAsGivenAndReadsAsAnOptionalString) {
    for (const std::string& text : sampleTexts()) {
        SCOPED_TRACE(text.size());
        const OptionalText held(text);
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(*held, text);
        EXPECT_EQ(held.value_or("other"), text);
        EXPECT_EQ(held.optional(), std::optional<std::string>(text));
        EXPECT_EQ((*held)[text.size()], '\0') << "the text ends in a zero, as a C string";
        EXPECT_TRUE(held == text);
        EXPECT_FALSE(held == text + "!");
        EXPECT_FALSE(held == OptionalText());
    }
    const OptionalText absent;
    EXPECT_FALSE(absent.has_value());
    EXPECT_FALSE(absent);
    EXPECT_EQ(absent.value_or("other"), "other");
    EXPECT_EQ(absent.optional(), std::nullopt);
    EXPECT_THROW((void)absent.value(), std::bad_optional_access);
    // An absent text equals no text, not even the empty one; two absent ones are equal.
    EXPECT_FALSE(absent == "");
    EXPECT_FALSE(OptionalText("") == absent);
    EXPECT_TRUE(absent == OptionalText(std::nullopt));
    EXPECT_TRUE(absent == std::optional<std::string>());
    EXPECT_FALSE(OptionalText("") == std::optional<std::string>());
}

// Every way a value changes hands, between every pair of states (absent, in place, held): the
// texts stay whole and apart, and nothing is freed twice or kept (the sanitizer build sees both).
TEST(OptionalText, CopiesMovesAndAssignmentsKeepEachTextWholeAndApart) {
    std::vector<std::optional<std::string>> states = {std::nullopt};
    for (const std::string& text : sampleTexts()) states.emplace_back(text);
    for (const auto& from : states) {
        for (const auto& to : states) {
            SCOPED_TRACE((from ? std::to_string(from->size()) : "absent") + " over " +
                         (to ? std::to_string(to->size()) : "absent"));
            const OptionalText source(from);

            OptionalText copied(to);
            copied = source;
            EXPECT_EQ(copied, from);
            EXPECT_EQ(source, from) << "a copy leaves its source as it was";

            OptionalText moved(to);
            OptionalText giving(source);
            moved = std::move(giving);
            EXPECT_EQ(moved, from);
            EXPECT_FALSE(giving.has_value()) << "a text moved away leaves none behind";

            OptionalText constructed(std::move(moved));
            EXPECT_EQ(constructed, from);

            OptionalText self(from);
            const OptionalText& alias = self;
            self = alias;
            EXPECT_EQ(self, from) << "assigned to itself";

            OptionalText reset(to);
            reset = std::nullopt;
            EXPECT_FALSE(reset.has_value());
            reset.emplace(from ? *from : "again");
            EXPECT_EQ(*reset, from ? *from : "again");
        }
    }
}

}  // namespace
}  // namespace kestrova::platform
