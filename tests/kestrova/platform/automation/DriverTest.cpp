// The driver core finds what a person sees (by placeholder too) and types as a person does: one
// user-perceived character per key press, each an event of the main run loop.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kestrova/platform/foundation/Calendar.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UIKeyboard.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "support/InputDriver.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;

namespace {

class Edits : public UITextFieldDelegate {
public:
    std::vector<std::string> replacements;
    bool shouldChangeCharactersIn(UITextField&, NSRange, const std::string& replacement) override {
        replacements.push_back(replacement);
        return true;
    }
};

// A delegate that takes a few milliseconds over each edit.
class SlowEdits : public UITextFieldDelegate {
public:
    bool shouldChangeCharactersIn(UITextField&, NSRange, const std::string&) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        return true;
    }
};

class DriverTest : public test_support::UIKitTest {};

TEST_F(DriverTest, AnEmptyFieldIsFoundByItsPlaceholderAndTypedIntoCharacterByCharacter) {
    auto edits = std::make_shared<Edits>();
    auto field = std::make_shared<UITextField>(CGRect{20, 120, 300, 40});
    field->setPlaceholder("Card holder name");
    field->setDelegate(edits);
    host()->view()->addSubview(field);
    auto hidden = std::make_shared<UITextField>(CGRect{20, 200, 300, 40});
    hidden->setPlaceholder("Hidden");
    hidden->setHidden(true);
    host()->view()->addSubview(hidden);

    EXPECT_EQ(test_support::findViewWithText("Card holder name"), nullptr)
        << "a placeholder is not the field's text";
    EXPECT_EQ(test_support::findViewWithPlaceholder("Card holder name"), field);
    EXPECT_EQ(test_support::findViewWithPlaceholder("Hidden"), nullptr) << "not visible";
    ASSERT_TRUE(test_support::tapPlaceholder("Card holder name"));
    EXPECT_TRUE(field->isFirstResponder());

    // A flag, an accented letter (e + combining acute) and a Bangla conjunct: one press each.
    const std::string flag = "\U0001F1E7\U0001F1E9", accented = "e\u0301",
                      conjunct = "\u0995\u09CD\u09B7";
    ASSERT_TRUE(test_support::typeText(field, flag + accented + conjunct));
    EXPECT_EQ(edits->replacements, (std::vector<std::string>{flag, accented, conjunct}));
    EXPECT_EQ(test_support::findViewWithPlaceholder("Card holder name"), field)
        << "found with text in it too";

    test_support::backspace(field);
    EXPECT_EQ(field->text(), flag + accented + "\u0995\u09CD")
        << "a vowel sign or a conjunct's part goes alone";
}

TEST_F(DriverTest, OneResetPutsThePlatformsProcessWideStateBack) {
    auto field = std::make_shared<UITextField>(CGRect{20, 120, 300, 40});
    host()->view()->addSubview(field);
    ASSERT_TRUE(test_support::focus(field));
    ASSERT_NE(UIKeyboard::window(), nullptr);
    Calendar::setNowForTesting(Date{0});
    test_support::advance(5);

    test_support::resetPlatform();
    EXPECT_EQ(UIKeyboard::window(), nullptr);
    EXPECT_TRUE(UIApplication::shared().windows().empty());
    EXPECT_EQ(RunLoop::main().now(), 0);
    EXPECT_GT(Date::now().timeIntervalSince1970, 1e9) << "the system's clock again";
}

}  // namespace

TEST_F(DriverTest, TouchesAndKeyPressesAreTheMainThreadsWork) {
    // What a tap or a key press sets off runs as an event of the main run loop, so it counts in
    // the main thread's stretches of work like the loop's own blocks.
    const auto busy = [] { std::this_thread::sleep_for(std::chrono::milliseconds(4)); };
    auto button = std::make_shared<UIButton>(CGRect{20, 60, 200, 40});
    button->addAction([&](UIControl&) { busy(); }, UIControl::Event::touchUpInside);
    host()->view()->addSubview(button);
    auto edits = std::make_shared<SlowEdits>();
    auto field = std::make_shared<UITextField>(CGRect{20, 120, 300, 40});
    field->setDelegate(edits);
    host()->view()->addSubview(field);

    RunLoop& loop = RunLoop::main();
    loop.resetWorkStretches();
    ASSERT_TRUE(test_support::tap(button));
    EXPECT_GE(loop.workStretches().longestSeconds, 0.004);
    ASSERT_TRUE(test_support::typeText(field, "ab"));
    const RunLoop::WorkStretches work = loop.workStretches();
    EXPECT_GE(work.totalSeconds, 0.012) << "the tap and both key presses";
    EXPECT_GE(work.pieces, 3u);
}

namespace {

class SecretFieldsTest : public test_support::UIKitTest {};

// A failing test prints the screen and the driver's messages into the host's CI log: a field that
// holds a secret (secure entry, or a card number, one-time code or password by its content type)
// is shown there as one bullet a character, whatever a person sees on it. Other fields show their
// text.
TEST_F(SecretFieldsTest, TheDumpAndTheDriversMessagesMaskTheFieldsThatHoldASecret) {
    struct Case {
        const char* what;
        bool secure;
        std::optional<UITextContentType> type;
        std::string text;
        bool masked;
    };
    const Case cases[] = {
        {"secure entry", true, std::nullopt, "987", true},
        {"card number", false, UITextContentType::creditCardNumber, "4012 8888 8888 1881", true},
        {"one-time code", false, UITextContentType::oneTimeCode, "246810", true},
        {"password", false, UITextContentType::password, "kestrova@pass", true},
        {"a name", false, std::nullopt, "Rahim Uddin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto field = std::make_shared<UITextField>(CGRect{20, 120, 300, 40});
        field->setSecureTextEntry(c.secure);
        field->setTextContentType(c.type);
        field->setText(c.text);
        host()->view()->addSubview(field);
        // A view in front of the field, so that a tap on it fails naming it.
        auto cover = std::make_shared<UIView>(CGRect{0, 100, 375, 100});
        host()->view()->addSubview(cover);

        const std::string shown = kestrova::platform::automation::dumpViewTree(nullptr, false);
        const std::string message = kestrova::platform::automation::tap(field).message;
        std::string bullets;
        for (std::size_t i = 0; i < c.text.size(); ++i) bullets += "\u2022";
        if (c.masked) {
            EXPECT_EQ(shown.find(c.text), std::string::npos) << shown;
            EXPECT_NE(shown.find("text=\"" + bullets + "\""), std::string::npos) << shown;
            EXPECT_EQ(message.find(c.text), std::string::npos) << message;
            EXPECT_NE(message.find(bullets), std::string::npos) << message;
            EXPECT_EQ(field->text(), c.text) << "the text stays the field's";
        } else {
            EXPECT_NE(shown.find("text=\"" + c.text + "\""), std::string::npos) << shown;
            EXPECT_NE(message.find(c.text), std::string::npos) << message;
        }
        cover->removeFromSuperview();
        field->removeFromSuperview();
    }
}

}  // namespace
