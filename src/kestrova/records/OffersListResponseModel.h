#pragma once
// The offers list ("get_offer"): the discount offers that the gateway grants in this checkout
// session, and the look-up of the offers that a card-number prefix may use.
//
// Offers are shared by reference: the reply's list, the saved cards' eligible offers, the applied
// offer and the offers screen all hold the same `DiscountList` objects.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kestrova/platform/foundation/JSON.h"

namespace kestrova {

struct DiscountList {
    std::optional<std::int64_t> priority;
    std::optional<std::string> availDiscountId;
    std::optional<std::string> discountTitle;
    std::optional<std::string> isVisa;
    std::optional<std::string> isMaster;
    std::optional<std::string> isAmex;
    std::optional<std::string> isOtherCard;
    std::optional<std::string> isIb;
    std::optional<std::string> isWallet;
    std::optional<std::string> offerStartOnDate;
    std::optional<std::string> offerEndOnDate;
    std::optional<std::string> offerDesc;
    std::optional<std::vector<std::string>> gateway;
    std::optional<std::string> disImgPath;
    std::optional<std::string> maxDisAmt;
    std::optional<std::string> disPercentage;
    std::optional<std::vector<std::string>> firstDigitAllowed;
    std::optional<std::vector<std::string>> allowedBin;
    std::optional<std::int64_t> isCouponEnable;
    std::optional<std::string> termNConditionUrl;
    std::optional<std::string> redirectGwPath;
    std::optional<std::string> regularPrice;
    std::optional<std::string> payableAmt;

    static void describe(platform::JSONFields<DiscountList>& f);
};

struct OfferListData {
    std::optional<std::string> actionStatus;
    std::optional<std::vector<std::shared_ptr<DiscountList>>> discountList;
    std::optional<std::string> msgToDisplay;
    std::optional<std::string> systemMesg;

    static void describe(platform::JSONFields<OfferListData>& f);
};

struct OffersListResponseModelData {
    std::optional<std::string> status;
    std::optional<OfferListData> data;

    static void describe(platform::JSONFields<OffersListResponseModelData>& f);
};

struct OffersListResponseModel {
    std::optional<std::string> status;
    std::optional<std::string> message;
    std::optional<OffersListResponseModelData> data;

    // The offers whose "allowedBIN" list holds an element equal to `bin` as a whole text, in list
    // order, as the reply's own objects. No value (never an empty list) when nothing matches or
    // the reply carries no offers.
    std::optional<std::vector<std::shared_ptr<DiscountList>>> offersForBin(
        const std::string& bin) const;

    using OfferList = std::vector<std::shared_ptr<DiscountList>>;
    // Immutable once made, so the cards that have its prefix can all hold this one list.
    using SharedOfferList = std::shared_ptr<const OfferList>;
    // All offers by each card-number prefix that they allow, made in one pass over the list: the
    // list of a prefix is what offersForBin gives for it (an offer once, in list order); a prefix
    // that no offer allows is absent.
    std::unordered_map<std::string, SharedOfferList> offersByBin() const;

    static void describe(platform::JSONFields<OffersListResponseModel>& f);
};

}  // namespace kestrova
