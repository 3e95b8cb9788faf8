/*
 * Maps the offers reply to its JSON keys and finds offers by card-number prefix. The offers sit
 * three levels down, at data.data.discountList, and both look-ups walk that list and hand out the
 * reply's own objects. offersForBin scans the list on each call, while offersByBin builds an index
 * once for many look-ups. They differ when there is nothing to give: no value from the first, an
 * empty map from the second.
 */
#include "kestrova/records/OffersListResponseModel.h"

#include <algorithm>

namespace kestrova {

void DiscountList::describe(platform::JSONFields<DiscountList>& f) {
    using R = DiscountList;
    f.optional("priority", &R::priority);
    f.optional("AvailDiscountId", &R::availDiscountId);
    f.optional("discountTitle", &R::discountTitle);
    f.optional("is_visa", &R::isVisa);
    f.optional("is_master", &R::isMaster);
    f.optional("is_amex", &R::isAmex);
    f.optional("is_other_card", &R::isOtherCard);
    f.optional("is_ib", &R::isIb);
    f.optional("is_wallet", &R::isWallet);
    f.optional("offerStartOnDate", &R::offerStartOnDate);
    f.optional("offerEndOnDate", &R::offerEndOnDate);
    f.optional("offerDesc", &R::offerDesc);
    f.optional("gateway", &R::gateway);
    f.optional("disIMGPath", &R::disImgPath);
    f.optional("MaxDisAmt", &R::maxDisAmt);
    f.optional("disPercentage", &R::disPercentage);
    f.optional("firstDigitAllowed", &R::firstDigitAllowed);
    f.optional("allowedBIN", &R::allowedBin);
    f.optional("isCouponEnable", &R::isCouponEnable);
    f.optional("termNConditionURL", &R::termNConditionUrl);
    f.optional("redirectGWPath", &R::redirectGwPath);
    f.optional("regularPrice", &R::regularPrice);
    // The JSON key ends in capitals, "payableAMT", unlike the "payableAmt" of a gateway entry.
    f.optional("payableAMT", &R::payableAmt);
}

void OfferListData::describe(platform::JSONFields<OfferListData>& f) {
    f.optional("actionStatus", &OfferListData::actionStatus);
    f.optional("discountList", &OfferListData::discountList);
    f.optional("msgToDisplay", &OfferListData::msgToDisplay);
    f.optional("systemMesg", &OfferListData::systemMesg);
}

void OffersListResponseModelData::describe(platform::JSONFields<OffersListResponseModelData>& f) {
    f.optional("status", &OffersListResponseModelData::status);
    f.optional("data", &OffersListResponseModelData::data);
}

void OffersListResponseModel::describe(platform::JSONFields<OffersListResponseModel>& f) {
    f.optional("status", &OffersListResponseModel::status);
    f.optional("message", &OffersListResponseModel::message);
    f.optional("data", &OffersListResponseModel::data);
}

std::unordered_map<std::string, OffersListResponseModel::SharedOfferList>
OffersListResponseModel::offersByBin() const {
    std::unordered_map<std::string, SharedOfferList> index;
    // The checks run from the outside in, since each optional may be read only once the one before
    // it is known to hold a value.
    if (!data || !data->data || !data->data->discountList) return index;
    std::unordered_map<std::string, OfferList> lists;
    for (const auto& offer : *data->data->discountList) {
        if (!offer || !offer->allowedBin) continue;
        for (const std::string& bin : *offer->allowedBin) {
            // Creates an empty list the first time a prefix is met. Offers are taken one at a
            // time, so a repeat within one offer can only be the last element. If A allows
            // "411111" twice and B once, the list becomes A, B. Pointers are compared, so separate
            // offers with equal contents both stay.
            OfferList& list = lists[bin];
            // A prefix named twice by one offer lists the offer once.
            if (list.empty() || list.back() != offer) list.push_back(offer);
        }
    }
    // Each finished list moves, not copies, into the one object its cards will share.
    index.reserve(lists.size());
    // The binding must not be const, or std::move would quietly copy the list.
    for (auto& [bin, list] : lists) {
        index.emplace(bin, std::make_shared<const OfferList>(std::move(list)));
    }
    return index;
}

std::optional<std::vector<std::shared_ptr<DiscountList>>> OffersListResponseModel::offersForBin(
    const std::string& bin) const {
    if (!data || !data->data || !data->data->discountList) {
        return std::nullopt;
    }
    std::vector<std::shared_ptr<DiscountList>> found;
    for (const auto& offer : *data->data->discountList) {
        // A null offer or one without prefixes is skipped before its list is touched. Texts must
        // match whole: "4111" does not find "411111".
        if (offer && offer->allowedBin &&
            std::find(offer->allowedBin->begin(), offer->allowedBin->end(), bin) !=
                offer->allowedBin->end()) {
            found.push_back(offer);
        }
    }
    if (found.empty()) {
        return std::nullopt;
    }
    return found;
}

}  // namespace kestrova
