// The other-cards dialog and the drop shadow that any view can be given.

#include <gtest/gtest.h>

#include <memory>

#include "GatewaysTestSupport.h"
#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/gateways/DialogOthersCardViewController.h"
#include "kestrova/gateways/DropShadow.h"
#include "kestrova/platform/uikit/UIApplication.h"

namespace kestrova::gateways_test {
namespace {

using kestrova::platform::CGRect;
using kestrova::platform::UIColor;
using kestrova::platform::UIView;

using DialogOthersCardTest = GatewaysTest;

TEST_F(DialogOthersCardTest, ACentredShadowedPanelWithAGreyBarOverALightBackdrop) {
    // The screen size has to be set before the view is first asked for, because the expected
    // frames follow from it.
    kestrova::platform::UIScreen::main().setBounds(CGRect{0, 0, 320, 568});
    auto dialog = std::make_shared<DialogOthersCardViewController>();
    EXPECT_EQ(dialog->supportedInterfaceOrientations(),
              kestrova::platform::UIInterfaceOrientationMask::portrait);
    const auto& root = dialog->view();
    EXPECT_EQ(dialog->viewBounds(), (CGRect{0, 0, 320, 568}));
    EXPECT_EQ(root->backgroundColor(), colorWithHexString("F7F7F7", 0.4));

    ASSERT_EQ(root->subviews().size(), 1u);
    const auto& panel = root->subviews()[0];
    // Centred on the screen: (320 - 260) / 2 = 30 across and (568 - 68) / 2 = 250 down.
    EXPECT_EQ(panel->frame(), (CGRect{30, 250, 260, 68}));
    EXPECT_EQ(panel->backgroundColor(), UIColor::white());
    ASSERT_EQ(panel->subviews().size(), 1u);
    EXPECT_EQ(panel->subviews()[0], dialog->toolbatView());
    EXPECT_EQ(dialog->toolbatView()->frame(), (CGRect{0, 0, 260, 40}));
    EXPECT_EQ(dialog->toolbatView()->backgroundColor(), UIColor::gray());

    // A reference to the live layer, so the checks after the resize below read its current state
    // and not a copy.
    const auto& layer = *panel->layer();
    EXPECT_FALSE(layer.masksToBounds);
    EXPECT_EQ(layer.shadowColor, UIColor::black());
    EXPECT_FLOAT_EQ(layer.shadowOpacity, 0.8F);
    EXPECT_EQ(layer.shadowOffset, (kestrova::platform::CGSize{1, 1}));
    EXPECT_EQ(layer.shadowRadius, 9);
    EXPECT_TRUE(layer.shouldRasterize);
    EXPECT_EQ(layer.rasterizationScale, 2);  // the main screen's

    // The outline is the one taken at load: resizing the panel keeps it.
    panel->setFrame(CGRect{0, 0, 100, 100});
    // The path must exist before its bounds are read, hence the assertion that stops the test.
    ASSERT_TRUE(layer.shadowPath);
    EXPECT_EQ(layer.shadowPath->bounds(), (CGRect{0, 0, 260, 68}));

    // Presented like any other screen, it takes no input of its own.
    host()->present(dialog, false);
    test_support::runUntilIdle();
    EXPECT_EQ(test_support::topViewController(), dialog);
}

TEST_F(DialogOthersCardTest, OnShortScreensThePanelKeepsRoomForItsBar) {
    kestrova::platform::UIScreen::main().setBounds(CGRect{0, 0, 320, 480});
    auto dialog = std::make_shared<DialogOthersCardViewController>();
    const auto& panel = dialog->view()->subviews().at(0);
    // The height equals that of the bar in the test above, so the panel never shrinks below it
    // here, where the taller screen gave 68.
    EXPECT_EQ(panel->frame().size, (kestrova::platform::CGSize{260, 40}));
    // A centre is given in the superview's coordinates, so the two agree only because the root
    // view starts at the origin: both are (160, 240).
    EXPECT_EQ(panel->center(), dialog->view()->center());
}

TEST_F(DialogOthersCardTest, TheShadowRasterisesAtTheScreenScaleOnlyWhenAsked) {
    kestrova::platform::UIScreen::main().setScale(3);
    for (const bool scale : {true, false}) {
        auto view = std::make_shared<UIView>(CGRect{10, 20, 50, 40});
        // Clipping is switched on first so that the masksToBounds check proves the call switches
        // it off; a layer that masks to its bounds would cut away the shadow outside them.
        view->setClipsToBounds(true);
        dropShadow(*view, UIColor::red(), 0.5F, kestrova::platform::CGSize{2, 3}, 4, scale);
        const auto& layer = *view->layer();
        EXPECT_FALSE(layer.masksToBounds);
        EXPECT_EQ(layer.shadowColor, UIColor::red());
        EXPECT_FLOAT_EQ(layer.shadowOpacity, 0.5F);
        EXPECT_EQ(layer.shadowOffset, (kestrova::platform::CGSize{2, 3}));
        EXPECT_EQ(layer.shadowRadius, 4);
        // The outline is in the view's own coordinates: the frame's origin (10, 20) does not
        // appear in it, only the size.
        EXPECT_EQ(layer.shadowPath, kestrova::platform::UIBezierPath::rect(CGRect{0, 0, 50, 40}));
        EXPECT_TRUE(layer.shouldRasterize);
        // The flag changes the scale alone: 3 from the screen when set, 1 when not. Rasterising
        // itself stays on in both cases.
        EXPECT_EQ(layer.rasterizationScale, scale ? 3 : 1);
    }
}

}  // namespace
}  // namespace kestrova::gateways_test
