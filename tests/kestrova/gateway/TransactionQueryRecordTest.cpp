/*
 * Checks how a query by session becomes request pairs and how JSON replies are decoded into a
 * reply model. One table pairs JSON keys with pointers to the members they should fill, and the
 * filling, absent, null and wrong-type checks loop over it, so a new row is covered by them at
 * once. The last test works with spellings outside the table and with a reply that is no object.
 */
#include <gtest/gtest.h>

#include "kestrova/records/TransactionQueryBySessionModels.h"

namespace kestrova {
namespace {

using Reply = TransactionQueryBySessionIdResponseModel;

TEST(TransactionQueryBySessionRequestModel, AlwaysSendsItsThreeKeys) {
    // An empty session key is still sent, as a pair with an empty value; it is not dropped from
    // the list.
    const TransactionQueryBySessionRequestModel r("", "store", "pass");
    EXPECT_EQ(r.wirePairs(),
              (RequestPairs{{"sessionkey", ""}, {"store_id", "store"}, {"store_passwd", "pass"}}));
}

const std::vector<std::pair<const char*, std::optional<std::string> Reply::*>> replyFields = {
    {"status", &Reply::status},
    {"sessionkey", &Reply::sessionkey},
    {"tran_date", &Reply::tranDate},
    {"tran_id", &Reply::tranID},
    {"val_id", &Reply::valID},
    {"amount", &Reply::amount},
    {"store_amount", &Reply::storeAmount},
    {"bank_tran_id", &Reply::bankTranID},
    {"card_type", &Reply::cardType},
    {"card_no", &Reply::cardNo},
    {"card_issuer", &Reply::cardIssuer},
    {"card_brand", &Reply::cardBrand},
    {"card_issuer_country", &Reply::cardIssuerCountry},
    {"card_issuer_country_code", &Reply::cardIssuerCountryCode},
    {"currency_type", &Reply::currencyType},
    {"currency_amount", &Reply::currencyAmount},
    {"currency_rate", &Reply::currencyRate},
    {"base_fair", &Reply::baseFair},
    {"value_a", &Reply::valueA},
    {"value_b", &Reply::valueB},
    {"value_c", &Reply::valueC},
    {"value_d", &Reply::valueD},
    {"risk_title", &Reply::riskTitle},
    {"risk_level", &Reply::riskLevel},
    {"APIConnect", &Reply::apiConnect},
    {"validated_on", &Reply::validatedOn},
    {"gw_version", &Reply::gwVersion},
};

TEST(TransactionQueryBySessionIdResponseModel, EachOfTheTwentySevenKeysFillsItsField) {
    // Guards the loops below: a row lost from the table would otherwise only shorten them and go
    // unnoticed.
    ASSERT_EQ(replyFields.size(), 27u);
    std::string all = "{";
    for (std::size_t i = 0; i < replyFields.size(); ++i) {
        // The value carries the row's index, so two swapped members show up, and the spaces around
        // it show that text is not trimmed: row 0 becomes "status":" v0 ".
        all += (i ? "," : "") + std::string("\"") + replyFields[i].first + "\":\" v" +
               std::to_string(i) + " \"";
    }
    all += "}";
    const auto r = kestrova::platform::JSONDecoder::decode<Reply>(all);
    ASSERT_TRUE(r.ok()) << r.error;
    for (std::size_t i = 0; i < replyFields.size(); ++i) {
        EXPECT_EQ((*r.value).*replyFields[i].second, " v" + std::to_string(i) + " ")
            << replyFields[i].first;
    }

    const auto empty = kestrova::platform::JSONDecoder::decode<Reply>("{}");
    ASSERT_TRUE(empty.ok());
    for (const auto& [key, member] : replyFields) {
        EXPECT_FALSE((*empty.value).*member) << key;
    }
}

TEST(TransactionQueryBySessionIdResponseModel, EveryValueIsTextOrNull) {
    for (const auto& [key, member] : replyFields) {
        const std::string k = key;
        // The number under amount2 would fail for a key of the table; here it must be skipped
        // along with its key.
        auto r =
            kestrova::platform::JSONDecoder::decode<Reply>("{\"" + k + "\":null,\"amount2\":5}");
        ASSERT_TRUE(r.ok()) << k;
        EXPECT_FALSE((*r.value).*member);
        // One value of a wrong type fails the whole decode rather than leaving just that field
        // empty.
        for (const char* wrong : {"100", "false", "{}", "[\"a\"]"}) {
            EXPECT_FALSE(
                kestrova::platform::JSONDecoder::decode<Reply>("{\"" + k + "\":" + wrong + "}")
                    .ok())
                << k << wrong;
        }
    }
}

TEST(TransactionQueryBySessionIdResponseModel, KeysAreExactAndUnknownOnesIgnored) {
    // The table spells these keys "APIConnect" and "status"; a difference in case alone makes a
    // key unknown.
    const auto r = kestrova::platform::JSONDecoder::decode<Reply>(
        R"({"apiConnect":"x","ApiConnect":"y","Status":"VALID","extra":{"nested":[1,{"a":null}]}})");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_FALSE(r.value->apiConnect);
    EXPECT_FALSE(r.value->status);
    EXPECT_FALSE(kestrova::platform::JSONDecoder::decode<Reply>("[]").ok());
}

}  // namespace
}  // namespace kestrova
