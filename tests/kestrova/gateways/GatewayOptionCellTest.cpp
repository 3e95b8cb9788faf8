// The gateway tiles on their own: where the logo, the bottom line and the badge go, and what the
// selected look adds and takes away.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "GatewaysTestSupport.h"
#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/gateways/GatewayOptionCell.h"
#include "kestrova/gateways/OtherCardsView.h"
#include "kestrova/platform/uikit/UIImage.h"

namespace kestrova::gateways_test {
namespace {

using kestrova::platform::CGRect;
using kestrova::platform::UIColor;
using kestrova::platform::UIView;

constexpr double kSide = 365.0 / 3;  // a tile of a 375-point page

void expectRect(const CGRect& actual, const CGRect& expected) {
    EXPECT_NEAR(actual.minX(), expected.minX(), 0.01) << "x";
    EXPECT_NEAR(actual.minY(), expected.minY(), 0.01) << "y";
    EXPECT_NEAR(actual.width(), expected.width(), 0.01) << "width";
    EXPECT_NEAR(actual.height(), expected.height(), 0.01) << "height";
}

std::vector<UIView*> contentOf(GatewayOptionCell& tile) {
    std::vector<UIView*> out;
    for (const auto& v : tile.contentView()->subviews()) out.push_back(v.get());
    return out;
}

class GatewayOptionCellTest : public GatewaysTest {};

TEST_F(GatewayOptionCellTest, LogoLineAndBadgeSitWhereTheTileSizeSays) {
    uiHandler().colorStore.primary_color = UIColor{0.2, 0.4, 0.6, 1};
    auto tile = std::make_shared<MobilePaymentOptionCell>(CGRect{0, 0, kSide, kSide});
    tile->layoutIfNeeded();

    // A centred logo box of 70 % each way and a 1-point line along the bottom edge.
    expectRect(
        tile->paymentOptionIconImageView()->frame(),
        CGRect{(kSide - 0.7 * kSide) / 2, (kSide - 0.7 * kSide) / 2, 0.7 * kSide, 0.7 * kSide});
    EXPECT_NEAR(tile->paymentOptionIconImageView()->frame().width(), 85.17, 0.01);
    expectRect(tile->seperatorView()->frame(), CGRect{0, kSide - 1, kSide, 1});
    EXPECT_EQ(tile->seperatorView()->backgroundColor(), colorWithBytes(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(tile->paymentOptionIconImageView()->contentMode(),
              UIView::ContentMode::scaleAspectFit);
    EXPECT_TRUE(tile->paymentOptionIconImageView()->clipsToBounds());
    EXPECT_EQ(tile->paymentOptionIconImageView()->image(), nullptr);
    EXPECT_EQ(tile->isCellSelected(), std::nullopt);

    // The badge: a white circle holding the check mark tinted in the primary colour of the moment.
    const auto& badge = tile->checkView();
    EXPECT_EQ(badge->backgroundColor(), UIColor::white());
    EXPECT_EQ(badge->layer()->cornerRadius, 15);
    EXPECT_TRUE(badge->clipsToBounds());
    ASSERT_EQ(badge->subviews().size(), 1u);
    auto mark = std::dynamic_pointer_cast<kestrova::platform::UIImageView>(badge->subviews()[0]);
    ASSERT_TRUE(mark);
    expectRect(mark->frame(), CGRect{5, 5, 20, 20});
    ASSERT_TRUE(mark->image());
    EXPECT_EQ(mark->image()->name(), "check_mark");
    EXPECT_EQ(mark->ownTintColor(), (UIColor{0.2, 0.4, 0.6, 1}));

    tile->setIsCellSelected(true);
    expectRect(badge->frame(), CGRect{kSide - 40, 10, 30, 30});
    EXPECT_NEAR(badge->frame().minX(), 81.67, 0.01);
    expectRect(tile->overlayView()->frame(), CGRect{0, 0, kSide, kSide});
    EXPECT_EQ(tile->overlayView()->backgroundColor(), UIColor::black());
    EXPECT_DOUBLE_EQ(tile->overlayView()->alpha(), 0.2);
}

TEST_F(GatewayOptionCellTest, TheSelectedLookIsAddedOnceAndTakenAwayWhole) {
    auto tile = std::make_shared<NetBankingPaymentOptionCell>(CGRect{0, 0, kSide, kSide});
    UIView* logo = tile->paymentOptionIconImageView().get();
    UIView* line = tile->seperatorView().get();

    // False on a tile that was never selected changes nothing visible.
    tile->setIsCellSelected(false);
    EXPECT_EQ(contentOf(*tile), (std::vector<UIView*>{logo, line}));
    EXPECT_EQ(tile->isCellSelected(), std::optional<bool>(false));

    // Selected twice: one dimming layer and one badge, on top of the logo, badge uppermost.
    tile->setIsCellSelected(true);
    tile->setIsCellSelected(true);
    EXPECT_EQ(contentOf(*tile), (std::vector<UIView*>{logo, line, tile->overlayView().get(),
                                                      tile->checkView().get()}));

    // Reused for another item and handed out as not selected: no dimming, no badge.
    tile->setFrame(CGRect{0, 300, kSide, kSide});
    tile->setIsCellSelected(false);
    EXPECT_EQ(contentOf(*tile), (std::vector<UIView*>{logo, line}));
    tile->setIsCellSelected(std::nullopt);
    EXPECT_EQ(contentOf(*tile), (std::vector<UIView*>{logo, line}));
}

// The gateway's name takes the logo's place while the tile has no logo: inside the logo's box (4
// points in from its edges), centred, on up to three lines; shown exactly while no image is.
TEST_F(GatewayOptionCellTest, TheNameTakesTheLogosPlaceWhileThereIsNoLogo) {
    auto tile = std::make_shared<MobilePaymentOptionCell>(CGRect{0, 0, kSide, kSide});
    const auto& logo = tile->paymentOptionIconImageView();
    {
        SCOPED_TRACE("placed before the first layout, so that its logo is decoded for its box");
        expectRect(logo->frame(), CGRect{(kSide - 0.7 * kSide) / 2, (kSide - 0.7 * kSide) / 2,
                                         0.7 * kSide, 0.7 * kSide});
    }
    logo->setGatewayName("Dutch-Bangla Bank");
    tile->layoutIfNeeded();
    const auto& name = logo->nameLabel();
    EXPECT_EQ(name->superview().get(), static_cast<UIView*>(logo.get()));
    EXPECT_EQ(name->text(), std::optional<std::string>("Dutch-Bangla Bank"));
    expectRect(name->frame(), CGRect{4, 4, 0.7 * kSide - 8, 0.7 * kSide - 8});
    EXPECT_EQ(name->textAlignment(), kestrova::platform::NSTextAlignment::center);
    EXPECT_EQ(name->numberOfLines(), 3);
    EXPECT_FALSE(name->isHidden());

    logo->setImage(kestrova::platform::UIImage::blank({10, 10}));
    EXPECT_TRUE(name->isHidden());
    logo->setImage(nullptr);
    EXPECT_FALSE(name->isHidden());

    auto other = std::make_shared<OtherCardOptionCell>(CGRect{0, 0, 100, 100});
    other->otherCardOptionIconImageView()->setGatewayName("Bank Asia");
    other->layoutIfNeeded();
    expectRect(other->otherCardOptionIconImageView()->nameLabel()->frame(), CGRect{4, 4, 92, 92});
}

TEST_F(GatewayOptionCellTest, TheOtherCardTileHasItsLogoFillTheTileAndNoLine) {
    auto tile = std::make_shared<OtherCardOptionCell>(CGRect{0, 0, 100, 100});
    tile->layoutIfNeeded();
    EXPECT_EQ(contentOf(*tile), (std::vector<UIView*>{tile->otherCardOptionIconImageView().get()}));
    expectRect(tile->otherCardOptionIconImageView()->frame(), CGRect{0, 0, 100, 100});
    EXPECT_EQ(tile->otherCardOptionIconImageView()->contentMode(),
              UIView::ContentMode::scaleAspectFit);

    tile->setIsCellSelected(true);
    expectRect(tile->checkView()->frame(), CGRect{60, 10, 30, 30});
    EXPECT_EQ(contentOf(*tile),
              (std::vector<UIView*>{tile->otherCardOptionIconImageView().get(),
                                    tile->overlayView().get(), tile->checkView().get()}));
    tile->setIsCellSelected(false);
    EXPECT_EQ(contentOf(*tile), (std::vector<UIView*>{tile->otherCardOptionIconImageView().get()}));
}

}  // namespace
}  // namespace kestrova::gateways_test
