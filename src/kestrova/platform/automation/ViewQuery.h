#pragma once
// Seeing the headless UI as a person would: what is on screen, found by accessibility identifier,
// text, placeholder or type, and a readable picture of the tree for failure messages. No test
// framework is needed: the tests and the demo host share it.
//
// Searches start at the key window, then the keyboard window while the keyboard is up (every
// window when there is no key window), unless a root is given, and go depth-first in subview
// order, so a container comes before what it holds.
//
// What a customer could touch. The searches for what is shown (`findViewWithText`,
// `findViewWithPlaceholder`, `findViews` with `visibleOnly`) and every tap of the driver follow one
// rule: a view counts when a finger could land on it now, at the middle of its part on screen
// (inside every view that holds it), where
//   - it and what holds it are shown (not hidden, not transparent), in a window;
//   - it is not leaving: no screen it belongs to is being dismissed or popped;
//   - it is uncovered: nothing in front of it there takes the touch (a leaving view in front
//     counts too: a finger meets it until it has gone).
// Whether the view itself takes touches does not matter (a label, a disabled button count): what
// the tap then reaches is the tap's to say. The searches also find the view with the keyboard's
// focus while it is shown and staying, covered or not: a customer types into it without a touch.

#include <memory>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "kestrova/platform/uikit/UIView.h"
#include "kestrova/platform/uikit/UIViewController.h"

namespace kestrova::platform::automation {

// Whether the view itself is neither hidden nor transparent (its ancestors aside).
bool isShownItself(const UIView& view);
// Whether a person can see the view: in a window that is shown, and neither it nor an ancestor
// hidden or (nearly) transparent.
bool isVisible(const UIView& view);

// Whether a finger could land on the view, or on the part `rect` of it (in its own coordinates),
// by the rule above; `point` is where (in the window), `reason` says why not.
struct Reach {
    bool touchable = false;
    CGPoint point{};
    std::string reason;
    // What is in front there and would take the finger's touch, if anything; `leaving`: the view,
    // or what covers it, is on its way out.
    std::shared_ptr<UIView> cover;
    bool leaving = false;
    explicit operator bool() const { return touchable; }
};
Reach reachOf(const std::shared_ptr<UIView>& view);
Reach reachOf(const std::shared_ptr<UIView>& view, const CGRect& rect);
bool isTouchable(const std::shared_ptr<UIView>& view);

// Every view under `root` (itself included), depth-first; when asked, only those a customer could
// touch (and nothing inside a hidden view).
std::vector<std::shared_ptr<UIView>> allViews(const std::shared_ptr<UIView>& root = nullptr,
                                              bool visibleOnly = false);
// The first view with that accessibility identifier (hidden ones included), or none.
std::shared_ptr<UIView> findView(const std::string& accessibilityIdentifier,
                                 const std::shared_ptr<UIView>& root = nullptr);
// The first view a customer could touch whose text (a label's text, a button's title, a
// segment's title, …) is exactly `text`.
std::shared_ptr<UIView> findViewWithText(const std::string& text,
                                         const std::shared_ptr<UIView>& root = nullptr);
// The first text field a customer could touch whose placeholder is exactly `placeholder` (empty
// or not).
std::shared_ptr<UITextField> findViewWithPlaceholder(const std::string& placeholder,
                                                     const std::shared_ptr<UIView>& root = nullptr);
// Every view of class T (or derived); only those a customer could touch when asked.
template <class T>
std::vector<std::shared_ptr<T>> findViews(const std::shared_ptr<UIView>& root = nullptr,
                                          bool visibleOnly = false) {
    std::vector<std::shared_ptr<T>> out;
    for (auto& v : allViews(root, visibleOnly)) {
        if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
    }
    return out;
}
template <class T>
std::shared_ptr<T> findFirst(const std::shared_ptr<UIView>& root = nullptr,
                             bool visibleOnly = false) {
    auto all = findViews<T>(root, visibleOnly);
    return all.empty() ? nullptr : all.front();
}

// The front-most presented controller of the key window (its root when nothing is presented).
std::shared_ptr<UIViewController> topViewController();
// The front-most presented alert, if the front-most controller is one.
std::shared_ptr<UIAlertController> presentedAlert();

// A readable picture of the view tree: one line per view with its class, frame (in its
// superview), identifier, text, a few details and "hidden"; hidden views' subviews are left out
// when `visibleOnly`. Without a root: the key window, then the keyboard window when it is up.
std::string dumpViewTree(const std::shared_ptr<UIView>& root = nullptr, bool visibleOnly = true);

// Frames and numbers as the picture prints them.
std::string describe(const CGRect& rect);
std::string describe(double number);

}  // namespace kestrova::platform::automation
