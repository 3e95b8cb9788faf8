/*
 * Keeps one keyboard state for the whole process and turns focus changes into a window, a frame
 * and notifications. Showing works out the end frame, puts the view in the keyboard window, lays
 * it out, records the state and posts last. Hiding clears the state and closes the window before
 * it posts. Observers that query the class during a notification therefore already see the new
 * state.
 */
#include "kestrova/platform/uikit/UIKeyboard.h"

#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIInputView.h"
#include "kestrova/platform/uikit/UIKitTesting.h"

namespace kestrova::platform {

namespace {

struct State {
    CGFloat systemHeight = 216;
    bool visible = false;
    std::optional<CGRect> frame;
    std::shared_ptr<UIView> inputView;
    bool handingOver = false;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> shownView;  // the input view, or the system keyboard's stand-in
};

State& state() {
    static State s;
    return s;
}

UserInfo userInfo(std::optional<CGRect> begin, std::optional<CGRect> end) {
    UserInfo info;
    if (begin) info[UIKeyboardFrameBeginUserInfoKey] = *begin;
    if (end) info[UIKeyboardFrameEndUserInfoKey] = *end;
    info[UIKeyboardAnimationDurationUserInfoKey] = UIKeyboard::animationDuration;
    return info;
}

// Puts `view` alone into the keyboard window (made and shown on first use).
void showInWindow(const std::shared_ptr<UIView>& view) {
    State& s = state();
    if (s.shownView == view) return;
    // The old view is detached only while it still sits in this window; one that has since moved
    // to another parent is left there.
    if (s.shownView && s.shownView->superviewPointer() == s.window.get())
        s.shownView->removeFromSuperview();
    if (!s.window) {
        s.window = std::make_shared<UIWindow>(UIScreen::main().bounds());
        s.window->setHidden(false);
    }
    s.shownView = view;
    if (view) {
        if (view->superviewPointer()) view->removeFromSuperview();
        s.window->addSubview(view);
    }
}

void closeWindow() {
    State& s = state();
    // Both pointers leave the shared state before any view is touched, so code run by the removal
    // or the hiding finds the keyboard window gone; the locals keep both objects alive until the
    // end.
    auto window = std::move(s.window);
    auto shown = std::move(s.shownView);
    s.window.reset();
    s.shownView.reset();
    if (shown && window && shown->superviewPointer() == window.get()) shown->removeFromSuperview();
    if (window) window->setHidden(true);
}

}  // namespace

CGFloat UIKeyboard::systemKeyboardHeight() {
    return state().systemHeight;
}
void UIKeyboard::setSystemKeyboardHeight(CGFloat height) {
    state().systemHeight = height;
}
bool UIKeyboard::isVisible() {
    return state().visible;
}
std::optional<CGRect> UIKeyboard::frame() {
    return state().frame;
}
std::shared_ptr<UIView> UIKeyboard::inputView() {
    return state().inputView;
}
std::shared_ptr<UIWindow> UIKeyboard::window() {
    return state().window;
}
bool UIKeyboard::isHandingOver() {
    return state().handingOver;
}

UIKeyboard::HandOver::HandOver() : previous_(state().handingOver) {
    state().handingOver = true;
}
UIKeyboard::HandOver::~HandOver() {
    // Puts back the earlier value rather than false, so a nested hand-over that ends leaves the
    // outer one marked.
    state().handingOver = previous_;
}

void UIKeyboard::show(const std::shared_ptr<UIView>& inputView) {
    const CGRect screen = UIScreen::main().bounds();
    CGFloat height = state().systemHeight;
    if (inputView && inputView->frame().height() > 0) height = inputView->frame().height();
    // With a screen of 320 by 480 at the origin and no input view, the top is 480 - 216 = 264.
    const CGRect end{screen.minX(), screen.maxY() - height, screen.width(), height};
    std::shared_ptr<UIView> shown = inputView;
    if (!shown) {
        shown = state().shownView && !state().inputView
                    ? state().shownView
                    : std::make_shared<UIInputView>(end, UIInputView::Style::keyboard);
    }
    showInWindow(shown);
    shown->setFrame(end);
    shown->setNeedsLayout();
    shown->layoutIfNeeded();
    // Read before the state is overwritten. A hidden keyboard starts just below the screen; a
    // visible one starts from its current frame, so begin and end are equal when the height stays
    // the same.
    const std::optional<CGRect> begin =
        state().visible
            ? state().frame
            : std::optional<CGRect>(CGRect{screen.minX(), screen.maxY(), screen.width(), height});
    state().visible = true;
    state().frame = end;
    state().inputView = inputView;
    NotificationCenter::defaultCenter().post(UIKeyboardWillShowNotification, nullptr,
                                             userInfo(begin, end));
}

void UIKeyboard::hide() {
    if (!state().visible) return;
    // Copied before the reset below; the end frame is this one moved down by its own height, for
    // example from y 264 to 480.
    const auto begin = state().frame;
    std::optional<CGRect> end;
    if (begin) end = begin->offsetBy(0, begin->height());
    state().visible = false;
    state().frame.reset();
    state().inputView.reset();
    closeWindow();
    NotificationCenter::defaultCenter().post(UIKeyboardWillHideNotification, nullptr,
                                             userInfo(begin, end));
}

// Only posts: the keyboard's state and window stay as they are, and without an end frame the user
// info is empty, with no duration either.
void postKeyboardWillShowForTesting(std::optional<CGRect> endFrame) {
    UserInfo info;
    if (endFrame) info[UIKeyboardFrameEndUserInfoKey] = *endFrame;
    NotificationCenter::defaultCenter().post(UIKeyboardWillShowNotification, nullptr,
                                             std::move(info));
}

void postKeyboardWillHideForTesting(std::optional<CGRect> endFrame) {
    UserInfo info;
    if (endFrame) info[UIKeyboardFrameEndUserInfoKey] = *endFrame;
    NotificationCenter::defaultCenter().post(UIKeyboardWillHideNotification, nullptr,
                                             std::move(info));
}

void resetKeyboardForTesting() {
    // Closing comes first, since the fresh state drops the pointers without detaching the view or
    // hiding the window.
    closeWindow();
    state() = State{};
}

}  // namespace kestrova::platform
