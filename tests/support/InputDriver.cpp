#include "support/InputDriver.h"

namespace test_support {

namespace {
::testing::AssertionResult asAssertion(const platform::automation::ActionResult& result) {
    if (result) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result.message;
}
}  // namespace

::testing::AssertionResult pick(platform::UIPickerView& picker, int row, int component) {
    return asAssertion(platform::automation::pick(picker, row, component));
}

::testing::AssertionResult followLink(platform::WKWebView& webView,
                                      const std::string& textOrAddress) {
    return asAssertion(platform::automation::followLink(webView, textOrAddress));
}

}  // namespace test_support
