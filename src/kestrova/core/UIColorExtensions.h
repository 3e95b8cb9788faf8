#pragma once
// Colours from six-digit hex text, from a 24-bit value and from three 0–255 components: the
// initializers that the library adds to the platform's colour class.

#include <cstdint>
#include <optional>
#include <string>

#include "kestrova/platform/uikit/UIColor.h"

namespace kestrova {

// `UIColor(hexString:alpha:)`: blanks, line breaks and "#" are trimmed from both ends; what is
// left must be exactly six hex digits (either letter case), else there is no colour.
std::optional<platform::UIColor> colorWithHexString(const std::string& hexString, double alpha = 1);

// `UIColor(rgb:alpha:)`: red in bits 16–23, green in bits 8–15, blue in bits 0–7.
platform::UIColor colorWithRGB(std::int32_t rgb, double alpha);

// `UIColor(redByte:greenByte:blueByte:alpha:)`: each byte / 255.
platform::UIColor colorWithBytes(std::uint8_t redByte, std::uint8_t greenByte,
                                 std::uint8_t blueByte, double alpha = 1);

}  // namespace kestrova
