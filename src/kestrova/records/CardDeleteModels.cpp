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

RequestPairs CardDeleteRequestModel::wirePairs() const {
    RequestPairs p;
    wire::put(p, "reg_id", reg_id);
    wire::put(p, "enc_key", enc_key);
    wire::put(p, "lang", lang);
    wire::put(p, "token", token);
    wire::put(p, "card_index", card_index);
    return p;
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
