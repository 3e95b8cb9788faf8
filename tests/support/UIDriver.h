#pragma once
// Driving the headless UI from GoogleTest: a thin layer over the driver core in
// `kestrova/platform/automation` (which the demo host uses too). Find what is on screen, tap it,
// let time pass, and print the screen when something is not as expected.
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
// alone moves it. "Idle" is: no main-queue work, no URL-session task open (but those whose
// request the server says it holds, `setHeldLoads`), no image being decoded (unless the test holds
// the decoder), no timed work due now; a repeating timer never keeps a run from being idle. `spendTimeInBackground(seconds)` moves the
// clock with the application in the background.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/automation/Actions.h"
#include "kestrova/platform/automation/Environment.h"
#include "kestrova/platform/automation/Time.h"
#include "kestrova/platform/automation/ViewQuery.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIView.h"
#include "kestrova/platform/uikit/UIViewController.h"

namespace test_support {

// ---- Set-up ----

// Puts the UI stand-in back to its first state (see `kestrova::platform::automation::resetUIKit`);
// the main run loop is then on a manual clock at 0.
using kestrova::platform::automation::resetUIKit;

// A fresh UI for one test: `resetUIKit()`, then a key window (the main screen's size) whose root is
// a plain host controller, shown. The destructor resets again and returns to the steady clock.
using UITestEnvironment = kestrova::platform::automation::UIEnvironment;

// GoogleTest fixture around `UITestEnvironment`.
class UIKitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const std::shared_ptr<kestrova::platform::UIWindow>& window() const {
        return environment_->window;
    }
    const std::shared_ptr<kestrova::platform::UIViewController>& host() const {
        return environment_->host;
    }

private:
    std::unique_ptr<UITestEnvironment> environment_;
};

// ---- Seeing ----

using kestrova::platform::automation::allViews;
using kestrova::platform::automation::dumpViewTree;
using kestrova::platform::automation::findFirst;
using kestrova::platform::automation::findView;
using kestrova::platform::automation::findViews;
using kestrova::platform::automation::findViewWithPlaceholder;
using kestrova::platform::automation::findViewWithText;
using kestrova::platform::automation::isVisible;
using kestrova::platform::automation::presentedAlert;
using kestrova::platform::automation::topViewController;

// The sentence under the library's loading overlay on the key window, while the overlay is there;
// none without one (or without a sentence).
std::optional<std::string> loaderSentence();

// ---- Acting ----

using kestrova::platform::automation::tap;
using kestrova::platform::automation::tapAlertAction;
using kestrova::platform::automation::tapAt;
using kestrova::platform::automation::tapIdentifier;
using kestrova::platform::automation::tapPlaceholder;
using kestrova::platform::automation::TapResult;
using kestrova::platform::automation::tapText;

// ---- Time ----

using kestrova::platform::automation::advance;
using kestrova::platform::automation::isIdle;
using kestrova::platform::automation::runUntil;
using kestrova::platform::automation::runUntilIdle;
using kestrova::platform::automation::setHeldLoads;
using kestrova::platform::automation::spendTimeInBackground;

}  // namespace test_support
