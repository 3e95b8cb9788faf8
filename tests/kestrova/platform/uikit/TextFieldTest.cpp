// Text-field editing as the platform does it: every person's edit asks the delegate with the range
// it would replace (UTF-16), a yes applies it and fires editingChanged, a no changes nothing; text
// set in code asks and fires nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrova/platform/uikit/UITextField.h"
#include "support/InputDriver.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;
using test_support::backspace;
using test_support::pasteText;
using test_support::placeCursor;
using test_support::typeText;

namespace {

// One question put to the delegate, as a UTF-16 range and the replacement text. The defaulted
// equality compares all three members, so a whole list of questions can be matched by a single
// EXPECT_EQ.
struct Ask {
    std::size_t location, length;
    std::string replacement;
    friend bool operator==(const Ask&, const Ask&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Ask. With it a failed comparison prints {1,0,"b"} instead of raw bytes.
void PrintTo(const Ask& a, std::ostream* os) {
    *os << "{" << a.location << "," << a.length << ",\"" << a.replacement << "\"}";
}

// Answers each question with a fixed yes or no and keeps the questions in the order they came, so
// a test can check both how often the field asked and with what range.
class RecordingDelegate : public UITextFieldDelegate {
public:
    bool accept = true;
    std::vector<Ask> asks;
    // Runs while the field is still waiting for its answer, which lets a test change the text or
    // the focus in the middle of an edit. Left empty, it is skipped.
    std::function<void(UITextField&)> duringCheck;

    bool shouldChangeCharactersIn(UITextField& field, NSRange range,
                                  const std::string& replacement) override {
        // Recorded before the hook runs, so the entry shows the range the field asked about even
        // when the hook then rewrites the text. The answer is read last, after the hook.
        asks.push_back({range.location, range.length, replacement});
        if (duringCheck) duringCheck(field);
        return accept;
    }
};

class TextFieldTest : public test_support::UIKitTest {
protected:
    void SetUp() override {
        // The base fixture goes first because host() is used below to put the field on screen.
        UIKitTest::SetUp();
        test_support::resetInput();
        field = std::make_shared<UITextField>(CGRect{20, 100, 200, 40});
        host()->view()->addSubview(field);
        delegate = std::make_shared<RecordingDelegate>();
        field->setDelegate(delegate);
        // Added before a test can add its own action, so this counter is the first editingChanged
        // target; the test of target order counts on that.
        field->addAction([this](UIControl&) { ++changes; }, UIControl::Event::editingChanged);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the fixture's hold on the field goes first, then the input
        // state, then the base fixture.
        field.reset();
        test_support::resetInput();
        UIKitTest::TearDown();
    }

    std::shared_ptr<UITextField> field;
    std::shared_ptr<RecordingDelegate> delegate;
    int changes = 0;
};

enum class Op { type, paste, backspace };

// One row of the table below: the starting state, the edit, the delegate's answer, and what must
// hold afterwards. The expected cursor is a bare location, since after these edits the selection
// has length zero.
struct EditCase {
    const char* name;
    std::string initial;
    // A location and a length, not two ends. In "4111 1111" the pair {2, 3} covers "11 ", so
    // typing 9 over it leaves "41", "9" and "1111", that is "4191111" with the cursor at 3.
    std::optional<std::pair<std::size_t, std::size_t>> selection;  // else the cursor at the end
    Op op;
    std::string argument;
    bool accept;
    std::vector<Ask> asks;
    std::string text;
    std::size_t cursor;
    int changes;
};

TEST_F(TextFieldTest, EditsAskTheDelegateWithTheRangeTheyWouldReplace) {
    // The last unit is a combining vowel sign. Backspace takes off that sign alone, asking for {2,
    // 1}, and leaves the two letters before it.
    const std::string bangla = "\u0986\u09AE\u09BF";  // আমি: three UTF-16 units
    // Typing "ab" gives two questions and two events, one a character, while pasting "1234" gives
    // one of each. The emoji in the last row is a surrogate pair at units 1 and 2, so backspace
    // has to ask for {1, 2}; a range of one unit would split the pair.
    const std::vector<EditCase> cases = {
        {"typing asks once per character",
         "",
         {},
         Op::type,
         "ab",
         true,
         {{0, 0, "a"}, {1, 0, "b"}},
         "ab",
         2,
         2},
        {"pasting asks once for the whole text",
         "",
         {},
         Op::paste,
         "1234",
         true,
         {{0, 0, "1234"}},
         "1234",
         4,
         1},
        {"backspace in an empty field asks nothing", "", {}, Op::backspace, "", true, {}, "", 0, 0},
        {"backspace at the start asks nothing",
         "ab",
         std::pair<std::size_t, std::size_t>{0, 0},
         Op::backspace,
         "",
         true,
         {},
         "ab",
         0,
         0},
        {"backspace asks for the character before the cursor",
         "ab",
         {},
         Op::backspace,
         "",
         true,
         {{1, 1, ""}},
         "a",
         1,
         1},
        {"a refused character changes nothing",
         "ab",
         {},
         Op::type,
         "x",
         false,
         {{2, 0, "x"}},
         "ab",
         2,
         0},
        {"a refused paste changes nothing",
         "ab",
         {},
         Op::paste,
         "xyz",
         false,
         {{2, 0, "xyz"}},
         "ab",
         2,
         0},
        {"typing in the middle inserts at the cursor",
         "4111",
         std::pair<std::size_t, std::size_t>{2, 0},
         Op::type,
         "9",
         true,
         {{2, 0, "9"}},
         "41911",
         3,
         1},
        {"typing over a selection replaces it",
         "4111 1111",
         std::pair<std::size_t, std::size_t>{2, 3},
         Op::type,
         "9",
         true,
         {{2, 3, "9"}},
         "4191111",
         3,
         1},
        {"backspace deletes a selection",
         "4111 1111",
         std::pair<std::size_t, std::size_t>{4, 1},
         Op::backspace,
         "",
         true,
         {{4, 1, ""}},
         "41111111",
         4,
         1},
        {"Bangla ranges count UTF-16 units",
         bangla,
         {},
         Op::type,
         "\u09B0",
         true,
         {{3, 0, "\u09B0"}},
         bangla + "\u09B0",
         4,
         1},
        {"Bangla backspace removes one unit",
         bangla,
         {},
         Op::backspace,
         "",
         true,
         {{2, 1, ""}},
         "\u0986\u09AE",
         2,
         1},
        {"a character outside the basic plane is two units",
         "a\U0001F600",
         {},
         Op::backspace,
         "",
         true,
         {{1, 2, ""}},
         "a",
         1,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one field, so focus is given up and taken again around the new text; no
        // row starts inside the editing session of the row before.
        field->resignFirstResponder();
        field->setText(c.initial);
        ASSERT_TRUE(test_support::focus(field));
        // Rows without a selection rely on the cursor standing at the end of the text: typing "x"
        // after "ab" must ask at location 2.
        if (c.selection) placeCursor(*field, c.selection->first, c.selection->second);
        delegate->accept = c.accept;
        // Cleared after the setup and right before the edit, so the checks below see the questions
        // and events of this edit alone.
        delegate->asks.clear();
        changes = 0;
        switch (c.op) {
            case Op::type:
                typeText(field, c.argument);
                break;
            case Op::paste:
                pasteText(field, c.argument);
                break;
            case Op::backspace:
                backspace(field);
                break;
        }
        // For a refused edit these checks together show that the question was asked and nothing
        // else happened: "x" after "ab" records {2, 0, "x"}, while the text, the cursor at 2 and
        // the count of 0 stay put.
        EXPECT_EQ(delegate->asks, c.asks);
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(field->selectedRange(), (NSRange{c.cursor, 0}));
        EXPECT_EQ(changes, c.changes);
    }
}

TEST_F(TextFieldTest, TextSetInCodeAsksNothingAndFiresNothing) {
    // Focus comes first, so the silence below is due to the text being set in code and not to a
    // field that could not be edited anyway.
    ASSERT_TRUE(test_support::focus(field));
    field->setText("4111 1111");
    EXPECT_TRUE(delegate->asks.empty());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(field->text(), "4111 1111");
    EXPECT_EQ(field->selectedRange(), (NSRange{9, 0}));  // the cursor goes to the end

    field->setText(std::nullopt);
    EXPECT_EQ(field->text(), "");  // never none
    EXPECT_FALSE(field->hasText());
}

TEST_F(TextFieldTest, EditsReachOnlyAFocusedField) {
    field->setText("12");
    // insertText reports the refusal by its result. deleteBackward gives nothing back here, so the
    // empty list of questions and the unchanged text have to prove it did nothing.
    EXPECT_FALSE(field->insertText("3"));
    field->deleteBackward();
    EXPECT_TRUE(delegate->asks.empty());
    EXPECT_EQ(field->text(), "12");

    field->setEnabled(false);
    EXPECT_FALSE(test_support::focus(field));
}

TEST_F(TextFieldTest, EditingChangedTargetsRunInTheOrderAdded) {
    std::vector<std::string> order;
    // Reads the text from inside the action, so "second:7" shows not only the order but also that
    // the edit is already applied when the targets run.
    field->addAction([&](UIControl&) { order.push_back("second:" + field->text()); },
                     UIControl::Event::editingChanged);
    field->addAction([&](UIControl&) { order.push_back("third"); },
                     UIControl::Event::editingChanged);
    ASSERT_TRUE(typeText(field, "7"));
    EXPECT_EQ(order, (std::vector<std::string>{"second:7", "third"}));
    EXPECT_EQ(changes, 1);  // the first one, added in SetUp
}

TEST_F(TextFieldTest, ADelegateMayRewriteTheTextOrEndEditingInsideItsAnswer) {
    field->setText("abcdef");
    ASSERT_TRUE(test_support::focus(field));
    placeCursor(*field, 6);

    // Shrinks the text under the pending change and still accepts it: the range is cut to fit.
    delegate->duringCheck = [](UITextField& f) { f.setText("a"); };
    // The cursor is at 6, so the question is {5, 1}. The hook then leaves a single unit, which
    // puts location 5 past the end: the accepted deletion finds nothing to remove and "a"
    // survives.
    backspace(field);
    EXPECT_EQ(delegate->asks.back(), (Ask{5, 1, ""}));
    EXPECT_EQ(field->text(), "a");

    // Ends editing inside the answer and refuses: nothing breaks, the focus is gone.
    delegate->duringCheck = [](UITextField& f) { f.resignFirstResponder(); };
    delegate->accept = false;
    EXPECT_FALSE(field->insertText("z"));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "a");
}

// The code box of the one-time-password entry reports every backspace, also in an empty box.
class ReportingBox : public UITextField {
public:
    using UITextField::UITextField;
    // The base class runs first and asks its own question if there is something to delete. The
    // extra call passes {0, 0} with no text whatever was deleted and drops the answer, so it
    // serves as a report and cannot stop the deletion.
    void deleteBackward() override {
        UITextField::deleteBackward();
        if (auto* d = delegate()) d->shouldChangeCharactersIn(*this, NSRange{0, 0}, "");
    }
};

TEST_F(TextFieldTest, DeleteBackwardCanBeOverridden) {
    auto box = std::make_shared<ReportingBox>(CGRect{0, 0, 45, 45});
    host()->view()->addSubview(box);
    box->setDelegate(delegate);
    ASSERT_TRUE(box->becomeFirstResponder());
    box->deleteBackward();  // empty: the platform asks nothing, the box asks once
    EXPECT_EQ(delegate->asks, (std::vector<Ask>{{0, 0, ""}}));
}

TEST_F(TextFieldTest, SelectionPositionsStayInsideTheText) {
    field->setText("4111 1111");
    const auto begin = field->beginningOfDocument();
    // Positions lie between characters, so nine units have ten of them, 0 to 9. Offset 9 is the
    // end of the document; 10 and -1 give no position.
    ASSERT_TRUE(field->position(begin, 9).has_value());
    EXPECT_EQ(field->position(begin, 9)->offset, 9u);
    EXPECT_FALSE(field->position(begin, 10).has_value());
    EXPECT_FALSE(field->position(begin, -1).has_value());
    EXPECT_EQ(field->offset(begin, field->endOfDocument()), 9);

    auto range = field->textRange(UITextPosition{5}, UITextPosition{2});
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->start.offset, 2u);  // put in order
    // A range reaching past the end is refused here as a whole, while setSelectedTextRange below
    // cuts it: 3 to 40 becomes 3 to 9, a length of 6.
    EXPECT_FALSE(field->textRange(UITextPosition{0}, UITextPosition{12}).has_value());

    field->setSelectedTextRange(UITextRange{{3}, {40}});
    EXPECT_EQ(field->selectedRange(), (NSRange{3, 6}));  // cut to the text
}

TEST_F(TextFieldTest, PlaceholderAndTraitsAreKept) {
    EXPECT_FALSE(field->placeholder().has_value());
    field->setPlaceholder("Mobile Number");
    EXPECT_EQ(field->placeholder(), "Mobile Number");
    // Replaces the plain placeholder set above; placeholder() then gives back the string of the
    // attributed one.
    field->setAttributedPlaceholder(NSAttributedString(
        "Avail EMI", {{NSAttributedStringKey::foregroundColor, UIColor::red()}}));
    EXPECT_EQ(field->placeholder(), "Avail EMI");

    // The numbers are the raw values of UIKit's own enumeration, so reordering or inserting cases
    // without fixed values would show up here.
    const std::vector<std::pair<UIKeyboardType, int>> raw = {
        {UIKeyboardType::asciiCapable, 1},
        {UIKeyboardType::numberPad, 4},
        {UIKeyboardType::phonePad, 5},
        {UIKeyboardType::namePhonePad, 6},
        {UIKeyboardType::asciiCapableNumberPad, 11}};
    for (const auto& [type, value] : raw) {
        field->setKeyboardType(type);
        EXPECT_EQ(rawValue(field->keyboardType()), value);
    }

    // Cleared through what the accessor returns, so it must hand out the field's own item and not
    // a copy. The new field below still has its one leading group, which shows that fields do not
    // share the item.
    field->inputAssistantItem().leadingBarButtonGroups.clear();
    field->inputAssistantItem().trailingBarButtonGroups.clear();
    EXPECT_TRUE(field->inputAssistantItem().leadingBarButtonGroups.empty());
    EXPECT_EQ(UITextField().inputAssistantItem().leadingBarButtonGroups.size(), 1u);

    // Secure entry masks what inspectableText() shows, one bullet for each of the three
    // characters, while text() keeps returning the real content.
    field->setSecureTextEntry(true);
    field->setText("123");
    EXPECT_EQ(field->text(), "123");
    EXPECT_EQ(field->inspectableText(), "\u2022\u2022\u2022");
}

}  // namespace
