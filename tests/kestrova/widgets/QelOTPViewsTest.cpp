// The code entry: building the row, focus moving forward and back, entries, masking, the input
// filter, the delegate's answers and rebuilding.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WidgetsTestSupport.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/widgets/QelOTPViews.h"

namespace kestrova {
namespace {

using kestrova::platform::CGRect;
using kestrova::platform::UIColor;
using kestrova::platform::UIKeyboardType;
using kestrova::platform::UIResponder;

// Drives the whole row of code boxes as a person would and checks what the view stores, shows and
// reports. setUpFields builds the boxes and tries to focus the first; the helpers then type or
// delete in whichever box has the focus. The view is the delegate of its boxes: it decides on each
// change, keeps the real entries in secureEntryData, recolours the boxes, moves the focus and
// informs its own delegate. Most tests therefore set options, build, clear the recorded calls,
// type and compare. The clearing matters because building already asks the delegate about box 0.
const UIColor defaultBackground = UIColor::white();
const UIColor enteredBackground = UIColor::green();
const UIColor defaultBorder = UIColor::black();
const UIColor enteredBorder = UIColor::blue();
// The three border colours differ, so a failed comparison shows in which state a box was left.
const UIColor errorBorder = UIColor::red();

class QelOTPViewsTest : public testing::WidgetTest {
protected:
    void SetUp() override {
        // The base runs first because the view is added to root(), which belongs to the window
        // prepared there.
        WidgetTest::SetUp();
        // The 300 by 60 size is the basis of the positions calculated in the tests. The boxes
        // aren't built here, so that each test can change options beforehand.
        view = std::make_shared<QelOTPViews>(CGRect{10, 100, 300, 60});
        view->otpFieldDefaultBackgroundColor = defaultBackground;
        view->otpFieldEnteredBackgroundColor = enteredBackground;
        view->otpFieldDefaultBorderColor = defaultBorder;
        view->otpFieldEnteredBorderColor = enteredBorder;
        delegate = std::make_shared<testing::RecordingOTPDelegate>();
        view->setDelegate(delegate);
        root()->addSubview(view);
    }

    std::shared_ptr<QelOTPTextFields> box(int index) const {
        // Tags run from 1, one above the index, because 0 is the tag a UIKit view has when nobody
        // sets one. The result is null if no box carries the tag.
        return std::dynamic_pointer_cast<QelOTPTextFields>(view->viewWithTag(index + 1));
    }
    std::vector<std::shared_ptr<QelOTPTextFields>> boxes() const {
        std::vector<std::shared_ptr<QelOTPTextFields>> out;
        // Subview order is build order, from left to right, and the tests that compare whole rows
        // depend on it.
        for (const auto& v : view->subviews())
            if (auto b = std::dynamic_pointer_cast<QelOTPTextFields>(v)) out.push_back(b);
        return out;
    }
    // The index of the focused box, -1 when none has the focus.
    int focused() const {
        for (const auto& b : boxes())
            if (b->isFirstResponder()) return b->tag() - 1;
        return -1;
    }
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& b : boxes()) out.push_back(b->text());
        return out;
    }
    // Types each character into whichever box has the focus, as a person does.
    void typeCode(const std::string& code) {
        // Splitting is by code point, so a letter followed by a combining accent would arrive as
        // two inputs. Such text has to be pasted instead.
        for (char32_t c : kestrova::platform::toUTF32(code)) {
            // Looked up anew for each character, since an accepted one usually moves the focus to
            // the next box.
            auto* field = dynamic_cast<kestrova::platform::UITextField*>(
                UIResponder::currentFirstResponder());
            // A fatal check leaves only this helper. The calling test carries on, so its own
            // expectations may fail afterwards too.
            ASSERT_NE(field, nullptr) << "no box has the focus";
            field->insertText(kestrova::platform::toUTF8(std::u32string(1, c)));
        }
    }
    void backspace() {
        auto* field =
            dynamic_cast<kestrova::platform::UITextField*>(UIResponder::currentFirstResponder());
        ASSERT_NE(field, nullptr) << "no box has the focus";
        field->deleteBackward();
    }

