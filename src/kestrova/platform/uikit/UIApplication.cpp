/*
 * Connects windows, the application object and the screen. Showing a window registers it with the
 * application and hiding it unregisters it, and in both cases the window passes the change on to
 * its root controller as an appearance transition. Taps enter at `sendTap`, which offers them to
 * gesture recognizers before the hit view gets its final touch call. The state methods change
 * `state_` first and then post, so observers read the new state. The application and the screen
 * are single objects for the process, and the `resetForTesting` functions put back their starting
 * values.
 */
#include "kestrova/platform/uikit/UIApplication.h"

#include <algorithm>
#include <cctype>

#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIGestureRecognizer.h"
#include "kestrova/platform/uikit/UIKitTesting.h"

namespace kestrova::platform {

// ---- UIWindow ----

UIWindow::UIWindow() : UIWindow(UIScreen::main().bounds()) {}

UIWindow::UIWindow(const CGRect& frame) : UIView(frame) {
    // The qualified call skips `UIWindow::setHidden`, so a window starts hidden without touching
    // the application's window list.
    UIView::setHidden(true);
}

UIWindow::~UIWindow() = default;

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
    if (controller == rootViewController_) return;
    // Controller callbacks below may drop the last outside reference to this window; `keep` holds
    // it until the method returns.
    auto keep = weak_from_this().lock();
    const bool visible = !isHidden();
    if (auto old = rootViewController_) {
        if (visible) old->beginAppearanceTransition(false, false);
        // The old view is removed only if it still sits directly in this window; one that has been
        // moved to another parent is left there.
        if (auto v = old->viewIfLoaded(); v && v->superviewPointer() == this)
            v->removeFromSuperview();
        if (visible) old->endAppearanceTransition();
    }
    rootViewController_ = std::move(controller);
    if (rootViewController_) {
        const auto& view = rootViewController_->view();
        view->setFrame(bounds());
        // The transition begins before the view enters the window and ends after layout, so by the
        // end call the controller's view is in place with its final frame. A hidden window skips
        // both calls, and `setHidden(false)` makes them later.
        if (visible) rootViewController_->beginAppearanceTransition(true, false);
        insertSubview(view, 0);  // below anything presented
        view->layoutIfNeeded();
        if (visible) rootViewController_->endAppearanceTransition();
    }
}

void UIWindow::setHidden(bool hidden) {
    const bool was = isHidden();
    UIView::setHidden(hidden);
    // Only a real change goes further, so showing a visible window again does not repeat the
    // appearance calls.
    if (was == hidden) return;
    // This reference also keeps the window alive while `unregisterWindow` gives up the
    // application's references to it.
    auto self = std::static_pointer_cast<UIWindow>(weak_from_this().lock());
    if (!hidden) {
        if (self) UIApplication::shared().registerWindow(self);
        if (rootViewController_) {
            rootViewController_->beginAppearanceTransition(true, false);
            layoutIfNeeded();
            rootViewController_->endAppearanceTransition();
        }
    } else {
        if (rootViewController_) {
            rootViewController_->beginAppearanceTransition(false, false);
            rootViewController_->endAppearanceTransition();
        }
        UIApplication::shared().unregisterWindow(this);
    }
}

void UIWindow::makeKeyAndVisible() {
    // A hidden window becomes key here without being listed, and `setHidden(false)` then registers
    // it. For a window already visible, `makeKey` does the registering and `setHidden` returns
    // early.
    makeKey();
    setHidden(false);
}

void UIWindow::makeKey() {
    if (auto self = std::static_pointer_cast<UIWindow>(weak_from_this().lock()))
        UIApplication::shared().setKeyWindow(self);
}

bool UIWindow::isKeyWindow() const {
    return UIApplication::shared().keyWindow().get() == this;
}

UIEdgeInsets UIWindow::safeAreaInsets() const {
    if (safeAreaInsets_) return *safeAreaInsets_;
    return {UIApplication::shared().statusBarFrame().size.height, 0, 0, 0};
}

std::shared_ptr<UIView> UIWindow::sendTap(CGPoint point) {
    auto self = std::static_pointer_cast<UIWindow>(weak_from_this().lock());
    auto hit = hitTest(point);
    if (!hit) return nullptr;
    UITouch touch{point, hit, self, 1};
    hit->touchesBegan(touch);
    bool cancelled = false;
    const bool controlTakesIt = hit->preventsAncestorTapRecognizers();
    // The route from the hit view up to the root is collected with strong references before any
    // recognizer runs, so a handler that removes views from the tree neither changes the route nor
    // frees a view still to be visited.
    std::vector<std::shared_ptr<UIView>> chain;
    for (UIView* v = hit.get(); v; v = v->superviewPointer()) {
        if (auto shared = std::static_pointer_cast<UIView>(v->weak_from_this().lock()))
            chain.push_back(shared);
    }
    for (const auto& v : chain) {
        // A copy, so a handler may add or remove recognizers during the loop.
        auto recognizers = v->gestureRecognizers();
        for (const auto& r : recognizers) {
            // A control's own tap wins over an ancestor's recognizer that would cancel it; one
            // that leaves touches alone acts as well.
            if (v != hit && controlTakesIt && r->cancelsTouchesInView()) continue;
            // A recognizer that cancels touches does not stop the loop: the remaining ones are
            // still offered the tap, and only the hit view's last call changes from ended to
            // cancelled.
            if (r->handleTap(touch) && r->cancelsTouchesInView()) cancelled = true;
        }
    }
    if (cancelled) {
        hit->touchesCancelled(touch);
    } else {
        hit->touchesEnded(touch);
    }
    return hit;
}

