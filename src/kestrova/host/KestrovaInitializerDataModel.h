#pragma once
// The information objects with which a host describes one payment.
//
// Create them with std::make_shared, fill them, and hand them to `Kestrova`. They are shared, never
// copied: the library keeps the very objects the host made, so a change the host makes before the
// checkout session is opened still reaches the gateway. Texts are stored as copies. None of these
// objects can be made without its initializer's arguments, and nothing here validates a value:
// empty texts and zero or negative numbers go to the gateway as they are. An amount that is not a
// finite number (NaN, infinite) has no form on the wire: the start then sends nothing and ends with
// the error alert, as a failed start-up step does.

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrova {

// A number given to one of the optional amount or count views below: an integer, a double or a
// Boolean, kept as given. Counts read it truncated toward zero; a Boolean reads as 1 or 0.
class Number {
public:
    Number(bool value) : value_(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Number(T value) : value_(static_cast<std::int64_t>(value)) {}
    template <std::floating_point T>
    Number(T value) : value_(static_cast<double>(value)) {}

    double doubleValue() const;
    // Truncated toward zero; a value beyond the 64-bit range saturates, and NaN reads as 0.
    std::int64_t integerValue() const;

private:
    std::variant<bool, std::int64_t, double> value_;
};

// ---------------------------------------------------------------------------------------------
// Integration: the one required object. Store credentials, amount, currency, the merchant's
// transaction id and product category; the three optional settings start without value.
class IntegrationInformation {
public:
    IntegrationInformation(std::string storeID, std::string storePassword, double totalAmount,
                           std::string currency, std::string transactionId,
                           std::string productCategory);
    IntegrationInformation() = delete;
    IntegrationInformation(const IntegrationInformation&) = delete;
    IntegrationInformation& operator=(const IntegrationInformation&) = delete;

    std::string storeID;        // "store_id", also sent with the final transaction query
    std::string storePassword;  // "store_passwd", also sent with the final transaction query
    double totalAmount;         // "total_amount"
    std::string currency;       // "currency"
    std::string transactionId;  // "tran_id"
    std::string productCategory;  // "productCategory"
    std::optional<std::string> ipnURL;         // "ipn_url"
    std::optional<std::string> multiCardName;  // "multi_card_name"
    std::optional<std::string> allowedBIN;     // "allowed_bin"
};

// ---------------------------------------------------------------------------------------------
// EMI: whether instalments are offered, with the host's maximum and selected counts.
enum class EMIOptions : std::int64_t { Disabled = 0, Enabled = 1 };

constexpr std::int64_t rawValue(EMIOptions option) { return static_cast<std::int64_t>(option); }
// 0 → Disabled, 1 → Enabled, anything else → none.
std::optional<EMIOptions> EMIOptionsFromRawValue(std::int64_t rawValue);

class EMIInformation {
public:
    explicit EMIInformation(EMIOptions emiOption);
    EMIInformation() = delete;
    EMIInformation(const EMIInformation&) = delete;
    EMIInformation& operator=(const EMIInformation&) = delete;

    EMIOptions emiOption;  // "emi_option", its raw value

    // The counts, as the session request sends them: a number with a fraction is stored
    // truncated toward zero; no value clears the count.
    std::optional<std::int64_t> emiMaximumInstallmentOption() const;  // "emi_max_inst_option"
    void setEmiMaximumInstallmentOption(std::optional<Number> value);
    std::optional<std::int64_t> emiSelectedInstallmentOption() const;  // "emi_selected_inst"
    void setEmiSelectedInstallmentOption(std::optional<Number> value);

private:
    std::optional<std::int64_t> emiMaximumInstallmentOption_;
    std::optional<std::int64_t> emiSelectedInstallmentOption_;
};

// ---------------------------------------------------------------------------------------------
// Four free parameters that the gateway keeps with the transaction and reports back.
class AdditionalInformation {
public:
    AdditionalInformation(std::optional<std::string> paramA, std::optional<std::string> paramB,
                          std::optional<std::string> paramC, std::optional<std::string> paramD);
    AdditionalInformation() = delete;
    AdditionalInformation(const AdditionalInformation&) = delete;
    AdditionalInformation& operator=(const AdditionalInformation&) = delete;

    std::optional<std::string> paramA;  // "value_a"
    std::optional<std::string> paramB;  // "value_b"
    std::optional<std::string> paramC;  // "value_c"
    std::optional<std::string> paramD;  // "value_d"
};

// ---------------------------------------------------------------------------------------------
// The paying customer. The three optional texts start without value.
class CustomerInformation {
public:
    CustomerInformation(std::string customerName, std::string customerEmail,
                        std::string customerAddressOne, std::string customerCity,
                        std::string customerPostCode, std::string customerCountry,
                        std::string customerPhone);
    CustomerInformation() = delete;
    CustomerInformation(const CustomerInformation&) = delete;
    CustomerInformation& operator=(const CustomerInformation&) = delete;

    std::string customerName;                       // "cus_name"
    std::string customerEmail;                      // "cus_email"
    std::string customerAddressOne;                 // "cus_add1"
    std::optional<std::string> customerAddressTwo;  // "cus_add2"
    std::string customerCity;                       // "cus_city"
    std::optional<std::string> customerState;       // "cus_state"
    std::string customerPostCode;                   // "cus_postcode"
    std::string customerCountry;                    // "cus_country"
    std::string customerPhone;                      // "cus_phone"
    std::optional<std::string> customerFax;         // "cus_fax"
};

// ---------------------------------------------------------------------------------------------
// The shipment. Only a setter gives `shippingState` a value; no initializer takes it.
class ShipmentInformation {
public:
    // Shipment described by its method and item count; every ship-to text without value.
    ShipmentInformation(std::string shippingMethod, std::int64_t numberOfItem);
    // Shipment with its ship-to name and address.
    ShipmentInformation(std::string shippingMethod, std::int64_t numberOfItem,
                        std::string shippingName, std::string shippingAddressOne,
                        std::string shippingAddressTwo, std::string shippingCity,
                        std::string shippingPostCode, std::string shippingCountry);
    ShipmentInformation() = delete;
    ShipmentInformation(const ShipmentInformation&) = delete;
    ShipmentInformation& operator=(const ShipmentInformation&) = delete;

    std::string shippingMethod;                     // "shipping_method"
    std::int64_t numberOfItem;                      // "num_of_item"
    std::optional<std::string> shippingName;        // "ship_name"
    std::optional<std::string> shippingAddressOne;  // "ship_add1"
    std::optional<std::string> shippingAddressTwo;  // "ship_add2"
    std::optional<std::string> shippingCity;        // "ship_city"
    std::optional<std::string> shippingState;       // "ship_state"
    std::optional<std::string> shippingPostCode;    // "ship_postcode"
    std::optional<std::string> shippingCountry;     // "ship_country"
};

// The two usual shapes of a shipment. `info()` makes a new ShipmentInformation at every call:
// NotRequired keeps its method text as given; Required sends "YES" as the method.
class ShipmentOptions {
public:
    struct NotRequired {
        std::string shippingMethod;
        std::int64_t numberOfItem;
    };
    struct Required {
        std::int64_t numberOfItem;
        std::string shippingName;
        std::string shippingAddressOne;
        std::string shippingAddressTwo;
        std::string shippingCity;
        std::string shippingPostCode;
        std::string shippingCountry;
    };

    ShipmentOptions(NotRequired value) : value_(std::move(value)) {}
    ShipmentOptions(Required value) : value_(std::move(value)) {}

    std::shared_ptr<ShipmentInformation> info() const;

private:
    std::variant<NotRequired, Required> value_;
};

// ---------------------------------------------------------------------------------------------
// A product profile: its name with at most one family of details (airline, travel or telecom).
// Read-only once made; the details a constructor does not take stay without value.
class ProductProfile {
public:
    explicit ProductProfile(std::string productProfile);
    // Airline: (productProfile, hoursTillDeparture, flightType, pnr, journeyFromTo,
    // thirdPartyBooking), every text taken unchanged.
    ProductProfile(std::string productProfile, std::string hoursTillDeparture,
                   std::string flightType, std::string pnr, std::string journeyFromTo,
                   std::string thirdPartyBooking);
    // Travel: (productProfile, hotelName, lengthOfStay, checkInTime, hotelCity).
    ProductProfile(std::string productProfile, std::string hotelName, std::string lengthOfStay,
                   std::string checkInTime, std::string hotelCity);
    // Telecom: (productProfile, productType, topupNumber, countryTopup).
    ProductProfile(std::string productProfile, std::string productType, std::string topupNumber,
                   std::string countryTopup);
    ProductProfile() = delete;
    ProductProfile(const ProductProfile&) = delete;
    ProductProfile& operator=(const ProductProfile&) = delete;

    const std::string& productProfile() const { return productProfile_; }  // "product_profile"
    const std::optional<std::string>& hoursTillDeparture() const { return hoursTillDeparture_; }
    const std::optional<std::string>& flightType() const { return flightType_; }
    const std::optional<std::string>& pnr() const { return pnr_; }
    const std::optional<std::string>& journeyFromTo() const { return journeyFromTo_; }
    const std::optional<std::string>& thirdPartyBooking() const { return thirdPartyBooking_; }
    const std::optional<std::string>& hotelName() const { return hotelName_; }
    const std::optional<std::string>& lengthOfStay() const { return lengthOfStay_; }
    const std::optional<std::string>& checkInTime() const { return checkInTime_; }
    const std::optional<std::string>& hotelCity() const { return hotelCity_; }
    const std::optional<std::string>& productType() const { return productType_; }
    const std::optional<std::string>& topupNumber() const { return topupNumber_; }
    const std::optional<std::string>& countryTopup() const { return countryTopup_; }

private:
    std::string productProfile_;
    std::optional<std::string> hoursTillDeparture_;
    std::optional<std::string> flightType_;
    std::optional<std::string> pnr_;
    std::optional<std::string> journeyFromTo_;
    std::optional<std::string> thirdPartyBooking_;
    std::optional<std::string> hotelName_;
    std::optional<std::string> lengthOfStay_;
    std::optional<std::string> checkInTime_;
    std::optional<std::string> hotelCity_;
    std::optional<std::string> productType_;
    std::optional<std::string> topupNumber_;
    std::optional<std::string> countryTopup_;
};

// Ready-made profiles. `profile()` makes a new ProductProfile at every call, named "Airline
// Tickets", "Travel Vertical", "Telecom Vertical", "General", "Physical Goods" or
// "Non-Physical Goods"; the airline flag becomes "Yes" or "No".
class ProductProfileOptions {
public:
    struct AirlineTickets {
        std::string hoursTillDeparture;
        std::string flightType;
        std::string pnr;
        std::string journeyFromTo;
        bool thirdPartyBooking;
    };
    struct TravelVertical {
        std::string hotelName;
        std::string lengthOfStay;
        std::string checkInTime;
        std::string hotelCity;
    };
    struct TelecomVertical {
        std::string productType;
        std::string topupNumber;
        std::string countryTopup;
    };
    struct General {};
    struct PhysicalGoods {};
    struct NonPhysicalGoods {};

    ProductProfileOptions(AirlineTickets value) : value_(std::move(value)) {}
    ProductProfileOptions(TravelVertical value) : value_(std::move(value)) {}
    ProductProfileOptions(TelecomVertical value) : value_(std::move(value)) {}
    ProductProfileOptions(General value) : value_(value) {}
    ProductProfileOptions(PhysicalGoods value) : value_(value) {}
    ProductProfileOptions(NonPhysicalGoods value) : value_(value) {}

    std::shared_ptr<ProductProfile> profile() const;

private:
    std::variant<AirlineTickets, TravelVertical, TelecomVertical, General, PhysicalGoods,
                 NonPhysicalGoods>
        value_;
};

// ---------------------------------------------------------------------------------------------
// One cart line. Quantity and amount are texts and travel exactly as written.
class CartItem {
public:
    CartItem(std::string product, std::string quantity, std::string amount);
    CartItem() = delete;
    CartItem(const CartItem&) = delete;
    CartItem& operator=(const CartItem&) = delete;

    std::string product;   // "product"
    std::string quantity;  // "quantity"
    std::string amount;    // "amount"

    // This line as a JSON object of three strings: {"product":…,"quantity":…,"amount":…}.
    std::string jsonText() const;
};

// A cart as the session request sends it: the JSON text of an array of the lines' objects, in
// cart order ("[]" for an empty cart). Absent lines (null pointers) are left out.
std::string cartJSONText(const std::vector<std::shared_ptr<CartItem>>& cart);

// ---------------------------------------------------------------------------------------------
// What is bought: name, category, profile, cart and four optional amounts.
class ProductInformation {
public:
    ProductInformation(std::string productName, std::string productCategory,
                       std::shared_ptr<ProductProfile> productProfile);
    ProductInformation() = delete;
    ProductInformation(const ProductInformation&) = delete;
    ProductInformation& operator=(const ProductInformation&) = delete;

    std::string productName;      // "product_name"
    std::string productCategory;  // "product_category"
    // The profile's fields; a null profile sends none of them.
    std::shared_ptr<ProductProfile> productProfile;
    // "cart", as cartJSONText. The list is the host's copy; its lines are shared.
    std::optional<std::vector<std::shared_ptr<CartItem>>> cart;

    // The amounts, as the session request sends them ("product_amount", "vat",
    // "discount_amount", "convenience_fee"): a number is stored as its double (a Boolean as 1 or
    // 0); no value clears the amount. Nothing scales or limits an amount.
    std::optional<double> productAmount() const { return productAmount_; }
    void setProductAmount(std::optional<Number> value);
    std::optional<double> vat() const { return vat_; }
    void setVat(std::optional<Number> value);
    std::optional<double> discountAmount() const { return discountAmount_; }
    void setDiscountAmount(std::optional<Number> value);
    std::optional<double> convenienceFee() const { return convenienceFee_; }
    void setConvenienceFee(std::optional<Number> value);

private:
    std::optional<double> productAmount_;
    std::optional<double> vat_;
    std::optional<double> discountAmount_;
    std::optional<double> convenienceFee_;
};

}  // namespace kestrova
