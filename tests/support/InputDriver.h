#pragma once
// Driving the second half of the UI stand-in from GoogleTest (a thin layer over
// `kestrova/platform/automation`): typing into text fields, picking picker rows, swiping scroll
// views to a page, tapping segments, switches, rows and items (through the window's hit-testing, so
// recognizers and covering views count), following a link on a web page, and watching the keyboard.
//
//     auto field = …;                       // in the key window
//     ASSERT_TRUE(test_support::typeText(field, "01712"));
//     EXPECT_TRUE(test_support::pick(*picker, 4, 0));
//     test_support::KeyboardLog keyboard;   // records will-show / will-hide from now on

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/automation/Actions.h"
#include "kestrova/platform/automation/Environment.h"
#include "kestrova/platform/automation/KeyboardLog.h"
#include "kestrova/platform/automation/TextInput.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/uikit/IndexPath.h"
#include "kestrova/platform/uikit/UICollectionView.h"
#include "kestrova/platform/uikit/UIKeyboard.h"
#include "kestrova/platform/uikit/UIPickerView.h"
#include "kestrova/platform/uikit/UIScrollView.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/uikit/UISwitch.h"
#include "kestrova/platform/uikit/UITableView.h"
#include "kestrova/platform/uikit/UITextField.h"

namespace kestrova::platform {
class WKWebView;
}

namespace test_support {

// The keyboard back to its first state (no keyboard, 216-point system keyboard; `resetUIKit()`
// does this too) and the web view's settings to theirs.
using kestrova::platform::automation::resetInput;
// Every platform override back to none (see `kestrova::platform::automation::resetPlatform`).
using kestrova::platform::automation::resetPlatform;

// ---- Text ----

using kestrova::platform::automation::backspace;
using kestrova::platform::automation::focus;
using kestrova::platform::automation::pasteText;
using kestrova::platform::automation::placeCursor;
using kestrova::platform::automation::typeText;

// ---- Pickers, scroll views, controls, lists, web pages ----

// Brings the wheel to rest on a row: fails (with a message) when the row does not exist.
::testing::AssertionResult pick(kestrova::platform::UIPickerView& picker, int row, int component);
using kestrova::platform::automation::swipeToPage;
using kestrova::platform::automation::tapItem;
using kestrova::platform::automation::tapRow;
using kestrova::platform::automation::tapSegment;
using kestrova::platform::automation::toggle;
// Follows a link of the page shown, by its text or address; fails with the reason.
::testing::AssertionResult followLink(kestrova::platform::WKWebView& webView,
                                      const std::string& textOrAddress);

// ---- Keyboard ----

using kestrova::platform::automation::KeyboardLog;

}  // namespace test_support
