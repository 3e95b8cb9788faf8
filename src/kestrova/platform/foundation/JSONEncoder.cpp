/*
 * Turns single values into JSON text and parsed JSON members into plain texts. The Kind writers
 * append to a buffer shared by a whole record or list, so they must never clear it, and a false
 * return stops the containers around them. The memberText helpers instead replace their output,
 * since each holds one member. Both objectMemberTexts and memberTextOfJSON parse first and then
 * format through valueText, which keeps their results alike.
 */
#include "kestrova/platform/foundation/JSONEncoder.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "kestrova/platform/foundation/JSONWriter.h"
#include "kestrova/platform/foundation/Text.h"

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
    // JSON has no form for NaN or infinity. The check comes before the append, so nothing of the
    // refused number reaches out, though text written earlier stays there.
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
    // A default-constructed JSONAny holds no text; appending that would leave a member without a
    // value, as in {"a":}. Other text goes out exactly as kept.
    out += value.json.empty() ? std::string("null") : value.json;
    return true;
}

void memberTextOf(const std::string& value, std::string& out) {
    // Valid UTF-8 reads back as itself; other bytes take the writer's replacements.
    if (isValidUTF8(value)) {
        out = value;
    } else {
        (void)memberTextOfJSON(quote(value), out);
    }
}

bool memberTextOf(double value, std::string& out, std::string& error) {
    // The shortest plain decimal that reads back as the same number reads back as that text:
    // as a whole number (1500, or past the 64-bit range as a number again) or a decimal one.
    if (!std::isfinite(value)) {
        error = "number is not finite";
        return false;
    }
    out = formatDecimal(value);
    return true;
}

}  // namespace json_detail

namespace {
std::string valueText(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::string:
            return value.get<std::string>();
        case nlohmann::ordered_json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        // The parser stores whole numbers without a minus sign as unsigned: 18446744073709551615
        // prints in full here but would not fit std::int64_t.
        case nlohmann::ordered_json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case nlohmann::ordered_json::value_t::number_float:
            return formatDecimal(value.get<double>());
        default:
            // Indent -1 gives compact text, so [1, "a"] becomes [1,"a"], its inner string still
            // quoted. The replace handler substitutes invalid UTF-8 where the default one would
            // throw.
            return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
}
}  // namespace

bool json_detail::memberTextOfJSON(const std::string& json, std::string& out) {
    nlohmann::ordered_json value;
    try {
        // Parsing fills a local value, so out keeps its old text on failure.
        value = nlohmann::ordered_json::parse(json);
    } catch (const nlohmann::ordered_json::exception&) {
        return false;
    }
    out = valueText(value);
    return true;
}

std::optional<std::vector<std::pair<std::string, std::string>>> objectMemberTexts(
    const std::string& text) {
    nlohmann::ordered_json root;
    try {
        root = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::ordered_json::exception&) {
        return std::nullopt;
    }
    // A lone scalar or an array such as [1] also parses, but has no keys to list.
    if (!root.is_object()) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> members;
    members.reserve(root.size());
    for (const auto& [key, value] : root.items()) members.emplace_back(key, valueText(value));
    return members;
}

}  // namespace kestrova::platform
