#pragma once
// A clean headless UI for a driven run: the stand-in's process-wide UI state back to its first
// state, and a key window with a plain host controller to present from.

#include <memory>

#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIViewController.h"

namespace kestrova::platform::automation {

// Puts the UI stand-in back to its first state: drops pending transitions and main-queue work,
// windows (the keyboard's too), recorded animations and addresses, a replaced text measurer, the
// keyboard, and the screen and status bar settings; switches the main run loop to a manual clock
// at 0.
void resetUIKit();
// The keyboard back to its first state (no keyboard, 216-point system keyboard; `resetUIKit()`
// does this too) and the web view's settings to theirs (loopback fetching off, no extra trust
// anchors, the aborting decision-handler check, no forced load failure).
void resetInput();

// Every process-wide override of the platform stand-in back to none, in one place: `resetUIKit()`,
// `resetInput()`, and the reachability, URL-session time-out, device, calendar, keychain-failure
// and interrupted-write overrides. The data directory is the fixture's (tests point it at a fresh
// one).
void resetPlatform();

// `resetUIKit()`, then a key window (the main screen's size) whose root is a plain host
// controller, shown. The destructor resets again and returns to the steady clock.
class UIEnvironment {
public:
    UIEnvironment();
    ~UIEnvironment();
    UIEnvironment(const UIEnvironment&) = delete;
    UIEnvironment& operator=(const UIEnvironment&) = delete;

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> host;
};

}  // namespace kestrova::platform::automation
