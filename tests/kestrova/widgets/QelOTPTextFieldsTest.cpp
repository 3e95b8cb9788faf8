// The code box: its four shapes and how it reports backspaces to its delegate.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WidgetsTestSupport.h"
#include "kestrova/widgets/QelOTPTextFields.h"

namespace kestrova {
namespace {

using kestrova::platform::CGPoint;
using kestrova::platform::CGRect;
using kestrova::platform::NSRange;
using kestrova::platform::UIColor;

// Checks a single code box on its own, first its looks and then its backspaces. The shape tests
// build a box through shapedBox, which sets the colours and then calls applyShape, and read back
// the layer, its mask and the separate outline layer. A shape uses either the layer's own border
// or an outline, so each test also checks that the other one stayed unset. The backspace tests put
// the box into the window's root view with a ChangeRecorder as its delegate and compare the
// requests that arrive with the text that remains.
class QelOTPTextFieldsTest : public testing::WidgetTest {
protected:
    std::shared_ptr<QelOTPTextFields> shapedBox(QelOTPDisplayType type) {
        // The origin of (10, 10) is deliberate in effect: the paths expected below start at 0, so
        // a path built from the frame instead of the box's own coordinates would fail.
        auto box = std::make_shared<QelOTPTextFields>(CGRect{10, 10, 45, 45});
        // Both colours must be in place before applyShape, because the tests expect the border or
        // outline to carry them as soon as it returns. Red and yellow also differ from the black a
        // new box starts with.
        box->borderColor = UIColor::red();
        box->setBackgroundColor(UIColor::yellow());
        box->applyShape(type);
        return box;
    }
};

TEST_F(QelOTPTextFieldsTest, StartsBlackTwoPointsWithoutShape) {
    QelOTPTextFields box(CGRect{0, 0, 45, 45});
    EXPECT_EQ(box.borderColor, UIColor::black());
    // The width of 2 is so far only a setting of the box. The layer's own border stays at 0 until
    // applyShape puts the setting to use.
    EXPECT_EQ(box.borderWidth, 2);
    EXPECT_EQ(box.shapeLayer, nullptr);
    EXPECT_EQ(box.layer()->borderWidth, 0);
    EXPECT_EQ(box.layer()->mask, nullptr);
}

TEST_F(QelOTPTextFieldsTest, CircleAndSquareUseTheLayerBorder) {
    struct Case {
        // The circle's radius is half the side, 45 / 2 = 22.5; the square keeps sharp corners with
        // 0.
        QelOTPDisplayType type;
        double cornerRadius;
    };
    for (const Case& c :
         {Case{QelOTPDisplayType::circular, 22.5}, Case{QelOTPDisplayType::square, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto box = shapedBox(c.type);
        EXPECT_EQ(box->layer()->cornerRadius, c.cornerRadius);
        EXPECT_EQ(box->layer()->borderWidth, 2);
        EXPECT_EQ(box->layer()->borderColor, UIColor::red());
        // With the border drawn by the layer itself, an outline or mask here would mean that two
        // shapes were mixed.
        EXPECT_EQ(box->shapeLayer, nullptr);
        EXPECT_EQ(box->layer()->mask, nullptr);
        EXPECT_EQ(box->textAlignment(), kestrova::platform::NSTextAlignment::center);
        EXPECT_EQ(box->autocorrectionType(), kestrova::platform::UITextAutocorrectionType::no);
    }
}

TEST_F(QelOTPTextFieldsTest, DiamondIsMaskedAndOutlinedByOnePath) {
    auto box = shapedBox(QelOTPDisplayType::diamond);
    // The corners are the midpoints of the four sides of a 45 by 45 box, going round from the top:
    // half of 45 is 22.5.
    const std::vector<CGPoint> corners{{22.5, 0}, {45, 22.5}, {22.5, 45}, {0, 22.5}};

    auto mask = std::dynamic_pointer_cast<kestrova::platform::CAShapeLayer>(box->layer()->mask);
    // The fatal checks guard the lines after them, which dereference the mask and its path.
    ASSERT_NE(mask, nullptr);
    ASSERT_TRUE(mask->path.has_value());
    EXPECT_EQ(mask->path->points(), corners);
    // Closing adds no point to points(), so the comparison above can't notice its absence. Without
    // it the stroke would lack the side from (0, 22.5) back to (22.5, 0).
    EXPECT_EQ(mask->path->elements().back().kind,
              kestrova::platform::UIBezierPath::Element::Kind::close);

    ASSERT_NE(box->shapeLayer, nullptr);
    // Mask and outline must agree exactly, or the visible edge and the coloured line would drift
    // apart.
    EXPECT_EQ(box->shapeLayer->path, mask->path);
    EXPECT_EQ(box->shapeLayer->lineWidth, 2);
    EXPECT_EQ(box->shapeLayer->strokeColor, UIColor::red());
    EXPECT_EQ(box->shapeLayer->fillColor, UIColor::yellow());
    EXPECT_EQ(box->shapeLayer->superlayer(), box->layer());
    // A layer border follows the square bounds, and the diamond mask would leave only fragments of
    // it at the corners.
    EXPECT_EQ(box->layer()->borderWidth, 0);
}

TEST_F(QelOTPTextFieldsTest, UnderlineIsAnOutlineAlongTheBottomOnly) {
    auto box = shapedBox(QelOTPDisplayType::underlinedBottom);
    ASSERT_NE(box->shapeLayer, nullptr);
    ASSERT_TRUE(box->shapeLayer->path.has_value());
    // One line from the lower left to the lower right corner, at y = 45, the full height of the
    // box.
    EXPECT_EQ(box->shapeLayer->path->points(), (std::vector<CGPoint>{{0, 45}, {45, 45}}));
    EXPECT_EQ(box->shapeLayer->strokeColor, UIColor::red());
    // A bare line encloses no area, so using it as a mask would hide the box's content.
    EXPECT_EQ(box->layer()->mask, nullptr);
    EXPECT_EQ(box->layer()->borderWidth, 0);
}

TEST_F(QelOTPTextFieldsTest, WithoutBackgroundTheOutlineHasNoFill) {
    QelOTPTextFields box(CGRect{0, 0, 45, 45});
    box.applyShape(QelOTPDisplayType::diamond);
    ASSERT_NE(box.shapeLayer, nullptr);
    // The fill is taken from the background. No background was set here, so the optional stays
    // empty instead of holding some default colour.
    EXPECT_FALSE(box.shapeLayer->fillColor.has_value());
}

TEST_F(QelOTPTextFieldsTest, ShapingAgainAddsANewestOutline) {
    auto box = shapedBox(QelOTPDisplayType::underlinedBottom);
    auto first = box->shapeLayer;
    box->applyShape(QelOTPDisplayType::underlinedBottom);
    // Each call makes a new outline layer and points shapeLayer at it. The earlier one stays
    // attached beneath, so code that wants the visible outline has to go through shapeLayer.
    EXPECT_NE(box->shapeLayer, first);
    EXPECT_EQ(first->superlayer(), box->layer());
    EXPECT_EQ(box->layer()->sublayers().back(), box->shapeLayer);
}

// Records the change requests a box sends; answers as the platform's default delegate would, or
// refuses like the entry view does.
class ChangeRecorder : public kestrova::platform::UITextFieldDelegate {
public:
    struct Change {
        NSRange range;
        std::string replacement;
        std::string textAtCall;
    };
    std::vector<Change> changes;
    bool allow = true;
    bool shouldChangeCharactersIn(kestrova::platform::UITextField& field, NSRange range,
                                  const std::string& replacement) override {
        // The request is recorded whatever the answer is, so refused changes count as well.
        changes.push_back({range, replacement, field.text()});
        return allow;
    }
};

TEST_F(QelOTPTextFieldsTest, BackspaceReachesTheDelegateExactlyOnce) {
    struct Case {
        std::string name;
        std::string text;
        bool allow;
        // The range is a location and a length: deleting the "7" is (0, 1), while (0, 0) covers no
        // character and tells the delegate that backspace was pressed with nothing to delete.
        NSRange expectedRange;
        std::string textAfter;
    };
    const std::vector<Case> cases{
        // An empty box: the platform asks nothing, the box sends the (0, 0) request.
        {"empty", "", true, NSRange{0, 0}, ""},
        // Text before the cursor: the platform's own request is the only one.
        {"filled, allowed", "7", true, NSRange{0, 1}, ""},
        {"filled, refused", "7", false, NSRange{0, 1}, "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<ChangeRecorder>();
        recorder->allow = c.allow;
        auto box = std::make_shared<QelOTPTextFields>(CGRect{0, 0, 45, 45});
        box->setDelegate(recorder);
        // The box needs a window to take the focus, and the root view is in one.
        root()->addSubview(box);
        box->setText(c.text);
        test_support::backspace(box);
        // One request exactly: none would mean a lost backspace, two would make the entry view
        // delete twice. The check is fatal because the next lines read element 0.
        ASSERT_EQ(recorder->changes.size(), 1u);
        EXPECT_EQ(recorder->changes[0].range, c.expectedRange);
        EXPECT_EQ(recorder->changes[0].replacement, "");
        EXPECT_EQ(box->text(), c.textAfter);
        box->removeFromSuperview();
    }
}

TEST_F(QelOTPTextFieldsTest, BackspaceWithTheCursorAtTheStartSendsTheExtraRequest) {
    auto recorder = std::make_shared<ChangeRecorder>();
    auto box = std::make_shared<QelOTPTextFields>(CGRect{0, 0, 45, 45});
    box->setDelegate(recorder);
    root()->addSubview(box);
    box->setText("7");
    ASSERT_TRUE(test_support::focus(box));
    // At position 0 nothing lies before the cursor, so the box behaves as if it were empty
    // although it holds "7".
    test_support::placeCursor(*box, 0);
    box->deleteBackward();
    ASSERT_EQ(recorder->changes.size(), 1u);
    EXPECT_EQ(recorder->changes[0].range, (NSRange{0, 0}));
    // The recorder allows the change, yet the text stays: a (0, 0) request removes nothing.
    EXPECT_EQ(box->text(), "7");
}

TEST_F(QelOTPTextFieldsTest, BackspaceWithoutDelegateIsThePlatformsOwn) {
    auto box = std::make_shared<QelOTPTextFields>(CGRect{0, 0, 45, 45});
    root()->addSubview(box);
    box->setText("ab");
    // Three presses for two characters, so the last one meets an empty box with no delegate to ask
    // and must pass without effect.
    test_support::backspace(box, 3);
    EXPECT_EQ(box->text(), "");
}

}  // namespace
}  // namespace kestrova
