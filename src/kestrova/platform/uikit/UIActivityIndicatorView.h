#pragma once
// The spinning activity indicator. It hides itself while stopped when `hidesWhenStopped` is on
// (the default), so a new indicator is hidden until started.

#include <optional>

#include "kestrova/platform/uikit/UIView.h"

namespace kestrova::platform {

class UIActivityIndicatorView : public UIView {
public:
    enum class Style { medium, large, white, whiteLarge, gray };

    explicit UIActivityIndicatorView(Style style = Style::medium);
    explicit UIActivityIndicatorView(const CGRect& frame);

    Style style() const { return style_; }
    void setStyle(Style style);
    // White for the white styles, grey otherwise, until set.
    UIColor color() const;
    void setColor(std::optional<UIColor> color) { color_ = std::move(color); }

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    // 20 points square for the small styles, 37 for the large ones.
    CGSize intrinsicContentSize() const override;
    CGSize sizeThatFits(CGSize size) const override {
        (void)size;
        return intrinsicContentSize();
    }
    std::string inspectableDetails() const override;

private:
    Style style_;
    std::optional<UIColor> color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

}  // namespace kestrova::platform
