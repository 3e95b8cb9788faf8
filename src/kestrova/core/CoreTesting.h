#pragma once
// Test hooks of the core. Internal to the library; not for hosts. The one reset of everything the
// library keeps for the process is `resetLibraryForTesting()` (public/KestrovaTesting.h).

#include <cstddef>

namespace kestrova {

// Every handler back to its first-use state: the data handler's values of the current payment,
// the navigation controller and colours, the delegate slots and the language listeners. What
// outlives the process (user defaults, keychain) lives in the data directory, not here.
void resetHandlersForTesting();

// Empties the process-wide image cache.
void clearImageCacheForTesting();

// Downloads started and not yet finished on the main queue (tests wait for them; also declared
// beside `loadImage`).
std::size_t pendingImageLoadsForTesting();

}  // namespace kestrova
