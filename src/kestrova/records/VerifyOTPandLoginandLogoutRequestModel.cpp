/*
 * Builds one request record in two shapes and maps it to JSON keys. The constructor chosen decides
 * which optional members are filled, and wirePairs() passes the record on as it stands.
 */
#include "kestrova/records/VerifyOTPandLoginandLogoutRequestModel.h"

#include <utility>

namespace kestrova {

// An empty argument still fills its optional: an `otp` of "" is present, not missing.
VerifyOTPandLoginandLogoutRequestModel::VerifyOTPandLoginandLogoutRequestModel(
    std::string number, std::string reg_id, std::string enc_key, std::string otp,
    std::string need_json)
    : number(std::move(number)),
      reg_id(std::move(reg_id)),
      enc_key(std::move(enc_key)),
      otp(std::move(otp)),
      need_json(std::move(need_json)) {}

// Only the argument count selects this constructor. Four arguments meant as number, reg_id,
// enc_key, otp would compile and put the number in `reg_id`.
VerifyOTPandLoginandLogoutRequestModel::VerifyOTPandLoginandLogoutRequestModel(
    std::string reg_id, std::string enc_key, std::string cus_session, std::string need_json)
    : reg_id(std::move(reg_id)),
      enc_key(std::move(enc_key)),
      cus_session(std::move(cus_session)),
      need_json(std::move(need_json)) {}

void VerifyOTPandLoginandLogoutRequestModel::describe(
    platform::JSONFields<VerifyOTPandLoginandLogoutRequestModel>& f) {
    using R = VerifyOTPandLoginandLogoutRequestModel;
    f.optional("number", &R::number);
    f.required("reg_id", &R::reg_id);
    f.required("enc_key", &R::enc_key);
    f.optional("otp", &R::otp);
    f.optional("cus_session", &R::cus_session);
    f.optional("need_json", &R::need_json);
}

RequestPairs VerifyOTPandLoginandLogoutRequestModel::wirePairs() const {
    // Texts alone always have a JSON form.
    return wire::pairsOf(*this).value_or(RequestPairs{});
}

}  // namespace kestrova
