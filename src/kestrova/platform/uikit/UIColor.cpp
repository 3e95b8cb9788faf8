#include "kestrova/platform/uikit/UIColor.h"

#include <cmath>
#include <cstdio>

namespace kestrova::platform {

bool operator==(const UIColor& a, const UIColor& b) {
    // An 8-bit step is 1/255 ≈ 0.0039; 1e-6 tells every distinct byte value apart while absorbing
    // rounding in how a fraction was computed.
    constexpr double tolerance = 1e-6;
    return std::fabs(a.red_ - b.red_) < tolerance && std::fabs(a.green_ - b.green_) < tolerance &&
           std::fabs(a.blue_ - b.blue_) < tolerance && std::fabs(a.alpha_ - b.alpha_) < tolerance;
}

std::string UIColor::description() const {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "UIColor(r: %.4g, g: %.4g, b: %.4g, a: %.4g)", red_,
                  green_, blue_, alpha_);
    return buffer;
}

}  // namespace kestrova::platform
