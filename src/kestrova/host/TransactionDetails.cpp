/*
 * Builds the host's result from a decoded gateway reply by plain member assignment, with no
 * parsing, reformatting or checks on the way. The reply is only read, and the caller receives the
 * new object as a shared pointer.
 */
#include "kestrova/host/TransactionDetailsFromReply.h"

#include "kestrova/records/TransactionQueryBySessionModels.h"

namespace kestrova {

std::shared_ptr<TransactionDetails> makeTransactionDetails(
    const TransactionQueryBySessionIdResponseModel& reply) {
    // A fresh object per call starts with every field empty, so nothing carries over from an
    // earlier reply.
    auto details = std::make_shared<TransactionDetails>();
    // These assignments are the only link between the two types: a field added to both but not
    // here stays without value. The targets share one type, so check pairs such as tran_id and
    // val_id by eye.
    details->status = reply.status;
    details->sessionkey = reply.sessionkey;
    details->tran_date = reply.tranDate;
    details->tran_id = reply.tranID;
    details->val_id = reply.valID;
    details->amount = reply.amount;
    details->store_amount = reply.storeAmount;
    details->bank_tran_id = reply.bankTranID;
    details->card_type = reply.cardType;
    details->card_no = reply.cardNo;
    details->card_issuer = reply.cardIssuer;
    details->card_brand = reply.cardBrand;
    details->card_issuer_country = reply.cardIssuerCountry;
    details->card_issuer_country_code = reply.cardIssuerCountryCode;
    details->currency_type = reply.currencyType;
    details->currency_amount = reply.currencyAmount;
    details->currency_rate = reply.currencyRate;
    details->base_fair = reply.baseFair;
    details->value_a = reply.valueA;
    details->value_b = reply.valueB;
    details->value_c = reply.valueC;
    details->value_d = reply.valueD;
    details->risk_title = reply.riskTitle;
    details->risk_level = reply.riskLevel;
    details->apiConnect = reply.apiConnect;
    // The gateway reports these two as well; hosts get everything the reply carries.
    details->validated_on = reply.validatedOn;
    details->gw_version = reply.gwVersion;
    return details;
}

}  // namespace kestrova
