/*
 * Maps the card payment reply and its nested data object to their JSON keys. All the keys are
 * optional, so a reader must test each level before using it.
 */
#include "kestrova/records/CardPaymentResponseModel.h"

namespace kestrova {

void CardPaymentData::describe(platform::JSONFields<CardPaymentData>& f) {
    f.optional("type", &CardPaymentData::type);
    f.optional("html", &CardPaymentData::html);
    f.optional("url", &CardPaymentData::url);
}

void CardPaymentResponseModel::describe(platform::JSONFields<CardPaymentResponseModel>& f) {
    f.optional("status", &CardPaymentResponseModel::status);
    f.optional("message", &CardPaymentResponseModel::message);
    f.optional("data", &CardPaymentResponseModel::data);
}

}  // namespace kestrova
