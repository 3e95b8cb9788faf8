/*
 * Maps the flat checkout request to its wire keys and turns it into the pairs to send. One key
 * table serves reading and writing, and its order is the order of the pairs, so moving a line
 * changes what is sent. Writing fails as a whole when an amount is NaN or infinite, since JSON has
 * no form for these; `hasFiniteAmounts()` gives the same answer beforehand without building the
 * pairs.
 */
#include "kestrova/records/GWProcessRequestModel.h"

#include <cmath>

namespace kestrova {

void GWProcessRequestModel::describe(platform::JSONFields<GWProcessRequestModel>& f) {
    using R = GWProcessRequestModel;
    f.required("store_id", &R::storeID);
    f.required("store_passwd", &R::storePasswd);
    f.required("total_amount", &R::totalAmount);
    f.required("currency", &R::currency);
    f.required("tran_id", &R::tranID);
    f.required("productCategory", &R::productCategory);
    // Not a repeat of the line above: the two keys differ in spelling and are fed from separate
    // fields, the first required and this one optional. Merging them would drop a value from the
    // request.
    f.optional("product_category", &R::productInfo_productCategory);
    f.required("success_url", &R::successURL);
    f.required("fail_url", &R::failURL);
    f.required("cancel_url", &R::cancelURL);
    f.optional("ipn_url", &R::ipnURL);
    f.optional("multi_card_name", &R::multiCardName);
    f.optional("allowed_bin", &R::allowedBin);
    f.optional("emi_option", &R::emiOption);
    f.optional("emi_max_inst_option", &R::emiMaxInstallmentOption);
    f.optional("emi_selected_inst", &R::emiSelectedInstallment);
    f.optional("cus_name", &R::customerName);
    f.optional("cus_email", &R::customerEmail);
    f.optional("cus_add1", &R::customerAddress1);
    f.optional("cus_add2", &R::customerAddress2);
    f.optional("cus_city", &R::customerCity);
    f.optional("cus_state", &R::customerState);
    f.optional("cus_postcode", &R::customerPostcode);
    f.optional("cus_country", &R::customerCountry);
    f.optional("cus_phone", &R::customerPhone);
    f.optional("cus_fax", &R::customerFax);
    f.optional("shipping_method", &R::shippingMethod);
    f.optional("num_of_item", &R::numberOfItem);
    f.optional("ship_name", &R::shipName);
    f.optional("ship_add1", &R::shipAddress1);
    f.optional("ship_add2", &R::shipAddress2);
    f.optional("ship_city", &R::shipCity);
    f.optional("ship_state", &R::shipState);
    f.optional("ship_postcode", &R::shipPostcode);
    f.optional("ship_country", &R::shipCountry);
    f.optional("product_name", &R::productName);
    f.optional("product_profile", &R::productProfile);
    f.optional("hours_till_departure", &R::hoursTillDeparture);
    f.optional("flight_type", &R::flightType);
    f.optional("pnr", &R::pnr);
    f.optional("journey_from_to", &R::journeyFromTo);
    f.optional("third_party_booking", &R::thirdPartyBooking);
    f.optional("hotel_name", &R::hotelName);
    f.optional("length_of_stay", &R::lengthOfStay);
    f.optional("check_in_time", &R::checkInTime);
    f.optional("hotel_city", &R::hotelCity);
    f.optional("product_type", &R::productType);
    f.optional("topup_number", &R::topupNumber);
    f.optional("country_topup", &R::countryTopup);
    f.optional("cart", &R::cart);
    f.optional("product_amount", &R::productAmount);
    f.optional("vat", &R::vat);
    f.optional("discount_amount", &R::discountAmount);
    f.optional("convenience_fee", &R::convenienceFee);
    f.optional("value_a", &R::valueA);
    f.optional("value_b", &R::valueB);
    f.optional("value_c", &R::valueC);
    f.optional("value_d", &R::valueD);
    f.optional("token_key", &R::tokenKey);
    f.optional("schedule", &R::schedule);
}

// Unlike records made of texts alone, this one can fail to write, so the missing value is passed
// on to the caller rather than replaced by an empty list.
std::optional<RequestPairs> GWProcessRequestModel::wirePairs() const {
    return wire::pairsOf(*this);
}

// Covers each `double` field of the record; a new one must be added here too, or this check would
// accept a record that `wirePairs()` cannot write. The integer fields need no test.
bool GWProcessRequestModel::hasFiniteAmounts() const {
    const auto finite = [](const std::optional<double>& amount) {
        // An absent amount passes because it is not written: no `vat` is fine, a `vat` of 0 is
        // fine, a `vat` of NaN is not.
        return !amount || std::isfinite(*amount);
    };
    return std::isfinite(totalAmount) && finite(productAmount) && finite(vat) &&
           finite(discountAmount) && finite(convenienceFee);
}

}  // namespace kestrova
