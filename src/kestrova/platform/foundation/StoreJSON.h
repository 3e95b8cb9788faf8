#pragma once
// Private to the stores' sources (it includes nlohmann/json): how a store's JSON file is parsed,
// and how a byte string is written into and read back from it without loss. Valid UTF-8 is
// written as a JSON string; anything else (JSON can't hold it) as {"hex": "..."}.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "kestrova/platform/foundation/Text.h"

namespace kestrova::platform::store_json {

// A store file nests four levels at most; the parser would build every level of a deeper one
// (about 80 bytes of memory for each byte of "[[[[...").
constexpr int kMaxDepth = 16;

// The document in `bytes`, or a discarded value when it is not JSON or nests deeper than
// `kMaxDepth` (looked at before anything is built).
inline nlohmann::json parseFile(std::string_view bytes) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : bytes) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) {
                return nlohmann::json(nlohmann::json::value_t::discarded);
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
}

inline nlohmann::json textToJSON(const std::string& text) {
    if (isValidUTF8(text)) {
        return text;
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (unsigned char c : text) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 0x0F]);
    }
    return nlohmann::json{{"hex", hex}};
}

inline std::optional<std::string> textFromJSON(const nlohmann::json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (!value.is_object() || value.size() != 1 || !value.contains("hex") ||
        !value["hex"].is_string()) {
        return std::nullopt;
    }
    const auto& hex = value["hex"].get_ref<const std::string&>();
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]);
        int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>((hi << 4) | lo));
    }
    return out;
}

}  // namespace kestrova::platform::store_json
