#include "kestrova/records/VerifyOTPandLoginandLogoutRequestModel.h"

#include <utility>

namespace kestrova {

VerifyOTPandLoginandLogoutRequestModel::VerifyOTPandLoginandLogoutRequestModel(
    std::string number, std::string reg_id, std::string enc_key, std::string otp,
    std::string need_json)
    : number(std::move(number)),
      reg_id(std::move(reg_id)),
      enc_key(std::move(enc_key)),
      otp(std::move(otp)),
      need_json(std::move(need_json)) {}

VerifyOTPandLoginandLogoutRequestModel::VerifyOTPandLoginandLogoutRequestModel(
    std::string reg_id, std::string enc_key, std::string cus_session, std::string need_json)
    : reg_id(std::move(reg_id)),
      enc_key(std::move(enc_key)),
      cus_session(std::move(cus_session)),
      need_json(std::move(need_json)) {}

RequestPairs VerifyOTPandLoginandLogoutRequestModel::wirePairs() const {
    RequestPairs p;
    wire::put(p, "number", number);
    wire::put(p, "reg_id", reg_id);
    wire::put(p, "enc_key", enc_key);
    wire::put(p, "otp", otp);
    wire::put(p, "cus_session", cus_session);
    wire::put(p, "need_json", need_json);
    return p;
}

}  // namespace kestrova
