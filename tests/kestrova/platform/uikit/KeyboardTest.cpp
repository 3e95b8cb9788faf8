// The focus moving between text fields and the keyboard notifications that follow it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIInputView.h"
#include "kestrova/platform/uikit/UIKeyboard.h"
#include "kestrova/platform/uikit/UIKitTesting.h"
#include "kestrova/platform/uikit/UIPickerView.h"
#include "kestrova/platform/uikit/UITapGestureRecognizer.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "support/InputDriver.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;

namespace {

// Logs every focus call of the fields it serves, by the fields' tags.
class FocusLog : public UITextFieldDelegate {
public:
    // Both fields write to one log, so the order of calls across fields can be checked, not just
    // the order within each. An entry is the call and the tag, such as "didEnd 2".
    std::vector<std::string> log;
    // The answer to shouldBegin. The call is logged before this is returned, so a refused attempt
    // still leaves its entry.
    bool allowBegin = true;
    // The field's text as it stood inside didBegin. A later read of the field could not tell a
    // clear made before that call from one made after it.
    std::string textAtBegin;

    bool textFieldShouldBeginEditing(UITextField& f) override {
        log.push_back("shouldBegin " + std::to_string(f.tag()));
        return allowBegin;
    }
    void textFieldDidBeginEditing(UITextField& f) override {
        textAtBegin = f.text();
        log.push_back("didBegin " + std::to_string(f.tag()));
    }
    bool textFieldShouldEndEditing(UITextField& f) override {
        log.push_back("shouldEnd " + std::to_string(f.tag()));
        return true;
    }
    void textFieldDidEndEditing(UITextField& f) override {
        log.push_back("didEnd " + std::to_string(f.tag()));
    }
};

// Counts layout passes and lays nothing out itself, so a test can tell that the keyboard laid out
// the view it was given.
class CountingInputView : public UIInputView {
public:
    using UIInputView::UIInputView;
    int layouts = 0;
    void layoutSubviews() override { ++layouts; }
};

class KeyboardTest : public test_support::UIKitTest {
protected:
    // The base is set up first because host() is needed below. The input state is reset both here
    // and in TearDown, so no test starts with another's.
    void SetUp() override {
        UIKitTest::SetUp();
        test_support::resetInput();
        log = std::make_shared<FocusLog>();
        // The tag also places the field: tag 1 lies at y 160 to 200 and tag 2 at 220 to 260, so
        // the two never overlap and a tap on one cannot land on the other. Tags are one more than
        // the index in `fields`.
        for (int tag : {1, 2}) {
            auto f = std::make_shared<UITextField>(CGRect{20, 100.0 + 60 * tag, 200, 40});
            f->setTag(tag);
            f->setDelegate(log);
            host()->view()->addSubview(f);
            fields.push_back(f);
        }
    }
    void TearDown() override {
        // Drops the fixture's hold on the fields before the base takes down the screen they were
        // added to.
        fields.clear();
        test_support::resetInput();
        UIKitTest::TearDown();
    }

