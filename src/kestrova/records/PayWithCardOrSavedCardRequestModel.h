#pragma once
// The request of both card payments: a new card ("transact") and a saved card
// ("payment/card_index"). The constructor decides which keys go out.

#include <optional>
#include <string>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/records/RequestPairs.h"

namespace kestrova {

struct PayWithCardOrSavedCardRequestModel {
    using Text = std::optional<std::string>;

    Text reg_id;
    Text enc_key;
    Text token;
    Text card_no;
    Text expiry;
    Text card_cvv;
    Text name;
    Text save;
    Text session_key;
    Text is_emi;
    Text emi_tenure;
    Text emi_bank_id;
    Text offer_id;
    Text is_offer;
    Text cardindex;
    Text need_json;

    // A new card: the fifteen fields other than `cardindex`.
    // Made empty to be read from JSON.
    PayWithCardOrSavedCardRequestModel() = default;
    PayWithCardOrSavedCardRequestModel(Text reg_id, Text enc_key, Text token, Text card_no,
                                       Text expiry, Text card_cvv, Text name, Text save,
                                       Text session_key, Text is_emi, Text emi_tenure,
                                       Text emi_bank_id, Text offer_id, Text is_offer,
                                       Text need_json);

    // A saved card: no `card_no`, `expiry`, `name` or `save`.
    PayWithCardOrSavedCardRequestModel(Text reg_id, Text enc_key, Text token, Text card_cvv,
                                       Text cardindex, Text session_key, Text is_emi,
                                       Text emi_tenure, Text emi_bank_id, Text offer_id,
                                       Text is_offer, Text need_json);

    // The key table, in declaration order; every key may be missing when read.
    static void describe(platform::JSONFields<PayWithCardOrSavedCardRequestModel>& f);

    // The pairs of the fields that hold a value, in declaration order. Holds card data: never log.
    RequestPairs wirePairs() const;
};

}  // namespace kestrova
