/*
 * Turns the payment request record into the flat list of key and value pairs that goes to the
 * gateway. Text fields go through wire::put and numbers through NumberWriter, and both append to
 * the same list, so the pairs keep the order of the calls. A number that cannot be written does
 * not stop the walk: it marks the writer as failed, and the whole list is given up at the end.
 */
#include "kestrova/gateway/GWProcessRequestModel.h"

#include <cmath>

#include "platform/foundation/JSON.h"

namespace kestrova {
namespace {

// Numbers go out as plain decimal text. JSON has no form for a number that is not finite, so
// such an amount makes the whole record unwritable (`ok` turns false).
struct NumberWriter {
    // A reference to the caller's list, not a copy: the list must outlive the writer.
    RequestPairs& pairs;
    bool ok = true;

    void put(const char* key, double value) {
        if (!std::isfinite(value)) {
            // Nothing sets this back to true, so one bad amount is remembered whatever is written
            // after it.
            ok = false;
            return;
        }
        pairs.emplace_back(key, platform::formatDecimal(value));
    }
    void put(const char* key, const std::optional<double>& value) {
        if (value) {
            put(key, *value);
        }
    }
    // Written straight from the integer: going through a double would round values beyond 2^53.
    void put(const char* key, const std::optional<std::int64_t>& value) {
        if (value) {
            pairs.emplace_back(key, std::to_string(*value));
        }
    }
};

}  // namespace

std::optional<RequestPairs> GWProcessRequestModel::wirePairs() const {
    using wire::put;
    RequestPairs p;
    NumberWriter n{p};
    // The table below has 60 keys, so a record with every field filled is written without the list
    // growing again. A new key should raise this number too.
    p.reserve(60);

    put(p, "store_id", storeID);
    put(p, "store_passwd", storePasswd);
    n.put("total_amount", totalAmount);
    put(p, "currency", currency);
    put(p, "tran_id", tranID);
    // Two different wire keys: "productCategory" carries the integration's category,
    // "product_category" the one from the product information.
    put(p, "productCategory", productCategory);
    put(p, "product_category", productInfo_productCategory);
    put(p, "success_url", successURL);
    put(p, "fail_url", failURL);
    put(p, "cancel_url", cancelURL);
    put(p, "ipn_url", ipnURL);
    put(p, "multi_card_name", multiCardName);
    put(p, "allowed_bin", allowedBin);
    n.put("emi_option", emiOption);
    n.put("emi_max_inst_option", emiMaxInstallmentOption);
    n.put("emi_selected_inst", emiSelectedInstallment);
    put(p, "cus_name", customerName);
    put(p, "cus_email", customerEmail);
    put(p, "cus_add1", customerAddress1);
    put(p, "cus_add2", customerAddress2);
    put(p, "cus_city", customerCity);
    put(p, "cus_state", customerState);
    put(p, "cus_postcode", customerPostcode);
    put(p, "cus_country", customerCountry);
    put(p, "cus_phone", customerPhone);
    put(p, "cus_fax", customerFax);
    put(p, "shipping_method", shippingMethod);
    n.put("num_of_item", numberOfItem);
    put(p, "ship_name", shipName);
    put(p, "ship_add1", shipAddress1);
    put(p, "ship_add2", shipAddress2);
    put(p, "ship_city", shipCity);
    put(p, "ship_state", shipState);
    put(p, "ship_postcode", shipPostcode);
    put(p, "ship_country", shipCountry);
    put(p, "product_name", productName);
    put(p, "product_profile", productProfile);
    put(p, "hours_till_departure", hoursTillDeparture);
    put(p, "flight_type", flightType);
    put(p, "pnr", pnr);
    put(p, "journey_from_to", journeyFromTo);
    put(p, "third_party_booking", thirdPartyBooking);
    put(p, "hotel_name", hotelName);
    put(p, "length_of_stay", lengthOfStay);
    put(p, "check_in_time", checkInTime);
    put(p, "hotel_city", hotelCity);
    put(p, "product_type", productType);
    put(p, "topup_number", topupNumber);
    put(p, "country_topup", countryTopup);
    put(p, "cart", cart);
    n.put("product_amount", productAmount);
    n.put("vat", vat);
    n.put("discount_amount", discountAmount);
    n.put("convenience_fee", convenienceFee);
    put(p, "value_a", valueA);
    put(p, "value_b", valueB);
    put(p, "value_c", valueC);
    put(p, "value_d", valueD);
    put(p, "token_key", tokenKey);
    put(p, "schedule", schedule);

    // Checked only after the last number. With a total of 100 and a NaN "vat", "total_amount" is
    // already in the list, but the caller gets no list rather than one that lacks the "vat".
    if (!n.ok) {
        return std::nullopt;
    }
    return p;
}

}  // namespace kestrova
