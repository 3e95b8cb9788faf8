#pragma once
// What the offers, support and help screens share: the device class that sizes their close
// button, and the close button itself.

#include <memory>

#include "platform/uikit/Geometry.h"

namespace platform {
class UIButton;
}

namespace kestrova {

// True on the small four-inch phones: the model name contains "iPhone SE" or "iPhone 5s"
// (case-sensitive).
bool isSmallDevice();

// The close button in `frame`: the image "close" for the normal state, tinted with the theme's
// primary colour (the inherited tint while there is none), aspect-fit and clipped. The screen adds
// its own action.
std::shared_ptr<platform::UIButton> makeCloseButton(const platform::CGRect& frame);

}  // namespace kestrova
