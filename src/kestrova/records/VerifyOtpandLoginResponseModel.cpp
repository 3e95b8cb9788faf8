/*
 * Maps a login reply to records through three nested tables, outermost last. The session and
 * customer fields sit two optional `data` levels down, so both must be present before they can be
 * read.
 */
#include "kestrova/records/VerifyOtpandLoginResponseModel.h"

namespace kestrova {

void VerifyOTPandLoginDataSub::describe(platform::JSONFields<VerifyOTPandLoginDataSub>& f) {
    using R = VerifyOTPandLoginDataSub;
    f.optional("actionStatus", &R::actionStatus);
    f.optional("msgToDisplay", &R::msgToDisplay);
    f.optional("systemMesg", &R::systemMesg);
    f.optional("custSession", &R::custSession);
    f.optional("custFName", &R::custFName);
    f.optional("custLName", &R::custLName);
    // A text, not a bool: testing the optional tells only whether a value came, not what it says.
    f.optional("isMobileNoVerified", &R::isMobileNoVerified);
    f.optional("mobileNo", &R::mobileNo);
    // The only entry here that is a record type of its own instead of a text.
    f.optional("cardNos", &R::cardsNo);
}

void VerifyOTPandLoginDataMain::describe(platform::JSONFields<VerifyOTPandLoginDataMain>& f) {
    f.optional("status", &VerifyOTPandLoginDataMain::status);
    f.optional("data", &VerifyOTPandLoginDataMain::data);
}

void VerifyOtpandLoginResponseModel::describe(
    platform::JSONFields<VerifyOtpandLoginResponseModel>& f) {
    f.optional("status", &VerifyOtpandLoginResponseModel::status);
    f.optional("message", &VerifyOtpandLoginResponseModel::message);
    f.optional("data", &VerifyOtpandLoginResponseModel::data);
}

}  // namespace kestrova
