// The switch: code turns it silently, a person's tap flips it and sends valueChanged once.

#include <gtest/gtest.h>

#include "kestrova/platform/uikit/UISwitch.h"
#include "support/InputDriver.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;

namespace {

// Runs a switch inside the host's view and records isOn at each valueChanged. Because the handler
// reads the switch itself, events shows that the state has already flipped when the event arrives.
// Code goes through setOn and a person's tap through test_support::toggle, which returns whether
// the tap was taken.
class SwitchTest : public test_support::UIKitTest {
protected:
    void SetUp() override {
        UIKitTest::SetUp();
        control = std::make_shared<UISwitch>(CGRect{10, 200, 15, 8});
        control->addAction(
            [this](UIControl& c) { events.push_back(static_cast<UISwitch&>(c).isOn()); },
            UIControl::Event::valueChanged);
        host()->view()->addSubview(control);
    }
    std::shared_ptr<UISwitch> control;
    std::vector<bool> events;
};

TEST_F(SwitchTest, CodeTurnsItSilentlyAndATapFlipsItWithOneEvent) {
    // Tried with and without animation, since neither may send an event; the switch ends off,
    // ready for the taps.
    control->setOn(true, true);
    control->setOn(false, false);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(control->isOn());

    ASSERT_TRUE(test_support::toggle(control));
    EXPECT_TRUE(control->isOn());
    ASSERT_TRUE(test_support::toggle(control));
    EXPECT_FALSE(control->isOn());
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
}

TEST_F(SwitchTest, ItKeepsThePlatformsSizeAndItsColours) {
    // The fixture asked for 15 by 8 at (10, 200): the origin is kept and the size replaced.
    // setFrame below is held to the same size.
    EXPECT_EQ(control->frame(), (CGRect{10, 200, 51, 31}));
    control->setFrame({0, 0, 200, 200});
    EXPECT_EQ(control->frame().size, (CGSize{51, 31}));
    control->setOnTintColor(UIColor::blue());
    EXPECT_EQ(control->onTintColor(), UIColor::blue());
}

TEST_F(SwitchTest, ADisabledSwitchIgnoresTaps) {
    control->setEnabled(false);
    EXPECT_FALSE(test_support::toggle(control));
    EXPECT_FALSE(control->isOn());
    EXPECT_TRUE(events.empty());
}

}  // namespace
