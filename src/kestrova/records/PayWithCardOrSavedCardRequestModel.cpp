/*
 * Builds the body of a card payment and turns it into key and value pairs. Two constructors fill
 * different fields, a field left without a value drops out of the pairs, and describe fixes the
 * key and the place of each one that remains.
 */
#include "kestrova/records/PayWithCardOrSavedCardRequestModel.h"

#include <utility>

namespace kestrova {

// The parameters share the members' names: in each initialiser the outer name is the member and
// the inner one the parameter. All fifteen have the same type, so swapped arguments still compile.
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

// Twelve arguments in another order: the fourth is card_cvv here but card_no above. With offer_id
// left without a value and the rest set, eleven pairs go out; an empty text makes it twelve.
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

void PayWithCardOrSavedCardRequestModel::describe(
    platform::JSONFields<PayWithCardOrSavedCardRequestModel>& f) {
    using R = PayWithCardOrSavedCardRequestModel;
    f.optional("reg_id", &R::reg_id);
    f.optional("enc_key", &R::enc_key);
    f.optional("token", &R::token);
    f.optional("card_no", &R::card_no);
    f.optional("expiry", &R::expiry);
    f.optional("card_cvv", &R::card_cvv);
    f.optional("name", &R::name);
    f.optional("save", &R::save);
    f.optional("session_key", &R::session_key);
    f.optional("is_emi", &R::is_emi);
    f.optional("emi_tenure", &R::emi_tenure);
    f.optional("emi_bank_id", &R::emi_bank_id);
    f.optional("offer_id", &R::offer_id);
    f.optional("is_offer", &R::is_offer);
    f.optional("cardindex", &R::cardindex);
    f.optional("need_json", &R::need_json);
}

RequestPairs PayWithCardOrSavedCardRequestModel::wirePairs() const {
    // Texts alone always have a JSON form.
    return wire::pairsOf(*this).value_or(RequestPairs{});
}

}  // namespace kestrova
