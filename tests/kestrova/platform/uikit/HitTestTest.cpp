/*
 * Checks which view a tap lands on and who hears about it. Every test starts from one button in a
 * container under the host's view, taps through the test driver, and reads the counters raised by
 * the button's action or by a recognizer. The cases go from what blocks a touch, through
 * overlapping views and the order of control events, to recognizers competing with the button. The
 * last test covers the tree dump and the lookups used to find views.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UIGestureRecognizer.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;

namespace {

class HitTestTest : public test_support::UIKitTest {
protected:
    // A button at (50, 100, 100, 40) in a container that fills the host's view.
    void SetUp() override {
        UIKitTest::SetUp();
        // The first test runs SetUp again for each of its cases on the same fixture object, so the
        // counter has to be reset here as well as in its initializer.
        taps = 0;
        container = std::make_shared<UIView>(CGRect{0, 0, 375, 667});
        host()->view()->addSubview(container);
        button = std::make_shared<UIButton>(CGRect{50, 100, 100, 40});
        button->setTitle("Pay", UIControl::State::normal);
        button->addAction([this](UIControl&) { ++taps; }, UIControl::Event::touchUpInside);
        container->addSubview(button);
    }
    std::shared_ptr<UIView> container;
    std::shared_ptr<UIButton> button;
    int taps = 0;
};

// A recognizer that takes every tap, for routing tests.
class TapCatcher : public UIGestureRecognizer {
public:
    // The callback runs each time the recognizer is asked about a tap, so counting its calls also
    // shows when the recognizer was not consulted.
    explicit TapCatcher(std::function<void()> fired) : fired_(std::move(fired)) {}

protected:
    bool recognizesTap(const UITouch&) override {
        fired_();
        return true;
    }

private:
    std::function<void()> fired_;
};

}  // namespace

TEST_F(HitTestTest, WhatKeepsAViewFromBeingHit) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The lambdas capture the fixture and not the views. They run after SetUp has built new views
    // and therefore change the current ones.
    const std::vector<Case> cases = {
        {"hidden", [this] { button->setHidden(true); }},
        {"alpha below 0.01", [this] { button->setAlpha(0.005); }},
        {"interaction off", [this] { button->setUserInteractionEnabled(false); }},
        {"disabled", [this] { button->setEnabled(false); }},
        {"container hidden", [this] { container->setHidden(true); }},
        {"outside the parent's bounds",
         [this] {
             // The container now ends at y 90 and the button starts at y 100, so the button lies
             // wholly outside its parent.
             container->setFrame({0, 0, 375, 90});
         }},
        {"window takes no touches", [this] { window()->setUserInteractionEnabled(false); }},
        {"covered by an overlay",
         [this] {
             // The overlay is a plain view with no action of its own. Lying in front of the host's
             // view in the window is enough to keep the touch from the button.
             auto overlay = std::make_shared<UIView>(window()->bounds());
             overlay->setBackgroundColor(UIColor::black().withAlphaComponent(0.8));
             window()->addSubview(overlay);
         }},
    };
    for (const auto& c : cases) {
        // Fresh views for each case; otherwise the button hidden by the first case would make all
        // the later ones pass for the wrong reason.
        TearDown();
        SetUp();
        // Shows that the button could be tapped before the change, so the miss that follows is due
        // to the change. It also explains why taps must stay at 1 and not 0.
        ASSERT_TRUE(test_support::tap(button)) << "before: " << c.what;
        c.change();
        auto result = test_support::tap(button);
        EXPECT_FALSE(result) << c.what << "\n" << test_support::dumpViewTree();
        EXPECT_EQ(taps, 1) << c.what;
    }
}

TEST_F(HitTestTest, FrontMostViewTakesTheTouchAndPassThroughViewsLetItBy) {
    // Covers x 60 to 80 and y 110 to 130, wholly inside the other button, and is added later, so
    // it lies in front.
    auto front = std::make_shared<UIButton>(CGRect{60, 110, 20, 20});
    int frontTaps = 0;
    front->addAction([&](UIControl&) { ++frontTaps; }, UIControl::Event::touchUpInside);
    container->addSubview(front);
    EXPECT_TRUE(test_support::tap(front));
    EXPECT_EQ(frontTaps, 1);
    EXPECT_EQ(taps, 0);
    // The point (140, 130) is within the first button, which ends at (150, 140), but past the
    // front one. This tap brings the count to 1.
    EXPECT_EQ(test_support::tapAt({140, 130}), button) << "beside the front button";

    // A label over the button takes no touches: the tap reaches the button under it.
    auto label = std::make_shared<UILabel>(CGRect{90, 100, 60, 40});
    label->setText("over");
    container->addSubview(label);
    // The label lies entirely within the button and clear of the front one, so any point of it has
    // the button beneath.
    EXPECT_EQ(test_support::tap(label).hit, button);
    EXPECT_EQ(taps, 2);
    // The button's own title label counts as the button.
    EXPECT_TRUE(test_support::tap(button->titleLabel()));
    EXPECT_EQ(taps, 3);
    EXPECT_TRUE(test_support::tapText("Pay"));
    EXPECT_EQ(taps, 4);
}

TEST_F(HitTestTest, ATapFiresTouchDownThenTouchUpInside) {
    std::vector<std::string> events;
    button->addAction([&](UIControl&) { events.push_back("down"); }, UIControl::Event::touchDown);
    button->addAction(
        [&](UIControl& c) { events.push_back(c.isHighlighted() ? "up (highlighted)" : "up"); },
        UIControl::Event::touchUpInside);
    test_support::tap(button);
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up"}));
    EXPECT_FALSE(button->isHighlighted());
}

TEST_F(HitTestTest, RecognizersSeeTapsFirstAndCancelTouchesUnlessToldOtherwise) {
    // A view that is no control, well below the button, so a tap on it is left to the container's
    // recognizer.
    auto plain = std::make_shared<UIView>(CGRect{0, 300, 100, 100});
    container->addSubview(plain);
    int caught = 0;
    auto recognizer = std::make_shared<TapCatcher>([&] { ++caught; });
    container->addGestureRecognizer(recognizer);
    EXPECT_EQ(recognizer->view(), container.get());

    // A tap on a button goes to the button, not to its ancestors' recognizers.
    test_support::tap(button);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(caught, 0);

    test_support::tap(plain);
    EXPECT_EQ(caught, 1);

    // A recognizer on the button itself sees the tap and, cancelling touches, keeps the action
    // away.
    auto own = std::make_shared<TapCatcher>([&] { caught += 10; });
    button->addGestureRecognizer(own);
    test_support::tap(button);
    EXPECT_EQ(caught, 11);
    EXPECT_EQ(taps, 1);
    // With cancelling off, one tap reaches both the recognizer and the button's action.
    own->setCancelsTouchesInView(false);
    test_support::tap(button);
    EXPECT_EQ(caught, 21);
    EXPECT_EQ(taps, 2);
    button->removeGestureRecognizer(own);
    EXPECT_EQ(own->view(), nullptr);
}

TEST_F(HitTestTest, DumpShowsTheVisibleTree) {
    button->setAccessibilityIdentifier("pay");
    auto hidden = std::make_shared<UILabel>(CGRect{0, 0, 10, 10});
    hidden->setText("secret");
    hidden->setHidden(true);
    auto inside = std::make_shared<UILabel>();
    inside->setText("inside hidden");
    hidden->addSubview(inside);
    container->addSubview(hidden);
    const std::string dump = test_support::dumpViewTree();
    EXPECT_NE(dump.find("UIWindow (0,0,375,667)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("UIButton (50,100,100,40) id=\"pay\" text=\"Pay\""), std::string::npos)
        << dump;
    // A hidden view is listed and marked as hidden, but its subviews are left out, as the search
    // for "inside hidden" confirms.
    EXPECT_NE(dump.find("UILabel (0,0,10,10) text=\"secret\" hidden"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("inside hidden"), std::string::npos) << dump;
    EXPECT_EQ(test_support::findView("pay"), button);
    // The text lookup is stricter than the dump, which does list this label.
    EXPECT_EQ(test_support::findViewWithText("secret"), nullptr) << "hidden text is not seen";
    EXPECT_EQ(test_support::findViews<UIButton>().size(), 1u);
}
