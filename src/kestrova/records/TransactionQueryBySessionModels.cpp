/*
 * Maps a transaction query and its reply to and from JSON keys. The request is three mandatory
 * texts, turned into pairs by wirePairs(); the reply is one flat table of optional texts with no
 * nested record. A reply that lacks keys therefore shows up as empty optionals, which the caller
 * has to test one by one.
 */
#include "kestrova/records/TransactionQueryBySessionModels.h"

#include <utility>

namespace kestrova {

// All three parameters are strings, so swapped arguments still compile; the order is session key,
// store id, password.
TransactionQueryBySessionRequestModel::TransactionQueryBySessionRequestModel(
    std::string sessionKey, std::string storeId, std::string storePassword)
    : sessionKey(std::move(sessionKey)),
      storeId(std::move(storeId)),
      storePassword(std::move(storePassword)) {}

void TransactionQueryBySessionRequestModel::describe(
    platform::JSONFields<TransactionQueryBySessionRequestModel>& f) {
    using R = TransactionQueryBySessionRequestModel;
    f.required("sessionkey", &R::sessionKey);
    f.required("store_id", &R::storeId);
    f.required("store_passwd", &R::storePassword);
}

// Should the conversion give no value, the result is an empty list, not a partial one.
RequestPairs TransactionQueryBySessionRequestModel::wirePairs() const {
    // Texts alone always have a JSON form.
    return wire::pairsOf(*this).value_or(RequestPairs{});
}

void TransactionQueryBySessionIdResponseModel::describe(
    platform::JSONFields<TransactionQueryBySessionIdResponseModel>& f) {
    using R = TransactionQueryBySessionIdResponseModel;
    f.optional("status", &R::status);
    // Optional here, though the request's table requires the same key.
    f.optional("sessionkey", &R::sessionkey);
    f.optional("tran_date", &R::tranDate);
    f.optional("tran_id", &R::tranID);
    f.optional("val_id", &R::valID);
    // Kept as text: "100.50" stays those six characters, and calculating with it needs a
    // conversion by the caller.
    f.optional("amount", &R::amount);
    f.optional("store_amount", &R::storeAmount);
    f.optional("bank_tran_id", &R::bankTranID);
    f.optional("card_type", &R::cardType);
    f.optional("card_no", &R::cardNo);
    f.optional("card_issuer", &R::cardIssuer);
    f.optional("card_brand", &R::cardBrand);
    f.optional("card_issuer_country", &R::cardIssuerCountry);
    f.optional("card_issuer_country_code", &R::cardIssuerCountryCode);
    f.optional("currency_type", &R::currencyType);
    f.optional("currency_amount", &R::currencyAmount);
    f.optional("currency_rate", &R::currencyRate);
    f.optional("base_fair", &R::baseFair);
    f.optional("value_a", &R::valueA);
    f.optional("value_b", &R::valueB);
    f.optional("value_c", &R::valueC);
    f.optional("value_d", &R::valueD);
    f.optional("risk_title", &R::riskTitle);
    f.optional("risk_level", &R::riskLevel);
    // The one key in this table with capital letters.
    f.optional("APIConnect", &R::apiConnect);
    f.optional("validated_on", &R::validatedOn);
    f.optional("gw_version", &R::gwVersion);
}

}  // namespace kestrova
