#pragma once
// Test hooks of the card screen. Internal to the library; not for hosts.

#include <optional>
#include <string>

namespace kestrova {

// The device model name that the card screen's small-screen checks see; none returns to the
// device's own name.
void setCardScreenModelNameForTesting(std::optional<std::string> modelName);

}  // namespace kestrova
