/*
 * Ties the records of the card deletion exchange to their JSON keys. The request goes out through
 * `wirePairs()`, which runs the same key table that reading uses, so a renamed key changes both
 * directions. The reply is nested three deep, and each level carries a status of its own.
 */
#include "kestrova/records/CardDeleteModels.h"

#include <utility>

namespace kestrova {

CardDeleteRequestModel::CardDeleteRequestModel(Text reg_id, Text enc_key, Text lang, Text token,
                                               Text card_index)
    : reg_id(std::move(reg_id)),
      enc_key(std::move(enc_key)),
      lang(std::move(lang)),
      token(std::move(token)),
      card_index(std::move(card_index)) {}

void CardDeleteRequestModel::describe(platform::JSONFields<CardDeleteRequestModel>& f) {
    using R = CardDeleteRequestModel;
    f.optional("reg_id", &R::reg_id);
    f.optional("enc_key", &R::enc_key);
    f.optional("lang", &R::lang);
    f.optional("token", &R::token);
    f.optional("card_index", &R::card_index);
}

// Goes through the key table, so a field without a value gives no pair; a request with no values
// at all gives an empty list.
RequestPairs CardDeleteRequestModel::wirePairs() const {
    // Texts alone always have a JSON form.
    return wire::pairsOf(*this).value_or(RequestPairs{});
}

void DeleteSubData::describe(platform::JSONFields<DeleteSubData>& f) {
    f.optional("actionStatus", &DeleteSubData::actionStatus);
    f.optional("msgToDisplay", &DeleteSubData::msgToDisplay);
    f.optional("systemMesg", &DeleteSubData::systemMesg);
}

void DeleteData::describe(platform::JSONFields<DeleteData>& f) {
    f.optional("status", &DeleteData::status);
    f.optional("data", &DeleteData::data);
}

void CardDelyeResponseModel::describe(platform::JSONFields<CardDelyeResponseModel>& f) {
    f.optional("status", &CardDelyeResponseModel::status);
    f.optional("message", &CardDelyeResponseModel::message);
    f.optional("data", &CardDelyeResponseModel::data);
}

}  // namespace kestrova
