#pragma once
// Test hooks of the platform's foundation: for the library's tests and a host's, installed with
// the driver core (the package's component automation). A host's program calls none of them.
// The one reset of the platform's process-wide state is `automation::resetUIKit()` with
// `resetInput()` (automation/Environment.h).

#include <cstddef>
#include <optional>

#include "kestrova/platform/foundation/Reachability.h"

namespace kestrova::platform {

class NotificationCenter;
class RunLoop;

// The flags every later reachability check reports; none returns to the system's reading.
void setReachabilityOverrideForTesting(std::optional<ReachabilityFlags> flags);

// Registrations of `center` whose observer still lives and that were not removed.
std::size_t observerCountForTesting(const NotificationCenter& center);

// Timed work of `loop` that has not fired yet, and work queued to run.
std::size_t pendingTimedCountForTesting(const RunLoop& loop);
std::size_t queuedCountForTesting(const RunLoop& loop);
// Drops all of `loop`'s queued and timed work and its clock listener, e.g. between tests; work
// promised to it (`RunLoop::promise`) is waited for first (up to 10 s) and dropped too.
void resetForTesting(RunLoop& loop);

}  // namespace kestrova::platform
