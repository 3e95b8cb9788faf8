// Offer descriptions as a careless or hostile gateway may send them: 26 to 104 KB of markup that
// never closes. The offers screen reads no more of each than its bound and lays out only what the
// row's lines show (the work counted, not timed: the time is the benchmark's offer-description
// lines), and shows the start of the text with an ellipsis where the laid-out part ends; a
// description up to the bound shows whole, and a cut never shows half a tag, an entity or a
// character.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "InfoTestSupport.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/info/OfferTableViewCell.h"
#include "kestrova/info/OffersViewController.h"
#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/uikit/UIKitTesting.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace offer_description_cost_test {
namespace {

using kestrova::OfferTableViewCell;
using kestrova::OffersViewController;
using kestrova::platform::TextWorkForTesting;

// The most characters the layout may measure for one shown description: a row shows a few lines
// of it (about a hundred characters), and each of its layouts measures what those lines hold and
// the character after them; a layout of the whole description measures tens of thousands.
constexpr std::size_t kLaidOutAtMost = 1024;

// `unit` repeated up to `bytes` bytes.
std::string repeated(const std::string& unit, std::size_t bytes) {
    std::string out;
    while (out.size() + unit.size() <= bytes) out += unit;
    return out;
}

// A reply of one offer with `description` (JSON-safe text) as its HTML.
std::shared_ptr<kestrova::OffersListResponseModel> oneOffer(const std::string& description) {
    const std::string json =
        R"({"status":"success","data":{"status":"ok","data":{"discountList":[)"
        R"({"AvailDiscountId":"1","discountTitle":"Offer","offerDesc":")" +
        description + R"("}]}}})";
    auto decoded =
        kestrova::platform::JSONDecoder::decode<kestrova::OffersListResponseModel>(json);
    EXPECT_TRUE(decoded.ok()) << decoded.error;
    return std::make_shared<kestrova::OffersListResponseModel>(
        decoded.value.value_or(kestrova::OffersListResponseModel{}));
}

class OfferDescriptionCostTest : public kestrova::testing::InfoScreenTest {
protected:
    // Shows the offers screen with one offer of `description`; returns the description's text as
    // its row shows it, and in `work` the text work the screen did for it.
    std::string showDescription(const std::string& description, TextWorkForTesting& work) {
        kestrova::dataHandler().offerListResponse = oneOffer(description);
        kestrova::platform::resetTextWorkForTesting();
        auto screen = std::make_shared<OffersViewController>();
        present(screen);
        screen->offerTableView()->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<OfferTableViewCell>(
            screen->offerTableView()->cellForRow({0, 0}));
        const std::string shown =
            cell ? cell->offerDescriptionLabel->text().value_or("") : std::string("(no row)");
        const auto lines = cell ? cell->offerDescriptionLabel->layoutLines()
                                : std::vector<kestrova::platform::TextLine>{};
        work = kestrova::platform::textWorkForTesting();
        EXPECT_FALSE(lines.empty());
        screen->dismiss(false);
        return shown;
    }
};

TEST_F(OfferDescriptionCostTest, UnclosedMarkupOfUpTo104KBIsReadAndLaidOutWithinTheBound) {
    struct Shape {
        const char* what;
        std::string unit;
        std::string starts;  // what the shown text starts with
        // Whether it nests deeper than the reader goes (256 elements): the text then ends where
        // the reader stopped.
        bool deep;
    };
    const Shape shapes[] = {
        {"paragraphs of bold, never closed", "<p><b>5% off ", "5% off\n5% off\n", false},
        {"bold words in running text", "<b>5%</b> off ", "5% off 5% off ", false},
        {"nested styles, never closed", "<b><i><u><s>5% off ", "5% off 5% off ", true},
        {"nested coloured blocks", "<div><span style='color:#c00;font-size:14px'>5% ", "5%\n5%\n",
         true},
        {"nested links", "<a href='https://example.com/o'>5% off ", "5% off 5% off ", true},
        {"nested lists", "<ul><li>5% off ", "\u2022\t5% off\n\u2022\t5% off\n", true},
    };
    TextWorkForTesting work;
    for (const Shape& shape : shapes) {
        for (const std::size_t kb : {26, 52, 104}) {
            SCOPED_TRACE(std::string(shape.what) + ", " + std::to_string(kb) + " KB");
            const std::string shown = showDescription(repeated(shape.unit, kb * 1000), work);
            EXPECT_LE(work.htmlBytesRead, OffersViewController::descriptionLimit);
            EXPECT_LE(work.charactersMeasured, kLaidOutAtMost);
            EXPECT_EQ(shown.rfind(shape.starts, 0), 0u) << shown.substr(0, 80);
            ASSERT_GE(shown.size(), 3u);
            if (!shape.deep) {
                EXPECT_EQ(shown.find("\u2026") != std::string::npos,
                          kb * 1000 > OffersViewController::descriptionLimit)
                    << "a cut, and only a cut, is marked";
            }
            EXPECT_LE(shown.size(), OffersViewController::descriptionLimit + 16);
            EXPECT_EQ(shown.find('<'), std::string::npos);
        }
    }

    // End tags that close nothing open, after deep nesting, each searched for among the open ones.
    const std::string shown =
        showDescription("5% off " + repeated("<b>", 52000) + repeated("</i>", 52000), work);
    EXPECT_LE(work.htmlBytesRead, OffersViewController::descriptionLimit);
    EXPECT_LE(work.charactersMeasured, kLaidOutAtMost);
    EXPECT_EQ(shown.rfind("5% off", 0), 0u) << shown.substr(0, 80);
}

TEST_F(OfferDescriptionCostTest, ADescriptionUpToTheBoundShowsWholeAndACutShowsNoHalfOfAnything) {
    const std::size_t limit = OffersViewController::descriptionLimit;
    const std::size_t room = limit - std::string("\u2026").size();  // the rest is the ellipsis's
    const std::string a(limit, 'a');
    struct Case {
        const char* what;
        std::string description;
        std::string shown;
    };
    const Case cases[] = {
        {"a paragraph of exactly the bound", "<p>" + a.substr(0, limit - 7) + "</p>",
         a.substr(0, limit - 7) + "\n"},
        {"one byte more", "<p>" + a.substr(0, limit - 6) + "</p>",
         a.substr(0, room - 3) + "\u2026\n"},
        {"a tag across the cut", a.substr(0, room - 2) + "<b>bold</b>",
         a.substr(0, room - 2) + "\u2026\n"},
        {"an entity across the cut", a.substr(0, room - 3) + "&amp;x and more",
         a.substr(0, room - 3) + "\u2026\n"},
        {"a character across the cut", a.substr(0, room - 1) + "\u09F3 BDT",
         a.substr(0, room - 1) + "\u2026\n"},
        {"bold text across the cut", "<b>" + a + "</b>", a.substr(0, room - 3) + "\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextWorkForTesting work;
        const std::string shown = showDescription(c.description, work);
        EXPECT_EQ(shown.size(), c.shown.size());
        const std::size_t tail = std::min<std::size_t>(shown.size(), 20);
        EXPECT_TRUE(shown == c.shown) << "ends with: " << shown.substr(shown.size() - tail);
    }
}

}  // namespace
}  // namespace offer_description_cost_test
