// The driver core finds what a person sees (by placeholder too) and types as a person does: one
// user-perceived character per key press.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/Calendar.h"
#include "kestrova/platform/foundation/RunLoop.h"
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
