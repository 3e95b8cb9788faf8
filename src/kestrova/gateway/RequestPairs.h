#pragma once
// The key and value pairs that a request record sends, in the order of its key table.
//
// Every request record of the gateway's services is flat: each field maps to one wire key through
// an explicit table. A field without a value is left out, an empty text is still sent (as its key
// with an empty value). The transport adds "lang" and percent-encodes the pairs.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {

using RequestPair = std::pair<std::string, std::string>;
using RequestPairs = std::vector<RequestPair>;

namespace wire {

// A field that always holds a value.
inline void put(RequestPairs& pairs, const char* key, const std::string& value) {
    pairs.emplace_back(key, value);
}

// A field that may hold no value: written only when it has one.
inline void put(RequestPairs& pairs, const char* key, const std::optional<std::string>& value) {
    if (value) {
        pairs.emplace_back(key, *value);
    }
}

}  // namespace wire
}  // namespace kestrova
