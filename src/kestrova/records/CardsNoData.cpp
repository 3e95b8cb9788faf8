/*
 * Maps a saved card to its JSON keys; `eligibleOffers` and `isSelected` stay out because they are
 * not wire values.
 */
#include "kestrova/records/CardsNoData.h"

namespace kestrova {

void CardsNoData::describe(platform::JSONFields<CardsNoData>& f) {
    f.optional("withoutOTP", &CardsNoData::withoutOTP);
    f.optional("cardindex", &CardsNoData::cardindex);
    f.optional("cardNo", &CardsNoData::cardNo);
    f.optional("bankName", &CardsNoData::bankName);
    f.optional("friendlyName", &CardsNoData::friendlyName);
    f.optional("type", &CardsNoData::type);
}

}  // namespace kestrova
