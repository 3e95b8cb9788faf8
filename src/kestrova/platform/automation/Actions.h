#pragma once
// Acting on the headless UI as a person would: taps go through the window's hit-testing (so
// recognizers and covering views count), pickers settle on a row, scroll views on a page, and a
// link on a web page is followed. No test framework is needed.

#include <memory>
#include <string>

#include "kestrova/platform/uikit/IndexPath.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UICollectionView.h"
#include "kestrova/platform/uikit/UIPickerView.h"
#include "kestrova/platform/uikit/UIScrollView.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/uikit/UISwitch.h"
#include "kestrova/platform/uikit/UITableView.h"
#include "kestrova/platform/uikit/UIView.h"

namespace kestrova::platform {
class WKWebView;
}

namespace kestrova::platform::automation {

struct TapResult {
    std::shared_ptr<UIView> hit;  // what took the touch, if anything
    bool reachedTarget = false;   // the target (or what it lets touches through to) took it
    std::string message;          // why not, for failure messages
    explicit operator bool() const { return reachedTarget; }
};

// Whether an action happened, and why not.
struct ActionResult {
    bool done = false;
    std::string message;
    explicit operator bool() const { return done; }
};

// Lays the window out, then taps the view where a customer's finger would land on it: the middle
// of its part on screen, through the window's hit-testing. A view a customer could not touch now
// (ViewQuery.h: hidden, off screen, leaving, or covered) fails, saying why: what covers it takes
// the tap, as it would a finger's, unless it is on its way out (a closing alert, a screen being
// dismissed or popped takes no touch); otherwise nothing is touched. A tap that lands but does not
// reach the view (a disabled control: the view behind takes it) says so too. A view that takes
// no touches of its own (a label, an image), when not a control, counts as reached when the view
// holding it takes the tap.
TapResult tap(const std::shared_ptr<UIView>& view);
TapResult tapText(const std::string& text);
TapResult tapIdentifier(const std::string& accessibilityIdentifier);
TapResult tapPlaceholder(const std::string& placeholder);
// A tap at a point of a window (the key window by default); returns what took it.
std::shared_ptr<UIView> tapAt(CGPoint pointInWindow,
                              const std::shared_ptr<UIWindow>& window = nullptr);
// Taps the action of the front-most alert titled `title` through its button; false when there is
// no such alert or action.
bool tapAlertAction(const std::string& title);

// Taps segment `index` (its part on screen) as `tap` does. A segment can be found by its title
// too: each is a label (`tapText(" MOBILE BANKING ")`).
TapResult tapSegment(const std::shared_ptr<UISegmentedControl>& control, int index);
// Taps the switch as `tap` does.
TapResult toggle(const std::shared_ptr<UISwitch>& control);
// Taps the cell of a row / item that is loaded, as `tap` does; fails when it is not loaded.
TapResult tapRow(const std::shared_ptr<UITableView>& table, const IndexPath& row);
TapResult tapItem(const std::shared_ptr<UICollectionView>& collection, const IndexPath& item);

// Brings the wheel to rest on a row; fails (with a message) when the row does not exist or the
// picker takes no touches.
ActionResult pick(UIPickerView& picker, int row, int component);
// A swipe that settles on page `page` of a paging scroll view.
void swipeToPage(UIScrollView& scrollView, int page, bool vertical = false);

// Follows the first link (`<a href>`) of the page shown whose text (white space collapsed) or
// address is `textOrAddress`; a relative address is resolved against the page's. The navigation
// is the customer's (link activated), decided by the navigation delegate as usual.
ActionResult followLink(WKWebView& webView, const std::string& textOrAddress);

}  // namespace kestrova::platform::automation