    std::shared_ptr<QelOTPViews> view;
    std::shared_ptr<testing::RecordingOTPDelegate> delegate;
};

TEST_F(QelOTPViewsTest, DefaultsBuildFourSquareBoxesCentredWithTheFirstFocused) {
    // A separate view without the fixture's colours and delegate, so that the untouched defaults
    // show.
    auto plain = std::make_shared<QelOTPViews>(CGRect{0, 0, 300, 60});
    root()->addSubview(plain);
    EXPECT_TRUE(plain->subviews().empty());
    plain->setUpFields();

    EXPECT_TRUE(plain->clipsToBounds());
    EXPECT_EQ(plain->secureEntryData, (std::vector<std::string>(4, "")));
    // The row is 4·45 + 3·16 = 228 wide, which leaves (300 - 228) / 2 = 36 on the left; each
    // further box starts 45 + 16 = 61 later. The height works the same way: (60 - 45) / 2 = 7.5.
    const std::vector<double> xs{36, 97, 158, 219};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto b = std::dynamic_pointer_cast<QelOTPTextFields>(plain->viewWithTag(i + 1));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->frame(), (CGRect{xs[static_cast<std::size_t>(i)], 7.5, 45, 45}));
        EXPECT_EQ(b->layer()->cornerRadius, 0);
        EXPECT_EQ(b->layer()->borderColor, UIColor::black());
        EXPECT_EQ(b->layer()->borderWidth, 2);
        EXPECT_EQ(b->backgroundColor(), UIColor::clear());
        EXPECT_EQ(b->tintColor(), UIColor::blue());
        EXPECT_EQ(b->font(), kestrova::platform::UIFont::systemFont(20));
        EXPECT_EQ(b->keyboardType(), UIKeyboardType::asciiCapableNumberPad);
        EXPECT_EQ(b->delegate(), plain.get());
        // Compares every box, so a second focused box would fail as well as a missing one.
        EXPECT_EQ(b->isFirstResponder(), i == 0);
    }
}

