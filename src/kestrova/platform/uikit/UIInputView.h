#pragma once
// A view made to stand in for the keyboard (a text field's input view). It is shown, sized and
// laid out by the keyboard (`UIKeyboard.h`): as wide as the screen, its own height (the system
// keyboard's when it has none), at the bottom of the screen.

#include "kestrova/platform/uikit/UIView.h"

namespace kestrova::platform {

class UIInputView : public UIView {
public:
    enum class Style { defaultStyle, keyboard };

    UIInputView(const CGRect& frame, Style inputViewStyle)
        : UIView(frame), style_(inputViewStyle) {}
    explicit UIInputView(const CGRect& frame = CGRect::zero())
        : UIInputView(frame, Style::defaultStyle) {}

    Style inputViewStyle() const { return style_; }
    bool allowsSelfSizing() const { return allowsSelfSizing_; }
    void setAllowsSelfSizing(bool allows) { allowsSelfSizing_ = allows; }

private:
    Style style_;
    bool allowsSelfSizing_ = false;
};

}  // namespace kestrova::platform
