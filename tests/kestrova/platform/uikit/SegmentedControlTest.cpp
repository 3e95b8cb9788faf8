// The segmented control: code selects without an event, a person's tap on another segment sends
// valueChanged, a tap on the selected one nothing.

#include <gtest/gtest.h>

#include "kestrova/platform/uikit/UIDevice.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "support/InputDriver.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;

namespace {

// Checks a three-segment control that sits in the host's view with segment 0 selected. Each
// valueChanged appends the index selected at that moment to events, so one list shows both whether
// an event was sent and what its handler could read. Taps go through test_support::tapSegment,
// code goes through the setters, and the remaining tests read back sizes, title attributes and
// colours.
class SegmentedControlTest : public test_support::UIKitTest {
protected:
    void SetUp() override {
        UIKitTest::SetUp();
        control = std::make_shared<UISegmentedControl>(
            std::vector<std::string>{"CARDS", " MOBILE BANKING ", "NET BANKING"});
        control->setFrame({0, 200, 375, 40});
        control->setSelectedSegmentIndex(0);
        control->addAction(
            [this](UIControl& c) {
                // The action receives the base UIControl; the downcast holds because it is added
                // to this segmented control alone.
                events.push_back(static_cast<UISegmentedControl&>(c).selectedSegmentIndex());
            },
            UIControl::Event::valueChanged);
        host()->view()->addSubview(control);
    }
    void TearDown() override {
        // The version is set through a static call rather than on the fixture, so it is cleared
        // here for every test. GoogleTest runs TearDown even when a test body stops at a failed
        // ASSERT.
        UIDevice::setSystemVersionForTesting(std::nullopt);
        UIKitTest::TearDown();
    }
    std::shared_ptr<UISegmentedControl> control;
    std::vector<int> events;
};

TEST_F(SegmentedControlTest, CodeSelectsSilentlyAndAPersonsTapOnAnotherSegmentSendsValueChanged) {
    struct Step {
        const char* name;
        bool byPerson;
        int segment;
        int selectedAfter;
        // The whole list so far, not the step's own events: nothing clears events between steps,
        // so {1, 0} after the last step means that neither code selection added to it.
        std::vector<int> eventsAfter;
    };
    const std::vector<Step> steps = {
        {"code selects 2", false, 2, 2, {}},
        {"a tap on 1", true, 1, 1, {1}},
        {"a tap on the selected 1", true, 1, 1, {1}},
        {"code selects the selected 1", false, 1, 1, {1}},
        {"a tap on 0", true, 0, 0, {1, 0}},
        {"code selects nothing", false, -1, -1, {1, 0}},
        {"code selects a segment that does not exist", false, 7, -1, {1, 0}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // A tap on the segment already selected is still accepted, so this holds for that step
        // too; only the event is missing.
        if (s.byPerson)
            ASSERT_TRUE(test_support::tapSegment(control, s.segment));
        else
            control->setSelectedSegmentIndex(s.segment);
        EXPECT_EQ(control->selectedSegmentIndex(), s.selectedAfter);
        EXPECT_EQ(events, s.eventsAfter);
    }
}

TEST_F(SegmentedControlTest, ItemsTitlesAndTheSizeThatFitsThem) {
    UISegmentedControl language({"English", "\u09AC\u09BE\u0982\u09B2\u09BE"});
    EXPECT_EQ(language.numberOfSegments(), 2);
    EXPECT_EQ(language.titleForSegment(1), "\u09AC\u09BE\u0982\u09B2\u09BE");
    EXPECT_EQ(language.selectedSegmentIndex(), UISegmentedControl::noSegment);
    // Two equal segments, each the widest title (7 characters at 6.5 points) and its padding.
    EXPECT_EQ(language.frame().size, (CGSize{2 * (46 + 24), 32}));

    language.setTitleTextAttributes(
        NSAttributes{{NSAttributedStringKey::font, UIFont::boldSystemFont(10)}},
        UIControl::State::normal);
    // Seven characters at 5 points make 35, plus 24 of padding, for each of two segments: 118. The
    // empty size passed in doesn't limit the result.
    EXPECT_EQ(language.sizeThatFits({}).width, 2 * (35 + 24));
    EXPECT_EQ(language.titleFont(0), UIFont::boldSystemFont(10));

    control->setTitle("\u0995\u09BE\u09B0\u09CD\u09A1", 0);
    EXPECT_EQ(control->titleForSegment(0), "\u0995\u09BE\u09B0\u09CD\u09A1");
    // The control's 375 points are shared by three segments, 125 each, whatever the title lengths.
    // The frame is in the control's own coordinates, so y is 0 and not 200.
    EXPECT_EQ(control->segmentFrame(1), (CGRect{125, 0, 125, 40}));
}

TEST_F(SegmentedControlTest, SelectedTitlesTakeTheSelectedAttributesOverTheNormalOnes) {
    control->setTitleTextAttributes(
        NSAttributes{{NSAttributedStringKey::foregroundColor, UIColor::white()},
                     {NSAttributedStringKey::font, UIFont::systemFont(12)}},
        UIControl::State::normal);
    control->setTitleTextAttributes(
        NSAttributes{{NSAttributedStringKey::foregroundColor, UIColor::red()}},
        UIControl::State::selected);
    // The merge goes attribute by attribute: segment 0 takes red from the selected set, which has
    // no font, and so keeps the normal set's 12-point font. Segment 1 isn't selected and stays
    // white.
    const auto selected = control->effectiveTitleAttributes(0);
    const auto other = control->effectiveTitleAttributes(1);
    EXPECT_EQ(std::get<UIColor>(selected.at(NSAttributedStringKey::foregroundColor)),
              UIColor::red());
    EXPECT_EQ(std::get<UIFont>(selected.at(NSAttributedStringKey::font)), UIFont::systemFont(12));
    EXPECT_EQ(std::get<UIColor>(other.at(NSAttributedStringKey::foregroundColor)),
              UIColor::white());
}

TEST_F(SegmentedControlTest, TheSelectedSegmentsColourFollowsTheSystemVersion) {
    control->setTintColor(UIColor::green());
    control->setSelectedSegmentTintColor(UIColor::orange());
    // Both colours are set before the version changes, and the same control then answers
    // differently, so the choice is made when the colour is asked for: the tint at 12.4, the
    // selected segment's own tint at 13.0.
    UIDevice::setSystemVersionForTesting("12.4");
    EXPECT_EQ(control->displayedSelectedSegmentColor(), UIColor::green());
    UIDevice::setSystemVersionForTesting("13.0");
    EXPECT_EQ(control->displayedSelectedSegmentColor(), UIColor::orange());
}

TEST_F(SegmentedControlTest, ADisabledControlIgnoresTaps) {
    control->setEnabled(false);
    // The refusal shows in the return value, unlike a tap on the selected segment, which is
    // accepted without an event.
    EXPECT_FALSE(test_support::tapSegment(control, 2));
    EXPECT_EQ(control->selectedSegmentIndex(), 0);
    EXPECT_TRUE(events.empty());
}

}  // namespace
