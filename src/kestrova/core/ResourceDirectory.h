#pragma once
// The folder of the library's own images (logos, card brands, icons): the installed package's
// "share/kestrova/resources" below its prefix, or the source tree's for what runs in the build
// tree. An installation moved elsewhere names its folder in the environment variable
// KESTROVA_RESOURCE_DIR, which wins when set.

#include <string>

namespace kestrova {

std::string bundledResourceDirectory();

}  // namespace kestrova
