// Compiled twice: once with the source tree's resources (for what runs in the build tree) and
// once with the installed ones (for the package), so each build of the library finds its own.

#include "kestrova/core/ResourceDirectory.h"

#include <cstdlib>

#ifndef KESTROVA_RESOURCE_DIR
#error "KESTROVA_RESOURCE_DIR must name the folder of the library's images"
#endif

namespace kestrova {

std::string bundledResourceDirectory() {
    if (const char* moved = std::getenv("KESTROVA_RESOURCE_DIR"); moved && *moved) return moved;
    return KESTROVA_RESOURCE_DIR;
}

}  // namespace kestrova
