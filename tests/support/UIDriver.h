#pragma once
// Driving the headless UI from GoogleTest: a thin layer over the driver core in
// `platform/automation` (which the demo host uses too). Find what is on screen, tap it, let time
// pass, and print the screen when something is not as expected.
//
//     class MyScreenTest : public test_support::UIKitTest {};
//     TEST_F(MyScreenTest, PayButtonOpensThePage) {
//         host()->present(nav, true);
//         test_support::advance(0.5);                  // the presentation's animation ends
//         ASSERT_TRUE(test_support::tap(test_support::findViewWithText("Pay 100")))
//             << test_support::dumpViewTree();
//         ASSERT_TRUE(test_support::runUntil([&] { return reply.has_value(); }));  // the network
//     }
//
// Searches start at the key window, then the keyboard window while the keyboard is up (every
// window when there is no key window), unless a root is given, and go depth-first in subview
// order, so a container comes before what it holds.
//
// Time. Waiting and moving time are separate verbs: `runUntil(condition)` and `runUntilIdle()`
// pump the main queue and wait for the network (the URL session's open tasks) but never move the
// manual clock, so an animation or a delayed block still to come needs `advance(seconds)`, which
// alone moves it. "Idle" is: no main-queue work, no URL-session task open, no timed work due now;
// a repeating timer never keeps a run from being idle. `spendTimeInBackground(seconds)` moves the
// clock with the application in the background.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/automation/Actions.h"
#include "platform/automation/Environment.h"
#include "platform/automation/Time.h"
#include "platform/automation/ViewQuery.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

namespace test_support {

// ---- Set-up ----

// Puts the UI stand-in back to its first state (see `platform::automation::resetUIKit`); the
// main run loop is then on a manual clock at 0.
using platform::automation::resetUIKit;

// A fresh UI for one test: `resetUIKit()`, then a key window (the main screen's size) whose root is
// a plain host controller, shown. The destructor resets again and returns to the steady clock.
using UITestEnvironment = platform::automation::UIEnvironment;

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

using platform::automation::allViews;
using platform::automation::dumpViewTree;
using platform::automation::findFirst;
using platform::automation::findView;
using platform::automation::findViews;
using platform::automation::findViewWithPlaceholder;
using platform::automation::findViewWithText;
using platform::automation::isVisible;
using platform::automation::presentedAlert;
using platform::automation::topViewController;

// ---- Acting ----

using platform::automation::tap;
using platform::automation::tapAlertAction;
using platform::automation::tapAt;
using platform::automation::tapIdentifier;
using platform::automation::tapPlaceholder;
using platform::automation::TapResult;
using platform::automation::tapText;

// ---- Time ----

using platform::automation::advance;
using platform::automation::isIdle;
using platform::automation::runUntil;
using platform::automation::runUntilIdle;
using platform::automation::spendTimeInBackground;

}  // namespace test_support
