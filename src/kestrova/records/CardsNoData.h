#pragma once
// One saved card of a logged-in customer, as the login replies list it under "cardNos".
//
// Cards are shared by reference (std::shared_ptr): the objects that a reply decoded are the very
// objects of the data handler's saved-card list, so the offers attached to a card and its
// selection are seen through every list that holds it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/JSON.h"

namespace kestrova {

struct DiscountList;

struct CardsNoData {
    std::optional<std::int64_t> withoutOTP;
    std::optional<std::string>
        cardindex;  // sent back as "cardindex" (payment) and "card_index" (deletion)
    std::optional<std::string> cardNo;  // as the service sends it; never log
    std::optional<std::string> bankName;
    std::optional<std::string> friendlyName;
    std::optional<std::string> type;

    // The library's own, never read from the wire: the offers that apply to this card (set by the
    // payment handler) and whether the card is the one chosen in the saved-card list. The offers
    // list is immutable and shared by every card with the same number prefix, so a thousand cards
    // do not each keep a copy; null when no offer applies (never an empty list).
    std::shared_ptr<const std::vector<std::shared_ptr<DiscountList>>> eligibleOffers;
    bool isSelected = false;

    static void describe(platform::JSONFields<CardsNoData>& f);
};

using CardsNoDataList = std::vector<std::shared_ptr<CardsNoData>>;

}  // namespace kestrova
