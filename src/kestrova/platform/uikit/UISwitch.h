#pragma once
// The on/off switch. Its size is the platform's fixed 51 × 31 points whatever frame it is given
// (the origin is kept). Turning it in code (`setOn`) sends no event; a person's tap flips it and
// sends valueChanged (after the control's own touch events).

#include <optional>

#include "kestrova/platform/uikit/UIControl.h"

namespace kestrova::platform {

class UISwitch : public UIControl {
public:
    static constexpr CGFloat width = 51;
    static constexpr CGFloat height = 31;

    UISwitch();
    explicit UISwitch(const CGRect& frame);

    bool isOn() const { return on_; }
    void setOn(bool on) { setOn(on, false); }
    // `animated` only records how it was turned; the new state holds at once.
    void setOn(bool on, bool animated);
    bool lastChangeWasAnimated() const { return lastAnimated_; }

    const std::optional<UIColor>& onTintColor() const { return onTintColor_; }
    void setOnTintColor(std::optional<UIColor> color) { onTintColor_ = std::move(color); }
    const std::optional<UIColor>& thumbTintColor() const { return thumbTintColor_; }
    void setThumbTintColor(std::optional<UIColor> color) { thumbTintColor_ = std::move(color); }

    void setFrame(const CGRect& frame) override;
    void setBounds(const CGRect& bounds) override;
    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    bool preventsAncestorTapRecognizers() const override { return true; }
    void touchesEnded(const UITouch& touch) override;
    std::string inspectableDetails() const override { return on_ ? "on" : "off"; }

private:
    bool on_ = false;
    bool lastAnimated_ = false;
    std::optional<UIColor> onTintColor_;
    std::optional<UIColor> thumbTintColor_;
};

}  // namespace kestrova::platform