    std::shared_ptr<FocusLog> log;
    std::vector<std::shared_ptr<UITextField>> fields;
};

// Moves the focus straight from one field to the other, then gives it up with no successor. Only
// the second case may hide the keyboard.
TEST_F(KeyboardTest, TheOldFieldEndsEditingBeforeTheNewOneBegins) {
    test_support::KeyboardLog keyboard;
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    ASSERT_TRUE(fields[1]->becomeFirstResponder());
    // The new field is asked first, then the old one. Only when both agree does the old field end,
    // and the new one begins last.
    EXPECT_EQ(log->log, (std::vector<std::string>{"shouldBegin 1", "didBegin 1", "shouldBegin 2",
                                                  "shouldEnd 1", "didEnd 1", "didBegin 2"}));
    EXPECT_TRUE(fields[1]->isFirstResponder());
    EXPECT_FALSE(fields[0]->isEditing());
    // A will-show for every focus, no will-hide in between.
    EXPECT_EQ(keyboard.shows(), 2);
    EXPECT_EQ(keyboard.hides(), 0);

    fields[1]->resignFirstResponder();
    EXPECT_EQ(keyboard.hides(), 1);
    EXPECT_FALSE(UIKeyboard::isVisible());
}

// Tries the two ways a field can be refused while another holds the focus, and checks that the
// holder is left alone both times.
TEST_F(KeyboardTest, FocusIsRefusedToADisabledFieldAndOnTheDelegatesWord) {
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    // Drops the calls of the first focus, so the log below holds only what the two refused
    // attempts caused.
    log->log.clear();

    fields[1]->setEnabled(false);
    // A disabled field is refused without asking its delegate: after both attempts the log holds a
    // single "shouldBegin 2", the one from the enabled attempt below.
    EXPECT_FALSE(fields[1]->becomeFirstResponder());
    fields[1]->setEnabled(true);
    log->allowBegin = false;
    EXPECT_FALSE(fields[1]->becomeFirstResponder());
    // The refusal is asked before the focused field is disturbed.
    EXPECT_EQ(log->log, (std::vector<std::string>{"shouldBegin 2"}));
    EXPECT_TRUE(fields[0]->isFirstResponder());
}

TEST_F(KeyboardTest, ClearsOnBeginEditingEmptiesTheTextBeforeDidBegin) {
    // Some text has to be there first, or an empty field afterwards would say nothing about
    // clearing.
    fields[0]->setText("123");
    fields[0]->setClearsOnBeginEditing(true);
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    EXPECT_EQ(log->textAtBegin, "");
    EXPECT_EQ(fields[0]->text(), "");
}

// Nothing drains the run loop between endEditing and the checks, so the focus, the delegate's call
// and the notification must all be done when it returns.
TEST_F(KeyboardTest, EndEditingIsSynchronousAndHidesTheKeyboard) {
    test_support::KeyboardLog keyboard;
    ASSERT_TRUE(fields[1]->becomeFirstResponder());
    EXPECT_TRUE(host()->view()->endEditing(true));
    EXPECT_EQ(UIResponder::currentFirstResponder(), nullptr);
    EXPECT_EQ(log->log.back(), "didEnd 2");
    // Entry 0 is the show from taking the focus, entry 1 the hide from ending it.
    ASSERT_EQ(keyboard.entries().size(), 2u);
    EXPECT_FALSE(keyboard.entries()[1].show);
}

// Follows one keyboard log through three shows: the system keyboard, an input view with its own
// height, and one that has none. The screen is 375 by 667, and each frame sits on its bottom edge,
// so y is 667 less the height.
TEST_F(KeyboardTest, WillShowCarriesTheFrameOfTheInputViewOrOfTheSystemKeyboard) {
    test_support::KeyboardLog keyboard;
    UIKeyboard::setSystemKeyboardHeight(336);
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    ASSERT_EQ(keyboard.shows(), 1);
    EXPECT_EQ(keyboard.entries()[0].endFrame, (CGRect{0, 667 - 336, 375, 336}));

    // An input view with a height of its own keeps it and gets the screen's width and a layout.
    auto picker = std::make_shared<CountingInputView>(CGRect{0, 0, 10, 250},
                                                      UIInputView::Style::defaultStyle);
    // The second field is not focused yet, so this view is first shown by the becomeFirstResponder
    // below. Its width of 10 gives way to 375, its height of 250 stays, and y is 667 - 250 = 417.
    fields[1]->setInputView(picker);
    ASSERT_TRUE(fields[1]->becomeFirstResponder());
    EXPECT_EQ(keyboard.entries().back().endFrame, (CGRect{0, 417, 375, 250}));
    EXPECT_EQ(picker->frame(), (CGRect{0, 417, 375, 250}));
    EXPECT_GE(picker->layouts, 1);
    EXPECT_EQ(UIKeyboard::inputView(), picker);

    // One without a height takes the system keyboard's; reloading shows it at once.
    auto sized = std::make_shared<CountingInputView>();
    fields[1]->setInputView(sized);
    // The field already has the focus, so no new focus would bring the new view up. The reload
    // does, and it posts a will-show of its own, the third after one for each field.
    fields[1]->reloadInputViews();
    EXPECT_EQ(keyboard.shows(), 3);
    EXPECT_EQ(sized->frame(), (CGRect{0, 667 - 336, 375, 336}));
    EXPECT_GE(sized->layouts, 1);
}

// Follows the keyboard window from its absence before any focus, through a custom and a system
// input view, to its removal.
TEST_F(KeyboardTest, APickerShownAsAnInputViewLivesInTheKeyboardWindowWhileShown) {
    // Twelve rows in one component, titled from 1 although rows count from 0: row 3 reads "4".
    // didSelectRow records the row, not the title.
    class Months : public UIPickerViewDataSource, public UIPickerViewDelegate {
    public:
        std::vector<int> picked;
        int numberOfComponents(UIPickerView&) override { return 1; }
        int numberOfRowsInComponent(UIPickerView&, int) override { return 12; }
        std::optional<std::string> titleForRow(UIPickerView&, int row, int) override {
            return std::to_string(row + 1);
        }
        void didSelectRow(UIPickerView&, int row, int) override { picked.push_back(row); }
    };
    auto months = std::make_shared<Months>();
    auto picker = std::make_shared<UIPickerView>(CGRect{0, 0, 375, 216});
    picker->setAccessibilityIdentifier("expiry month");
    picker->setDataSource(months);
    picker->setDelegate(months);
    fields[0]->setInputView(picker);
    EXPECT_EQ(UIKeyboard::window(), nullptr);

    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    auto keyboardWindow = UIKeyboard::window();
    ASSERT_NE(keyboardWindow, nullptr);
    // The keyboard's window must not become key, so showing it leaves the key window as it was.
    EXPECT_FALSE(keyboardWindow->isKeyWindow());
    EXPECT_EQ(picker->window(), keyboardWindow);
    // The picker keeps its height of 216, so its top is at 667 - 216 = 451.
    EXPECT_EQ(picker->frame(), (CGRect{0, 451, 375, 216}));
    // Found, printed and tapped like any view on screen.
    EXPECT_EQ(test_support::findView("expiry month"), picker);
    EXPECT_NE(test_support::dumpViewTree().find("id=\"expiry month\""), std::string::npos)
        << test_support::dumpViewTree();
    EXPECT_TRUE(test_support::tap(picker)) << test_support::tap(picker).message;
    // Picks row 3 of component 0. The data source must hear of it just as if a user had turned the
    // wheel.
    EXPECT_TRUE(test_support::pick(*picker, 3, 0));
    EXPECT_EQ(months->picked, (std::vector<int>{3}));

    // The system keyboard takes its place in the same window; then the window goes with it.
    ASSERT_TRUE(fields[1]->becomeFirstResponder());
    EXPECT_EQ(picker->window(), nullptr);
    ASSERT_NE(UIKeyboard::window(), nullptr);
    auto system = test_support::findFirst<UIInputView>(UIKeyboard::window());
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->inputViewStyle(), UIInputView::Style::keyboard);
    // This test sets no system keyboard height, and the frame shows the one in force: 216, the
    // same as the picker's. The style above is what tells the two views apart.
    EXPECT_EQ(system->frame(), (CGRect{0, 451, 375, 216}));
    fields[1]->resignFirstResponder();
    EXPECT_EQ(UIKeyboard::window(), nullptr);
    EXPECT_EQ(test_support::findView("expiry month"), nullptr);
    // Only the application's own window is left, so the keyboard window is gone from the list as
    // well as from UIKeyboard.
    EXPECT_EQ(UIApplication::shared().windows().size(), 1u);
}

