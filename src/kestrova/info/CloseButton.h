#pragma once
// What the offers, support and help screens share: the device class that sizes their close
// button, the close button itself, and the header line of the offers and help screens.

#include <memory>

#include "platform/uikit/Geometry.h"

namespace platform {
class UIButton;
class UILabel;
}

namespace kestrova {

// True on the small four-inch phones: the model name contains "iPhone SE" or "iPhone 5s"
// (case-sensitive).
bool isSmallDevice();

// The close button in `frame`: the image "close" for the normal state, tinted with the theme's
// primary colour (the inherited tint while there is none), aspect-fit and clipped. The screen adds
// its own action.
std::shared_ptr<platform::UIButton> makeCloseButton(const platform::CGRect& frame);

// Where the close button stands on a screen `viewWidth` wide under a status bar `statusBarHeight`
// high: 35 points square on the small phones, 25 elsewhere, 10 points below the status bar.
platform::CGRect closeButtonFrame(double viewWidth, double statusBarHeight);

// The header line left of the close button: two justified lines of dark 14-point text that
// shrinks to half its size to fit.
std::shared_ptr<platform::UILabel> makeHeaderLabel(double viewWidth, double statusBarHeight);

}  // namespace kestrova
