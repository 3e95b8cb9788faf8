#include "kestrova/records/PayWithCardOrSavedCardRequestModel.h"

#include <utility>

namespace kestrova {

PayWithCardOrSavedCardRequestModel::PayWithCardOrSavedCardRequestModel(
    Text reg_id, Text enc_key, Text token, Text card_no, Text expiry, Text card_cvv, Text name,
    Text save, Text session_key, Text is_emi, Text emi_tenure, Text emi_bank_id, Text offer_id,
    Text is_offer, Text need_json)
    : reg_id(std::move(reg_id)),
      enc_key(std::move(enc_key)),
      token(std::move(token)),
      card_no(std::move(card_no)),
      expiry(std::move(expiry)),
      card_cvv(std::move(card_cvv)),
      name(std::move(name)),
      save(std::move(save)),
      session_key(std::move(session_key)),
      is_emi(std::move(is_emi)),
      emi_tenure(std::move(emi_tenure)),
      emi_bank_id(std::move(emi_bank_id)),
      offer_id(std::move(offer_id)),
      is_offer(std::move(is_offer)),
      need_json(std::move(need_json)) {}

PayWithCardOrSavedCardRequestModel::PayWithCardOrSavedCardRequestModel(
    Text reg_id, Text enc_key, Text token, Text card_cvv, Text cardindex, Text session_key,
    Text is_emi, Text emi_tenure, Text emi_bank_id, Text offer_id, Text is_offer, Text need_json)
    : reg_id(std::move(reg_id)),
      enc_key(std::move(enc_key)),
      token(std::move(token)),
      card_cvv(std::move(card_cvv)),
      session_key(std::move(session_key)),
      is_emi(std::move(is_emi)),
      emi_tenure(std::move(emi_tenure)),
      emi_bank_id(std::move(emi_bank_id)),
      offer_id(std::move(offer_id)),
      is_offer(std::move(is_offer)),
      cardindex(std::move(cardindex)),
      need_json(std::move(need_json)) {}

RequestPairs PayWithCardOrSavedCardRequestModel::wirePairs() const {
    RequestPairs p;
    wire::put(p, "reg_id", reg_id);
    wire::put(p, "enc_key", enc_key);
    wire::put(p, "token", token);
    wire::put(p, "card_no", card_no);
    wire::put(p, "expiry", expiry);
    wire::put(p, "card_cvv", card_cvv);
    wire::put(p, "name", name);
    wire::put(p, "save", save);
    wire::put(p, "session_key", session_key);
    wire::put(p, "is_emi", is_emi);
    wire::put(p, "emi_tenure", emi_tenure);
    wire::put(p, "emi_bank_id", emi_bank_id);
    wire::put(p, "offer_id", offer_id);
    wire::put(p, "is_offer", is_offer);
    wire::put(p, "cardindex", cardindex);
    wire::put(p, "need_json", need_json);
    return p;
}

}  // namespace kestrova
