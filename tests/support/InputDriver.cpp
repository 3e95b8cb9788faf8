#include "support/InputDriver.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/TextMetrics.h"
#include "platform/webkit/WKWebView.h"
#include "support/UIDriver.h"

using namespace platform;

namespace test_support {

void resetInput() {
    UIKeyboard::resetForTesting();
    WKWebView::resetForTesting();
}

bool focus(const std::shared_ptr<UITextField>& field) {
    if (!field) return false;
    if (field->isFirstResponder()) return true;
    return field->becomeFirstResponder();
}

bool typeText(const std::shared_ptr<UITextField>& field, const std::string& text) {
    if (!focus(field)) return false;
    bool all = true;
    std::string utf8;
    for (char32_t c : TextMetrics::decodeUTF8(text)) {
        utf8.clear();
        if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            utf8.push_back(static_cast<char>(0xF0 | (c >> 18)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        if (!field->isFirstResponder()) return false;  // the focus moved away while typing
        all = field->insertText(utf8) && all;
    }
    return all;
}

bool pasteText(const std::shared_ptr<UITextField>& field, const std::string& text) {
    if (!focus(field)) return false;
    return field->paste(text);
}

void backspace(const std::shared_ptr<UITextField>& field, int times) {
    if (!focus(field)) return;
    for (int i = 0; i < times; ++i) field->deleteBackward();
}

void placeCursor(UITextField& field, std::size_t offset, std::size_t length) {
    field.setSelectedTextRange(UITextRange{{offset}, {offset + length}});
}

::testing::AssertionResult pick(UIPickerView& picker, int row, int component) {
    const int rows = picker.numberOfRows(component);
    if (row < 0 || row >= rows)
        return ::testing::AssertionFailure() << "component " << component << " has " << rows << " rows, no row " << row;
    if (!picker.userSelectRow(row, component))
        return ::testing::AssertionFailure() << "the picker took no touches";
    return ::testing::AssertionSuccess();
}

void swipeToPage(UIScrollView& scrollView, int page, bool vertical) { scrollView.userScrollToPage(page, vertical); }

namespace {

bool tapInside(const std::shared_ptr<UIView>& view, CGPoint pointInView) {
    if (!view || !view->windowPointer()) return false;
    const CGPoint inWindow = view->convert(pointInView, nullptr);
    auto hit = tapAt(inWindow, view->window());
    return hit && (hit == view || hit->isDescendant(view.get()));
}

CGPoint middle(const CGRect& r) { return {r.midX(), r.midY()}; }

}  // namespace

bool tapSegment(const std::shared_ptr<UISegmentedControl>& control, int index) {
    if (!control || index < 0 || index >= control->numberOfSegments()) return false;
    return tapInside(control, middle(control->segmentFrame(index)));
}

bool toggle(const std::shared_ptr<UISwitch>& control) {
    if (!control) return false;
    return tapInside(control, middle(control->bounds()));
}

bool tapRow(const std::shared_ptr<UITableView>& table, const IndexPath& row) {
    if (!table) return false;
    auto cell = table->cellForRow(row);
    if (!cell) return false;
    return tapInside(cell, middle(cell->bounds()));
}

bool tapItem(const std::shared_ptr<UICollectionView>& collection, const IndexPath& item) {
    if (!collection) return false;
    auto cell = collection->cellForItem(item);
    if (!cell) return false;
    return tapInside(cell, middle(cell->bounds()));
}

KeyboardLog::KeyboardLog() {
    auto record = [this](bool show) {
        return [this, show](const Notification& n) {
            Entry e;
            e.show = show;
            auto it = n.userInfo.find(UIKeyboardFrameEndUserInfoKey);
            if (it != n.userInfo.end())
                if (auto* rect = std::any_cast<CGRect>(&it->second)) e.endFrame = *rect;
            entries_.push_back(e);
        };
    };
    showToken_ = NotificationCenter::defaultCenter().addObserver(UIKeyboardWillShowNotification, record(true));
    hideToken_ = NotificationCenter::defaultCenter().addObserver(UIKeyboardWillHideNotification, record(false));
}

int KeyboardLog::shows() const {
    int n = 0;
    for (const auto& e : entries_) n += e.show ? 1 : 0;
    return n;
}

int KeyboardLog::hides() const {
    int n = 0;
    for (const auto& e : entries_) n += e.show ? 0 : 1;
    return n;
}

}  // namespace test_support
