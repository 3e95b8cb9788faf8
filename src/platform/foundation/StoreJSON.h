/*
 * Turns byte strings into JSON values and back, so that reading a written value gives the same
 * bytes. `isValidUTF8` chooses the form on writing; on reading, the JSON type alone tells the
 * forms apart, so a text that merely looks like hex stays a text.
 */
#pragma once
// Private to the stores' sources (it includes nlohmann/json): how a byte string is written into
// and read back from a store's JSON file without loss. Valid UTF-8 is written as a JSON string;
// anything else (JSON can't hold it) as {"hex": "..."}.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace platform::store_json {

// Has to be strict: nlohmann/json throws by default when it dumps a string that is not valid
// UTF-8.
inline bool isValidUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        char32_t cp;
        // The smallest code point that needs this length; C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        char32_t minimum;
        if ((c & 0xE0) == 0xC0) {
            length = 2, cp = c & 0x1F, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, cp = c & 0x0F, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, cp = c & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end is refused before its missing bytes are indexed.
        if (i + length > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Surrogates are refused too: ED A0 80 decodes to 0xD800.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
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

// Gives none for any shape `textToJSON` doesn't write, except that upper-case hex digits are
// accepted.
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
        // "ff" gives 15 and 15, so (15 << 4) | 15 = 255, the byte FF.
        out.push_back(static_cast<char>((hi << 4) | lo));
    }
    return out;
}

}  // namespace platform::store_json
