#pragma once
// One request for three customer-service exchanges: the one-time-password verification
// ("verify_checkout_otp"), the login-status check ("login_status") and the logout ("logoff").
// Which keys go out follows from the constructor that filled the record.

#include <optional>
#include <string>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/records/RequestPairs.h"

namespace kestrova {

struct VerifyOTPandLoginandLogoutRequestModel {
    std::optional<std::string> number;
    std::string reg_id;
    std::string enc_key;
    std::optional<std::string> otp;
    std::optional<std::string> cus_session;
    std::optional<std::string> need_json;

    // The verification: "number", "reg_id", "enc_key", "otp", "need_json"; no "cus_session".
    // Made empty to be read from JSON.
    VerifyOTPandLoginandLogoutRequestModel() = default;
    VerifyOTPandLoginandLogoutRequestModel(std::string number, std::string reg_id,
                                           std::string enc_key, std::string otp,
                                           std::string need_json);

    // The login-status check and the logout: "reg_id", "enc_key", "cus_session", "need_json".
    VerifyOTPandLoginandLogoutRequestModel(std::string reg_id, std::string enc_key,
                                           std::string cus_session, std::string need_json);

    // The key table; reading needs "reg_id" and "enc_key" as texts, the others may be missing.
    static void describe(platform::JSONFields<VerifyOTPandLoginandLogoutRequestModel>& f);

    RequestPairs wirePairs() const;
};

}  // namespace kestrova
