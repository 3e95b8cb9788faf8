/*
 * Sets up a drop shadow by writing the layer's shadow properties in one call, keeping no state of
 * its own.
 */
#include "kestrova/gateways/DropShadow.h"

#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIBezierPath.h"
#include "kestrova/platform/uikit/UIView.h"

namespace kestrova {

void dropShadow(platform::UIView& view, const platform::UIColor& color, float opacity,
                platform::CGSize offset, platform::CGFloat radius, bool scale) {
    platform::CALayer& layer = *view.layer();
    // A layer that masks to its bounds would clip away the shadow, which falls outside them.
    layer.masksToBounds = false;
    layer.shadowColor = color;
    layer.shadowOpacity = opacity;
    layer.shadowOffset = offset;
    layer.shadowRadius = radius;
    // Layout that changes the view's size has to come before this call.
    layer.shadowPath = platform::UIBezierPath::rect(view.bounds()).cgPath();
    layer.shouldRasterize = true;
    layer.rasterizationScale = scale ? platform::UIScreen::main().scale() : 1;
}

}  // namespace kestrova