// The show is posted without a frame and the hide with one, so the log must keep "no frame" apart
// from a given rectangle. The hide's frame ends at 400 + 267 = 667, the bottom of the screen.
TEST_F(KeyboardTest, TestsCanPostEitherNotificationWithoutAFrame) {
    test_support::KeyboardLog keyboard;
    kestrova::platform::postKeyboardWillShowForTesting();
    kestrova::platform::postKeyboardWillHideForTesting(CGRect{0, 400, 375, 267});
    ASSERT_EQ(keyboard.entries().size(), 2u);
    EXPECT_FALSE(keyboard.entries()[0].endFrame.has_value());
    EXPECT_EQ(keyboard.entries()[1].endFrame, (CGRect{0, 400, 375, 267}));
}

TEST_F(KeyboardTest, ATapFocusesTheFieldAfterTheRecognizersAbove) {
    // The screen's dismiss-keyboard tap does not cancel touches: it ends editing, then the tapped
    // field takes the focus.
    std::vector<std::string> order;
    auto dismiss = std::make_shared<UITapGestureRecognizer>();
    // Runs while the tap is being delivered, so the first field's editing ends here, before the
    // second field begins its own.
    dismiss->addAction([&](UITapGestureRecognizer&) {
        order.push_back("dismiss");
        host()->view()->endEditing(true);
    });
    // With touches cancelled the recognizer would take the tap for itself, and the field under the
    // finger would not get to focus.
    dismiss->setCancelsTouchesInView(false);
    host()->view()->addGestureRecognizer(dismiss);
    fields[1]->addAction([&](UIControl&) { order.push_back("begin 2"); },
                         UIControl::Event::editingDidBegin);

    // The first field takes the focus so that the dismiss action has some editing to end.
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    ASSERT_TRUE(test_support::tap(fields[1]));
    EXPECT_EQ(order, (std::vector<std::string>{"dismiss", "begin 2"}));
    EXPECT_TRUE(fields[1]->isFirstResponder());
}

