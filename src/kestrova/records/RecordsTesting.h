#pragma once
// Test hooks of the records. Internal to the library; not for hosts. The one reset of everything
// the library keeps for the process is `resetLibraryForTesting()` (public/KestrovaTesting.h), which
// calls this one.

namespace kestrova {

// Forgets the device's model name worked out for the process: the next ask reads the platform
// again.
void resetRecordsForTesting();

}  // namespace kestrova
