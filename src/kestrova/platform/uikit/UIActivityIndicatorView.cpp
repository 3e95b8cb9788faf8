/*
 * Keeps the state of a spinner as a style, which gives its size and default colour, and an
 * animating flag, which together with `hidesWhenStopped_` decides whether the view is hidden.
 * Starting, stopping and changing the hide rule each update the hidden state at once, so no later
 * pass is needed.
 */
#include "kestrova/platform/uikit/UIActivityIndicatorView.h"

namespace kestrova::platform {

namespace {
bool isLarge(UIActivityIndicatorView::Style s) {
    return s == UIActivityIndicatorView::Style::large ||
           s == UIActivityIndicatorView::Style::whiteLarge;
}
}  // namespace

UIActivityIndicatorView::UIActivityIndicatorView(Style style) : UIView(CGRect{}), style_(style) {
    // `style_` is already set by the initializer list, so the size can be asked for here: 37 by 37
    // for the large styles, 20 by 20 otherwise.
    CGSize s = intrinsicContentSize();
    setFrame({0, 0, s.width, s.height});
    setHidden(true);
}

UIActivityIndicatorView::UIActivityIndicatorView(const CGRect& frame)
    : UIView(frame), style_(Style::medium) {
    setHidden(true);
}

void UIActivityIndicatorView::setStyle(Style style) {
    style_ = style;
    invalidateIntrinsicContentSize();
}

UIColor UIActivityIndicatorView::color() const {
    if (color_) return *color_;
    return style_ == Style::white || style_ == Style::whiteLarge ? UIColor::white()
                                                                 : UIColor::gray();
}

void UIActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void UIActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void UIActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // A running indicator stays as it is.
    if (!animating_) setHidden(hides);
}

CGSize UIActivityIndicatorView::intrinsicContentSize() const {
    return isLarge(style_) ? CGSize{37, 37} : CGSize{20, 20};
}

std::string UIActivityIndicatorView::inspectableDetails() const {
    return animating_ ? "animating" : "stopped";
}

}  // namespace kestrova::platform
