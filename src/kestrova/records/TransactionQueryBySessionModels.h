#pragma once
// The transaction query by session key: the last exchange of a payment, a GET of
// "merchantTransIDvalidationAPI.php" on the transaction-query service.

#include <optional>
#include <string>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/records/RequestPairs.h"

namespace kestrova {

struct TransactionQueryBySessionRequestModel {
    std::string sessionKey;  // the stored session key, the empty text when none is stored
    std::string storeId;
    std::string storePassword;

    // Made empty to be read from JSON.
    TransactionQueryBySessionRequestModel() = default;
    TransactionQueryBySessionRequestModel(std::string sessionKey, std::string storeId,
                                          std::string storePassword);

    // The key table; reading needs all three keys as texts.
    static void describe(platform::JSONFields<TransactionQueryBySessionRequestModel>& f);

    // Always exactly "sessionkey", "store_id" and "store_passwd", empty texts included.
    RequestPairs wirePairs() const;
};

// What the gateway reports of the finished transaction; every value is an optional text, amounts
// and rates included. The main object copies it into the host's `TransactionDetails`.
struct TransactionQueryBySessionIdResponseModel {
    std::optional<std::string> status;
    std::optional<std::string> sessionkey;
    std::optional<std::string> tranDate;
    std::optional<std::string> tranID;
    std::optional<std::string> valID;
    std::optional<std::string> amount;
    std::optional<std::string> storeAmount;
    std::optional<std::string> bankTranID;
    std::optional<std::string> cardType;
    std::optional<std::string> cardNo;
    std::optional<std::string> cardIssuer;
    std::optional<std::string> cardBrand;
    std::optional<std::string> cardIssuerCountry;
    std::optional<std::string> cardIssuerCountryCode;
    std::optional<std::string> currencyType;
    std::optional<std::string> currencyAmount;
    std::optional<std::string> currencyRate;
    std::optional<std::string> baseFair;
    std::optional<std::string> valueA;
    std::optional<std::string> valueB;
    std::optional<std::string> valueC;
    std::optional<std::string> valueD;
    std::optional<std::string> riskTitle;
    std::optional<std::string> riskLevel;
    std::optional<std::string> apiConnect;
    std::optional<std::string> validatedOn;
    std::optional<std::string> gwVersion;

    static void describe(platform::JSONFields<TransactionQueryBySessionIdResponseModel>& f);
};

}  // namespace kestrova
