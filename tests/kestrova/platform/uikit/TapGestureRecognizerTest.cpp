// Taps through gesture recognizers: the recognizers of the hit view and its ancestors run first,
// deepest first; the hit view's own handling follows unless a recognizer that fired cancels
// touches.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UITapGestureRecognizer.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;

namespace {

class TapGestureRecognizerTest : public test_support::UIKitTest {
protected:
    std::shared_ptr<UITapGestureRecognizer> recognizer(const std::string& name, bool cancels) {
        auto r = std::make_shared<UITapGestureRecognizer>();
        r->addAction([this, name](UITapGestureRecognizer&) { order.push_back(name); });
        r->setCancelsTouchesInView(cancels);
        return r;
    }
    std::vector<std::string> order;
};

// A view that takes taps itself, as a control or a cell does.
class TouchTaker : public UIView {
public:
    using UIView::UIView;
    std::vector<std::string>* order = nullptr;
    void touchesEnded(const UITouch&) override { order->push_back("own handling"); }
    void touchesCancelled(const UITouch&) override { order->push_back("cancelled"); }
};

TEST_F(TapGestureRecognizerTest, RecognizersRunDeepestFirstThenTheViewUnlessOneCancels) {
    struct Case {
        const char* name;
        bool innerCancels, outerCancels;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"neither cancels", false, false, {"inner", "outer", "own handling"}},
        {"the outer one cancels", false, true, {"inner", "outer", "cancelled"}},
        {"the inner one cancels (the default)", true, false, {"inner", "outer", "cancelled"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        order.clear();
        auto outer = std::make_shared<UIView>(CGRect{0, 100, 300, 300});
        auto inner = std::make_shared<TouchTaker>(CGRect{50, 50, 100, 100});
        inner->order = &order;
        outer->addSubview(inner);
        host()->view()->addSubview(outer);
        inner->addGestureRecognizer(recognizer("inner", c.innerCancels));
        outer->addGestureRecognizer(recognizer("outer", c.outerCancels));
        ASSERT_TRUE(test_support::tap(inner));
        EXPECT_EQ(order, c.expected);
        outer->removeFromSuperview();
    }
}

TEST_F(TapGestureRecognizerTest, TheDefaultCancelsTheTouchesOfAControlThatIsNotAButton) {
    auto r = std::make_shared<UITapGestureRecognizer>();
    EXPECT_TRUE(r->cancelsTouchesInView());

    // A button's own tap keeps its ancestors' recognizers out, as on the platform.
    auto button = std::make_shared<UIButton>(CGRect{20, 100, 100, 40});
    int taps = 0;
    button->addAction([&](UIControl&) { ++taps; }, UIControl::Event::touchUpInside);
    host()->view()->addSubview(button);
    auto outer = recognizer("outer", true);
    host()->view()->addGestureRecognizer(outer);
    ASSERT_TRUE(test_support::tap(button));
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(order.empty());

    // A recognizer on the button itself does take the tap, and by default cancels the action.
    button->addGestureRecognizer(recognizer("own", true));
    ASSERT_TRUE(test_support::tap(button));
    EXPECT_EQ(order, (std::vector<std::string>{"own"}));
    EXPECT_EQ(taps, 1);
}

TEST_F(TapGestureRecognizerTest,
       AButtonUnderARecognizerThatLeavesTouchesAloneAndTheRecognizerBothAct) {
    // The card screen's shape: a tap anywhere ends editing, and a tap on a button both ends
    // editing and presses the button; a recognizer that cancels touches leaves the button alone.
    struct Case {
        const char* name;
        bool cancels;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"leaves touches alone", false, {"end editing", "button"}},
        {"cancels touches", true, {"button"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        order.clear();
        auto screen = std::make_shared<UIView>(CGRect{0, 100, 375, 400});
        auto button = std::make_shared<UIButton>(CGRect{20, 20, 100, 40});
        button->addAction([this](UIControl&) { order.push_back("button"); },
                          UIControl::Event::touchUpInside);
        screen->addSubview(button);
        host()->view()->addSubview(screen);
        screen->addGestureRecognizer(recognizer("end editing", c.cancels));

        ASSERT_TRUE(test_support::tap(button));
        EXPECT_EQ(order, c.expected);
        // A tap beside the button is the recognizer's alone.
        order.clear();
        test_support::tapAt(CGPoint{300, 400});
        EXPECT_EQ(order, (std::vector<std::string>{"end editing"}));
        screen->removeFromSuperview();
    }
}

TEST_F(TapGestureRecognizerTest, TargetsRunWithTheRecognizerWhichKnowsWhereTheTapWas) {
    auto label = std::make_shared<UILabel>(CGRect{40, 200, 200, 40});
    label->setUserInteractionEnabled(true);
    host()->view()->addSubview(label);

    class Screen : public UIViewController {
    public:
        std::vector<CGPoint> points;
        void tapped(UITapGestureRecognizer* g) { points.push_back(g->location(g->view())); }
    };
    auto screen = std::make_shared<Screen>();
    auto tap = std::make_shared<UITapGestureRecognizer>(screen.get(), &Screen::tapped);
    label->addGestureRecognizer(tap);

    test_support::tapAt(CGPoint{50, 215});
    ASSERT_EQ(screen->points.size(), 1u);
    EXPECT_EQ(screen->points[0], (CGPoint{10, 15}));
    EXPECT_EQ(tap->recognizedCount(), 1);

    // A target that is gone is skipped.
    screen.reset();
    test_support::tapAt(CGPoint{50, 215});
    EXPECT_EQ(tap->recognizedCount(), 2);
}

TEST_F(TapGestureRecognizerTest, ADisabledRecognizerOrOneOnAnotherBranchDoesNotFire) {
    auto left = std::make_shared<UIView>(CGRect{0, 100, 100, 100});
    auto right = std::make_shared<UIView>(CGRect{200, 100, 100, 100});
    host()->view()->addSubview(left);
    host()->view()->addSubview(right);
    auto r = recognizer("right", true);
    right->addGestureRecognizer(r);
    test_support::tap(left);
    EXPECT_TRUE(order.empty());
    r->setEnabled(false);
    test_support::tap(right);
    EXPECT_TRUE(order.empty());
}

}  // namespace
