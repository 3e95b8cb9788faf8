/*
 * Builds and drops the headless UI around each test, and reads the loading overlay's text from the
 * key window.
 */
#include "support/UIDriver.h"

#include "kestrova/platform/uikit/UILabel.h"

namespace test_support {

void UIKitTest::SetUp() {
    environment_ = std::make_unique<UITestEnvironment>();
}

void UIKitTest::TearDown() {
    environment_.reset();
}

std::optional<std::string> loaderSentence() {
    const auto window = kestrova::platform::UIApplication::shared().keyWindow();
    if (!window) return std::nullopt;
    // Direct subviews alone are searched, at both levels; a hidden loader is passed over, so the
    // search can end with none.
    for (const auto& view : window->subviews()) {
        if (view->accessibilityIdentifier() != "CustomLoader" || view->isHidden()) continue;
        for (const auto& inside : view->subviews()) {
            if (auto label = std::dynamic_pointer_cast<kestrova::platform::UILabel>(inside))
                return label->text();
        }
    }
    return std::nullopt;
}

}  // namespace test_support
