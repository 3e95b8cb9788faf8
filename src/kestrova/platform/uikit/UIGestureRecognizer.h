#pragma once
// The base of gesture recognizers. A view's recognizers see a tap before the hit view gets its
// touches: the window's tap delivery offers the tap to the recognizers of the hit view and of each
// of its ancestors (nearest first); those that recognize it fire, and when one of them cancels
// touches in its view (the default), the hit view gets `touchesCancelled` instead of
// `touchesEnded`. A tap on a control whose own action is a tap (a button) is not offered to
// recognizers of the control's ancestors that cancel touches, as on the platform; an ancestor's
// recognizer that does not cancel touches fires and the control's action runs after it (a
// screen's "end editing" tap and the button both act).
//
// Concrete recognizers (the tap recognizer) derive from this and implement `recognizesTap`.

#include <memory>
#include <string>

#include "kestrova/platform/uikit/Geometry.h"
#include "kestrova/platform/uikit/UIResponder.h"

namespace kestrova::platform {

class UIView;

class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    enum class State { possible, began, changed, ended, cancelled, failed, recognized = ended };

    virtual ~UIGestureRecognizer() = default;

    // The view it is attached to (set by `UIView::addGestureRecognizer`).
    UIView* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
    State state() const { return state_; }

    // Where the last tap it saw was, in `view`'s coordinates (the window's for nullptr).
    CGPoint location(const UIView* in) const { return lastTouch_.location(in); }

    // Offered a tap: returns whether it recognized it (and fired its actions).
    bool handleTap(const UITouch& touch);

protected:
    // Decides whether the tap is this recognizer's gesture and, if so, fires its actions.
    virtual bool recognizesTap(const UITouch& touch) = 0;
    void setState(State state) { state_ = state; }

private:
    friend class UIView;
    UIView* view_ = nullptr;  // non-owning; cleared by the view when it lets the recognizer go
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    State state_ = State::possible;
    UITouch lastTouch_;
};

}  // namespace kestrova::platform
