// The host's information objects: what their initializers leave set and unset, the number views,
// the ready-made shipment and profile shapes, and the cart's JSON.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kestrova/host/KestrovaInitializerDataModel.h"
#include "kestrova/platform/foundation/JSON.h"

namespace kestrova {
namespace {

// Builds the host's information objects directly and reads their members back, with no window, run
// loop or network behind them. The number views are tested as set-then-get pairs driven by tables,
// so one loop covers several setters. The shipment and profile options are turned into plain
// objects, which the two expect helpers then compare, including the members that must stay empty.
// Cart text is compared literally where the exact form matters and decoded through readBack where
// only the values matter. The tests share no state and can run in any order.
TEST(IntegrationInformation, KeepsArgumentsAndStartsOptionalSettingsEmpty) {
    auto info = std::make_shared<IntegrationInformation>("store", "pw", -0.5, "", "T-1", "food");
    EXPECT_EQ(info->storeID, "store");
    EXPECT_EQ(info->storePassword, "pw");
    EXPECT_EQ(info->totalAmount, -0.5);  // accepted unchanged
    EXPECT_EQ(info->currency, "");
    EXPECT_EQ(info->transactionId, "T-1");
    EXPECT_EQ(info->productCategory, "food");
    // Optional members tell "never set" apart from "set to empty text": currency was passed as ""
    // and holds a value, while these three have none until the host assigns one.
    EXPECT_FALSE(info->ipnURL);
    EXPECT_FALSE(info->multiCardName);
    EXPECT_FALSE(info->allowedBIN);
    // Both assertions are settled at compile time. Giving the class a default or copy constructor
    // stops this file from building instead of failing a test.
    static_assert(!std::is_default_constructible_v<IntegrationInformation>);
    static_assert(!std::is_copy_constructible_v<IntegrationInformation>);
}

TEST(IntegrationInformation, KeepsItsOwnCopyOfTexts) {
    std::string id = "store";
    IntegrationInformation info(id, "pw", 1, "BDT", "T", "c");
    // The text is changed only after construction. A member that merely referred to the caller's
    // string would now read "store-changed".
    id += "-changed";
    EXPECT_EQ(info.storeID, "store");
}

TEST(NoPlainInitializer, InformationObjectsNeedTheirArguments) {
    static_assert(!std::is_default_constructible_v<EMIInformation>);
    static_assert(!std::is_default_constructible_v<AdditionalInformation>);
    static_assert(!std::is_default_constructible_v<CustomerInformation>);
    static_assert(!std::is_default_constructible_v<ShipmentInformation>);
    static_assert(!std::is_default_constructible_v<ProductProfile>);
    static_assert(!std::is_default_constructible_v<CartItem>);
    static_assert(!std::is_default_constructible_v<ProductInformation>);
    // The assertions above have already been decided by the compiler, so at run time there is
    // nothing left to test but an explicit success.
    SUCCEED();
}

TEST(EMIOptions, RawValues) {
    EXPECT_EQ(rawValue(EMIOptions::Disabled), 0);
    EXPECT_EQ(rawValue(EMIOptions::Enabled), 1);
    struct Case {
        std::int64_t raw;
        std::optional<EMIOptions> expected;
    };
    // The values just outside the range on both sides, -1 and 2, must give no option rather than
    // being clamped to the nearest one or cast to an enumerator that does not exist.
    for (const Case& c : {Case{0, EMIOptions::Disabled}, Case{1, EMIOptions::Enabled},
                          Case{2, std::nullopt}, Case{-1, std::nullopt}}) {
        EXPECT_EQ(EMIOptionsFromRawValue(c.raw), c.expected) << c.raw;
    }
}

// The setters take an optional Number and the getters return an optional 64-bit integer, so the
// conversion takes place somewhere between the two calls. The table below fixes its rules:
// truncation toward zero, saturation at the limits, 0 for NaN.
TEST(EMIInformation, CountsStartEmptyAndReadNumbersAsIntegers) {
    EMIInformation emi(EMIOptions::Enabled);
    EXPECT_EQ(emi.emiOption, EMIOptions::Enabled);
    EXPECT_FALSE(emi.emiMaximumInstallmentOption());
    EXPECT_FALSE(emi.emiSelectedInstallmentOption());

    struct Case {
        const char* what;
        std::optional<Number> given;
        std::optional<std::int64_t> stored;
    };
    // Far above the largest 64-bit integer, about 9.2e18. A plain cast of such a double to an
    // integer is undefined behaviour in C++, as it is for NaN, so these rows need a defined result
    // of their own.
    const double huge = 1e30;
    const Case cases[] = {
        {"integer", Number(12), 12},
        {"fraction truncated", Number(6.9), 6},
        {"negative fraction toward zero", Number(-6.9), -6},
        {"true", Number(true), 1},
        {"false", Number(false), 0},
        {"beyond range saturates", Number(huge), std::numeric_limits<std::int64_t>::max()},
        {"below range saturates", Number(-huge), std::numeric_limits<std::int64_t>::min()},
        {"NaN", Number(std::nan("")), 0},
        {"no value clears", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Starting from 9 makes the "no value clears" row meaningful: a setter that ignored an
        // empty argument would leave 9 behind, whereas on a fresh object it would pass unnoticed.
        emi.setEmiMaximumInstallmentOption(9);
        emi.setEmiMaximumInstallmentOption(c.given);
        EXPECT_EQ(emi.emiMaximumInstallmentOption(), c.stored) << c.what;

        emi.setEmiSelectedInstallmentOption(9);
        emi.setEmiSelectedInstallmentOption(c.given);
        EXPECT_EQ(emi.emiSelectedInstallmentOption(), c.stored) << c.what;
    }
    // The two counts are separate.
    emi.setEmiMaximumInstallmentOption(3);
    // Clearing one count while the other holds 3 would expose two accessors that share a single
    // stored value.
    emi.setEmiSelectedInstallmentOption(std::nullopt);
    EXPECT_EQ(emi.emiMaximumInstallmentOption(), 3);
}

// Unlike the installment counts, amounts keep their fraction: 12.5 stays 12.5 here but would be
// cut to 12 there. The sample values are exact in binary, so comparing doubles for equality is
// reliable.
TEST(ProductInformation, AmountsReadNumbersAsDoubles) {
    ProductInformation product("Shirt", "clothing", std::make_shared<ProductProfile>("General"));
    EXPECT_FALSE(product.cart);
    EXPECT_FALSE(product.productAmount());
    EXPECT_FALSE(product.vat());
    EXPECT_FALSE(product.discountAmount());
    EXPECT_FALSE(product.convenienceFee());

    struct Case {
        const char* what;
        std::optional<Number> given;
        std::optional<double> stored;
    };
    const Case cases[] = {
        {"fraction kept", Number(12.5), 12.5},
        {"whole number as double", Number(100), 100.0},
        {"negative", Number(-3.25), -3.25},
        {"zero", Number(0), 0.0},
        {"true", Number(true), 1.0},
        {"false", Number(false), 0.0},
        {"no value clears", std::nullopt, std::nullopt},
    };
    using Setter = void (ProductInformation::*)(std::optional<Number>);
    using Getter = std::optional<double> (ProductInformation::*)() const;
    // Pairs a setter with its getter as member pointers, so one table of cases runs against all
    // four amounts. A new amount of the same shape needs only a row in views.
    struct View {
        const char* name;
        Setter set;
        Getter get;
    };
    const View views[] = {
        {"productAmount", &ProductInformation::setProductAmount,
         &ProductInformation::productAmount},
        {"vat", &ProductInformation::setVat, &ProductInformation::vat},
        {"discountAmount", &ProductInformation::setDiscountAmount,
         &ProductInformation::discountAmount},
        {"convenienceFee", &ProductInformation::setConvenienceFee,
         &ProductInformation::convenienceFee},
    };
    for (const View& v : views) {
        // One product serves all the rows, so 7.0 is stored before each case. That way the result
        // cannot be a leftover from the previous row, and clearing has something to clear.
        for (const Case& c : cases) {
            (product.*v.set)(7.0);
            (product.*v.set)(c.given);
            EXPECT_EQ((product.*v.get)(), c.stored) << v.name << ": " << c.what;
        }
    }
}

TEST(CustomerInformation, OptionalTextsStartEmpty) {
    // Seven empty texts are accepted and stored as given; the initializer does not reject them or
    // turn them into missing values.
    CustomerInformation c("", "", "", "", "", "", "");
    EXPECT_EQ(c.customerName, "");
    EXPECT_EQ(c.customerPhone, "");
    EXPECT_FALSE(c.customerAddressTwo);
    EXPECT_FALSE(c.customerState);
    EXPECT_FALSE(c.customerFax);

    CustomerInformation d("N", "E", "A1", "City", "1207", "BD", "017");
    EXPECT_EQ(d.customerName, "N");
    EXPECT_EQ(d.customerEmail, "E");
    EXPECT_EQ(d.customerAddressOne, "A1");
    EXPECT_EQ(d.customerCity, "City");
    EXPECT_EQ(d.customerPostCode, "1207");
    EXPECT_EQ(d.customerCountry, "BD");
    EXPECT_EQ(d.customerPhone, "017");
}

// Covers only the address part, which both the short initializer and the not-required option must
// leave empty. Method and item count are left to the caller, since they are set in both cases.
void expectNoShipTo(const ShipmentInformation& s) {
    EXPECT_FALSE(s.shippingName);
    EXPECT_FALSE(s.shippingAddressOne);
    EXPECT_FALSE(s.shippingAddressTwo);
    EXPECT_FALSE(s.shippingCity);
    EXPECT_FALSE(s.shippingState);
    EXPECT_FALSE(s.shippingPostCode);
    EXPECT_FALSE(s.shippingCountry);
}

TEST(ShipmentInformation, Initializers) {
    ShipmentInformation plain("Courier", -2);
    EXPECT_EQ(plain.shippingMethod, "Courier");
    // A negative count is kept as it is: the initializer does no range check.
    EXPECT_EQ(plain.numberOfItem, -2);
    expectNoShipTo(plain);

    ShipmentInformation full("Courier", 3, "Name", "", "A2", "City", "PC", "BD");
    EXPECT_EQ(full.shippingName, "Name");
    EXPECT_EQ(full.shippingAddressOne, "");  // an empty text is a value
    EXPECT_EQ(full.shippingAddressTwo, "A2");
    EXPECT_EQ(full.shippingCity, "City");
    EXPECT_EQ(full.shippingPostCode, "PC");
    EXPECT_EQ(full.shippingCountry, "BD");
    EXPECT_FALSE(full.shippingState);  // only its setter gives it a value
}

TEST(ShipmentOptions, InfoBuildsANewObjectPerRead) {
    // "YES" is also the method text that the required option produces. Using it here shows that
    // the address part depends on the chosen case and not on the wording of the method.
    for (const std::string method : {"Courier", "YES", ""}) {
        ShipmentOptions notRequired = ShipmentOptions::NotRequired{method, 4};
        auto info = notRequired.info();
        EXPECT_EQ(info->shippingMethod, method);
        EXPECT_EQ(info->numberOfItem, 4);
        expectNoShipTo(*info);
    }

    ShipmentOptions required = ShipmentOptions::Required{2, "N", "A1", "A2", "C", "P", "BD"};
    auto a = required.info();
    auto b = required.info();
    // Compares the pointers, not the contents. It is an ASSERT because the change made through a
    // below would prove nothing if a and b were the same object.
    ASSERT_NE(a, b);
    EXPECT_EQ(a->shippingMethod, "YES");
    EXPECT_EQ(a->numberOfItem, 2);
    EXPECT_EQ(a->shippingName, "N");
    EXPECT_EQ(a->shippingAddressOne, "A1");
    EXPECT_EQ(a->shippingAddressTwo, "A2");
    EXPECT_EQ(a->shippingCity, "C");
    EXPECT_EQ(a->shippingPostCode, "P");
    EXPECT_EQ(a->shippingCountry, "BD");
    EXPECT_FALSE(a->shippingState);
    a->shippingName = "changed";
    EXPECT_EQ(b->shippingName, "N");
    // A third read still gives "N", so the edit reached neither the sibling object nor the values
    // held by the option itself.
    EXPECT_EQ(required.info()->shippingName, "N");
}

// Expected contents of a profile. Members left out of a braced list default to no value, so a case
// names only what it expects to be filled. Designated initializers must follow the declaration
// order, which matters when members are added or moved.
struct ProfileTexts {
    std::string name;
    std::optional<std::string> hours = {}, flight = {}, pnr = {}, journey = {}, thirdParty = {};
    std::optional<std::string> hotel = {}, stay = {}, checkIn = {}, hotelCity = {};
    std::optional<std::string> type = {}, topup = {}, country = {};
};

// Compares all thirteen members, so a value that lands in another family's member fails as surely
// as a missing one. The profile name is printed to identify the failing case.
void expectProfile(const ProductProfile& p, const ProfileTexts& e) {
    EXPECT_EQ(p.productProfile(), e.name);
    EXPECT_EQ(p.hoursTillDeparture(), e.hours) << e.name;
    EXPECT_EQ(p.flightType(), e.flight) << e.name;
    EXPECT_EQ(p.pnr(), e.pnr) << e.name;
    EXPECT_EQ(p.journeyFromTo(), e.journey) << e.name;
    EXPECT_EQ(p.thirdPartyBooking(), e.thirdParty) << e.name;
    EXPECT_EQ(p.hotelName(), e.hotel) << e.name;
    EXPECT_EQ(p.lengthOfStay(), e.stay) << e.name;
    EXPECT_EQ(p.checkInTime(), e.checkIn) << e.name;
    EXPECT_EQ(p.hotelCity(), e.hotelCity) << e.name;
    EXPECT_EQ(p.productType(), e.type) << e.name;
    EXPECT_EQ(p.topupNumber(), e.topup) << e.name;
    EXPECT_EQ(p.countryTopup(), e.country) << e.name;
}

// The initializers differ by their number of texts: one for the name alone, six for flights, five
// for hotels, four for top-ups. Since they are all strings, dropping or adding an argument
// silently selects another family.
TEST(ProductProfile, EachInitializerFillsOnlyItsFamily) {
    expectProfile(ProductProfile("X"), {.name = "X"});
    // Empty texts count as values.
    expectProfile(ProductProfile("X", "", "", "", "", ""),
                  {.name = "X", .hours = "", .flight = "", .pnr = "", .journey = "",
                   .thirdParty = ""});
    expectProfile(ProductProfile("X", "H", "3", "09:00", "Dhaka"),
                  {.name = "X", .hotel = "H", .stay = "3", .checkIn = "09:00",
                   .hotelCity = "Dhaka"});
    expectProfile(ProductProfile("X", "prepaid", "017", "BD"),
                  {.name = "X", .type = "prepaid", .topup = "017", .country = "BD"});
}

// Each case supplies its own fixed profile name, and the airline flag becomes text: false gives
// "No" and true gives "Yes". Empty airline texts still arrive as values, not as missing ones.
TEST(ProductProfileOptions, ProfileOfEachCase) {
    using O = ProductProfileOptions;
    struct Case {
        O option;
        ProfileTexts expected;
    };
    const Case cases[] = {
        {O::AirlineTickets{"12", "Domestic", "AB12", "DAC-CXB", false},
         {.name = "Airline Tickets", .hours = "12", .flight = "Domestic", .pnr = "AB12",
          .journey = "DAC-CXB", .thirdParty = "No"}},
        {O::AirlineTickets{"", "", "", "", true},
         {.name = "Airline Tickets", .hours = "", .flight = "", .pnr = "", .journey = "",
          .thirdParty = "Yes"}},
        {O::TravelVertical{"H", "2", "noon", "Sylhet"},
         {.name = "Travel Vertical", .hotel = "H", .stay = "2", .checkIn = "noon",
          .hotelCity = "Sylhet"}},
        {O::TelecomVertical{"postpaid", "018", "BD"},
         {.name = "Telecom Vertical", .type = "postpaid", .topup = "018", .country = "BD"}},
        {O::General{}, {.name = "General"}},
        {O::PhysicalGoods{}, {.name = "Physical Goods"}},
        {O::NonPhysicalGoods{}, {.name = "Non-Physical Goods"}},
    };
    for (const Case& c : cases) {
        auto first = c.option.profile();
        auto second = c.option.profile();
        // Separate reads must give separate objects, and both are checked in full, so building the
        // first may not use up the texts kept in the option.
        EXPECT_NE(first, second) << c.expected.name;
        expectProfile(*first, c.expected);
        expectProfile(*second, c.expected);
    }
}

// Reads a cart's JSON text back through the strict reader.
struct CartLine {
    // Quantity and amount are strings as well, matching the quoted values that the cart writes.
    std::string product, quantity, amount;
    static void describe(kestrova::platform::JSONFields<CartLine>& f) {
        f.required("product", &CartLine::product);
        f.required("quantity", &CartLine::quantity);
        f.required("amount", &CartLine::amount);
    }
};
struct CartDocument {
    std::vector<CartLine> cart;
    static void describe(kestrova::platform::JSONFields<CartDocument>& f) {
        f.required("cart", &CartDocument::cart);
    }
};

// The cart text is a bare array, so it is wrapped to fit CartDocument: "[]" becomes {"cart":[]}.
// If decoding fails, the error is recorded and an empty list returned, so callers must check the
// size before indexing.
std::vector<CartLine> readBack(const std::string& cartJSON) {
    auto decoded =
        kestrova::platform::JSONDecoder::decode<CartDocument>("{\"cart\":" + cartJSON + "}");
    EXPECT_TRUE(decoded.ok()) << decoded.error;
    return decoded.ok() ? decoded.value->cart : std::vector<CartLine>{};
}

TEST(CartItem, LinesAreObjectsOfThreeStringsInCartOrder) {
    std::vector<std::shared_ptr<CartItem>> cart = {
        std::make_shared<CartItem>("Tea", "2", "100.50"),
        std::make_shared<CartItem>("Rice", "1", "0"),
    };
    // A literal comparison also fixes the key order and the absence of spaces, which reading back
    // would not notice. "100.50" keeps its last zero because it is never treated as a number.
    EXPECT_EQ(cartJSONText(cart),
              R"([{"product":"Tea","quantity":"2","amount":"100.50"},)"
              R"({"product":"Rice","quantity":"1","amount":"0"}])");
    EXPECT_EQ(cart[0]->jsonText(), R"({"product":"Tea","quantity":"2","amount":"100.50"})");
    EXPECT_EQ(cartJSONText({}), "[]");
}

TEST(CartItem, TextsAreEscapedAndReadBackUnchanged) {
    const std::string texts[] = {
        R"(The "best" tea)",
        R"(C:\path\to\file)",
        "\xE0\xA6\x9A\xE0\xA6\xBE \xE0\xA6\xAA\xE0\xA6\xBE\xE0\xA6\xA4\xE0\xA6\xBE",  // চা পাতা
        "\xE0\xA7\xA8",                                                                 // ২
        "line\nbreak\ttab",
        "",
    };
    // The same text goes into all three members, so escaping that was missed in just one of them
    // would show. The round trip leaves open whether non-ASCII characters are written raw or as
    // escapes.
    for (const std::string& text : texts) {
        std::vector<std::shared_ptr<CartItem>> cart = {std::make_shared<CartItem>(text, text, text)};
        const std::string json = cartJSONText(cart);
        auto lines = readBack(json);
        ASSERT_EQ(lines.size(), 1u) << json;
        EXPECT_EQ(lines[0].product, text);
        EXPECT_EQ(lines[0].quantity, text);
        EXPECT_EQ(lines[0].amount, text);
    }
    // Pins the written form, which the round trip cannot: the quote in a"b\c gains one backslash
    // and the backslash is doubled.
    EXPECT_EQ(CartItem(R"(a"b\c)", "1", "2").jsonText(),
              R"({"product":"a\"b\\c","quantity":"1","amount":"2"})");
}

TEST(CartItem, SharedLinesAndAbsentLines) {
    auto line = std::make_shared<CartItem>("Tea", "1", "10");
    ProductInformation product("P", "C", std::make_shared<ProductProfile>("General"));
    // Copying the vector copies pointers, so the first and third entries are the same line object
    // that the test still holds.
    product.cart = std::vector<std::shared_ptr<CartItem>>{line, nullptr, line};
    line->quantity = "3";  // the host's change to a line reaches the cart
    auto lines = readBack(cartJSONText(*product.cart));
    // Three entries give two lines: the null one is skipped without leaving a JSON null, and the
    // repeated line is written twice rather than merged.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].quantity, "3");
    EXPECT_EQ(lines[1].quantity, "3");
}

}  // namespace
}  // namespace kestrova
