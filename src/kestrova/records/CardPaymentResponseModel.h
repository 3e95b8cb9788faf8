#pragma once
// The reply of both card payments ("transact" and "payment/card_index").

#include <optional>
#include <string>

#include "kestrova/platform/foundation/JSON.h"

namespace kestrova {

struct CardPaymentData {
    std::optional<std::string>
        type;  // exactly "moto": `url` is an address; otherwise it is HTML text
    std::optional<std::string> html;
    std::optional<std::string> url;

    static void describe(platform::JSONFields<CardPaymentData>& f);
};

struct CardPaymentResponseModel {
    std::optional<std::string> status;
    std::optional<std::string> message;
    std::optional<CardPaymentData> data;

    static void describe(platform::JSONFields<CardPaymentResponseModel>& f);
};

}  // namespace kestrova
