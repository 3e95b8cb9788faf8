/*
 * Keeps one process-wide keyboard state (height, visibility, frame, input view) and announces its
 * changes through the default notification center. show and hide update the state first and then
 * post, so an observer that asks isVisible or frame gets the values the notification describes.
 * postWillShow and postWillHide only post and leave the state alone.
 */
#include "platform/uikit/UIKeyboard.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIApplication.h"

namespace platform {

namespace {

struct State {
    CGFloat systemHeight = 216;
    bool visible = false;
    std::optional<CGRect> frame;
    std::shared_ptr<UIView> inputView;
    bool handingOver = false;
};

State& state() {
    static State s;
    return s;
}

// A frame that is absent leaves its key out altogether, so observers must look the key up before
// reading it. The duration is there either way.
UserInfo userInfo(std::optional<CGRect> begin, std::optional<CGRect> end) {
    UserInfo info;
    if (begin) info[UIKeyboardFrameBeginUserInfoKey] = *begin;
    if (end) info[UIKeyboardFrameEndUserInfoKey] = *end;
    info[UIKeyboardAnimationDurationUserInfoKey] = UIKeyboard::animationDuration;
    return info;
}

}  // namespace

CGFloat UIKeyboard::systemKeyboardHeight() { return state().systemHeight; }
void UIKeyboard::setSystemKeyboardHeight(CGFloat height) { state().systemHeight = height; }
bool UIKeyboard::isVisible() { return state().visible; }
std::optional<CGRect> UIKeyboard::frame() { return state().frame; }
std::shared_ptr<UIView> UIKeyboard::inputView() { return state().inputView; }
bool UIKeyboard::isHandingOver() { return state().handingOver; }

// Remembers the earlier flag rather than assuming false, so an inner scope that ends does not end
// the hand-over of an outer one.
UIKeyboard::HandOver::HandOver() : previous_(state().handingOver) { state().handingOver = true; }
UIKeyboard::HandOver::~HandOver() { state().handingOver = previous_; }

// An input view with a height of its own decides the keyboard's height; otherwise the system
// height does. On a screen from y 0 to 667 with height 216, the end frame starts at 451.
void UIKeyboard::show(const std::shared_ptr<UIView>& inputView) {
    const CGRect screen = UIScreen::main().bounds();
    CGFloat height = state().systemHeight;
    if (inputView && inputView->frame().height() > 0) height = inputView->frame().height();
    const CGRect end{screen.minX(), screen.maxY() - height, screen.width(), height};
    if (inputView) {
        inputView->setFrame(end);
        // Laid out before the post, so observers find the input view at its final size.
        inputView->setNeedsLayout();
        inputView->layoutIfNeeded();
    }
    // A visible keyboard starts from its present frame, a hidden one from just below the screen (y
    // 667 in the example above).
    const std::optional<CGRect> begin = state().visible ? state().frame : std::optional<CGRect>(CGRect{screen.minX(), screen.maxY(), screen.width(), height});
    state().visible = true;
    state().frame = end;
    state().inputView = inputView;
    NotificationCenter::defaultCenter().post(UIKeyboardWillShowNotification, nullptr, userInfo(begin, end));
}

void UIKeyboard::hide() {
    // Hiding a hidden keyboard posts nothing.
    if (!state().visible) return;
    const auto begin = state().frame;
    std::optional<CGRect> end;
    // Moves down by its own height: 451 + 216 = 667, the bottom edge of the screen.
    if (begin) end = begin->offsetBy(0, begin->height());
    state().visible = false;
    state().frame.reset();
    state().inputView.reset();
    NotificationCenter::defaultCenter().post(UIKeyboardWillHideNotification, nullptr, userInfo(begin, end));
}

void UIKeyboard::postWillShow(std::optional<CGRect> endFrame) {
    UserInfo info;
    if (endFrame) info[UIKeyboardFrameEndUserInfoKey] = *endFrame;
    NotificationCenter::defaultCenter().post(UIKeyboardWillShowNotification, nullptr, std::move(info));
}

void UIKeyboard::postWillHide(std::optional<CGRect> endFrame) {
    UserInfo info;
    if (endFrame) info[UIKeyboardFrameEndUserInfoKey] = *endFrame;
    NotificationCenter::defaultCenter().post(UIKeyboardWillHideNotification, nullptr, std::move(info));
}

void UIKeyboard::resetForTesting() { state() = State{}; }

}  // namespace platform
