/*
 * Ties the JSON keys of a request and its nested reply to record members, one describe() table per
 * type. The outgoing record goes whole through wire::pairsOf. The reply is optional at each level,
 * so a caller must test both `data` members before reading the innermost texts.
 */
#include "kestrova/records/SendOTPModels.h"

#include <utility>

namespace kestrova {

// Inside each initializer's parentheses the name means the parameter, so the argument is moved
// into the member of the same name.
SendOTPRequestModel::SendOTPRequestModel(std::string Phone, std::string regId, std::string encKey)
    : Phone(std::move(Phone)), regId(std::move(regId)), encKey(std::move(encKey)) {}

void SendOTPRequestModel::describe(platform::JSONFields<SendOTPRequestModel>& f) {
    using R = SendOTPRequestModel;
    f.required("phone", &R::Phone);
    f.required("reg_id", &R::regId);
    f.required("enc_key", &R::encKey);
}

RequestPairs SendOTPRequestModel::wirePairs() const {
    // Texts alone always have a JSON form.
    return wire::pairsOf(*this).value_or(RequestPairs{});
}

void SendOTPDataSub::describe(platform::JSONFields<SendOTPDataSub>& f) {
    f.optional("actionStatus", &SendOTPDataSub::actionStatus);
    f.optional("msgToDisplay", &SendOTPDataSub::MsgToDisplay);
    f.optional("systemMesg", &SendOTPDataSub::systemMesg);
}

void SendOTPDataMain::describe(platform::JSONFields<SendOTPDataMain>& f) {
    f.optional("status", &SendOTPDataMain::status);
    f.optional("data", &SendOTPDataMain::data);
}

void SendOTPResponseModel::describe(platform::JSONFields<SendOTPResponseModel>& f) {
    f.optional("status", &SendOTPResponseModel::status);
    f.optional("message", &SendOTPResponseModel::message);
    // With both levels present, the innermost text is at `data->data->actionStatus`.
    f.optional("data", &SendOTPResponseModel::data);
}

}  // namespace kestrova
