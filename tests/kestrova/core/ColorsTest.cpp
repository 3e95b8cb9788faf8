// Colours from hex text, bytes and 24-bit values; the colour store's fixed and theme colours.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "kestrova/core/ColorStore.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/records/GWProcessResponseModel.h"

namespace kestrova {
namespace {

using kestrova::platform::UIColor;

// Checks how colours are read from hex text, packed values and bytes, and how a colour store takes
// its theme from a gateway reply. Expected colours are built here from bytes divided by 255, so
// they can be compared with the parsed ones. The store tests flatten the ten theme colours into
// one list in a fixed order, and the sample reply and the table of defaults follow that same
// order, so an index means the same colour in each of them. Theme colours are unset until
// `applyTheme` runs, and each later call replaces the whole theme.
UIColor bytes(int r, int g, int b, double a = 1) { return UIColor(r / 255.0, g / 255.0, b / 255.0, a); }

TEST(HexColorTest, ParsingTable) {
    // Pairs a text with its colour, or with nothing if it must be refused. White space and "#" are
    // trimmed from both ends, even when mixed, and exactly six hex digits must remain. So
    // "##1C2833#" is read, while "1C28#33" is refused for its inner "#" and "FF66CCAA" for having
    // eight digits.
    const std::vector<std::pair<std::string, std::optional<UIColor>>> cases = {
        {"1C2833", bytes(28, 40, 51)},
        {"  1c2833\n", bytes(28, 40, 51)},
        {"##1C2833#", bytes(28, 40, 51)},
        {"#1c2833", bytes(28, 40, 51)},
        {"\t# 1C2833 \r\n", bytes(28, 40, 51)},
        {"000000", bytes(0, 0, 0)},
        {"ffffff", bytes(255, 255, 255)},
        {"D5D8DC", bytes(213, 216, 220)},
        {"FFF", std::nullopt},
        {"FF66CCAA", std::nullopt},
        {"0x1C2833", std::nullopt},
        {"1C2 833", std::nullopt},
        {"1C28#33", std::nullopt},
        {"1C283G", std::nullopt},
        {"D5D8DG", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"１C2833", std::nullopt},  // a full-width digit is no hex digit
        {"1C2833\xE2\x80\x83", bytes(28, 40, 51)},  // an em space is trimmed too
    };
    for (const auto& [text, expected] : cases) {
        const auto color = colorWithHexString(text);
        // Presence is asserted first, so `*expected` below is read only when both sides hold a
        // colour.
        ASSERT_EQ(color.has_value(), expected.has_value()) << "'" << text << "'";
        if (color) {
            EXPECT_EQ(*color, *expected) << "'" << text << "' gave " << color->description();
        }
    }
}

TEST(HexColorTest, AlphaAndComponents) {
    // FF is 255, or 1.0; 66 is 102, and 102/255 is 0.4; CC is 204, and 204/255 is 0.8. The alpha
    // is passed on unchanged and is 1 when left out, as the last line checks.
    const auto color = colorWithHexString("FF66CC", 0.5);
    ASSERT_TRUE(color);
    const auto c = color->components();
    EXPECT_DOUBLE_EQ(c.red, 1.0);
    EXPECT_DOUBLE_EQ(c.green, 0.4);
    EXPECT_DOUBLE_EQ(c.blue, 0.8);
    EXPECT_DOUBLE_EQ(c.alpha, 0.5);
    EXPECT_DOUBLE_EQ(colorWithHexString("FF66CC")->alpha(), 1.0);
}

TEST(HexColorTest, RGBValueSplitsIntoBytes) {
    // The bytes are D5 = 213, D8 = 216 and DC = 220, from the highest to the lowest. Multiplying
    // the components by 255 brings them back for comparison. The value with FF above them further
    // down is negative as a signed number, and its sign must not leak into the red.
    const auto c = colorWithRGB(0xD5D8DC, 1).components();
    EXPECT_DOUBLE_EQ(c.red * 255, 213);
    EXPECT_DOUBLE_EQ(c.green * 255, 216);
    EXPECT_DOUBLE_EQ(c.blue * 255, 220);
    // Bits above 23 are not part of the colour.
    EXPECT_EQ(colorWithRGB(static_cast<std::int32_t>(0xFFD5D8DC), 0.3), bytes(213, 216, 220, 0.3));
    EXPECT_EQ(colorWithBytes(255, 0, 128), bytes(255, 0, 128));
}

class ColorStoreTest : public testing::CoreTest {};

TEST_F(ColorStoreTest, FixedColoursAndNoThemeBeforeAReply) {
    // Bound as const, since this test looks at the store before any reply has been applied.
    const ColorStore& store = uiHandler().colorStore;
    EXPECT_EQ(store.color_selected, bytes(0xDF, 0x74, 0x2C));
    EXPECT_EQ(store.color_deselect, bytes(0xF2, 0xAB, 0x47));
    EXPECT_EQ(store.color_background, bytes(0xF7, 0xF7, 0xF7));
    EXPECT_EQ(store.color_bottom_view, bytes(0xFA, 0xFA, 0xFA));
    EXPECT_EQ(store.color_white, bytes(255, 255, 255));
    EXPECT_EQ(store.color_example_text_color, bytes(0x7B, 0x7B, 0x7B));
    EXPECT_EQ(store.seperator_color, bytes(0xEC, 0xEC, 0xEC));
    EXPECT_EQ(store.otp_card_background_color, bytes(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(store.otp_card_border_color, bytes(0xD1, 0xD5, 0xDB));
    EXPECT_EQ(store.otp_card_number_font_color, bytes(0x67, 0x67, 0x67));
    EXPECT_EQ(store.separator_view_color, bytes(0xD5, 0xD5, 0xD5));
    // The two names are easily confused but are separate colours, EC and D5 grey.
    EXPECT_NE(store.seperator_color, store.separator_view_color);

    EXPECT_EQ(store.color_confirm_btn_disable, UIColor::lightGray());
    // The disabled colour is the platform's light grey, and none of the fixed hex colours may
    // equal it, or a disabled button could look like another element.
    for (const UIColor& hex : {store.color_selected, store.color_deselect, store.color_background,
                               store.color_bottom_view, store.color_white,
                               store.color_example_text_color, store.seperator_color,
                               store.otp_card_background_color, store.otp_card_border_color,
                               store.otp_card_number_font_color, store.separator_view_color}) {
        EXPECT_NE(store.color_confirm_btn_disable, hex);
    }

    // Goes through the members by pointer, so the optionals themselves are examined. Code that
    // reads a theme colour before a reply has to cope with an empty one.
    for (const auto* theme : {&store.main_bk_color, &store.main_font_color, &store.title_bk_color,
                              &store.title_font_color, &store.btn_yes_bk_color,
                              &store.btn_yes_font_color, &store.btn_no_bk_color,
                              &store.btn_no_font_color, &store.primary_color, &store.active_color}) {
        EXPECT_FALSE(theme->has_value());
    }
    EXPECT_FALSE(uiHandler().mainNavigationController);
}

// Gives every theme colour its own value, 010101 up to 0A0A0A, so that two fields taken from each
// other's source would show. Eight come from the design and the last two from the reply itself.
GWProcessResponseModel replyWithFullDesign() {
    GWProcessResponseModel reply;
    Design design;
    design.mainBkColor = "010101";
    design.mainFontColor = "020202";
    design.titleBkColor = "030303";
    design.titleFontColor = "040404";
    design.btnYesBkColor = "050505";
    design.btnYesFontColor = "060606";
    design.btnNoBkColor = "070707";
    design.btnNoFontColor = "080808";
    reply.design = design;
    reply.primaryColor = "090909";
    reply.activeColor = "0A0A0A";
    return reply;
}

// The order counts: the design's eight colours, then primary and active. `kDefaults` and the
// numbers in `replyWithFullDesign` follow it, so a change here has to be made there too.
std::vector<std::optional<UIColor>> themeOf(const ColorStore& s) {
    return {s.main_bk_color,    s.main_font_color,    s.title_bk_color,  s.title_font_color,
            s.btn_yes_bk_color, s.btn_yes_font_color, s.btn_no_bk_color, s.btn_no_font_color,
            s.primary_color,    s.active_color};
}

// The colour used at each position of `themeOf` when the reply has no usable value for it.
const std::vector<std::optional<UIColor>> kDefaults = {
    bytes(0xD5, 0xD8, 0xDC), bytes(0x1C, 0x28, 0x33), bytes(0x1C, 0x28, 0x33),
    bytes(0x1C, 0x28, 0x33), bytes(0xD5, 0xD8, 0xDC), bytes(0x1C, 0x28, 0x33),
    bytes(0xD5, 0xD8, 0xDC), bytes(0x1C, 0x28, 0x33), bytes(0xFF, 0x66, 0xCC),
    bytes(0xCC, 0x00, 0x99)};

TEST_F(ColorStoreTest, ThemeTakesEachColourFromItsSource) {
    ColorStore& store = uiHandler().colorStore;
    store.applyTheme(replyWithFullDesign());
    const auto theme = themeOf(store);
    // Position i holds the byte i + 1 three times: position 0 is 010101 and position 9 is 0A0A0A.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(theme[i], bytes(i + 1, i + 1, i + 1)) << i;
}

TEST_F(ColorStoreTest, MissingOrInvalidValuesFallBackToDefaults) {
    ColorStore& store = uiHandler().colorStore;
    GWProcessResponseModel empty;
    // A reply with no design at all must be accepted and give the complete default theme.
    store.applyTheme(empty);
    EXPECT_EQ(themeOf(store), kDefaults);

    // Starts from a full reply and spoils some fields, to show that each colour falls back by
    // itself and a bad neighbour does not discard a good one.
    GWProcessResponseModel invalid = replyWithFullDesign();
    invalid.design->mainBkColor = "D5D8DG";
    invalid.design->titleFontColor = "";
    // Five digits are too few. The fields around it cover a letter that is no hex digit, an empty
    // text, a missing value and a "0x" prefix.
    invalid.design->btnNoBkColor = "12345";
    invalid.design->btnNoFontColor.reset();
    invalid.primaryColor = "#FF66CC";  // a leading "#" of its own is fine
    invalid.activeColor = "0x123456";
    store.applyTheme(invalid);
    const auto theme = themeOf(store);
    EXPECT_EQ(theme[0], kDefaults[0]);
    // The main font colour was left valid, so it keeps 020202 although the colours around it fell
    // back.
    EXPECT_EQ(theme[1], bytes(2, 2, 2));
    EXPECT_EQ(theme[3], kDefaults[3]);
    EXPECT_EQ(theme[6], kDefaults[6]);
    EXPECT_EQ(theme[7], kDefaults[7]);
    EXPECT_EQ(theme[8], bytes(0xFF, 0x66, 0xCC));
    EXPECT_EQ(theme[9], kDefaults[9]);
}

TEST_F(ColorStoreTest, WithoutDesignTheTopLevelColoursStillApply) {
    ColorStore& store = uiHandler().colorStore;
    GWProcessResponseModel reply;
    // The primary and active colours stand outside the design, so they must be used even when
    // there is no design.
    reply.primaryColor = "123456";
    reply.activeColor = "ABCDEF";
    store.applyTheme(reply);
    auto theme = themeOf(store);
    // The first eight positions are the design's, and without a design they take the defaults.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(theme[i], kDefaults[i]) << i;
    EXPECT_EQ(theme[8], bytes(0x12, 0x34, 0x56));
    EXPECT_EQ(theme[9], bytes(0xAB, 0xCD, 0xEF));
}

TEST_F(ColorStoreTest, ALaterReplyReplacesEveryThemeColour) {
    ColorStore& store = uiHandler().colorStore;
    // Fills every colour with a value that is no default, so anything left over from this reply
    // would be noticed after the next one.
    store.applyTheme(replyWithFullDesign());
    GWProcessResponseModel later;
    later.design = Design{};
    later.design->mainBkColor = "FFFFFF";
    store.applyTheme(later);
    auto theme = themeOf(store);
    EXPECT_EQ(theme[0], bytes(255, 255, 255));
    // The nine colours the later reply does not name return to their defaults: position 1 becomes
    // 1C2833 again and does not stay 020202.
    for (int i = 1; i < 10; ++i) EXPECT_EQ(theme[i], kDefaults[i]) << i;
}

}  // namespace
}  // namespace kestrova
