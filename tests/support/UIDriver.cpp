#include "support/UIDriver.h"

namespace test_support {

void UIKitTest::SetUp() {
    environment_ = std::make_unique<UITestEnvironment>();
}

void UIKitTest::TearDown() {
    environment_.reset();
}

}  // namespace test_support
