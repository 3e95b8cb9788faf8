#pragma once
// The device's marketing name (`UIDevice.modelName`): sent to the gateway as the device model and
// compared by the screens with the small four-inch models' names.

#include <optional>
#include <string>

namespace kestrova {

// Worked out once per process (and once again after `resetRecordsForTesting()`) from the
// platform's machine identifier and, on the simulator, the environment variable
// "SIMULATOR_MODEL_IDENTIFIER".
std::string deviceModelName();

// The name for a machine identifier: its marketing name from the table; on the simulator ("i386"
// or "x86_64") "Simulator " and the name of the simulated model's identifier (or "iOS" when
// there is none); any other identifier unchanged.
std::string deviceModelName(const std::string& machineIdentifier,
                            const std::optional<std::string>& simulatorModelIdentifier);

}  // namespace kestrova