TEST_F(QelOTPViewsTest, RowIsCentredForAnyCount) {
    struct Case {
        int count;
        double width;
        std::vector<double> xs;
    };
    // The left edge is (width - (count·45 + (count - 1)·16)) / 2. Five boxes give (300 - 289) / 2
    // = 5.5, and six give (300 - 350) / 2 = -25: the formula isn't clamped at 0.
    const std::vector<Case> cases{
        {4, 300, {36, 97, 158, 219}},
        {5, 300, {5.5, 66.5, 127.5, 188.5, 249.5}},
        {1, 300, {127.5}},
        // Wider than the view: the outer boxes stick out and are cut off by the clipping.
        {6, 300, {-25, 36, 97, 158, 219, 280}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        view->setFrame(CGRect{0, 0, c.width, 60});
        view->otpFieldsCount = c.count;
        // Every build replaces the boxes of the one before, so the cases can share one view.
        view->setUpFields();
        auto built = boxes();
        // Fatal, because the loop uses the same index for the boxes and the expected positions.
        ASSERT_EQ(built.size(), c.xs.size());
        for (std::size_t i = 0; i < built.size(); ++i)
            EXPECT_EQ(box(static_cast<int>(i))->frame().minX(), c.xs[i]);
    }
}

TEST_F(QelOTPViewsTest, SizeGapCursorAndShapeAreReadWhenBuilding) {
    view->otpFieldSize = 40;
    view->otpFieldSeparatorSpace = 10;
    view->otpFieldBorderWidth = 3;
    // Without a cursor the boxes get a clear tint, which is what hides it.
    view->shouldRequireCursor = false;
    view->otpFieldDisplayType = QelOTPViews::DisplayType::circular;
    view->setUpFields();
    // (300 - (4·40 + 3·10)) / 2 = 55
    EXPECT_EQ(box(0)->frame(), (CGRect{55, 10, 40, 40}));
    // Three steps of 40 + 10 after the first box: 55 + 150 = 205.
    EXPECT_EQ(box(3)->frame().minX(), 205);
    // The radius follows the configured size, 40 / 2, and isn't fixed to the default of 45.
    EXPECT_EQ(box(0)->layer()->cornerRadius, 20);
    EXPECT_EQ(box(0)->layer()->borderWidth, 3);
    EXPECT_EQ(box(0)->tintColor(), UIColor::clear());
}

TEST_F(QelOTPViewsTest, KeyboardTypesAndTheirRawValues) {
    struct Case {
        int raw;
        std::optional<QelOTPViews::KeyboardType> type;
        UIKeyboardType keyboard;
    };
    // Only 0 to 2 name a type. The rows with 3 and -1 test both ends of the range and must give an
    // empty optional, not the nearest type.
    const std::vector<Case> cases{
        {0, QelOTPViews::KeyboardType::numeric, UIKeyboardType::numberPad},
        {1, QelOTPViews::KeyboardType::alphabet, UIKeyboardType::asciiCapable},
        {2, QelOTPViews::KeyboardType::alphaNumeric, UIKeyboardType::namePhonePad},
        {3, std::nullopt, {}},
        {-1, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(QelOTPViews::keyboardTypeWithRawValue(c.raw), c.type);
        // The rows without a type have nothing to build, and their keyboard value is never
        // compared.
        if (!c.type) continue;
        EXPECT_EQ(QelOTPViews::rawValue(*c.type), c.raw);
        view->otpFieldInputType = *c.type;
        // The factory chooses by input type; the build then gives every box the ASCII number pad.
        EXPECT_EQ(view->makeField(0)->keyboardType(), c.keyboard);
        view->setUpFields();
        EXPECT_EQ(box(0)->keyboardType(), UIKeyboardType::asciiCapableNumberPad);
    }
}

TEST_F(QelOTPViewsTest, TypingFillsTheBoxAndMovesTheFocusOn) {
    view->setUpFields();
    // Removes the "focus:0" that the build recorded.
    delegate->calls.clear();
    typeCode("5");

    EXPECT_EQ(shown(), (std::vector<std::string>{"5", "", "", ""}));
    EXPECT_EQ(view->secureEntryData, (std::vector<std::string>{"5", "", "", ""}));
    EXPECT_EQ(box(0)->backgroundColor(), enteredBackground);
    EXPECT_EQ(box(0)->layer()->borderColor, enteredBorder);
    EXPECT_EQ(box(1)->layer()->borderColor, defaultBorder);
    EXPECT_EQ(focused(), 1);
    // One character of four makes no code, so the delegate hears only the question about the next
    // box.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"focus:1"}));
}

TEST_F(QelOTPViewsTest, ACompleteCodeIsReportedAndItsAnswerColoursEveryBorder) {
    struct Case {
        std::string name;
        bool answer;
        std::optional<UIColor> errorColor;
        UIColor expected;
    };
    // A refusal shows only when an error colour is set. In the last case there is none, and the
    // borders keep the entered colour as if the code had been accepted.
    const std::vector<Case> cases{
        {"accepted", true, errorBorder, enteredBorder},
        {"refused", false, errorBorder, errorBorder},
        {"refused without error colour", false, std::nullopt, enteredBorder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->otpFieldErrorBorderColor = c.errorColor;
        delegate->completeAnswer = c.answer;
        // Building again empties the entries and resets the colours, so no case inherits the
        // borders of the previous one.
        view->setUpFields();
        delegate->calls.clear();
        typeCode("1234");

        // The code comes before the completion question, so the delegate already knows the text
        // when it has to judge it.
        EXPECT_EQ(delegate->reports(), (std::vector<std::string>{"code:1234", "complete:true"}));
        EXPECT_EQ(focused(), -1) << "the keyboard goes after the last box";
        for (const auto& b : boxes()) EXPECT_EQ(b->layer()->borderColor, c.expected);
    }
}

TEST_F(QelOTPViewsTest, WithoutDelegateACompleteCodeCountsAsRefused) {
    // A missing delegate is treated differently for the two questions: the focus still moves from
    // box to box, but the complete code gets the error colour, just as with an answer of false.
    view->setDelegate(nullptr);
    view->otpFieldErrorBorderColor = errorBorder;
    view->setUpFields();
    typeCode("1234");
    for (const auto& b : boxes()) EXPECT_EQ(b->layer()->borderColor, errorBorder);
}

TEST_F(QelOTPViewsTest, TheDelegateIsHeldWeakly) {
    std::weak_ptr<testing::RecordingOTPDelegate> weak = delegate;
    view->setUpFields();
    // The fixture's pointer is the only owner. If the view held a strong one, the weak pointer
    // would not expire here.
    delegate.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(view->delegate(), nullptr);
    typeCode("1234");  // works silently
    EXPECT_EQ(view->secureEntryData, (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(QelOTPViewsTest, MaskingChangesWhatIsShownNotTheCode) {
    struct Case {
        bool secure;
        bool filledDisplay;
        std::string mask;
    };
    // The third case sets both options and shows which wins: the blank of the filled display
    // replaces the asterisk.
    for (const Case& c : {Case{true, false, "*"}, Case{false, true, " "}, Case{true, true, " "}}) {
        SCOPED_TRACE(c.mask + (c.secure ? " secure" : "") + (c.filledDisplay ? " filled" : ""));
        view->otpFieldEntrySecureType = c.secure;
        view->otpFilledEntryDisplay = c.filledDisplay;
        view->setUpFields();
        delegate->calls.clear();
        typeCode("9876");
        EXPECT_EQ(shown(), (std::vector<std::string>(4, c.mask)));
        // The report is put together from the stored entries. Reading the boxes would give four
        // mask characters.
        EXPECT_EQ(delegate->reports(), (std::vector<std::string>{"code:9876", "complete:true"}));
    }
}

TEST_F(QelOTPViewsTest, TypingIntoAFilledBoxReplacesItsEntry) {
    view->setUpFields();
    typeCode("1");
    // Typing "1" moved the focus to box 1, so it has to be brought back.
    ASSERT_TRUE(test_support::focus(box(0)));
    typeCode("2");  // the proposed text is "12"; the entry is what was typed
    EXPECT_EQ(view->secureEntryData[0], "2");
    EXPECT_EQ(box(0)->text(), "2");
    EXPECT_EQ(focused(), 1);
}

TEST_F(QelOTPViewsTest, PastingAWholeCodeIntoTheFirstBoxReportsItAtOnce) {
    view->setUpFields();
    delegate->calls.clear();
    ASSERT_FALSE(test_support::pasteText(box(0), "1234"));  // the view applies it, not the platform
    // The pasted text isn't spread over the boxes; all of it becomes the entry of box 0. The
    // joined entries are then four characters long, which equals the number of boxes and so
    // completes the code.
    EXPECT_EQ(view->secureEntryData, (std::vector<std::string>{"1234", "", "", ""}));
    EXPECT_EQ(box(0)->text(), "1234");
    // The focus moves on by a single box, because only one was filled.
    EXPECT_EQ(focused(), 1);
    EXPECT_EQ(delegate->reports(), (std::vector<std::string>{"code:1234", "complete:true"}));
}

TEST_F(QelOTPViewsTest, CodeLengthCountsCharactersAsAPersonSeesThem) {
    view->otpFieldInputType = QelOTPViews::KeyboardType::alphaNumeric;
    view->setUpFields();
    delegate->calls.clear();
    // A letter with a combining accent is one character in one box.
    typeCode("1");
    // Pasted because typeCode would send the letter and its accent separately. Box 1 is the
    // focused one after the "1".
    EXPECT_FALSE(test_support::pasteText(box(1), "e\u0301"));  // applied by the view
    typeCode("34");
    // These are five code points and six bytes of UTF-8 but four visible characters. Counting in
    // either of the smaller units would miss the completion at four boxes.
    EXPECT_EQ(delegate->reports(), (std::vector<std::string>{"code:1e\u030134", "complete:true"}));
}

TEST_F(QelOTPViewsTest, BackspaceInAnEmptyBoxClearsAndFocusesTheOneBefore) {
    view->setUpFields();
    typeCode("12");
    // After "12" the focus waits in box 2, which is still empty, so the backspace acts on the box
    // before it.
    ASSERT_EQ(focused(), 2);
    delegate->calls.clear();
    // The empty box sends its (0, 0) request, and the view answers by clearing entry 1 and
    // focusing that box. One press thus removes the "2", without a first press spent on moving
    // back.
    backspace();

    EXPECT_EQ(view->secureEntryData, (std::vector<std::string>{"1", "", "", ""}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"1", "", "", ""}));
    EXPECT_EQ(focused(), 1);
    // Any handled deletion reports an incomplete entry; no code is sent with it.
    EXPECT_EQ(delegate->reports(), (std::vector<std::string>{"complete:false"}));
    // Box 0 still holds its "1" and must keep the entered colours: the recolouring goes by each
    // box's own entry.
    EXPECT_EQ(box(0)->layer()->borderColor, enteredBorder);
    EXPECT_EQ(box(0)->backgroundColor(), enteredBackground);
    EXPECT_EQ(box(1)->layer()->borderColor, defaultBorder);
    EXPECT_EQ(box(1)->backgroundColor(), defaultBackground);
}

TEST_F(QelOTPViewsTest, BackspaceInTheEmptyFirstBoxKeepsItFocused) {
    view->setUpFields();
    delegate->calls.clear();
    backspace();
    EXPECT_EQ(focused(), 0);
    // There is no box before the first, so nothing is cleared, yet the delegate is still told that
    // the entry is incomplete.
    EXPECT_EQ(delegate->reports(), (std::vector<std::string>{"complete:false"}));
    EXPECT_EQ(view->secureEntryData, (std::vector<std::string>(4, "")));
}

TEST_F(QelOTPViewsTest, EachBackspaceInFilledBoxesTakesOneCharacter) {
    view->otpFieldErrorBorderColor = errorBorder;
    delegate->completeAnswer = false;
    view->setUpFields();
    typeCode("1234");
    ASSERT_EQ(focused(), -1);
    for (const auto& b : boxes()) ASSERT_EQ(b->layer()->borderColor, errorBorder);

    // The last character took the keyboard away, so a box must be focused before backspace has a
    // target.
    ASSERT_TRUE(test_support::focus(box(3)));
    delegate->calls.clear();
    backspace();
    EXPECT_EQ(view->secureEntryData, (std::vector<std::string>{"1", "2", "3", ""}));
    // A filled box loses its own character and then passes the focus back. The next press finds
    // "3" in box 2 and does the same, so no character is skipped or taken twice.
    EXPECT_EQ(focused(), 2);
    EXPECT_EQ(delegate->reports(), (std::vector<std::string>{"complete:false"}));
    // The recolouring after a deletion also takes the error colour away.
    EXPECT_EQ(box(0)->layer()->borderColor, enteredBorder);
    EXPECT_EQ(box(3)->layer()->borderColor, defaultBorder);

    backspace();
    EXPECT_EQ(view->secureEntryData, (std::vector<std::string>{"1", "2", "", ""}));
    EXPECT_EQ(focused(), 1);
}

TEST_F(QelOTPViewsTest, AlphabetInputWantsALetterInTheProposedText) {
    view->otpFieldInputType = QelOTPViews::KeyboardType::alphabet;
    view->setUpFields();
    delegate->calls.clear();

    // The box is empty, so the proposed text is just "1" and holds no letter.
    typeCode("1");
    EXPECT_EQ(view->secureEntryData[0], "");
    EXPECT_EQ(box(0)->text(), "");
    EXPECT_EQ(focused(), 0);
    // The refusal is silent: neither a report nor a question about the next box.
    EXPECT_TRUE(delegate->calls.empty());

    typeCode("a");
    EXPECT_EQ(view->secureEntryData[0], "a");
    // The filter looks at old and new text together, so a box that already holds a letter lets a
    // digit through.
    ASSERT_TRUE(test_support::focus(box(0)));
    typeCode("1");  // "a1" holds a letter
    // Only the typed character is stored, although the "a" was what made it acceptable.
    EXPECT_EQ(view->secureEntryData[0], "1");

    typeCode("\u09AC");  // a Bengali letter is a letter too
    EXPECT_EQ(view->secureEntryData[1], "\u09AC");
}

TEST_F(QelOTPViewsTest, OtherInputTypesFilterNothing) {
    view->otpFieldInputType = QelOTPViews::KeyboardType::numeric;
    view->setUpFields();
    // Neither character is a digit. The numeric type affects the choice of keyboard, not what the
    // view accepts.
    typeCode("a-");
    EXPECT_EQ(view->secureEntryData, (std::vector<std::string>{"a", "-", "", ""}));
}

TEST_F(QelOTPViewsTest, WithoutIntermediateEditingOnlyTheFirstEmptyBoxOrTheOneBeforeMayBeEdited) {
    view->shouldAllowIntermediateEditing = false;
    view->setUpFields();
    typeCode("12");

    // The entries are "1", "2", "", "", so the first empty box is 2. That one and box 1 just
    // before it are open; box 0 is too far back and box 3 would leave a gap.
    const std::vector<bool> editable{false, true, true, false};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view->canEditField(*box(i)), editable[static_cast<std::size_t>(i)]) << i;
    // The recording delegate would agree to any index, so this refusal comes from the view's own
    // rule.
    EXPECT_FALSE(test_support::focus(box(0)));
    EXPECT_FALSE(test_support::focus(box(3)));
    EXPECT_TRUE(test_support::focus(box(1)));

    ASSERT_TRUE(test_support::focus(box(2)));
    typeCode("34");
    // A full row has no first empty box, and the restriction no longer applies.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(view->canEditField(*box(i))) << i;
}

TEST_F(QelOTPViewsTest, TheDelegateMayRefuseTheFocus) {
    // The answer must be in place before the build, which is when box 0 is asked for.
    delegate->focusAnswer = [](int index) { return index != 0; };
    view->setUpFields();
    EXPECT_EQ(focused(), -1);
    // After the refusal the view doesn't go on to offer the focus to box 1.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"focus:0"}));

    delegate->focusAnswer = [](int index) { return index != 2; };
    // Box 1 is focused directly, since the refused build left no box to type into.
    ASSERT_TRUE(test_support::focus(box(1)));
    typeCode("7");  // box 2 refuses: the focus stays
    EXPECT_EQ(focused(), 1);
}

TEST_F(QelOTPViewsTest, SettingUpAgainStartsAFreshEntry) {
    view->setUpFields();
    // Holding the old box keeps its memory in use, so a new box can't get the same address and
    // make the comparison below meaningless.
    auto firstBuild = box(0);
    typeCode("12");
    view->setUpFields();
    EXPECT_NE(box(0), firstBuild);
    // The old boxes must be gone from the view, or their tags would clash with those of the new
    // ones.
    EXPECT_EQ(boxes().size(), 4u);
    EXPECT_EQ(shown(), (std::vector<std::string>(4, "")));
    EXPECT_EQ(view->secureEntryData, (std::vector<std::string>(4, "")));
    EXPECT_EQ(focused(), 0);
}

TEST_F(QelOTPViewsTest, ChangingTheCountAndRebuildingLeavesNoStaleBox) {
    // The order covers both directions, shrinking from 6 to 4 and growing again to 5.
    for (int count : {6, 4, 5}) {
        SCOPED_TRACE(count);
        view->otpFieldsCount = count;
        view->otpFieldDisplayType = QelOTPViews::DisplayType::diamond;
        view->setUpFields();
        // Leaves a half-finished entry behind, which the next build has to discard.
        typeCode("12");
        view->setUpFields();
        ASSERT_EQ(boxes().size(), static_cast<std::size_t>(count));
        EXPECT_EQ(view->secureEntryData.size(), static_cast<std::size_t>(count));
        for (const auto& b : boxes()) EXPECT_NE(b->shapeLayer, nullptr);
        delegate->calls.clear();
        // Exactly as many characters as there are boxes. One leftover entry would make the code
        // too long, and the two reports, code and completion, would not come at this point.
        typeCode(std::string("123456").substr(0, static_cast<std::size_t>(count)));
        EXPECT_EQ(delegate->reports().size(), 2u);
    }
}

TEST_F(QelOTPViewsTest, ChangingTheCountWithoutRebuildingNeverReadsPastTheEntries) {
    view->setUpFields();
    // The count and the entries now disagree: completion is measured against 6, while
    // secureEntryData still has the 4 elements of the build.
    view->otpFieldsCount = 6;  // two more than were built
    delegate->calls.clear();
    typeCode("1234");
    EXPECT_TRUE(delegate->reports().empty()) << "four characters are no six-character code";
    ASSERT_TRUE(test_support::focus(box(3)));
    backspace();
    EXPECT_EQ(view->secureEntryData, (std::vector<std::string>{"1", "2", "3", ""}));

    view->otpFieldsCount = 2;  // fewer than were built
    // Box 3 lies beyond the new count but still has an entry, so it keeps working: the limit for
    // writing is the size of secureEntryData, not the count.
    ASSERT_TRUE(test_support::focus(box(3)));
    typeCode("9");
    EXPECT_EQ(view->secureEntryData, (std::vector<std::string>{"1", "2", "3", "9"}));

    // A field that is none of this build's boxes gets nothing written for it.
    view->secureEntryData.resize(2);
    ASSERT_TRUE(test_support::focus(box(3)));
    typeCode("8");
    backspace();
    EXPECT_EQ(view->secureEntryData.size(), 2u);
    EXPECT_EQ(box(3)->text(), "9");
}

TEST_F(QelOTPViewsTest, OutlinedShapesTakeTheirColoursOnTheOutline) {
    for (auto type :
         {QelOTPViews::DisplayType::diamond, QelOTPViews::DisplayType::underlinedBottom}) {
        SCOPED_TRACE(static_cast<int>(type));
        view->otpFieldDisplayType = type;
        view->setUpFields();
        ASSERT_NE(box(0)->shapeLayer, nullptr);
        // For these shapes the outline carries the fill and the border colour, so recolouring has
        // to reach shapeLayer.
        EXPECT_EQ(box(0)->shapeLayer->fillColor, defaultBackground);
        EXPECT_EQ(box(0)->shapeLayer->strokeColor, defaultBorder);
        typeCode("1");
        EXPECT_EQ(box(0)->shapeLayer->fillColor, enteredBackground);
        EXPECT_EQ(box(0)->shapeLayer->strokeColor, enteredBorder);
        EXPECT_EQ(box(0)->backgroundColor(), defaultBackground)
            << "the box itself keeps its build colour";
        // The first press comes from the empty box 1 and clears box 0. The second finds box 0
        // empty with nothing before it and must leave the default colours as they are.
        backspace();
        backspace();
        EXPECT_EQ(box(0)->shapeLayer->fillColor, defaultBackground);
        EXPECT_EQ(box(0)->shapeLayer->strokeColor, defaultBorder);
    }
}

TEST_F(QelOTPViewsTest, AnOutlinedShapeChosenAfterSetUpGetsItsOutlineWhenColoured) {
    view->setUpFields();  // square boxes, no outline
    view->otpFieldDisplayType = QelOTPViews::DisplayType::diamond;
    // Colouring box 0 after this entry finds no outline to colour, so the shape has to be applied
    // first.
    typeCode("1");
    ASSERT_NE(box(0)->shapeLayer, nullptr);
    EXPECT_EQ(box(0)->shapeLayer->strokeColor, enteredBorder);
    // The square build had given the layer a border. It must go back to 0, or the square would
    // remain behind the diamond.
    EXPECT_EQ(box(0)->layer()->borderWidth, 0);
    EXPECT_NE(box(0)->layer()->mask, nullptr);
    // Sent from the empty box 1, it clears box 0, whose new outline then takes the default colour
    // again.
    backspace();
    EXPECT_EQ(box(0)->shapeLayer->strokeColor, defaultBorder);
}

}  // namespace
}  // namespace kestrova
