#include "kestrova/platform/foundation/JSONEncoder.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "kestrova/platform/foundation/JSONWriter.h"

namespace kestrova::platform {

namespace json_detail {

bool Kind<std::string>::write(const std::string& value, std::string& out, std::string&) {
    out += quote(value);
    return true;
}

bool Kind<std::int64_t>::write(const std::int64_t& value, std::string& out, std::string&) {
    out += std::to_string(value);
    return true;
}

bool Kind<int>::write(const int& value, std::string& out, std::string&) {
    out += std::to_string(value);
    return true;
}

bool Kind<double>::write(const double& value, std::string& out, std::string& error) {
    if (!std::isfinite(value)) {
        error = "number is not finite";
        return false;
    }
    out += formatDecimal(value);
    return true;
}

bool Kind<bool>::write(const bool& value, std::string& out, std::string&) {
    out += value ? "true" : "false";
    return true;
}

bool Kind<JSONAny>::write(const JSONAny& value, std::string& out, std::string&) {
    out += value.json.empty() ? std::string("null") : value.json;
    return true;
}

}  // namespace json_detail

std::optional<std::vector<std::pair<std::string, std::string>>> objectMemberTexts(
    const std::string& text) {
    nlohmann::ordered_json root;
    try {
        root = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::ordered_json::exception&) {
        return std::nullopt;
    }
    if (!root.is_object()) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> members;
    members.reserve(root.size());
    for (const auto& [key, value] : root.items()) {
        std::string valueText;
        switch (value.type()) {
            case nlohmann::ordered_json::value_t::string:
                valueText = value.get<std::string>();
                break;
            case nlohmann::ordered_json::value_t::number_integer:
                valueText = std::to_string(value.get<std::int64_t>());
                break;
            case nlohmann::ordered_json::value_t::number_unsigned:
                valueText = std::to_string(value.get<std::uint64_t>());
                break;
            case nlohmann::ordered_json::value_t::number_float:
                valueText = formatDecimal(value.get<double>());
                break;
            default:
                valueText =
                    value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
                break;
        }
        members.emplace_back(key, std::move(valueText));
    }
    return members;
}

}  // namespace kestrova::platform
