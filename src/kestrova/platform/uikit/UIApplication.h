#pragma once
// The window, the application object and the screen.
//
// UIWindow: the root of a view tree on screen. `makeKeyAndVisible` makes it the application's key
// window and shows its root controller (whose appearance calls run at once). Taps enter through
// `sendTap`. Safe-area insets default to the status bar's height on top and nothing elsewhere.
//
// UIApplication: the key window (kept while it is the key window), the status bar, opening
// addresses (recorded; whether one can be opened is answered by a rule that tests can set), and the
// application's state with the platform's notifications, posted to the default notification
// center with the application as sender when tests move the state.
//
// UIScreen: the main screen, 375 × 667 points at scale 2 in portrait until set otherwise.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/URL.h"
#include "kestrova/platform/uikit/Geometry.h"
#include "kestrova/platform/uikit/UIView.h"
#include "kestrova/platform/uikit/UIViewController.h"

namespace kestrova::platform {

inline const std::string UIApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline const std::string UIApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline const std::string UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline const std::string UIApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";

class UIWindow : public UIView {
public:
    UIWindow();  // the main screen's bounds
    explicit UIWindow(const CGRect& frame);
    ~UIWindow() override;

    const std::shared_ptr<UIViewController>& rootViewController() const {
        return rootViewController_;
    }
    // Puts the controller's view into the window (filling it); when the window is visible the old
    // root disappears and the new one appears.
    void setRootViewController(std::shared_ptr<UIViewController> controller);

    void makeKeyAndVisible();
    void makeKey();
    bool isKeyWindow() const;

    // Explicit insets, or none for the default (status bar on top).
    void setSafeAreaInsets(std::optional<UIEdgeInsets> insets) { safeAreaInsets_ = insets; }
    UIEdgeInsets safeAreaInsets() const override;

    // A tap at `point` (window coordinates): hit-tests, offers the tap to gesture recognizers of
    // the hit view and its ancestors, then gives the hit view its touches. Returns the hit view,
    // or none when nothing took the touch.
    std::shared_ptr<UIView> sendTap(CGPoint point);

    // The controller whose view is front-most: the last presented one, else the root.
    std::shared_ptr<UIViewController> topPresentedViewController() const;

    void setHidden(bool hidden) override;

private:
    std::shared_ptr<UIViewController> rootViewController_;
    std::optional<UIEdgeInsets> safeAreaInsets_;
};

class UIApplication {
public:
    enum class State { active, inactive, background };

    static UIApplication& shared();
    UIApplication(const UIApplication&) = delete;
    UIApplication& operator=(const UIApplication&) = delete;

    std::shared_ptr<UIWindow> keyWindow() const { return keyWindow_; }
    // Windows that have been shown and not hidden, the key window among them.
    std::vector<std::shared_ptr<UIWindow>> windows() const { return windows_; }

    // The status bar across the top of the screen: (0, 0, screen width, height); 20 points high
    // until set (44 for a phone with a notch).
    CGRect statusBarFrame() const;
    void setStatusBarHeight(CGFloat height) { statusBarHeight_ = height; }

    // Opening addresses: recorded in order; the completion (if any) runs at the next turn of the
    // main queue with whether it could be opened.
    void open(const URL& url, std::function<void(bool)> completion = {});
    bool canOpenURL(const URL& url);
    const std::vector<std::string>& openedURLs() const { return opened_; }
    const std::vector<std::string>& canOpenURLQueries() const { return canOpenQueries_; }
    // The rule for `canOpenURL` (and `open`'s answer). Default: the schemes http, https, mailto,
    // tel and sms can be opened, others (other applications' schemes) cannot.
    void setCanOpenURLHandler(std::function<bool(const URL&)> handler) {
        canOpen_ = std::move(handler);
    }

    State applicationState() const { return state_; }
    // Moves the state as the system would, posting the platform's notifications.
    void resignActive();     // active → inactive: will-resign-active
    void enterBackground();  // (resigns first if active) → background: did-enter-background
    void enterForeground();  // background → inactive: will-enter-foreground
    void becomeActive();     // (enters the foreground first if in the background) → active:
                             // did-become-active

private:
    friend class UIWindow;
    friend void resetForTesting(UIApplication& application);  // UIKitTesting.h
    UIApplication() = default;
    void registerWindow(const std::shared_ptr<UIWindow>& window);
    void unregisterWindow(UIWindow* window);
    void setKeyWindow(const std::shared_ptr<UIWindow>& window);

    std::shared_ptr<UIWindow> keyWindow_;
    std::vector<std::shared_ptr<UIWindow>> windows_;
    CGFloat statusBarHeight_ = 20;
    std::vector<std::string> opened_;
    std::vector<std::string> canOpenQueries_;
    std::function<bool(const URL&)> canOpen_;
    State state_ = State::active;
};

class UIScreen {
public:
    static UIScreen& main();
    UIScreen(const UIScreen&) = delete;
    UIScreen& operator=(const UIScreen&) = delete;

    CGRect bounds() const { return bounds_; }
    void setBounds(const CGRect& bounds) { bounds_ = bounds; }
    double scale() const { return scale_; }
    void setScale(double scale) { scale_ = scale; }

private:
    UIScreen() = default;
    CGRect bounds_{0, 0, 375, 667};
    double scale_ = 2;
};

}  // namespace kestrova::platform
