/*
 * Helpers that build replies, write JSON, look up request pairs, draw random text and check what a
 * customer types. Only JsonText keeps state between calls; its text can be set into a JSON reply
 * through jsonReplyWithRaw. The input checks report bad text by an empty optional or false, while
 * a failing random source throws. cardBrand and maskedCard expect the bare digits that cardDigits
 * returns.
 */
#include "gateway-sim/ModelSupport.h"

#include <openssl/rand.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace gateway_sim::detail {

ServiceReply jsonReply(const Json& body, int status) {
    ServiceReply reply;
    reply.status = status;
    reply.body = body.dump();
    reply.contentType = "application/json";
    return reply;
}

ServiceReply jsonReplyWithRaw(const Json& body, const std::string& raw, int status) {
    ServiceReply reply = jsonReply(body, status);
    // Dumping the marker gives it the same quotes and escapes it has in the body, so the
    // replacement takes the quotes away too and raw stands there as a value. Only the first match
    // is replaced.
    const std::string marker = Json(kRawPlaceholder).dump();
    if (const auto at = reply.body.find(marker); at != std::string::npos) {
        reply.body.replace(at, marker.size(), raw);
    }
    return reply;
}

// One flag serves every depth: opening a container or writing a key sets first_, and a finished
// value or a closed container clears it. Thus {"a":1,"b":2} gets its one comma before "b".
void JsonText::separate() {
    if (!first_) out_ += ',';
    first_ = false;
}

JsonText& JsonText::beginObject() {
    separate();
    out_ += '{';
    first_ = true;
    return *this;
}
JsonText& JsonText::endObject() {
    out_ += '}';
    first_ = false;
    return *this;
}
JsonText& JsonText::beginArray() {
    separate();
    out_ += '[';
    first_ = true;
    return *this;
}
JsonText& JsonText::endArray() {
    out_ += ']';
    first_ = false;
    return *this;
}
JsonText& JsonText::key(std::string_view key) {
    value(key);
    out_ += ':';
    first_ = true;  // the value that follows takes no comma
    return *this;
}
JsonText& JsonText::value(std::string_view text) {
    separate();
    out_ += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out_ += '\\';
            out_ += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out_ += escaped;
        } else {
            out_ += c;
        }
    }
    out_ += '"';
    return *this;
}
JsonText& JsonText::value(std::int64_t number) {
    separate();
    out_ += std::to_string(number);
    return *this;
}
JsonText& JsonText::value(const std::vector<std::string>& texts) {
    beginArray();
    for (const std::string& text : texts) value(text);
    return endArray();
}

ServiceReply htmlReply(const std::string& html, int status) {
    ServiceReply reply;
    reply.status = status;
    reply.body = html;
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

ServiceReply notFound() {
    return htmlReply(
        "<!DOCTYPE html><html><head><title>Not Found</title></head><body><h1>Not "
        "Found</h1></body></html>",
        404);
}

ServiceReply methodNotAllowed() {
    return jsonReply(Json{{"status", "FAILED"}, {"message", "Method not allowed"}}, 405);
}

std::optional<std::string> param(const Pairs& params, const std::string& key) {
    for (auto it = params.rbegin(); it != params.rend(); ++it) {
        if (it->first == key) return it->second;
    }
    return std::nullopt;
}

// The fallback stands in for a missing key only; a key sent with an empty value gives the empty
// string.
std::string paramOr(const Pairs& params, const std::string& key, const std::string& fallback) {
    return param(params, key).value_or(fallback);
}

namespace {

void randomBytes(unsigned char* out, std::size_t count) {
    if (RAND_bytes(out, static_cast<int>(count)) != 1) {
        throw std::runtime_error("gateway simulator: no random bytes");
    }
}

}  // namespace

// Each digit spends one random byte and keeps its low four bits; 256 is a multiple of 16, so all
// digits are equally likely.
std::string randomHex(std::size_t length, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string bytes(length, '\0');
    randomBytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    std::string out;
    out.reserve(length);
    for (char b : bytes) out.push_back(digits[static_cast<unsigned char>(b) & 0x0F]);
    return out;
}

std::string randomDigits(std::size_t length) {
    std::string out;
    while (out.size() < length) {
        unsigned char b = 0;
        randomBytes(&b, 1);
        if (b < 250) out.push_back(static_cast<char>('0' + b % 10));  // no bias towards low digits
    }
    return out;
}

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own tm, where localtime would share one between the servers'
    // threads.
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string money(double amount) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", amount);
    return text;
}

