/*
 * Hands out the version text that the KESTROVA_VERSION_TEXT macro fixes at compile time.
 */
#include "kestrova/public/Version.h"

namespace kestrova {

std::string_view versionText() {
    return KESTROVA_VERSION_TEXT;
}

}  // namespace kestrova
