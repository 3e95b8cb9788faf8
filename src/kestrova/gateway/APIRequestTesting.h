#pragma once
// Test hooks of the gateway client. Internal to the library; not for hosts.

#include <optional>

namespace kestrova {

// The run-mode latch: none until the first request that passed the reachability check, then
// whether the sandbox (true) or the live services (false) were chosen for the process.
std::optional<bool> runModeLatchForTesting();

// Unsets the latch, as in a new process, so that the next request chooses again.
void resetRunModeLatchForTesting();

}  // namespace kestrova
