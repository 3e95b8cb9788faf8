/*
 * Reads a view's whole frame or centre, changes one coordinate and writes it back, so the other
 * coordinates of that frame or centre keep their values.
 */
#pragma once
// One-coordinate changes of a view's frame or centre, for code that places views by hand.

#include "kestrova/platform/uikit/UIView.h"

namespace kestrova::frames {

using platform::CGFloat;
using platform::UIView;

inline void setX(UIView& view, CGFloat x) {
    auto f = view.frame();
    f.origin.x = x;
    view.setFrame(f);
}
inline void setY(UIView& view, CGFloat y) {
    auto f = view.frame();
    f.origin.y = y;
    view.setFrame(f);
}
inline void setWidth(UIView& view, CGFloat width) {
    auto f = view.frame();
    f.size.width = width;
    view.setFrame(f);
}
// The origin stays fixed, so the centre moves: a view at y 10 growing from height 20 to 40 goes
// from centre 20 to 30. Set sizes before centres.
inline void setHeight(UIView& view, CGFloat height) {
    auto f = view.frame();
    f.size.height = height;
    view.setFrame(f);
}
inline void setCenterX(UIView& view, CGFloat x) {
    auto c = view.center();
    c.x = x;
    view.setCenter(c);
}
inline void setCenterY(UIView& view, CGFloat y) {
    auto c = view.center();
    c.y = y;
    view.setCenter(c);
}
inline CGFloat maxY(const UIView& view) {
    return view.frame().maxY();
}

}  // namespace kestrova::frames
