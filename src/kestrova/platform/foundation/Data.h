#pragma once
// Bytes as the platform's `Data`: a byte string (not necessarily text).

#include <string>

namespace kestrova::platform {
using Data = std::string;
}
