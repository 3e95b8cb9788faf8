/*
 * Maps the login-status reply to its JSON keys through three tables, one for each level of
 * nesting. The outer reply holds a "data" object, which holds a second "data" object with the
 * customer's details, so a profile field such as "custFName" sits at data.data.custFName.
 */
#include "kestrova/records/LoginStatusResponseModel.h"

namespace kestrova {

void VerifyLoginSessionDataSub::describe(platform::JSONFields<VerifyLoginSessionDataSub>& f) {
    using R = VerifyLoginSessionDataSub;
    f.optional("actionStatus", &R::actionStatus);
    f.optional("msgToDisplay", &R::msgToDisplay);
    f.optional("systemMesg", &R::systemMesg);
    f.optional("loginID", &R::loginID);
    f.optional("isOTPEnable", &R::isOTPEnable);
    f.optional("registeredOn", &R::registeredOn);
    f.optional("custFName", &R::custFName);
    f.optional("custLName", &R::custLName);
    f.optional("gender", &R::gender);
    f.optional("profileImage", &R::profileImage);
    f.optional("dtOfBirth", &R::dtOfBirth);
    f.optional("shipmentAddress1", &R::shipmentAddress1);
    f.optional("shipmentAddress2", &R::shipmentAddress2);
    f.optional("shipmentCity", &R::shipmentCity);
    f.optional("shipmentState", &R::shipmentState);
    f.optional("shipmentPostcode", &R::shipmentPostcode);
    f.optional("shipmentCountry", &R::shipmentCountry);
    f.optional("isMobileNoVerified", &R::isMobileNoVerified);
    f.optional("mobileNo", &R::mobileNo);
    f.optional("isEmailIdVerified", &R::isEmailIdVerified);
    f.optional("emailId", &R::emailId);
    // The list goes through CardsNoDataList, a type from CardsNoData.h, rather than a plain vector
    // of records.
    f.optional("cardNos", &R::cardNos);
    // A number read from its own key; nothing here compares it with the length of "cardNos", so
    // the two may disagree.
    f.optional("getNoOfCard", &R::getNoOfCard);
}

void VerifyLoginSessionData::describe(platform::JSONFields<VerifyLoginSessionData>& f) {
    // Separate from the outer reply's "status": both levels carry one, and each is read on its
    // own.
    f.optional("status", &VerifyLoginSessionData::status);
    f.optional("data", &VerifyLoginSessionData::data);
}

void VerifyLoginSessionResponseModel::describe(
    platform::JSONFields<VerifyLoginSessionResponseModel>& f) {
    f.optional("status", &VerifyLoginSessionResponseModel::status);
    f.optional("message", &VerifyLoginSessionResponseModel::message);
    f.optional("data", &VerifyLoginSessionResponseModel::data);
}

}  // namespace kestrova
