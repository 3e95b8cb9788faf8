#pragma once

// Small helpers shared by the simulated services (internal to the simulator's sources).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway-sim/FormCodec.h"
#include "gateway-sim/GatewayModel.h"

namespace gateway_sim::detail {

// Replies keep their keys in the order written, as the gateway's own do.
using Json = nlohmann::ordered_json;

ServiceReply jsonReply(const Json& body, int status = 200);

// Compact JSON written straight into text, for the lists that grow with the configuration (the
// session's gateways, the offers): a tree per request costs milliseconds at hundreds of entries.
class JsonText {
public:
    JsonText& beginObject();
    JsonText& endObject();
    JsonText& beginArray();
    JsonText& endArray();
    JsonText& key(std::string_view key);
    JsonText& value(std::string_view text);
    JsonText& value(std::int64_t number);
    JsonText& value(const std::vector<std::string>& texts);
    template <class T>
    JsonText& member(std::string_view name, const T& v) {
        return key(name).value(v);
    }
    const std::string& text() const { return out_; }

private:
    void separate();
    std::string out_;
    bool first_ = true;  // nothing written yet in the open container
};

// A reply whose member `key` (set to kRawPlaceholder in `body`, where it keeps its place) is the
// JSON text `raw`.
inline const char* const kRawPlaceholder = "\x01raw\x01";
ServiceReply jsonReplyWithRaw(const Json& body, const std::string& raw, int status = 200);
ServiceReply htmlReply(const std::string& html, int status = 200);
ServiceReply notFound();
ServiceReply methodNotAllowed();

// The value of the last pair with this key.
std::optional<std::string> param(const Pairs& params, const std::string& key);
std::string paramOr(const Pairs& params, const std::string& key, const std::string& fallback = {});

std::string randomHex(std::size_t length, bool upper);
std::string randomDigits(std::size_t length);
std::string timestamp();  // local "YYYY-MM-DD HH:MM:SS"

// "1500.00".
std::string money(double amount);
// A whole text that reads as a finite number, else none.
std::optional<double> parseNumber(const std::string& text);

// A Bangladeshi mobile number in its 11-digit local form ("01…"), from "01…", "8801…" or
// "+8801…"; none for anything else.
std::optional<std::string> localMobile(const std::string& text);

// Card numbers: blanks removed, digits only, 12 to 19 of them and a valid check digit.
std::optional<std::string> cardDigits(const std::string& text);
std::string cardBrand(const std::string& digits);   // "VISA", "MASTERCARD", "AMEX" or "OTHER"
std::string maskedCard(const std::string& digits);  // first six, X's, last four
bool expiryValid(const std::string& text);          // "MM/YY", this month or later
bool cvvValid(const std::string& cvv, const std::string& brand);

std::string htmlEscape(const std::string& text);

}  // namespace gateway_sim::detail
