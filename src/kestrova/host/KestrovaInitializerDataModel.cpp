/*
 * Turns a caller's typed payment choices into flat records of texts and numbers. Values given as
 * `Number` are unwrapped by the setters through two small helpers, which keep a missing value
 * missing. The shipment and product options each hold one of several alternatives and build a
 * fresh record from the current one on request, filling in the fixed wording that goes with it.
 * Cart lines become JSON through one shared builder, whether written singly or as a whole cart.
 */
#include "kestrova/host/KestrovaInitializerDataModel.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "kestrova/platform/foundation/JSONWriter.h"

namespace kestrova {

// --- Number ------------------------------------------------------------------------------------

double Number::doubleValue() const {
    // The visitor is instantiated once for each type the value can hold, and each instance must
    // return the same type, hence the explicit `double`.
    return std::visit(
        [](auto v) -> double {
            if constexpr (std::is_same_v<decltype(v), bool>) {
                return v ? 1.0 : 0.0;
            } else {
                // Integers beyond 2^53 may be rounded, as a double has 53 bits of precision:
                // 9007199254740993 becomes 9007199254740992.
                return static_cast<double>(v);
            }
        },
        value_);
}

// Gives a whole number for whatever is held: true is 1, 2.9 becomes 2 and -2.9 becomes -2, as
// fractions are cut towards zero. Not-a-number gives 0, and infinities end at the nearest limit of
// the range.
std::int64_t Number::integerValue() const {
    return std::visit(
        [](auto v) -> std::int64_t {
            using V = decltype(v);
            // Whatever is neither a bool nor a 64-bit integer falls to the last branch, which
            // treats it as floating point; a further integer type would need a branch of its own.
            if constexpr (std::is_same_v<V, bool>) {
                return v ? 1 : 0;
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return v;
            } else {
                // A cast of a double outside the integer range is undefined; saturate instead.
                if (std::isnan(v)) return 0;
                // 2^63 is a power of two and so exact as a double, whereas the largest integer,
                // 2^63 - 1, is not and would round up to it.
                constexpr double limit = 9223372036854775808.0;  // 2^63
                // Equality counts as too large, because 2^63 itself is one more than the largest
                // integer.
                if (v >= limit) return std::numeric_limits<std::int64_t>::max();
                // Equality is let through here, because -2^63 is exactly the smallest integer and
                // converts without loss.
                if (v < -limit) return std::numeric_limits<std::int64_t>::min();
                return static_cast<std::int64_t>(std::trunc(v));
            }
        },
        value_);
}

namespace {
// Keeps "not given" apart from zero: none stays none, while a `Number` of 0 becomes 0.
std::optional<std::int64_t> integerOf(const std::optional<Number>& n) {
    if (!n) return std::nullopt;
    return n->integerValue();
}
// The counterpart for amounts: none passes through, and an integer 100 becomes 100.0.
std::optional<double> doubleOf(const std::optional<Number>& n) {
    if (!n) return std::nullopt;
    return n->doubleValue();
}
}  // namespace

// --- Integration, EMI, additional --------------------------------------------------------------

IntegrationInformation::IntegrationInformation(std::string storeID, std::string storePassword,
                                               double totalAmount, std::string currency,
                                               std::string transactionId,
                                               std::string productCategory)
    : storeID(std::move(storeID)),
      storePassword(std::move(storePassword)),
      totalAmount(totalAmount),
      currency(std::move(currency)),
      transactionId(std::move(transactionId)),
      productCategory(std::move(productCategory)) {}

// Maps 0 and 1 by hand, since a plain cast would also let through numbers that name no option; 2,
// for example, gives none.
std::optional<EMIOptions> EMIOptionsFromRawValue(std::int64_t rawValue) {
    switch (rawValue) {
        case 0:
            return EMIOptions::Disabled;
        case 1:
            return EMIOptions::Enabled;
        default:
            return std::nullopt;
    }
}

EMIInformation::EMIInformation(EMIOptions emiOption) : emiOption(emiOption) {}

std::optional<std::int64_t> EMIInformation::emiMaximumInstallmentOption() const {
    return emiMaximumInstallmentOption_;
}
// A fractional value is cut, so 6.9 is stored as 6, and passing none clears an earlier setting.
void EMIInformation::setEmiMaximumInstallmentOption(std::optional<Number> value) {
    emiMaximumInstallmentOption_ = integerOf(value);
}
std::optional<std::int64_t> EMIInformation::emiSelectedInstallmentOption() const {
    return emiSelectedInstallmentOption_;
}
// Follows the same conversion as the maximum: what is kept is a whole number or none, not the
// `Number` passed in.
void EMIInformation::setEmiSelectedInstallmentOption(std::optional<Number> value) {
    emiSelectedInstallmentOption_ = integerOf(value);
}

// In each initializer the name before the parentheses is the member and the one inside is the
// parameter that hides it, so it is the parameter that is moved from. A parameter given as none
// leaves its member none.
AdditionalInformation::AdditionalInformation(std::optional<std::string> paramA,
                                             std::optional<std::string> paramB,
                                             std::optional<std::string> paramC,
                                             std::optional<std::string> paramD)
    : paramA(std::move(paramA)),
      paramB(std::move(paramB)),
      paramC(std::move(paramC)),
      paramD(std::move(paramD)) {}

// --- Customer and shipment ---------------------------------------------------------------------

CustomerInformation::CustomerInformation(std::string customerName, std::string customerEmail,
                                         std::string customerAddressOne, std::string customerCity,
                                         std::string customerPostCode, std::string customerCountry,
                                         std::string customerPhone)
    : customerName(std::move(customerName)),
      customerEmail(std::move(customerEmail)),
      customerAddressOne(std::move(customerAddressOne)),
      customerCity(std::move(customerCity)),
      customerPostCode(std::move(customerPostCode)),
      customerCountry(std::move(customerCountry)),
      customerPhone(std::move(customerPhone)) {}

// Sets the method and the item count alone; the name and address members keep their defaults.
ShipmentInformation::ShipmentInformation(std::string shippingMethod, std::int64_t numberOfItem)
    : shippingMethod(std::move(shippingMethod)), numberOfItem(numberOfItem) {}

ShipmentInformation::ShipmentInformation(std::string shippingMethod, std::int64_t numberOfItem,
                                         std::string shippingName, std::string shippingAddressOne,
                                         std::string shippingAddressTwo, std::string shippingCity,
                                         std::string shippingPostCode, std::string shippingCountry)
    : shippingMethod(std::move(shippingMethod)),
      numberOfItem(numberOfItem),
      shippingName(std::move(shippingName)),
      shippingAddressOne(std::move(shippingAddressOne)),
      shippingAddressTwo(std::move(shippingAddressTwo)),
      shippingCity(std::move(shippingCity)),
      shippingPostCode(std::move(shippingPostCode)),
      shippingCountry(std::move(shippingCountry)) {}

// Builds a new record at each call, so changing a returned one does not alter the options. When
// shipment is not required, the method text is the caller's own; otherwise it is always "YES".
std::shared_ptr<ShipmentInformation> ShipmentOptions::info() const {
    // `get_if` gives null when the other alternative is held, which leads on to the code below.
    if (const auto* n = std::get_if<NotRequired>(&value_)) {
        return std::make_shared<ShipmentInformation>(n->shippingMethod, n->numberOfItem);
    }
    // This relies on there being just two alternatives: with a third one held, `std::get` would
    // throw.
    const auto& r = std::get<Required>(value_);
    return std::make_shared<ShipmentInformation>("YES", r.numberOfItem, r.shippingName,
                                                 r.shippingAddressOne, r.shippingAddressTwo,
                                                 r.shippingCity, r.shippingPostCode,
                                                 r.shippingCountry);
}

// --- Product -----------------------------------------------------------------------------------

ProductProfile::ProductProfile(std::string productProfile)
    : productProfile_(std::move(productProfile)) {}

// The constructors are told apart only by how many texts they take: one, six, five or four. As
// every parameter is a text, the compiler cannot notice two that are swapped, so the order at each
// call matters.
ProductProfile::ProductProfile(std::string productProfile, std::string hoursTillDeparture,
                               std::string flightType, std::string pnr, std::string journeyFromTo,
                               std::string thirdPartyBooking)
    : productProfile_(std::move(productProfile)),
      hoursTillDeparture_(std::move(hoursTillDeparture)),
      flightType_(std::move(flightType)),
      pnr_(std::move(pnr)),
      journeyFromTo_(std::move(journeyFromTo)),
      thirdPartyBooking_(std::move(thirdPartyBooking)) {}

// The five-text form, used for hotel stays; the airline and top-up members are left at their
// defaults.
ProductProfile::ProductProfile(std::string productProfile, std::string hotelName,
                               std::string lengthOfStay, std::string checkInTime,
                               std::string hotelCity)
    : productProfile_(std::move(productProfile)),
      hotelName_(std::move(hotelName)),
      lengthOfStay_(std::move(lengthOfStay)),
      checkInTime_(std::move(checkInTime)),
      hotelCity_(std::move(hotelCity)) {}

// The four-text form, used for top-ups; the flight and hotel members are left at their defaults.
ProductProfile::ProductProfile(std::string productProfile, std::string productType,
                               std::string topupNumber, std::string countryTopup)
    : productProfile_(std::move(productProfile)),
      productType_(std::move(productType)),
      topupNumber_(std::move(topupNumber)),
      countryTopup_(std::move(countryTopup)) {}

// Picks the overload of `Maker` that matches the alternative held and returns a new profile each
// time. `std::visit` requires a call that works for every alternative, so adding one to the
// options also means adding an overload here.
std::shared_ptr<ProductProfile> ProductProfileOptions::profile() const {
    struct Maker {
        std::shared_ptr<ProductProfile> operator()(const AirlineTickets& a) const {
            // The flag is passed on as text: true becomes "Yes" and false becomes "No".
            return std::make_shared<ProductProfile>("Airline Tickets", a.hoursTillDeparture,
                                                    a.flightType, a.pnr, a.journeyFromTo,
                                                    a.thirdPartyBooking ? "Yes" : "No");
        }
        std::shared_ptr<ProductProfile> operator()(const TravelVertical& t) const {
            return std::make_shared<ProductProfile>("Travel Vertical", t.hotelName,
                                                    t.lengthOfStay, t.checkInTime, t.hotelCity);
        }
        std::shared_ptr<ProductProfile> operator()(const TelecomVertical& t) const {
            return std::make_shared<ProductProfile>("Telecom Vertical", t.productType,
                                                    t.topupNumber, t.countryTopup);
        }
        // This kind and the two after it carry no details, so only the profile's name is set.
        std::shared_ptr<ProductProfile> operator()(const General&) const {
            return std::make_shared<ProductProfile>("General");
        }
        std::shared_ptr<ProductProfile> operator()(const PhysicalGoods&) const {
            return std::make_shared<ProductProfile>("Physical Goods");
        }
        std::shared_ptr<ProductProfile> operator()(const NonPhysicalGoods&) const {
            return std::make_shared<ProductProfile>("Non-Physical Goods");
        }
    };
    return std::visit(Maker{}, value_);
}

CartItem::CartItem(std::string product, std::string quantity, std::string amount)
    : product(std::move(product)), quantity(std::move(quantity)), amount(std::move(amount)) {}

namespace {
// Both the single line and the whole cart are built here, which keeps their keys the same.
// Quantity and amount are texts in the item and are passed on as they are, without being parsed as
// numbers.
platform::JSONObjectBuilder cartLineObject(const CartItem& item) {
    platform::JSONObjectBuilder line = platform::JSONWriter::object();
    line.set("product", item.product).set("quantity", item.quantity).set("amount", item.amount);
    return line;
}
}  // namespace

std::string CartItem::jsonText() const { return cartLineObject(*this).dump(); }

// Writes the lines in the cart's order. An empty cart, or one of null items alone, gives an empty
// array.
std::string cartJSONText(const std::vector<std::shared_ptr<CartItem>>& cart) {
    platform::JSONArrayBuilder lines = platform::JSONWriter::array();
    for (const auto& item : cart) {
        // Null entries are passed over, so the array can be shorter than the cart.
        if (item) lines.append(cartLineObject(*item));
    }
    return lines.dump();
}

// The profile is held by shared pointer, so a caller who keeps its own pointer shares the same
// object with this record.
ProductInformation::ProductInformation(std::string productName, std::string productCategory,
                                       std::shared_ptr<ProductProfile> productProfile)
    : productName(std::move(productName)),
      productCategory(std::move(productCategory)),
      productProfile(std::move(productProfile)) {}

// This and the three setters below replace the stored value at each call, and none removes it.
void ProductInformation::setProductAmount(std::optional<Number> value) {
    productAmount_ = doubleOf(value);
}
void ProductInformation::setVat(std::optional<Number> value) { vat_ = doubleOf(value); }
void ProductInformation::setDiscountAmount(std::optional<Number> value) {
    discountAmount_ = doubleOf(value);
}
void ProductInformation::setConvenienceFee(std::optional<Number> value) {
    convenienceFee_ = doubleOf(value);
}

}  // namespace kestrova
