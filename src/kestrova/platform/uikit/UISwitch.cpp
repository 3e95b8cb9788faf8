/*
 * Pins a two-state control to one size by keeping the caller's origin and substituting the
 * constants, and flips its state when a touch ends inside it.
 */
#include "kestrova/platform/uikit/UISwitch.h"

namespace kestrova::platform {

UISwitch::UISwitch() : UISwitch(CGRect{0, 0, width, height}) {}

UISwitch::UISwitch(const CGRect& frame)
    : UIControl(CGRect{frame.origin.x, frame.origin.y, width, height}) {}

void UISwitch::setOn(bool on, bool animated) {
    on_ = on;
    lastAnimated_ = animated;
}

void UISwitch::setFrame(const CGRect& frame) {
    UIControl::setFrame({frame.origin.x, frame.origin.y, width, height});
}

void UISwitch::setBounds(const CGRect& bounds) {
    UIControl::setBounds({bounds.origin.x, bounds.origin.y, width, height});
}

CGSize UISwitch::sizeThatFits(CGSize size) const {
    (void)size;
    return {width, height};
}

CGSize UISwitch::intrinsicContentSize() const {
    return {width, height};
}

void UISwitch::touchesEnded(const UITouch& touch) {
    if (!isEnabled()) return;
    // Handlers run by the base call or by sendActions may release the last outside reference, so
    // the switch holds itself until the method returns.
    auto keep = weak_from_this().lock();
    UIControl::touchesEnded(touch);
    if (!bounds().contains(touch.location(this))) return;
    on_ = !on_;
    lastAnimated_ = true;
    sendActions(Event::valueChanged);
}

}  // namespace kestrova::platform
