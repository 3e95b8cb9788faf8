/*
 * Declares the login-status reply as three plain records, one inside the other, each with a static
 * key table for JSON. Every field is optional, so a reader must check each level for a value
 * before going down to the next.
 */
#pragma once
// The reply of the login-status check ("login_status"): whether the stored customer is still
// signed in, with the customer's profile and saved cards.

#include <cstdint>
#include <optional>
#include <string>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/records/CardsNoData.h"

namespace kestrova {

// The innermost level. Flags such as isOTPEnable and isMobileNoVerified are texts, not booleans,
// so having a value does not mean yes; the text itself must be compared.
struct VerifyLoginSessionDataSub {
    std::optional<std::string> actionStatus;
    std::optional<std::string> msgToDisplay;
    std::optional<std::string> systemMesg;
    std::optional<std::string> loginID;
    std::optional<std::string> isOTPEnable;
    std::optional<std::string> registeredOn;
    std::optional<std::string> custFName;
    std::optional<std::string> custLName;
    std::optional<std::string> gender;
    std::optional<std::string> profileImage;
    std::optional<std::string> dtOfBirth;
    std::optional<std::string> shipmentAddress1;
    std::optional<std::string> shipmentAddress2;
    std::optional<std::string> shipmentCity;
    std::optional<std::string> shipmentState;
    std::optional<std::string> shipmentPostcode;
    std::optional<std::string> shipmentCountry;
    std::optional<std::string> isMobileNoVerified;
    std::optional<std::string> mobileNo;
    std::optional<std::string> isEmailIdVerified;
    std::optional<std::string> emailId;
    // No value differs from a list without cards: the first means that no list was stored.
    std::optional<CardsNoDataList> cardNos;
    std::optional<std::int64_t> getNoOfCard;

    static void describe(platform::JSONFields<VerifyLoginSessionDataSub>& f);
};

struct VerifyLoginSessionData {
    std::optional<std::string> status;
    // May be missing even when `status` beside it has a value.
    std::optional<VerifyLoginSessionDataSub> data;

    static void describe(platform::JSONFields<VerifyLoginSessionData>& f);
};

struct VerifyLoginSessionResponseModel {
    std::optional<std::string> status;
    std::optional<std::string> message;
    std::optional<VerifyLoginSessionData> data;

    static void describe(platform::JSONFields<VerifyLoginSessionResponseModel>& f);
};

}  // namespace kestrova
