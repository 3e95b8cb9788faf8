/*
 * Fixes how a payment record turns into the pairs sent to the gateway, and how the host's
 * information objects fill that record. The first tests set fields directly and read wirePairs(),
 * which gives ordered pairs, or nothing when an amount is not finite. The builder tests go through
 * GWProcessRequestModel::make and compare sorted keys with the nine required ones plus those the
 * object under test should add. Order is therefore checked once, in the test of the full key
 * table, and presence and values in the others.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "kestrova/core/K.h"
#include "kestrova/host/KestrovaInitializerDataModel.h"
#include "kestrova/records/GWProcessRequestModel.h"

namespace kestrova {
namespace {

// Keeps the order and any repeated key, which the order test depends on.
std::vector<std::string> keysOf(const RequestPairs& pairs) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : pairs) {
        keys.push_back(key);
    }
    return keys;
}

// For looking up values by key. A key written twice would collapse to one entry here, so repeats
// show up only through keysOf.
std::map<std::string, std::string> mapOf(const RequestPairs& pairs) {
    return {pairs.begin(), pairs.end()};
}

// Sets just the fields behind the nine required keys. Whatever else appears in the pairs was put
// there by the test itself.
GWProcessRequestModel minimalRecord() {
    GWProcessRequestModel r;
    r.storeID = "store";
    r.storePasswd = "secret";
    r.totalAmount = 1500;
    r.currency = "BDT";
    r.tranID = "T1";
    r.productCategory = "general";
    r.successURL = r.failURL = r.cancelURL = "https://pay.example/gw/apps/result.php";
    return r;
}

// The sixty keys add up as follows: 9 from minimalRecord, 3 texts, 3 EMI numbers, 40 more texts, 1
// item count and 4 amounts. An optional field left unset would drop its key and fail the
// comparison.
TEST(GWProcessRequestModel, AllSixtyKeysInKeyTableOrder) {
    GWProcessRequestModel r = minimalRecord();
    r.ipnURL = r.multiCardName = r.allowedBin = "x";
    r.emiOption = 1;
    r.emiMaxInstallmentOption = 12;
    r.emiSelectedInstallment = 6;
    // The braced list must deduce to a single pointer type, so a field of another type cannot be
    // added here and has to be set separately, like the numbers below.
    for (auto* text : {&r.customerName,     &r.customerEmail,
                       &r.customerAddress1, &r.customerAddress2,
                       &r.customerCity,     &r.customerState,
                       &r.customerPostcode, &r.customerCountry,
                       &r.customerPhone,    &r.customerFax,
                       &r.shippingMethod,   &r.shipName,
                       &r.shipAddress1,     &r.shipAddress2,
                       &r.shipCity,         &r.shipState,
                       &r.shipPostcode,     &r.shipCountry,
                       &r.productName,      &r.productInfo_productCategory,
                       &r.productProfile,   &r.hoursTillDeparture,
                       &r.flightType,       &r.pnr,
                       &r.journeyFromTo,    &r.thirdPartyBooking,
                       &r.hotelName,        &r.lengthOfStay,
                       &r.checkInTime,      &r.hotelCity,
                       &r.productType,      &r.topupNumber,
                       &r.countryTopup,     &r.cart,
                       &r.valueA,           &r.valueB,
                       &r.valueC,           &r.valueD,
                       &r.tokenKey,         &r.schedule}) {
        *text = "x";
    }
    // Set after the texts, yet num_of_item is expected between shipping_method and ship_name: the
    // order comes from the key table and not from the order of assignment.
    r.numberOfItem = 2;
    r.productAmount = r.vat = r.discountAmount = r.convenienceFee = 1.0;

    const auto pairs = r.wirePairs();
    // An ASSERT, because the pairs are dereferenced below and an unwritable record has none.
    ASSERT_TRUE(pairs);
    // productCategory and product_category are two different keys, filled from productCategory and
    // productInfo_productCategory; neither spelling is a slip for the other.
    const std::vector<std::string> expected = {"store_id",
                                               "store_passwd",
                                               "total_amount",
                                               "currency",
                                               "tran_id",
                                               "productCategory",
                                               "product_category",
                                               "success_url",
                                               "fail_url",
                                               "cancel_url",
                                               "ipn_url",
                                               "multi_card_name",
                                               "allowed_bin",
                                               "emi_option",
                                               "emi_max_inst_option",
                                               "emi_selected_inst",
                                               "cus_name",
                                               "cus_email",
                                               "cus_add1",
                                               "cus_add2",
                                               "cus_city",
                                               "cus_state",
                                               "cus_postcode",
                                               "cus_country",
                                               "cus_phone",
                                               "cus_fax",
                                               "shipping_method",
                                               "num_of_item",
                                               "ship_name",
                                               "ship_add1",
                                               "ship_add2",
                                               "ship_city",
                                               "ship_state",
                                               "ship_postcode",
                                               "ship_country",
                                               "product_name",
                                               "product_profile",
                                               "hours_till_departure",
                                               "flight_type",
                                               "pnr",
                                               "journey_from_to",
                                               "third_party_booking",
                                               "hotel_name",
                                               "length_of_stay",
                                               "check_in_time",
                                               "hotel_city",
                                               "product_type",
                                               "topup_number",
                                               "country_topup",
                                               "cart",
                                               "product_amount",
                                               "vat",
                                               "discount_amount",
                                               "convenience_fee",
                                               "value_a",
                                               "value_b",
                                               "value_c",
                                               "value_d",
                                               "token_key",
                                               "schedule"};
    EXPECT_EQ(keysOf(*pairs), expected);
}

TEST(GWProcessRequestModel, RequiredKeysAlwaysWrittenOptionalOnlyWithValueEmptyTextKept) {
    GWProcessRequestModel r = minimalRecord();
    // One required and one optional text are emptied, to show that both are still written. What
    // leaves an optional key out is having no value, not having an empty one.
    r.currency = "";
    r.customerFax = "";
    const auto pairs = r.wirePairs();
    ASSERT_TRUE(pairs);
    EXPECT_EQ(keysOf(*pairs),
              (std::vector<std::string>{"store_id", "store_passwd", "total_amount", "currency",
                                        "tran_id", "productCategory", "success_url", "fail_url",
                                        "cancel_url", "cus_fax"}));
    EXPECT_EQ(mapOf(*pairs).at("currency"), "");
    EXPECT_EQ(mapOf(*pairs).at("cus_fax"), "");
}

TEST(GWProcessRequestModel, NumbersArePlainDecimalText) {
    struct Case {
        double amount;
        const char* text;
    };
    // 1500.0 must come out without a fraction, 0.1 without the digits of its binary approximation,
    // and 1e20 written out in full without an exponent.
    for (const Case& c : {Case{1500.0, "1500"}, Case{10.5, "10.5"}, Case{0.1, "0.1"},
                          Case{1e20, "100000000000000000000"}, Case{-2.25, "-2.25"}}) {
        GWProcessRequestModel r = minimalRecord();
        r.totalAmount = c.amount;
        // The same number goes through a required and an optional amount, so both have to be
        // formatted alike.
        r.vat = c.amount;
        // A negative count is written as it stands, and the zero below is a value like any other:
        // emi_option is sent as "0" and not left out.
        r.numberOfItem = -3;
        r.emiOption = 0;
        const auto pairs = r.wirePairs();
        ASSERT_TRUE(pairs);
        const auto m = mapOf(*pairs);
        EXPECT_EQ(m.at("total_amount"), c.text);
        EXPECT_EQ(m.at("vat"), c.text);
        EXPECT_EQ(m.at("num_of_item"), "-3");
        EXPECT_EQ(m.at("emi_option"), "0");
    }
}

TEST(GWProcessRequestModel, AnAmountThatIsNotFiniteMakesTheRecordUnwritable) {
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        // Only one field is bad in either record. The second one shows that a bad optional amount
        // makes the whole record unwritable; its key is not quietly skipped.
        GWProcessRequestModel total = minimalRecord();
        total.totalAmount = bad;
        EXPECT_FALSE(total.wirePairs());

        GWProcessRequestModel optional = minimalRecord();
        optional.convenienceFee = bad;
        EXPECT_FALSE(optional.wirePairs());
    }
}

// Filling from the host's information objects.

std::shared_ptr<IntegrationInformation> integration() {
    // Holds what the constructor demands and nothing optional. The category text differs from the
    // product's "product-cat" used further down, so the two category keys can be told apart.
    auto info = std::make_shared<IntegrationInformation>("store", "secret", 1500.0, "BDT", "T1",
                                                         "integration-cat");
    return info;
}

// Dereferences the pairs unchecked, so it may be given only records whose amounts are finite.
std::vector<std::string> sortedKeys(const GWProcessRequestModel& r) {
    auto keys = keysOf(*r.wirePairs());
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<std::string> sorted(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Not in sorted order, so a comparison with sortedKeys must first pass this list through sorted()
// or requiredPlus().
const std::vector<std::string> requiredKeys = {"store_id",    "store_passwd", "total_amount",
                                               "currency",    "tran_id",      "productCategory",
                                               "success_url", "fail_url",     "cancel_url"};

// Takes its list by value and appends to that copy; the shared list of required keys stays as it
// is.
std::vector<std::string> requiredPlus(std::vector<std::string> more) {
    more.insert(more.end(), requiredKeys.begin(), requiredKeys.end());
    return sorted(more);
}

TEST(GWProcessRequestModelBuilder, IntegrationAloneGivesTheRequiredKeysAndTheSetOptionalOnes) {
    auto info = integration();
    // The short call leaves the other information objects to their defaults, which must add no
    // key. The longer call below passes null for them explicitly.
    EXPECT_EQ(sortedKeys(GWProcessRequestModel::make(*info)), sorted(requiredKeys));

    info->ipnURL = "https://merchant.example/ipn";
    // Empty but set, so allowed_bin is sent with an empty value, while the multi-card name, left
    // unset, yields no key.
    info->allowedBIN = "";
    const auto r = GWProcessRequestModel::make(*info, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(sortedKeys(r), requiredPlus({"ipn_url", "allowed_bin"}));
    const auto m = mapOf(*r.wirePairs());
    EXPECT_EQ(m.at("store_passwd"), "secret");
    EXPECT_EQ(m.at("total_amount"), "1500");
    EXPECT_EQ(m.at("allowed_bin"), "");
    // The result page in both run modes, for all three outcomes.
    EXPECT_EQ(m.at("success_url"), K::Transaction::resultURL());
    EXPECT_EQ(m.at("fail_url"), K::Transaction::resultURL());
    EXPECT_EQ(m.at("cancel_url"), K::Transaction::resultURL());
}

TEST(GWProcessRequestModelBuilder, EachInformationObjectFillsOnlyItsOwnKeys) {
    auto info = integration();

    // Disabled still counts as information: it is sent as "0". Passing no EMI object is what
    // leaves the key out.
    auto emi = std::make_shared<EMIInformation>(EMIOptions::Disabled);
    auto r = GWProcessRequestModel::make(*info, emi, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(sortedKeys(r), requiredPlus({"emi_option"}));
    EXPECT_EQ(mapOf(*r.wirePairs()).at("emi_option"), "0");
    emi->setEmiMaximumInstallmentOption(Number(12));
    // The fraction is cut off and not rounded: 6.9 is expected as "6" below, where rounding would
    // give "7".
    emi->setEmiSelectedInstallmentOption(Number(6.9));
    // The record is made anew to take up the two values just set on the EMI object.
    r = GWProcessRequestModel::make(*info, emi, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(mapOf(*r.wirePairs()).at("emi_max_inst_option"), "12");
    EXPECT_EQ(mapOf(*r.wirePairs()).at("emi_selected_inst"), "6");

    auto customer = std::make_shared<CustomerInformation>("Name", "a@b.c", "Road 1", "Dhaka",
                                                          "1207", "BD", "017");
    r = GWProcessRequestModel::make(*info, nullptr, customer, nullptr, nullptr, nullptr);
    // Seven constructor arguments give seven keys. The second address line, the state and the fax
    // were not set and so stay out.
    EXPECT_EQ(sortedKeys(r), requiredPlus({"cus_name", "cus_email", "cus_add1", "cus_city",
                                           "cus_postcode", "cus_country", "cus_phone"}));

    auto shipment = std::make_shared<ShipmentInformation>("Courier", 3);
    r = GWProcessRequestModel::make(*info, nullptr, nullptr, shipment, nullptr, nullptr);
    EXPECT_EQ(sortedKeys(r), requiredPlus({"shipping_method", "num_of_item"}));
    EXPECT_EQ(mapOf(*r.wirePairs()).at("num_of_item"), "3");

    // The four arguments go to value_a to value_d in order. The absent second and fourth give no
    // key, while the empty third is sent, so value_a and value_c are what remains.
    auto additional = std::make_shared<AdditionalInformation>("a", std::nullopt, "", std::nullopt);
    r = GWProcessRequestModel::make(*info, nullptr, nullptr, nullptr, nullptr, additional);
    EXPECT_EQ(sortedKeys(r), requiredPlus({"value_a", "value_c"}));
}

TEST(GWProcessRequestModelBuilder, ProductSendsBothCategoriesItsProfileCartAndSetAmounts) {
    auto info = integration();
    auto product = std::make_shared<ProductInformation>(
        "Phone", "product-cat", std::make_shared<ProductProfile>("general"));
    // A list that is set but has no items, which is expected as "[]". The end of this test shows
    // the other case, no list at all.
    product->cart = std::vector<std::shared_ptr<CartItem>>{};
    auto r = GWProcessRequestModel::make(*info, nullptr, nullptr, nullptr, product, nullptr);
    EXPECT_EQ(sortedKeys(r),
              requiredPlus({"product_name", "product_category", "product_profile", "cart"}));
    auto m = mapOf(*r.wirePairs());
    // Both categories are sent side by side: the integration's under productCategory and the
    // product's under product_category. Neither replaces the other.
    EXPECT_EQ(m.at("productCategory"), "integration-cat");
    EXPECT_EQ(m.at("product_category"), "product-cat");
    EXPECT_EQ(m.at("cart"), "[]");

    // Quantity and price are texts, and they stay texts in the JSON: the check below looks for "2"
    // in quotes.
    product->cart->push_back(std::make_shared<CartItem>("Case", "2", "150.50"));
    product->cart->push_back(std::make_shared<CartItem>("Cable", "1", "90"));
    product->setVat(Number(15));
    // Replaces the "general" profile, which added no key beyond product_profile. This one also
    // fills product_type, topup_number and country_topup.
    product->productProfile =
        std::make_shared<ProductProfile>("telecom-vertical", "prepaid", "017", "BD");
    r = GWProcessRequestModel::make(*info, nullptr, nullptr, nullptr, product, nullptr);
    m = mapOf(*r.wirePairs());
    EXPECT_EQ(m.at("cart"), cartJSONText(*product->cart));
    // The line above compares with cartJSONText, which could change together with the record; this
    // one pins a piece of the JSON independently of it.
    EXPECT_NE(m.at("cart").find("\"quantity\":\"2\""), std::string::npos);
    EXPECT_EQ(m.at("vat"), "15");
    EXPECT_EQ(m.at("product_type"), "prepaid");
    EXPECT_EQ(m.at("topup_number"), "017");
    EXPECT_EQ(m.at("country_topup"), "BD");
    // Vat was the one amount set on the product, so the others must stay out, as must the hotel
    // keys that this profile does not fill.
    EXPECT_EQ(m.count("product_amount"), 0u);
    EXPECT_EQ(m.count("hotel_name"), 0u);

    // Without a cart list there is no "cart" key at all.
    product->cart.reset();
    r = GWProcessRequestModel::make(*info, nullptr, nullptr, nullptr, product, nullptr);
    EXPECT_EQ(mapOf(*r.wirePairs()).count("cart"), 0u);
}

TEST(GWProcessRequestModelBuilder, TokenKeyAndScheduleNeverSent) {
    auto info = integration();
    auto product =
        std::make_shared<ProductInformation>("P", "c", std::make_shared<ProductProfile>("general"));
    // Every information object is given, so the absence of the two keys cannot come from a missing
    // one. The record does write both once they are set, as the test of all sixty keys shows; it
    // is make that leaves them unset.
    const auto r = GWProcessRequestModel::make(
        *info, std::make_shared<EMIInformation>(EMIOptions::Enabled),
        std::make_shared<CustomerInformation>("n", "e", "a", "c", "p", "co", "ph"),
        std::make_shared<ShipmentInformation>("m", 1), product,
        std::make_shared<AdditionalInformation>("a", "b", "c", "d"));
    const auto m = mapOf(*r.wirePairs());
    EXPECT_EQ(m.count("token_key"), 0u);
    EXPECT_EQ(m.count("schedule"), 0u);
}

}  // namespace
}  // namespace kestrova
