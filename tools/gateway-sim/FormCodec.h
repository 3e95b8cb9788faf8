#pragma once

// The key and value pairs of the gateway's requests: "k=v" joined by "&", each side
// percent-encoded. The client encodes "+" as "%2B", so a literal "+" stays a plus sign here.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gateway_sim {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// "%XX" (either letter case) becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text);

// Splits on "&" and on the first "=" of each piece, then decodes both sides. Empty pieces are
// skipped; a piece without "=" is a key with an empty value. Order and duplicates are kept.
Pairs decodePairs(std::string_view text);

// Every byte but ASCII letters, digits and "-._~" as "%XX" (upper case), for the addresses the
// simulator writes itself.
std::string percentEncode(std::string_view text);

}  // namespace gateway_sim
