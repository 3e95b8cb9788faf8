/*
 * Builds the payment request record from what the host app supplied. The short make fills the part
 * that each payment needs from the integration data; the long one starts from that result and adds
 * a block of fields for each optional group that is present. The groups do not depend on one
 * another, and a null pointer just leaves its fields as the short make returned them. Amounts are
 * copied without a check here; wirePairs rejects those that are not finite.
 */
#include "kestrova/core/K.h"
#include "kestrova/host/KestrovaInitializerDataModel.h"
#include "kestrova/records/GWProcessRequestModel.h"

namespace kestrova {

GWProcessRequestModel GWProcessRequestModel::make(const IntegrationInformation& integration) {
    GWProcessRequestModel r;
    r.storeID = integration.storeID;
    r.storePasswd = integration.storePassword;
    r.totalAmount = integration.totalAmount;
    r.currency = integration.currency;
    r.tranID = integration.transactionId;
    r.productCategory = integration.productCategory;
    // One address serves success, failure and cancellation, so the address alone does not tell
    // which of them happened.
    const std::string result = K::Transaction::resultURL();
    r.successURL = result;
    r.failURL = result;
    r.cancelURL = result;
    r.ipnURL = integration.ipnURL;
    r.multiCardName = integration.multiCardName;
    r.allowedBin = integration.allowedBIN;
    return r;
}

// Any of the pointers may be null, in any combination. With only a customer given, the record
// holds the integration fields and the customer fields, and the other groups stay untouched.
GWProcessRequestModel GWProcessRequestModel::make(
    const IntegrationInformation& integration, std::shared_ptr<const EMIInformation> emi,
    std::shared_ptr<const CustomerInformation> customer,
    std::shared_ptr<const ShipmentInformation> shipment,
    std::shared_ptr<const ProductInformation> product,
    std::shared_ptr<const AdditionalInformation> additional) {
    // Has to come first: the blocks below add to this record, and assigning it later would wipe
    // what they wrote.
    GWProcessRequestModel r = make(integration);

    if (emi) {
        // Sent whenever EMI information is given, also as 0.
        r.emiOption = rawValue(emi->emiOption);
        r.emiSelectedInstallment = emi->emiSelectedInstallmentOption();
        r.emiMaxInstallmentOption = emi->emiMaximumInstallmentOption();
    }

    if (customer) {
        r.customerName = customer->customerName;
        r.customerEmail = customer->customerEmail;
        r.customerAddress1 = customer->customerAddressOne;
        r.customerAddress2 = customer->customerAddressTwo;
        r.customerCity = customer->customerCity;
        r.customerState = customer->customerState;
        r.customerPostcode = customer->customerPostCode;
        r.customerCountry = customer->customerCountry;
        r.customerPhone = customer->customerPhone;
        r.customerFax = customer->customerFax;
    }

    if (shipment) {
        r.shippingMethod = shipment->shippingMethod;
        r.numberOfItem = shipment->numberOfItem;
        r.shipName = shipment->shippingName;
        r.shipAddress1 = shipment->shippingAddressOne;
        r.shipAddress2 = shipment->shippingAddressTwo;
        r.shipCity = shipment->shippingCity;
        r.shipState = shipment->shippingState;
        r.shipPostcode = shipment->shippingPostCode;
        r.shipCountry = shipment->shippingCountry;
    }

    if (product) {
        r.productName = product->productName;
        // Kept apart from productCategory, which the short make took from the integration data.
        // The two may differ, and both are sent, each under its own key.
        r.productInfo_productCategory = product->productCategory;
        // The profile is optional within the product: without one, the name, category, cart and
        // amounts of the product are still taken over.
        if (const auto& profile = product->productProfile) {
            r.productProfile = profile->productProfile();
            r.hoursTillDeparture = profile->hoursTillDeparture();
            r.flightType = profile->flightType();
            r.pnr = profile->pnr();
            r.journeyFromTo = profile->journeyFromTo();
            r.thirdPartyBooking = profile->thirdPartyBooking();
            r.hotelName = profile->hotelName();
            r.lengthOfStay = profile->lengthOfStay();
            r.checkInTime = profile->checkInTime();
            r.hotelCity = profile->hotelCity();
            r.productType = profile->productType();
            r.topupNumber = profile->topupNumber();
            r.countryTopup = profile->countryTopup();
        }
        // An absent cart sends no "cart" at all rather than the text "null".
        if (product->cart) {
            // The record is flat, so the whole cart travels as one JSON text under a single key.
            r.cart = cartJSONText(*product->cart);
        }
        r.productAmount = product->productAmount();
        r.vat = product->vat();
        r.discountAmount = product->discountAmount();
        r.convenienceFee = product->convenienceFee();
    }

    // The four free parameters map by letter: paramA goes out as "value_a", paramD as "value_d".
    if (additional) {
        r.valueA = additional->paramA;
        r.valueB = additional->paramB;
        r.valueC = additional->paramC;
        r.valueD = additional->paramD;
    }
    return r;
}

}  // namespace kestrova
