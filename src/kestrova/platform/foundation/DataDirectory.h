#pragma once
// Where this header was in version 0.1: the data directory moved to store/, beside the stores it
// guards. Kept so that a host's include of the old path still builds; include
// "kestrova/platform/foundation/store/DataDirectory.h" instead. A later minor version removes it.
//
// A host that includes this path is told so while it compiles. `#pragma message` is a note to
// g++ and a warning that -Werror leaves a warning to clang++, so the notice never fails a build
// (a `#warning` or `#pragma GCC warning` would fail one built with -Werror).
#pragma message( \
    "kestrova/platform/foundation/DataDirectory.h is deprecated and goes in a later minor version: include kestrova/platform/foundation/store/DataDirectory.h")

#include "kestrova/platform/foundation/store/DataDirectory.h"
