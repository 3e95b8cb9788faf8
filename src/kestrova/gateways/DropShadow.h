#pragma once
// `UIView.dropShadow(color:opacity:offset:radius:scale:)`: a rasterised rectangular drop shadow
// for any view.

#include "kestrova/platform/uikit/Geometry.h"
#include "kestrova/platform/uikit/UIColor.h"

namespace kestrova::platform {
class UIView;
}

namespace kestrova {

// Sets the view's layer to cast a shadow of `color` at `opacity`, shifted by `offset` and blurred
// by `radius`, outlined by the view's bounds as they are now (a later resize keeps this outline),
// and rasterised at the main screen's scale when `scale`, else at 1. The layer stops clipping.
void dropShadow(platform::UIView& view, const platform::UIColor& color, float opacity,
                platform::CGSize offset, platform::CGFloat radius, bool scale);

}  // namespace kestrova
