#pragma once
// Sending and resending the one-time password ("send_checkout_otp", "resend_checkout_otp"): one
// request and one reply record serve both exchanges.

#include <optional>
#include <string>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/records/RequestPairs.h"

namespace kestrova {

struct SendOTPRequestModel {
    std::string Phone;
    std::string regId;
    std::string encKey;

    // Made empty to be read from JSON.
    SendOTPRequestModel() = default;
    SendOTPRequestModel(std::string Phone, std::string regId, std::string encKey);

    // The key table; reading needs all three keys as texts.
    static void describe(platform::JSONFields<SendOTPRequestModel>& f);

    // Always exactly "phone", "reg_id" and "enc_key", empty texts included.
    RequestPairs wirePairs() const;
};

struct SendOTPDataSub {
    std::optional<std::string> actionStatus;
    std::optional<std::string> MsgToDisplay;  // filled from "msgToDisplay" only
    std::optional<std::string> systemMesg;

    static void describe(platform::JSONFields<SendOTPDataSub>& f);
};

struct SendOTPDataMain {
    std::optional<std::string> status;
    std::optional<SendOTPDataSub> data;

    static void describe(platform::JSONFields<SendOTPDataMain>& f);
};

struct SendOTPResponseModel {
    std::optional<std::string> status;
    std::optional<std::string> message;
    std::optional<SendOTPDataMain> data;

    static void describe(platform::JSONFields<SendOTPResponseModel>& f);
};

}  // namespace kestrova
