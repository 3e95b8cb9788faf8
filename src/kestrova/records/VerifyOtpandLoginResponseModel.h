#pragma once
// The reply of the one-time-password verification ("verify_checkout_otp"): the outcome and, on
// success, the customer's session, mobile number, names and saved cards.

#include <optional>
#include <string>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/records/CardsNoData.h"

namespace kestrova {

struct VerifyOTPandLoginDataSub {
    std::optional<std::string> actionStatus;
    std::optional<std::string> msgToDisplay;
    std::optional<std::string> systemMesg;
    std::optional<std::string> custSession;  // never log
    std::optional<std::string> custFName;
    std::optional<std::string> custLName;
    std::optional<std::string> isMobileNoVerified;
    std::optional<std::string> mobileNo;
    std::optional<CardsNoDataList> cardsNo;  // wire key "cardNos"

    static void describe(platform::JSONFields<VerifyOTPandLoginDataSub>& f);
};

struct VerifyOTPandLoginDataMain {
    std::optional<std::string> status;
    std::optional<VerifyOTPandLoginDataSub> data;

    static void describe(platform::JSONFields<VerifyOTPandLoginDataMain>& f);
};

struct VerifyOtpandLoginResponseModel {
    std::optional<std::string> status;
    std::optional<std::string> message;
    std::optional<VerifyOTPandLoginDataMain> data;

    static void describe(platform::JSONFields<VerifyOtpandLoginResponseModel>& f);
};

}  // namespace kestrova