TEST_F(KeyboardTest, AFieldThatLeavesTheWindowEndsEditing) {
    test_support::KeyboardLog keyboard;
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    // `fields` still owns the field after it leaves the view tree, so its state can be read below.
    fields[0]->removeFromSuperview();
    EXPECT_FALSE(fields[0]->isFirstResponder());
    EXPECT_EQ(log->log.back(), "didEnd 1");
    EXPECT_EQ(keyboard.hides(), 1);
}

// Sets a delegate that refuses to end editing against two requests: another field's wish for the
// focus, which respects the refusal, and a forced endEditing, which does not.
TEST_F(KeyboardTest, AForcedEndOfEditingPastARefusalStillEndsTheFieldsEditing) {
    class Stubborn : public FocusLog {
    public:
        // Refuses without logging, so this log only ever shows the begin calls and didEnd.
        bool textFieldShouldEndEditing(UITextField&) override { return false; }
    };
    auto stubborn = std::make_shared<Stubborn>();
    // Only the first field gets this delegate. The second keeps the fixture's log, which allows it
    // to begin, so the refusal below comes from the first field.
    fields[0]->setDelegate(stubborn);
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    EXPECT_FALSE(fields[1]->becomeFirstResponder());  // refused: the focus stays
    EXPECT_TRUE(fields[0]->isFirstResponder());

    // Made after the focus was taken, so it counts just the notifications of the forced end.
    test_support::KeyboardLog keyboard;
    host()->view()->endEditing(true);
    EXPECT_FALSE(fields[0]->isFirstResponder());
    // The focus is gone as soon as endEditing returns. The delegate's call, the editing state and
    // the hide are checked only after the main run loop has run what was queued.
    RunLoop::main().drain();
    EXPECT_EQ(stubborn->log.back(), "didEnd 1");
    EXPECT_FALSE(fields[0]->isEditing());
    EXPECT_EQ(keyboard.hides(), 1);
}

}  // namespace
