/*
 * Checks colours, fonts, text measurement, line layout and labels against exact numbers. The
 * default measurer works by simple arithmetic on the point size, so the expected sizes can be
 * worked out by hand. Layout splits text into lines with UTF-16 positions, and finding the
 * character under a point and sizing a label are checked against the same arithmetic. The
 * installed measurer is shared state: the last test swaps in its own and resets it before checking
 * that a label measures by the default again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kestrova/platform/uikit/NSAttributedString.h"
#include "kestrova/platform/uikit/TextMetrics.h"
#include "kestrova/platform/uikit/UIColor.h"
#include "kestrova/platform/uikit/UIFont.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;

namespace {

class TextTest : public test_support::UIKitTest {};

// Keeps just the text of the lines so that table rows can be written as plain strings; positions
// and widths are checked separately.
std::vector<std::string> lineTexts(const std::vector<TextLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

// A measurer with round numbers, as a test would install one.
class FixedMeasurer : public TextMeasurer {
public:
    // Ignores both the character and the font, so ten characters are 100 points wide at whatever
    // size or weight.
    CGFloat advance(char32_t, const UIFont&) const override { return 10; }
    CGFloat lineHeight(const UIFont&) const override { return 17; }
};

}  // namespace

TEST_F(TextTest, ColoursAndFonts) {
    EXPECT_EQ(UIColor::lightGray(), UIColor::white(2.0 / 3.0, 1));
    // The decimals are rounded at the tenth place, so equality has to allow a tiny difference. It
    // must still tell apart one 8-bit step, about 0.0039, as the next check asks.
    EXPECT_EQ(UIColor(223 / 255.0, 116 / 255.0, 44 / 255.0),
              UIColor(0.8745098039, 0.4549019608, 0.1725490196));
    EXPECT_FALSE(UIColor(1, 0, 0) == UIColor(254 / 255.0, 0, 0)) << "one 8-bit step apart";
    EXPECT_EQ(UIColor::red().withAlphaComponent(0.75).alpha(), 0.75);
    EXPECT_EQ(UIColor::orange().components().green, 0.5);
    // The platform's clear colour is black with zero alpha, so equality has to look at alpha as
    // well as the colour components.
    EXPECT_FALSE(UIColor::clear() == UIColor::black());

    EXPECT_EQ(UIFont::boldSystemFont(14).pointSize(), 14);
    EXPECT_TRUE(UIFont::boldSystemFont(14).isBold());
    EXPECT_FALSE(UIFont::systemFont(12).isBold());
    EXPECT_TRUE(UIFont::italicSystemFont(12).isItalic());
    EXPECT_FALSE(UIFont::italicSystemFont(12).isBold());
    EXPECT_EQ(UIFont::systemFont(12), UIFont::systemFont(12, UIFont::Weight::regular));
    EXPECT_FALSE(UIFont::named("", 12).has_value());
    // An unknown name gives no font at all rather than a substitute, so callers have to choose
    // their own fallback.
    EXPECT_FALSE(UIFont::named("NoSuchFont-Regular", 12).has_value());
    ASSERT_TRUE(UIFont::named("Helvetica-Bold", 12).has_value());
    EXPECT_TRUE(UIFont::named("Helvetica-Bold", 12)->isBold());
    EXPECT_EQ(UIFont::systemFont(12).withSize(20).pointSize(), 20);
}

TEST_F(TextTest, DefaultMeasurerIsDeterministic) {
    // Half the point size a character, 1.2 × the size rounded up a line.
    EXPECT_EQ(TextMetrics::size("abc", UIFont::systemFont(14)), (CGSize{21, 17}));
    // Weight does not enter the default measurement: three characters at 7 points make 21, and 1.2
    // × 14 = 16.8 rounds up to 17, the same as for the regular font.
    EXPECT_EQ(TextMetrics::size("abc", UIFont::boldSystemFont(14)), (CGSize{21, 17}));
    EXPECT_EQ(TextMetrics::size("", UIFont::systemFont(14)), (CGSize{0, 0}));
    // Half of 15 is 7.5, rounded up to 8; 1.2 × 15 is exactly 18.
    EXPECT_EQ(TextMetrics::size("a", UIFont::systemFont(15)), (CGSize{8, 18})) << "widths round up";
    // The two letters take six bytes in UTF-8. Counting bytes would give 30 points; counting
    // characters gives 2 × 5 = 10.
    EXPECT_EQ(TextMetrics::size("অআ", UIFont::systemFont(10)).width, 10) << "characters, not bytes";
    // The width is that of the longest line, "two2" at 4 × 5 = 20, and the height is two lines of
    // 12.
    EXPECT_EQ(TextMetrics::size("one\ntwo2", UIFont::systemFont(10)), (CGSize{20, 24}));
}

TEST_F(TextTest, LayoutWrapsAtWordsBreaksLongWordsAndStopsAtTheLineLimit) {
    const UIFont font = UIFont::systemFont(10);  // 5 points a character
    // A width of 0 means no wrapping and a line count of 0 means no limit, so the newline rows
    // break at newlines alone.
    struct Case {
        std::string text;
        CGFloat width;
        int lines;
        std::vector<std::string> expected;
    };
    // "hello world" is 11 × 5 = 55 points: it wraps at 50, and an exact fit at 55 stays on one
    // line. With a limit of two lines the rest is dropped, and a word too long for the width is
    // cut every five characters at 25. A newline at the end opens one more, empty line.
    const std::vector<Case> cases = {
        {"hello world again", 0, 0, {"hello world again"}},
        {"hello world again", 50, 0, {"hello", "world", "again"}},
        {"hello world again", 50, 2, {"hello", "world"}},
        {"hello world again", 60, 0, {"hello world", "again"}},
        {"hello world", 55, 0, {"hello world"}},
        {"abcdefghij", 25, 0, {"abcde", "fghij"}},
        {"a b", 15, 0, {"a b"}},
        {"line\n\nend", 0, 0, {"line", "", "end"}},
        {"end\n", 0, 0, {"end", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lineTexts(TextMetrics::layout(c.text, font, c.width, c.lines)), c.expected)
            << c.text << " at " << c.width;
    }
    auto lines = TextMetrics::layout("hello world", font, 50);
    ASSERT_EQ(lines.size(), 2u);
    // "hello" holds units 0 to 4 and the blank at 5 belongs to neither line, so "world" starts at
    // 6.
    EXPECT_EQ(lines[1].location, 6u);
    EXPECT_EQ(lines[1].length, 5u);
    EXPECT_EQ(lines[0].width, 25) << "the wrap blank takes no width";
    EXPECT_EQ(lines[1].y, 12);
    // Positions count UTF-16 units: a character outside the basic plane counts two.
    auto emoji = TextMetrics::layout("\xF0\x9F\x98\x80 x", font, 10);
    // Emoji, blank and "x" need 15 points and only 10 are there, so "x" wraps. Its location is 2
    // units for the emoji plus 1 for the blank.
    ASSERT_EQ(emoji.size(), 2u);
    EXPECT_EQ(emoji[1].location, 3u);
}

TEST_F(TextTest, CharacterIndexFindsTheCharacterUnderAPoint) {
    const std::vector<TextRun> runs{{"hello world", UIFont::systemFont(10)}};
    EXPECT_EQ(TextMetrics::characterIndex({0, 0}, runs, 50), 0u);
    EXPECT_EQ(TextMetrics::characterIndex({12, 5}, runs, 50), 2u);
    EXPECT_EQ(TextMetrics::characterIndex({7, 15}, runs, 50), 7u) << "second line";
    EXPECT_EQ(TextMetrics::characterIndex({500, 15}, runs, 50), 10u)
        << "past the end: the last character";
}

TEST_F(TextTest, LabelTextAndAttributedTextReplaceEachOther) {
    UILabel label;
    EXPECT_FALSE(label.text().has_value());
    EXPECT_FALSE(label.attributedText().has_value());
    EXPECT_FALSE(label.isUserInteractionEnabled());
    label.setFont(UIFont::systemFont(12));
    label.setTextColor(UIColor::blue());
    label.setText("plain");
    // With plain text set, the attributed form is built from the label's own attributes, here its
    // blue text colour.
    auto derived = label.attributedText();
    ASSERT_TRUE(derived.has_value());
    EXPECT_EQ(derived->string(), "plain");
    EXPECT_EQ(derived->attribute<UIColor>(NSAttributedStringKey::foregroundColor, 0),
              UIColor::blue());

    NSAttributedString rich("Enter the code now");
    rich.addAttribute(NSAttributedStringKey::font, UIFont::boldSystemFont(18),
                      rich.range("Enter the code"));
    label.setAttributedText(rich);
    EXPECT_EQ(label.text(), "Enter the code now");
    EXPECT_TRUE(label.hasAttributedText());
    // The run's own 18-point bold font wins over the label's 12-point font.
    EXPECT_EQ(label.attributedText()->attribute<UIFont>(NSAttributedStringKey::font, 0),
              UIFont::boldSystemFont(18));

    label.setText("back to plain");
    EXPECT_FALSE(label.hasAttributedText());
    EXPECT_EQ(label.attributedText()->string(), "back to plain");
    // Clearing the attributed text leaves the label with no text; the earlier plain one does not
    // come back.
    label.setAttributedText(std::nullopt);
    EXPECT_FALSE(label.text().has_value());
    label.setText("");
    EXPECT_EQ(label.text(), "") << "an empty text is a text";
    EXPECT_EQ(label.intrinsicContentSize(), (CGSize{0, 0}));
}

TEST_F(TextTest, LabelMetricsFollowLinesAndWidth) {
    UILabel label(CGRect{0, 0, 50, 100});
    label.setFont(UIFont::systemFont(10));
    label.setText("hello world again");
    // 17 characters × 5 = 85 points. The frame is 50 wide, but the intrinsic size does not look at
    // it; only the preferred width set further down makes it wrap.
    EXPECT_EQ(label.intrinsicContentSize(), (CGSize{85, 12})) << "one line by default";
    EXPECT_EQ(label.sizeThatFits({50, 0}), (CGSize{85, 12})) << "a one-line label does not wrap";
    label.setNumberOfLines(0);
    // Three lines, the widest of five characters: 25 by 3 × 12 = 36.
    EXPECT_EQ(label.sizeThatFits({50, 0}), (CGSize{25, 36}));
    EXPECT_EQ(label.intrinsicContentSize(), (CGSize{85, 12}))
        << "no preferred width: one line a paragraph";
    label.setPreferredMaxLayoutWidth(50);
    EXPECT_EQ(label.intrinsicContentSize(), (CGSize{25, 36}));
    label.setNumberOfLines(2);
    EXPECT_EQ(label.sizeThatFits({50, 0}), (CGSize{25, 24}));
    EXPECT_EQ(label.layoutLines().size(), 2u);
    label.setTextAlignment(NSTextAlignment::center);
    // The text block is 25 × 24 in a 50 × 100 label, so x = (50 - 25) / 2 = 12.5 and y = (100 -
    // 24) / 2 = 38.
    EXPECT_EQ(label.textRect(), (CGRect{12.5, 38, 25, 24})) << "centred both ways in the bounds";

    // Mixed fonts measure run by run.
    NSAttributedString mixed("aa");
    // The pair is a location and a length, so just the second "a" gets 20 points. The widths add
    // up, 5 + 10 = 15, and the line takes the height of the taller run, 24.
    mixed.addAttribute(NSAttributedStringKey::font, UIFont::systemFont(20), {1, 1});
    UILabel rich;
    rich.setFont(UIFont::systemFont(10));
    rich.setAttributedText(mixed);
    EXPECT_EQ(rich.intrinsicContentSize(), (CGSize{15, 24}));
}

TEST_F(TextTest, AnInstalledMeasurerGivesTheToastItsGeometry) {
    TextMetrics::install(std::make_shared<FixedMeasurer>());
    UILabel label;
    label.setFont(UIFont::boldSystemFont(14));
    label.setText("0123456789");  // 100 × 17 with this measurer
    const CGSize text = label.intrinsicContentSize();
    ASSERT_EQ(text, (CGSize{100, 17}));
    // The toast's rule, in a 375 × 667 window with a bottom offset of 40.
    const CGFloat W = 375, H = 667, offset = 40;
    // The height is 17 + 20 = 37, the top 667 - 37 - 40 = 590, and the width min(100, 335) + 30 =
    // 130.
    label.setFrame(
        {20, H - (text.height + 20) - offset, std::min(text.width, W - 40) + 30, text.height + 20});
    // Moves the frame sideways only: a centre at 187.5 less half the width, 65, puts the left edge
    // at 122.5.
    label.setCenter({W / 2, label.center().y});
    EXPECT_EQ(label.frame(), (CGRect{122.5, 590, 130, 37}));
    TextMetrics::reset();
    // The same label measures anew after the reset, 10 × 7 = 70, so it must not hold on to a size
    // from the earlier measurer.
    EXPECT_EQ(label.intrinsicContentSize().width, 70);
}
