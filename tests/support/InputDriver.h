#pragma once
// Driving the second half of the UI stand-in as a person would: typing into text fields, picking
// picker rows, swiping scroll views to a page, tapping segments, switches, rows and items (through
// the window's hit-testing, so recognizers and covering views count), and watching the keyboard.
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

namespace test_support {

// The keyboard back to its first state (no keyboard, 216-point system keyboard; `resetUIKit()`
// does this too) and the web view's settings to theirs (loopback fetching off, no extra trust
// anchors, the aborting decision-handler check).
void resetInput();

// ---- Text ----

// Gives the field the focus as a tap would (false when it is refused).
bool focus(const std::shared_ptr<platform::UITextField>& field);
// Types `text` one character (code point) at a time into the field, focusing it first. Returns
// whether every character was accepted.
bool typeText(const std::shared_ptr<platform::UITextField>& field, const std::string& text);
// Pastes `text` as one change, focusing the field first.
bool pasteText(const std::shared_ptr<platform::UITextField>& field, const std::string& text);
// Presses backspace `times` times (focusing the field first).
void backspace(const std::shared_ptr<platform::UITextField>& field, int times = 1);
// Puts the cursor at a UTF-16 offset (a selection when `length` > 0).
void placeCursor(platform::UITextField& field, std::size_t offset, std::size_t length = 0);

// ---- Pickers, scroll views, controls, lists ----

// Brings the wheel to rest on a row: fails (with a message) when the row does not exist.
::testing::AssertionResult pick(platform::UIPickerView& picker, int row, int component);
// A swipe that settles on page `page` of a paging scroll view.
void swipeToPage(platform::UIScrollView& scrollView, int page, bool vertical = false);
// Taps the middle of segment `index` through the window; false when the tap reached something else.
bool tapSegment(const std::shared_ptr<platform::UISegmentedControl>& control, int index);
// Taps the switch through the window.
bool toggle(const std::shared_ptr<platform::UISwitch>& control);
// Taps the cell of a row / item that is shown, through the window; false when it is not shown
// or something else took the tap.
bool tapRow(const std::shared_ptr<platform::UITableView>& table, const platform::IndexPath& row);
bool tapItem(const std::shared_ptr<platform::UICollectionView>& collection, const platform::IndexPath& item);

// ---- Keyboard ----

// Records the keyboard notifications posted while it lives.
class KeyboardLog {
public:
    struct Entry {
        bool show = false;                      // will-show, else will-hide
        std::optional<platform::CGRect> endFrame;
    };
    KeyboardLog();
    const std::vector<Entry>& entries() const { return entries_; }
    int shows() const;
    int hides() const;
    void clear() { entries_.clear(); }

private:
    std::vector<Entry> entries_;
    std::shared_ptr<platform::NotificationObserverToken> showToken_;
    std::shared_ptr<platform::NotificationObserverToken> hideToken_;
};

}  // namespace test_support
