#pragma once
// Bytes as the platform's `Data`: a byte string (not necessarily text).

#include <string>
#include <string_view>

namespace kestrova::platform {
using Data = std::string;

// `base64EncodedString()`: the bytes in base64 (RFC 4648 section 4), padded, on one line.
std::string base64EncodedString(std::string_view bytes);
}  // namespace kestrova::platform
