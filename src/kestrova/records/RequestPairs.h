#pragma once
// The key and value pairs that a request record sends.
//
// Every request record of the gateway's services is flat: each field maps to one wire key through
// the record's explicit key table (its `describe`), which both writes and reads it as JSON. A field
// without a value is left out, an empty text is still sent (as its key with an empty value). The
// transport adds "lang" and percent-encodes the pairs.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/foundation/JSONEncoder.h"

namespace kestrova {

using RequestPair = std::pair<std::string, std::string>;
using RequestPairs = std::vector<RequestPair>;

namespace wire {

// The members of the record's JSON object as reading it back gives them, in key-table order:
// texts as they are, numbers in plain decimal notation; made straight from the record rather than
// written to JSON and read back (the same pairs, without that work on the main thread). No value
// when the record cannot be written (a number that is not finite).
template <class Record>
std::optional<RequestPairs> pairsOf(const Record& record) {
    return platform::JSONEncoder::memberTexts(record);
}

}  // namespace wire
}  // namespace kestrova
