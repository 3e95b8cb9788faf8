#pragma once
// The result a host receives at the end of a payment: the transaction as the gateway's
// transaction-query service reports it. Every field is an optional text, exactly as the gateway
// sent it (amounts, rates and dates included); the host reads the outcome from `status`, which may
// well report a failed or cancelled payment.

#include <optional>
#include <string>

namespace kestrova {

class TransactionDetails {
public:
    TransactionDetails() = default;  // every field without value

    std::optional<std::string> status;
    std::optional<std::string> sessionkey;
    std::optional<std::string> tran_date;
    std::optional<std::string> tran_id;
    std::optional<std::string> val_id;
    std::optional<std::string> amount;
    std::optional<std::string> store_amount;
    std::optional<std::string> bank_tran_id;
    std::optional<std::string> card_type;
    std::optional<std::string> card_no;
    std::optional<std::string> card_issuer;
    std::optional<std::string> card_brand;
    std::optional<std::string> card_issuer_country;
    std::optional<std::string> card_issuer_country_code;
    std::optional<std::string> currency_type;
    std::optional<std::string> currency_amount;
    std::optional<std::string> currency_rate;
    std::optional<std::string> base_fair;
    std::optional<std::string> value_a;
    std::optional<std::string> value_b;
    std::optional<std::string> value_c;
    std::optional<std::string> value_d;
    std::optional<std::string> risk_title;
    std::optional<std::string> risk_level;
    std::optional<std::string> apiConnect;  // "APIConnect" on the wire
    std::optional<std::string> validated_on;
    std::optional<std::string> gw_version;
};

}  // namespace kestrova
