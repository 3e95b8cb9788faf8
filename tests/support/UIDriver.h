#pragma once
// Driving the headless UI as a person would: find what is on screen, tap it, let time pass, and
// print the screen when something is not as expected. Used by the tests and by the demo host.
//
//     class MyScreenTest : public test_support::UIKitTest {};
//     TEST_F(MyScreenTest, PayButtonOpensThePage) {
//         host()->present(nav, true);
//         test_support::runUntilIdle();
//         ASSERT_TRUE(test_support::tap(test_support::findViewWithText("Pay 100")))
//             << test_support::dumpViewTree();
//     }
//
// Searches start at the key window (every window when there is none) unless a root is given, and
// go depth-first in subview order, so a container comes before what it holds.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

namespace test_support {

// Puts the UI stand-in back to its first state: drops pending transitions and main-queue work,
// windows, recorded animations and addresses, a replaced text measurer, and the screen and status
// bar settings; switches the main run loop to a manual clock at 0.
void resetUIKit();

// A fresh UI for one test: `resetUIKit()`, then a key window (the main screen's size) whose root is
// a plain host controller, shown. The destructor resets again and returns to the steady clock.
class UITestEnvironment {
public:
    UITestEnvironment();
    ~UITestEnvironment();
    UITestEnvironment(const UITestEnvironment&) = delete;
    UITestEnvironment& operator=(const UITestEnvironment&) = delete;

    std::shared_ptr<platform::UIWindow> window;
    std::shared_ptr<platform::UIViewController> host;
};

// GoogleTest fixture around `UITestEnvironment`.
class UIKitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const std::shared_ptr<platform::UIWindow>& window() const { return environment_->window; }
    const std::shared_ptr<platform::UIViewController>& host() const { return environment_->host; }

private:
    std::unique_ptr<UITestEnvironment> environment_;
};

// ---- Seeing ----

// Whether a person can see the view: in a window that is shown, and neither it nor an ancestor
// hidden or (nearly) transparent.
bool isVisible(const platform::UIView& view);

// Every view under `root` (itself included), depth-first; only visible ones when asked.
std::vector<std::shared_ptr<platform::UIView>> allViews(const std::shared_ptr<platform::UIView>& root = nullptr,
                                                        bool visibleOnly = false);
// The first view with that accessibility identifier (hidden ones included), or none.
std::shared_ptr<platform::UIView> findView(const std::string& accessibilityIdentifier,
                                           const std::shared_ptr<platform::UIView>& root = nullptr);
// The first visible view whose text (a label's text, a button's title, …) is exactly `text`.
std::shared_ptr<platform::UIView> findViewWithText(const std::string& text,
                                                   const std::shared_ptr<platform::UIView>& root = nullptr);
// Every view of class T (or derived), visible only when asked.
template <class T>
std::vector<std::shared_ptr<T>> findViews(const std::shared_ptr<platform::UIView>& root = nullptr,
                                          bool visibleOnly = false) {
    std::vector<std::shared_ptr<T>> out;
    for (auto& v : allViews(root, visibleOnly)) {
        if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
    }
    return out;
}
template <class T>
std::shared_ptr<T> findFirst(const std::shared_ptr<platform::UIView>& root = nullptr, bool visibleOnly = false) {
    auto all = findViews<T>(root, visibleOnly);
    return all.empty() ? nullptr : all.front();
}

// The front-most presented controller of the key window (its root when nothing is presented).
std::shared_ptr<platform::UIViewController> topViewController();
// The front-most presented alert, if the front-most controller is one.
std::shared_ptr<platform::UIAlertController> presentedAlert();

// A readable picture of the view tree: one line per view with its class, frame (in its
// superview), identifier, text, a few details and "hidden"; hidden views' subviews are left out
// when `visibleOnly`.
std::string dumpViewTree(const std::shared_ptr<platform::UIView>& root = nullptr, bool visibleOnly = true);

// ---- Acting ----

struct TapResult {
    std::shared_ptr<platform::UIView> hit;  // what took the touch, if anything
    bool reachedTarget = false;             // the target (or what it lets touches through to) took it
    std::string message;                    // why not, for failure messages
    explicit operator bool() const { return reachedTarget; }
};

// Lays the window out, then taps the middle of the view through the window's hit-testing: a view
// that is covered, hidden, disabled or outside its parent is not reached, and whatever is in front
// gets the tap instead. A view that takes no touches of its own (a label, an image), when not a
// control, counts as reached when the view holding it takes the tap.
TapResult tap(const std::shared_ptr<platform::UIView>& view);
TapResult tapText(const std::string& text);
TapResult tapIdentifier(const std::string& accessibilityIdentifier);
// A tap at a point of a window (the key window by default); returns what took it.
std::shared_ptr<platform::UIView> tapAt(platform::CGPoint pointInWindow,
                                        const std::shared_ptr<platform::UIWindow>& window = nullptr);
// Taps the action of the front-most alert titled `title` through its button; false when there is
// no such alert or action.
bool tapAlertAction(const std::string& title);

// ---- Time ----

// Moves the manual clock forward, running what falls due.
void advance(double seconds);
// Runs queued and timed work until nothing is left, moving the manual clock forward in small
// steps, for at most `maxSeconds` of clock time (a repeating timer never lets it finish). Returns
// whether everything ran out. With the steady clock it waits up to `maxSeconds` of real time.
bool runUntilIdle(double maxSeconds = 30);

}  // namespace test_support
