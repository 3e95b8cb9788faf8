/*
 * Checks how an offers reply is decoded and how its offers are found by the first digits of a card
 * number. The bodies are built around a list of offers, decoded, and then queried in two ways, by
 * a lookup for one prefix and by an index over the whole reply, which must agree. The last test
 * carries that index over to cards from a login-status reply. Offers and cards are held by shared
 * pointers, so several checks compare addresses: a lookup must hand back the reply's own objects,
 * not copies.
 */
#include <gtest/gtest.h>

#include "kestrova/records/LoginStatusResponseModel.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova {
namespace {

// A failed decode is recorded with EXPECT, since gtest's ASSERT macros can't be used in a function
// that returns a value. The caller then gets an empty reply and carries on, so a test that follows
// `data` needs JSON that decodes.
OffersListResponseModel decode(const std::string& json) {
    auto r = kestrova::platform::JSONDecoder::decode<OffersListResponseModel>(json);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value.value_or(OffersListResponseModel{});
}

// `offers` goes in as raw JSON, so a caller can also pass something that is no list, such as `{}`.
// Neither status says success, yet the prefix test still finds its offers: the lookup does not
// depend on them.
std::string withOffers(const std::string& offers) {
    return R"({"status":"fail","data":{"status":"x","data":{"discountList":)" + offers + "}}}";
}

// An offer without an id shows as "?", so it appears as a mismatch in the compared lists instead
// of throwing.
std::vector<std::string> idsOf(const OffersListResponseModel::OfferList& offers) {
    std::vector<std::string> ids;
    for (const auto& offer : offers) {
        ids.push_back(offer->availDiscountId.value_or("?"));
    }
    return ids;
}

// The replies break off at different depths on the way to the list, by a missing key or a null;
// the last one has the list, but empty. The lookup has to stop at whichever level is absent.
TEST(OffersListResponseModel, NoListGivesNoValueForEveryPrefix) {
    for (const char* json :
         {"{}", R"({"data":null})", R"({"data":{"data":null}})",
          R"({"data":{"data":{"discountList":null}}})", R"({"data":{"data":{}}})",
          R"({"data":{"data":{"discountList":[]}}})"}) {
        const auto r = decode(json);
        EXPECT_FALSE(r.offersForBin("411111")) << json;
        EXPECT_FALSE(r.offersForBin("")) << json;
    }
}

// O1 holds 411111 twice but is listed once. O2's 41111, 4111111 and " 522222" match neither 411111
// nor 522222, as nothing is trimmed or compared by its beginning. O3 and O4 have no prefixes to
// match, and O6 is found by the empty prefix alone.
TEST(OffersListResponseModel, PrefixMatchesWholeElementsInListOrder) {
    const auto r = decode(withOffers(R"([
        {"AvailDiscountId":"O1","allowedBIN":["411111","411111"]},
        {"AvailDiscountId":"O2","allowedBIN":["41111","4111111"," 522222"]},
        {"AvailDiscountId":"O3"},
        {"AvailDiscountId":"O4","allowedBIN":[]},
        {"AvailDiscountId":"O5","allowedBIN":["522222","411111"],"firstDigitAllowed":["5"]},
        {"AvailDiscountId":"O6","allowedBIN":[""]}
    ])"));
    struct Case {
        const char* prefix;
        // Ids in the order of the reply; an empty list here means no value from the lookup and no
        // entry in the index.
        std::vector<std::string> offers;
    };
    const auto index = r.offersByBin();
    for (const Case& c : {
             Case{"411111", {"O1", "O5"}},
             Case{"522222", {"O5"}},
             Case{"41111", {"O2"}},
             Case{"5", {}},  // firstDigitAllowed is not consulted
             Case{"4111", {}},
             Case{"", {"O6"}},
         }) {
        const auto found = r.offersForBin(c.prefix);
        // The index made in one pass gives every prefix the same list.
        const auto indexed = index.find(c.prefix);
        if (c.offers.empty()) {
            EXPECT_FALSE(found) << "'" << c.prefix << "' must give no value, not an empty list";
            EXPECT_EQ(indexed, index.end()) << c.prefix;
        } else {
            // These are ASSERTs because the next lines dereference the result and the iterator.
            ASSERT_TRUE(found) << c.prefix;
            EXPECT_EQ(idsOf(*found), c.offers) << c.prefix;
            ASSERT_NE(indexed, index.end()) << c.prefix;
            ASSERT_TRUE(indexed->second) << c.prefix;
            EXPECT_EQ(idsOf(*indexed->second), c.offers) << c.prefix;
        }
    }
    // The reply's own objects.
    EXPECT_EQ(r.offersForBin("411111")->at(0).get(), r.data->data->discountList->at(0).get());
}

// The last two keys differ from the real ones only in case and come after them, so a reader that
// ignored case would let "ignored" replace "D" and "900".
TEST(OffersListResponseModel, ReadsAnOfferUnderItsMixedCaseKeys) {
    const auto r =
        decode(withOffers(R"([{"priority":2,"AvailDiscountId":"D","discountTitle":"10% off",
        "is_visa":"1","is_master":"0","is_amex":"0","is_other_card":"0","is_ib":"0","is_wallet":"0",
        "offerStartOnDate":"s","offerEndOnDate":"e","offerDesc":"<b>d</b>","gateway":["visa"],"disIMGPath":"i",
        "MaxDisAmt":"100","disPercentage":"10","firstDigitAllowed":["4"],"allowedBIN":["411111"],
        "isCouponEnable":0,"termNConditionURL":"t","redirectGWPath":"","regularPrice":"1000","payableAMT":"900",
        "payableAmt":"ignored","availDiscountId":"ignored"}])"));
    const DiscountList& o = *r.data->data->discountList->at(0);
    EXPECT_EQ(o.priority, 2);
    EXPECT_EQ(o.availDiscountId, "D");
    EXPECT_EQ(o.discountTitle, "10% off");
    EXPECT_EQ(o.isVisa, "1");
    EXPECT_EQ(o.isMaster, "0");
    EXPECT_EQ(o.isAmex, "0");
    EXPECT_EQ(o.isOtherCard, "0");
    EXPECT_EQ(o.isIb, "0");
    EXPECT_EQ(o.isWallet, "0");
    EXPECT_EQ(o.offerStartOnDate, "s");
    EXPECT_EQ(o.offerEndOnDate, "e");
    EXPECT_EQ(o.offerDesc, "<b>d</b>");
    EXPECT_EQ(o.gateway, (std::vector<std::string>{"visa"}));
    EXPECT_EQ(o.disImgPath, "i");
    EXPECT_EQ(o.maxDisAmt, "100");
    EXPECT_EQ(o.disPercentage, "10");
    EXPECT_EQ(o.firstDigitAllowed, (std::vector<std::string>{"4"}));
    EXPECT_EQ(o.allowedBin, (std::vector<std::string>{"411111"}));
    EXPECT_EQ(o.isCouponEnable, 0);
    EXPECT_EQ(o.termNConditionUrl, "t");
    EXPECT_EQ(o.redirectGwPath, "");
    EXPECT_EQ(o.regularPrice, "1000");
    EXPECT_EQ(o.payableAmt, "900");
}

