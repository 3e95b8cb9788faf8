#pragma once
// Private to the JSON sources (it includes nlohmann/json): the parsed node behind a JSONValue,
// shared by the values' view (JSON.cpp) and the single-pass reader (JSONReader.cpp).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "kestrova/platform/foundation/JSON.h"

namespace kestrova::platform::json_detail {

using nlohmann::json;

struct Access {
    static JSONValue make(const json* node, std::string path) {
        return JSONValue(node, std::move(path));
    }
    static const json& node(const JSONValue& v) { return *static_cast<const json*>(v.node_); }
};

inline const json& nodeOf(const JSONValue& v) {
    return Access::node(v);
}

// Where the first long token starts that the parser would refuse (a text longer than 64 KiB that
// is left open or breaks a rule of JSON text, a number longer than 64 KiB); none when there is
// none. The parser is given the text up to there: what it reports before is reported first, and
// it never reads the token, whose refusal would copy it several times over.
std::optional<std::size_t> firstRefusedLongToken(const Data& data);

enum class IntegerFit { Fits, NotNumber, Fraction, OutOfRange };

// Classifies a JSON number literal by its exact decimal value, which a double may round: 10.0 and
// 1e2 are whole, 10.0000000000000000001 is not, -9223372036854775809 is out of range.
IntegerFit classifyLiteral(const std::string& text, std::int64_t& out);

// The value that a frame of keepFrame() kept.
const json& keptNode(Frame& kept);

}  // namespace kestrova::platform::json_detail
