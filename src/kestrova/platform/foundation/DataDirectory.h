#pragma once
// Where this header was in version 0.1: the data directory moved to store/, beside the stores it
// guards. Kept so that a host's include of the old path still builds; include
// "kestrova/platform/foundation/store/DataDirectory.h" instead. A later minor version removes it.

#include "kestrova/platform/foundation/store/DataDirectory.h"