// One wrong value fails the reply as a whole; the offer that holds it is not just skipped. A
// fraction is refused where a whole number belongs, and so is a null inside a list of texts.
TEST(OffersListResponseModel, WrongKindsFailTheWholeReply) {
    for (const char* offers : {
             R"([{"allowedBIN":[411111]}])",
             R"([{"allowedBIN":["411111",null]}])",
             R"([{"payableAMT":900}])",
             R"([{"is_visa":1}])",
             R"([{"priority":"1"}])",
             R"([{"priority":1.5}])",
             R"([{"isCouponEnable":true}])",
             R"([{"gateway":"visa"}])",
             R"([null])",
             R"({})",
         }) {
        EXPECT_FALSE(
            kestrova::platform::JSONDecoder::decode<OffersListResponseModel>(withOffers(offers))
                .ok())
            << offers;
    }
    EXPECT_FALSE(
        kestrova::platform::JSONDecoder::decode<OffersListResponseModel>(R"({"data":{"data":[]}})")
            .ok());
    EXPECT_FALSE(
        kestrova::platform::JSONDecoder::decode<OffersListResponseModel>(R"({"message":{}})").ok());
}

// Cards are shared: what is attached to a card through one list is seen through every list that
// holds it, while the lists themselves stay separate values.
TEST(CardsNoData, SharedBetweenTheReplyAndLaterLists) {
    auto status = kestrova::platform::JSONDecoder::decode<VerifyLoginSessionResponseModel>(
        R"({"status":"SUCCESS","data":{"data":{"cardNos":[{"cardindex":"C1","cardNo":"4111111111111111"},
                                                          {"cardindex":"C2","cardNo":"5500"}]}}})");
    ASSERT_TRUE(status.ok()) << status.error;
    const auto offers = decode(withOffers(R"([{"AvailDiscountId":"O1","allowedBIN":["411111"]}])"));

    const CardsNoDataList& replyCards = *status.value->data->data->cardNos;
    // Copies the pointers, not the cards.
    CardsNoDataList savedCards = replyCards;  // as the data handler keeps them

    const auto index = offers.offersByBin();
    for (const auto& card : savedCards) {
        // substr stops at the end of a short text: the first card gives "411111", the second its
        // whole "5500", which the index doesn't hold.
        const auto found = index.find(card->cardNo->substr(0, 6));
        if (found != index.end()) card->eligibleOffers = found->second;
    }
    // Must come before the erase, which moves this card to position 0.
    savedCards[1]->isSelected = true;
    savedCards.erase(
        savedCards.begin());  // removing a card from one list leaves the other as it was

    ASSERT_EQ(replyCards.size(), 2u);
    ASSERT_TRUE(replyCards[0]->eligibleOffers);
    EXPECT_EQ(replyCards[0]->eligibleOffers->at(0).get(),
              offers.data->data->discountList->at(0).get());
    EXPECT_FALSE(replyCards[1]->eligibleOffers);
    EXPECT_TRUE(replyCards[1]->isSelected);
    EXPECT_EQ(savedCards[0].get(), replyCards[1].get());
}

}  // namespace
}  // namespace kestrova
