#pragma once
// Driving the second half of the UI stand-in from GoogleTest (a thin layer over
// `platform/automation`): typing into text fields, picking picker rows, swiping scroll views to a
// page, tapping segments, switches, rows and items (through the window's hit-testing, so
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

#include "platform/automation/Actions.h"
#include "platform/automation/Environment.h"
#include "platform/automation/KeyboardLog.h"
#include "platform/automation/TextInput.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/IndexPath.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIPickerView.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"

namespace platform {
class WKWebView;
}

namespace test_support {

// The keyboard back to its first state (no keyboard, 216-point system keyboard; `resetUIKit()`
// does this too) and the web view's settings to theirs.
using platform::automation::resetInput;
// Every platform override back to none (see `platform::automation::resetPlatform`).
using platform::automation::resetPlatform;

// ---- Text ----

using platform::automation::backspace;
using platform::automation::focus;
using platform::automation::pasteText;
using platform::automation::placeCursor;
using platform::automation::typeText;

// ---- Pickers, scroll views, controls, lists, web pages ----

// Brings the wheel to rest on a row: fails (with a message) when the row does not exist.
::testing::AssertionResult pick(platform::UIPickerView& picker, int row, int component);
using platform::automation::swipeToPage;
using platform::automation::tapItem;
using platform::automation::tapRow;
using platform::automation::tapSegment;
using platform::automation::toggle;
// Follows a link of the page shown, by its text or address; fails with the reason.
::testing::AssertionResult followLink(platform::WKWebView& webView,
                                      const std::string& textOrAddress);

// ---- Keyboard ----

using platform::automation::KeyboardLog;

}  // namespace test_support
