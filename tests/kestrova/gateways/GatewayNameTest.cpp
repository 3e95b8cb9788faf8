// A gateway's name as a tile shows it in its logo's place: the name's own characters on one line,
// whatever the gateway sends. Controls and direction controls go (a right-to-left override turned
// "city bank" into "knab ytic"; an escape sequence reached whatever printed the name), white space
// runs into one space, and a name longer than a tile can show ends in an ellipsis, read no further
// than that: a name of a megabyte is shown as fast as a short one and nothing of it is kept.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "GatewaysTestSupport.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/gateways/GatewayGridSelection.h"
#include "kestrova/gateways/GatewayLogoView.h"
#include "kestrova/gateways/GatewayOptionCell.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "support/Sanitizers.h"

namespace kestrova::gateways_test {
namespace {

using kestrova::platform::CGRect;

constexpr double kTileSide = 365.0 / 3;  // a tile of a 375-point page

class GatewayNameTest : public GatewaysTest {
protected:
    // What the tile's name label shows for `name`.
    static std::string shown(const std::string& name) {
        auto tile = std::make_shared<MobilePaymentOptionCell>(CGRect{0, 0, kTileSide, kTileSide});
        const auto& logo = tile->paymentOptionIconImageView();
        logo->setGatewayName(name);
        tile->layoutIfNeeded();
        return logo->nameLabel()->text().value_or("<none>");
    }
    static std::string repeated(const std::string& piece, std::size_t times) {
        std::string out;
        out.reserve(piece.size() * times);
        for (std::size_t i = 0; i < times; ++i) out += piece;
        return out;
    }
};

TEST_F(GatewayNameTest, ANameShowsItsOwnCharactersOnOneLine) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"a real name", "Dutch-Bangla Bank", "Dutch-Bangla Bank"},
        {"Bangla", "ডাচ-বাংলা ব্যাংক", "ডাচ-বাংলা ব্যাংক"},
        {"a family emoji (joiners kept)", "\U0001F468\u200D\U0001F469\u200D\U0001F467 Pay",
         "\U0001F468\u200D\U0001F469\u200D\U0001F467 Pay"},
        {"a right-to-left override", "\u202Ecity bank", "city bank"},
        {"an override and its end inside", "city \u202Eknab\u202C", "city knab"},
        {"isolates and marks", "\u2066city\u2069 \u200Fbank\u200E\u061C", "city bank"},
        {"embeddings", "\u202Acity\u202B \u202Dbank\u202C", "city bank"},
        {"an escape sequence that clears a terminal", "\x1B[2J\x1B[Hcity bank", "[2J[Hcity bank"},
        {"NUL", "city\0bank"s, "citybank"},
        {"C1 controls", "city\u009B31m bank\u0080", "city31m bank"},
        {"a newline and tabs", "city\nbank\t\tasia", "city bank asia"},
        {"white space at the ends and in runs", " \r\n city \u00A0\u2028  bank \u3000",
         "city bank"},
        {"next line (a control that is white space)", "city\u0085bank", "city bank"},
        {"bytes that are not UTF-8", "city\xFF bank", "city\uFFFD bank"},
        {"only controls", "\x1B\x07\u202E\0"s, ""},
        {"empty", "", ""},
        {"64 characters", repeated("a", 64), repeated("a", 64)},
        {"65 characters", repeated("a", 65), repeated("a", 63) + "\u2026"},
        {"a long name cut at a space", repeated("a", 62) + " bank", repeated("a", 62) + "\u2026"},
        {"65 Bangla characters", repeated("কা", 65), repeated("কা", 63) + "\u2026"},
        {"a letter under a thousand marks", "a" + repeated("\u0301", 1000) + " bank",
         "a" + repeated("\u0301", 31) + " bank"},
        // Nothing visible is no name, whichever invisible characters make it up.
        {"zero widths and a byte order mark", "\u200B\u200C\u200D\uFEFF\u2060", ""},
        {"soft hyphens", "\u00AD\u00AD\u00AD", ""},
        {"Hangul fillers", "\u3164\uFFA0\u115F\u1160", ""},
        {"tag characters", "\U000E0062\U000E006B\U000E0061\U000E007F", ""},
        {"variation selectors", "\uFE0F\U000E0100", ""},
        {"invisible operators and a Mongolian separator", "\u2061\u2062\u2063\u2064\u180E", ""},
        {"combining marks without a base", "\u0301\u0308\u20DD\u0903", ""},
        {"all of them, between spaces", " \u200B \u00AD \u3164 \U000E0041 \u0301 ", ""},
        {"a letter among invisible characters", "\u200Bbank\uFEFF", "\u200Bbank\uFEFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown(c.name), c.shown);
        EXPECT_EQ(gatewayNameAsShown(c.name), c.shown);
        EXPECT_LE(platform::characterCount(c.shown), kShownGatewayNameCharacters);
    }
}

// A tile never stands blank: a gateway whose name shows nothing is shown by its code, and one whose
// code shows nothing either by the words for a payment option, in the screen's language.
TEST_F(GatewayNameTest, ATileWhoseNameShowsNothingFallsBackToSomethingVisible) {
    const std::string invisible = "\u200B\uFEFF\u00AD\u3164\U000E0062\u0301";
    struct Case {
        const char* what;
        std::optional<std::string> name;
        std::optional<std::string> gw;
        Language language;
        std::string shown;
    };
    const Case cases[] = {
        {"a name", "City Bank", "citybank", Language::English, "City Bank"},
        {"an invisible name, a code", invisible, "nagad", Language::English, "nagad"},
        {"no name, a code", std::nullopt, "nagad", Language::English, "nagad"},
        {"an invisible name and code", invisible, invisible, Language::English, "Payment option"},
        {"an invisible name and code, Bangla", invisible, invisible, Language::Bangla,
         "পেমেন্ট অপশন"},
        {"neither", std::nullopt, std::nullopt, Language::English, "Payment option"},
        {"empty ones", "", "", Language::English, "Payment option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        languageHandler().setLanguage(c.language);
        Desc entry;
        entry.name = c.name;
        entry.gw = c.gw;
        EXPECT_EQ(gatewayTileName(entry), c.shown);
        EXPECT_TRUE(platform::showsAnything(shown(gatewayTileName(entry))));
    }
    languageHandler().setLanguage(Language::English);
}

// A name of a megabyte (ten of 700 KB doubled a checkout's memory; one took 1.5 to 1.8 s of a
// platform's layout) costs what a short name does: the label holds only what the tile can show,
// and no more of the name is read than that (a name of nothing showable is read through once).
TEST_F(GatewayNameTest, ANameOfAMegabyteIsShownAtOnceAndNotKept) {
    constexpr std::size_t kMiB = 1 << 20;
    const std::string names[] = {
        std::string(kMiB, 'x'),
        repeated("ব্যাংক ", kMiB / 19),
        std::string(kMiB, ' ') + "bank",
        std::string(kMiB, '\x1B') + "bank",
        repeated("\u202E", kMiB / 3) + "bank",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(name.size() - 8));
        const auto before = std::chrono::steady_clock::now();
        const std::string text = shown(name);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - before;
        // Measured at 0.4 to 31 ms a name in the default build, 8 cores at a load of 19.
        EXPECT_LT(took.count(), test_support::farAbove(0.05));
        EXPECT_LE(platform::characterCount(text), kShownGatewayNameCharacters);
        EXPECT_LE(text.size(), 1024u) << "the label keeps only what it shows";
    }
}

}  // namespace
}  // namespace kestrova::gateways_test
