#pragma once
// Deleting one of a logged-in customer's saved cards ("delete_card").

#include <optional>
#include <string>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/records/RequestPairs.h"

namespace kestrova {

struct CardDeleteRequestModel {
    using Text = std::optional<std::string>;

    Text reg_id;
    Text enc_key;
    Text lang;  // the transport replaces it with the active language's code
    Text token;
    Text card_index;  // the saved card's "cardindex", under a key of its own spelling

    // Made empty to be read from JSON.
    CardDeleteRequestModel() = default;
    CardDeleteRequestModel(Text reg_id, Text enc_key, Text lang, Text token, Text card_index);

    // The key table, in declaration order; every key may be missing when read.
    static void describe(platform::JSONFields<CardDeleteRequestModel>& f);

    // The pairs of the fields that hold a value, in declaration order.
    RequestPairs wirePairs() const;
};

struct DeleteSubData {
    std::optional<std::string> actionStatus;
    std::optional<std::string> msgToDisplay;
    std::optional<std::string> systemMesg;

    static void describe(platform::JSONFields<DeleteSubData>& f);
};

struct DeleteData {
    std::optional<std::string> status;
    std::optional<DeleteSubData> data;

    static void describe(platform::JSONFields<DeleteData>& f);
};

struct CardDelyeResponseModel {
    std::optional<std::string> status;
    std::optional<std::string> message;
    std::optional<DeleteData> data;

    static void describe(platform::JSONFields<CardDelyeResponseModel>& f);
};

}  // namespace kestrova