// strtod skips leading blanks and stops at the first character it cannot use, so both ends are
// checked. "1e3" and "-5" pass; "12x", "nan" and the overflowing "1e999" do not.
std::optional<double> parseNumber(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::string> localMobile(const std::string& text) {
    std::string rest = text;
    if (rest.rfind("+88", 0) == 0) {
        rest = rest.substr(3);
    } else if (rest.rfind("88", 0) == 0 && rest.size() == 13) {
        // A bare 88 is dropped only from 13 characters: "8801711000000" becomes "01711000000".
        rest = rest.substr(2);
    }
    if (rest.size() != 11 || rest[0] != '0' || rest[1] != '1' || rest[2] < '3' || rest[2] > '9')
        return std::nullopt;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return rest;
}

std::optional<std::string> cardDigits(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c == ' ') continue;
        if (c < '0' || c > '9') return std::nullopt;
        digits.push_back(c);
    }
    if (digits.size() < 12 || digits.size() > 19) return std::nullopt;
    // Luhn's check: from the right, every second digit is doubled, less 9 when above 9. For 4111
    // 1111 1111 1111 the eight plain digits add 8 and the eight doubled ones 14 + 8, and 30
    // passes.
    int sum = 0;
    bool twice = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int d = *it - '0';
        if (twice) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    if (sum % 10 != 0) return std::nullopt;
    return digits;
}

std::string cardBrand(const std::string& digits) {
    if (digits.empty()) return "OTHER";
    if (digits[0] == '4') return "VISA";
    // A number too short for a prefix gives 0, which lies in none of the ranges below.
    const int two = digits.size() >= 2 ? std::atoi(digits.substr(0, 2).c_str()) : 0;
    const int four = digits.size() >= 4 ? std::atoi(digits.substr(0, 4).c_str()) : 0;
    if ((two >= 51 && two <= 55) || (four >= 2221 && four <= 2720)) return "MASTERCARD";
    if (two == 34 || two == 37) return "AMEX";
    return "OTHER";
}

std::string maskedCard(const std::string& digits) {
    // Ten digits or fewer have nothing between the first six and the last four, and below ten the
    // count of X's would wrap around. Sixteen digits give "411111XXXXXX1111".
    if (digits.size() <= 10) return digits;
    return digits.substr(0, 6) + std::string(digits.size() - 10, 'X') +
           digits.substr(digits.size() - 4);
}

bool expiryValid(const std::string& text) {
    if (text.size() != 5 || text[2] != '/') return false;
    for (std::size_t i : {0u, 1u, 3u, 4u}) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    const int month = std::atoi(text.substr(0, 2).c_str());
    const int year = 2000 + std::atoi(text.substr(3, 2).c_str());
    if (month < 1 || month > 12) return false;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int thisYear = local.tm_year + 1900;
    const int thisMonth = local.tm_mon + 1;
    // A card counts through the whole of its expiry month, in local time.
    return year > thisYear || (year == thisYear && month >= thisMonth);
}

bool cvvValid(const std::string& cvv, const std::string& brand) {
    const std::size_t wanted = brand == "AMEX" ? 4 : 3;
    if (cvv.size() != wanted) return false;
    for (char c : cvv) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// One pass over the input, so the ampersands it writes are not escaped again; with both quotes
// covered, the result also fits inside a quoted attribute.
std::string htmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace gateway_sim::detail
