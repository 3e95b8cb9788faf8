#pragma once
// Private to the JSON sources (it includes nlohmann/json): the parsed node behind a JSONValue,
// shared by the values' view (JSON.cpp) and the single-pass reader (JSONReader.cpp).

#include <cstdint>
#include <nlohmann/json.hpp>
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

enum class IntegerFit { Fits, NotNumber, Fraction, OutOfRange };

// Classifies a JSON number literal by its exact decimal value, which a double may round: 10.0 and
// 1e2 are whole, 10.0000000000000000001 is not, -9223372036854775809 is out of range.
IntegerFit classifyLiteral(const std::string& text, std::int64_t& out);

// The value that a frame of keepFrame() kept.
const json& keptNode(Frame& kept);

}  // namespace kestrova::platform::json_detail