std::shared_ptr<UIViewController> UIWindow::topPresentedViewController() const {
    // Follows the chain of presentations: a root that presents A, which presents B, gives B.
    // Without a root controller the result is null.
    auto c = rootViewController_;
    while (c && c->presentedViewController()) c = c->presentedViewController();
    return c;
}

// ---- UIApplication ----

UIApplication& UIApplication::shared() {
    static UIApplication application;
    return application;
}

void UIApplication::registerWindow(const std::shared_ptr<UIWindow>& window) {
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end())
        windows_.push_back(window);
}

void UIApplication::unregisterWindow(UIWindow* window) {
    std::shared_ptr<UIWindow> keep;  // released after the lists are consistent
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const auto& w) { return w.get() == window; });
    if (it != windows_.end()) {
        keep = *it;
        windows_.erase(it);
    }
    // A hidden window also stops being the key window, and no other window takes its place.
    if (keyWindow_.get() == window) {
        keep = keyWindow_;
        keyWindow_.reset();
    }
}

void UIApplication::setKeyWindow(const std::shared_ptr<UIWindow>& window) {
    if (!window) return;
    keyWindow_ = window;
    if (!window->isHidden()) registerWindow(window);
}

CGRect UIApplication::statusBarFrame() const {
    return {0, 0, UIScreen::main().bounds().size.width, statusBarHeight_};
}

namespace {
bool defaultCanOpen(const URL& url) {
    // Schemes are compared in lower case, so "HTTPS" counts as "https". The `unsigned char`
    // parameter matters because `std::tolower` is undefined for negative values.
    std::string scheme = url.scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel" ||
           scheme == "sms";
}
}  // namespace

void UIApplication::open(const URL& url, std::function<void(bool)> completion) {
    opened_.push_back(url.absoluteString());
    // The answer is fixed now and only delivered later, so replacing the rule before the
    // completion runs does not change it. The address is recorded even when the answer is no.
    const bool ok = canOpen_ ? canOpen_(url) : defaultCanOpen(url);
    if (completion)
        RunLoop::main().enqueue([completion = std::move(completion), ok] { completion(ok); });
}

bool UIApplication::canOpenURL(const URL& url) {
    canOpenQueries_.push_back(url.absoluteString());
    return canOpen_ ? canOpen_(url) : defaultCanOpen(url);
}

void UIApplication::resignActive() {
    if (state_ != State::active) return;
    state_ = State::inactive;
    NotificationCenter::defaultCenter().post(UIApplicationWillResignActiveNotification, this);
}

void UIApplication::enterBackground() {
    if (state_ == State::background) return;
    // From active this posts will-resign-active before did-enter-background; from inactive it
    // returns at once and only the second is posted.
    resignActive();
    state_ = State::background;
    NotificationCenter::defaultCenter().post(UIApplicationDidEnterBackgroundNotification, this);
}

void UIApplication::enterForeground() {
    if (state_ != State::background) return;
    state_ = State::inactive;
    NotificationCenter::defaultCenter().post(UIApplicationWillEnterForegroundNotification, this);
}

void UIApplication::becomeActive() {
    if (state_ == State::active) return;
    // Does nothing unless in the background. From there the state passes through inactive, so
    // observers get will-enter-foreground and then did-become-active.
    enterForeground();
    state_ = State::active;
    NotificationCenter::defaultCenter().post(UIApplicationDidBecomeActiveNotification, this);
}

void resetForTesting(UIApplication& application) {
    auto windows = std::move(application.windows_);
    auto key = std::move(application.keyWindow_);
    // A moved-from vector has an unspecified content, so it is cleared explicitly.
    application.windows_.clear();
    application.keyWindow_.reset();
    application.opened_.clear();
    application.canOpenQueries_.clear();
    application.canOpen_ = nullptr;
    application.statusBarHeight_ = 20;
    application.state_ = UIApplication::State::active;
    // The windows (and everything on them) go last, with the application already clean.
    windows.clear();
    key.reset();
}

// ---- UIScreen ----

UIScreen& UIScreen::main() {
    static UIScreen screen;
    return screen;
}

// Repeats the member defaults in the class, so the two must be changed together.
void resetForTesting(UIScreen& screen) {
    screen.setBounds({0, 0, 375, 667});
    screen.setScale(2);
}

}  // namespace kestrova::platform
