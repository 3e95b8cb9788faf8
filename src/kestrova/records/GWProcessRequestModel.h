#pragma once
// The checkout-session request: the host's information objects flattened into one level of named
// values, sent to the session service's "sdk.php".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/records/RequestPairs.h"

namespace kestrova {

class IntegrationInformation;
class EMIInformation;
class CustomerInformation;
class ShipmentInformation;
class ProductInformation;
class AdditionalInformation;

struct GWProcessRequestModel {
    // Always written.
    std::string storeID;
    std::string storePasswd;
    double totalAmount = 0;
    std::string currency;
    std::string tranID;
    std::string productCategory;
    std::string successURL;
    std::string failURL;
    std::string cancelURL;

    // Written only when they hold a value.
    std::optional<std::string> ipnURL;
    std::optional<std::string> multiCardName;
    std::optional<std::string> allowedBin;
    std::optional<std::int64_t> emiOption;
    std::optional<std::int64_t> emiMaxInstallmentOption;
    std::optional<std::int64_t> emiSelectedInstallment;
    std::optional<std::string> customerName;
    std::optional<std::string> customerEmail;
    std::optional<std::string> customerAddress1;
    std::optional<std::string> customerAddress2;
    std::optional<std::string> customerCity;
    std::optional<std::string> customerState;
    std::optional<std::string> customerPostcode;
    std::optional<std::string> customerCountry;
    std::optional<std::string> customerPhone;
    std::optional<std::string> customerFax;
    std::optional<std::string> shippingMethod;
    std::optional<std::int64_t> numberOfItem;
    std::optional<std::string> shipName;
    std::optional<std::string> shipAddress1;
    std::optional<std::string> shipAddress2;
    std::optional<std::string> shipCity;
    std::optional<std::string> shipState;
    std::optional<std::string> shipPostcode;
    std::optional<std::string> shipCountry;
    std::optional<std::string> productName;
    std::optional<std::string> productInfo_productCategory;
    std::optional<std::string> productProfile;
    std::optional<std::string> hoursTillDeparture;
    std::optional<std::string> flightType;
    std::optional<std::string> pnr;
    std::optional<std::string> journeyFromTo;
    std::optional<std::string> thirdPartyBooking;
    std::optional<std::string> hotelName;
    std::optional<std::string> lengthOfStay;
    std::optional<std::string> checkInTime;
    std::optional<std::string> hotelCity;
    std::optional<std::string> productType;
    std::optional<std::string> topupNumber;
    std::optional<std::string> countryTopup;
    std::optional<std::string> cart;  // a JSON document, sent as one text value
    std::optional<double> productAmount;
    std::optional<double> vat;
    std::optional<double> discountAmount;
    std::optional<double> convenienceFee;
    std::optional<std::string> valueA;
    std::optional<std::string> valueB;
    std::optional<std::string> valueC;
    std::optional<std::string> valueD;
    std::optional<std::string> tokenKey;  // part of the key table, never filled
    std::optional<std::string> schedule;  // part of the key table, never filled

    // Filled from the host's information objects (the integration information is required, the
    // others may be absent). Texts pass through unchanged; the three result addresses are the
    // gateway's result page in both run modes; "token_key" and "schedule" stay without value.
    static GWProcessRequestModel make(const IntegrationInformation& integration,
                                      std::shared_ptr<const EMIInformation> emi,
                                      std::shared_ptr<const CustomerInformation> customer,
                                      std::shared_ptr<const ShipmentInformation> shipment,
                                      std::shared_ptr<const ProductInformation> product,
                                      std::shared_ptr<const AdditionalInformation> additional);
    // The integration information alone.
    static GWProcessRequestModel make(const IntegrationInformation& integration);

    // The key table, in order ("product_category" right after "productCategory"). Reading needs
    // the nine always-written keys; the others may be missing or null.
    static void describe(platform::JSONFields<GWProcessRequestModel>& f);

    // The pairs in key-table order; numbers as plain decimal text. No value when an amount is not a
    // finite number: such a record cannot be written at all.
    std::optional<RequestPairs> wirePairs() const;
    // Whether every amount is a finite number, which is what writing the record needs; cheaper
    // than writing it.
    bool hasFiniteAmounts() const;
};

}  // namespace kestrova
