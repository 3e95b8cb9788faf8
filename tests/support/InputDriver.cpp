/*
 * Runs a picker or web-link action through the automation layer and turns its result into a
 * GoogleTest assertion, so that a failed action carries its own message into the test's output.
 */
#include "support/InputDriver.h"

namespace test_support {

namespace {
::testing::AssertionResult asAssertion(const kestrova::platform::automation::ActionResult& result) {
    if (result) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result.message;
}
}  // namespace

::testing::AssertionResult pick(kestrova::platform::UIPickerView& picker, int row, int component) {
    return asAssertion(kestrova::platform::automation::pick(picker, row, component));
}

::testing::AssertionResult followLink(kestrova::platform::WKWebView& webView,
                                      const std::string& textOrAddress) {
    return asAssertion(kestrova::platform::automation::followLink(webView, textOrAddress));
}

}  // namespace test_support
