// The offer row's own layout, for the offers screen's two row heights.

#include <gtest/gtest.h>

#include "InfoTestSupport.h"
#include "kestrova/info/OfferTableViewCell.h"

namespace kestrova {
namespace {

using kestrova::platform::CGRect;

// Checks the geometry and the fixed look of one offer row on its own, with no table and no offer
// data behind it. Each test builds a cell directly; the layout test sets the icon flag and a
// frame, forces a layout pass and compares frames, while the other reads the cell as its
// constructor leaves it. Frames are relative to the superview, so values for the columns, labels
// and bottom line count from the box or column that holds them, not from the row.
class OfferTableViewCellTest : public testing::InfoScreenTest {};

TEST_F(OfferTableViewCellTest, RowWithAndWithoutIconsPlacesColumnsPricesAndTheBottomLine) {
    struct Case {
        double height;
        bool icons;
        double iconHeight, titleY, descriptionY, regularY, discountedY;
    };
    // W 355: the box 335 wide, the left column 251.25, the right one 83.75.
    const Case cases[] = {
        {160, true, 40, 45, 90, 30, 70},
        {120, false, 0, 5, 50, 10, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        OfferTableViewCell cell(kestrova::platform::UITableViewCell::CellStyle::defaultStyle,
                                "offerTableViewCellId");
        // The flag has to be set before the layout pass, because the label positions depend on it:
        // with icons the title starts at 45 (40 of icon and 5 of gap), without them at 5.
        cell.hasCardsIcon = c.icons;
        cell.setFrame({0, 0, 355, c.height});
        cell.layoutIfNeeded();

        EXPECT_EQ(cell.mainView->frame(), (CGRect{10, 10, 335, c.height - 20}));
        EXPECT_EQ(cell.leftView->frame(), (CGRect{0, 0, 251.25, c.height - 20}));
        EXPECT_EQ(cell.rightView->frame(), (CGRect{251.25, 0, 83.75, c.height - 20}));
        // Without icons only the height falls to 0; the places keep their x and their width of 40.
        EXPECT_EQ(cell.cardIconImageView1->frame(), (CGRect{0, 0, 40, c.iconHeight}));
        EXPECT_EQ(cell.cardIconImageView2->frame(), (CGRect{45, 0, 40, c.iconHeight}));
        EXPECT_EQ(cell.cardIconImageView3->frame(), (CGRect{90, 0, 40, c.iconHeight}));
        // The labels stop 10 points short of the column's right edge: 251.25 - 10 = 241.25.
        EXPECT_EQ(cell.offerTitleLabel->frame(), (CGRect{0, c.titleY, 241.25, 40}));
        EXPECT_EQ(cell.offerDescriptionLabel->frame(), (CGRect{0, c.descriptionY, 241.25, 40}));
        EXPECT_EQ(cell.regularPriceLabel->frame(), (CGRect{0, c.regularY, 83.75, 40}));
        EXPECT_EQ(cell.discountedPriceLabel->frame(), (CGRect{0, c.discountedY, 83.75, 40}));
        // The line lies on the row's last point row, starting 10 points in.
        EXPECT_EQ(cell.seperatorView->frame(), (CGRect{0, c.height - 11, 355, 1}));
        // Converting adds the box's origin of (10, 10). For a height of 160 the line is at y 149
        // in the box and at 159 in the row.
        EXPECT_EQ(
            cell.seperatorView->convert(cell.seperatorView->bounds(), cell.contentView().get()),
            (CGRect{10, c.height - 1, 355, 1}));
    }
}

TEST_F(OfferTableViewCellTest, RowHasItsViewsButNoViewDetailControl) {
    OfferTableViewCell cell(kestrova::platform::UITableViewCell::CellStyle::defaultStyle,
                            "offerTableViewCellId");
    // Icons are on by default, so a row for an offer without any has to switch the flag off
    // itself.
    EXPECT_TRUE(cell.hasCardsIcon);
    EXPECT_EQ(cell.selectionStyle(), kestrova::platform::UITableViewCell::SelectionStyle::none);
    EXPECT_EQ(cell.viewDetailButton->currentTitle(), "View Detail");
    EXPECT_EQ(cell.viewDetailButton->superview(), nullptr) << "never placed in the row";
    EXPECT_EQ(cell.mainView->superview(), cell.contentView());
    EXPECT_EQ(cell.seperatorView->superview(), cell.mainView);
    EXPECT_EQ(cell.offerTitleLabel->superview(), cell.leftView);
    EXPECT_EQ(cell.discountedPriceLabel->superview(), cell.rightView);

    EXPECT_EQ(cell.offerTitleLabel->font(), kestrova::platform::UIFont::boldSystemFont(18));
    EXPECT_EQ(cell.offerTitleLabel->numberOfLines(), 2);
    EXPECT_EQ(cell.offerDescriptionLabel->font(), kestrova::platform::UIFont::systemFont(12));
    EXPECT_EQ(cell.offerDescriptionLabel->textColor(), kestrova::platform::UIColor::lightGray());
    EXPECT_EQ(cell.regularPriceLabel->font(), kestrova::platform::UIFont::systemFont(18));
    EXPECT_EQ(cell.discountedPriceLabel->font(), kestrova::platform::UIFont::boldSystemFont(20));
    EXPECT_EQ(cell.discountedPriceLabel->minimumScaleFactor(), 0.6);
    EXPECT_EQ(cell.seperatorView->backgroundColor(), kestrova::platform::UIColor::lightGray());
}

}  // namespace
}  // namespace kestrova
