#pragma once
// Testing hooks of the offers, support and help screens.

#include <optional>
#include <string>

namespace kestrova {

// The device model name that these screens test for the small phones, in place of the device's
// own; none returns to the device's.
void setDeviceModelNameForTesting(std::optional<std::string> modelName);

}  // namespace kestrova
