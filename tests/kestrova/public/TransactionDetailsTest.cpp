// The host's result object and its fill from the transaction-query reply.

#include <gtest/gtest.h>

#include "kestrova/host/TransactionDetailsFromReply.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"

namespace kestrova {
namespace {

using Field = std::optional<std::string> TransactionDetails::*;

// Every field of the result with the reply key that fills it.
const std::pair<const char*, Field> kFields[] = {
    {"status", &TransactionDetails::status},
    {"sessionkey", &TransactionDetails::sessionkey},
    {"tran_date", &TransactionDetails::tran_date},
    {"tran_id", &TransactionDetails::tran_id},
    {"val_id", &TransactionDetails::val_id},
    {"amount", &TransactionDetails::amount},
    {"store_amount", &TransactionDetails::store_amount},
    {"bank_tran_id", &TransactionDetails::bank_tran_id},
    {"card_type", &TransactionDetails::card_type},
    {"card_no", &TransactionDetails::card_no},
    {"card_issuer", &TransactionDetails::card_issuer},
    {"card_brand", &TransactionDetails::card_brand},
    {"card_issuer_country", &TransactionDetails::card_issuer_country},
    {"card_issuer_country_code", &TransactionDetails::card_issuer_country_code},
    {"currency_type", &TransactionDetails::currency_type},
    {"currency_amount", &TransactionDetails::currency_amount},
    {"currency_rate", &TransactionDetails::currency_rate},
    {"base_fair", &TransactionDetails::base_fair},
    {"value_a", &TransactionDetails::value_a},
    {"value_b", &TransactionDetails::value_b},
    {"value_c", &TransactionDetails::value_c},
    {"value_d", &TransactionDetails::value_d},
    {"risk_title", &TransactionDetails::risk_title},
    {"risk_level", &TransactionDetails::risk_level},
    {"APIConnect", &TransactionDetails::apiConnect},
    {"validated_on", &TransactionDetails::validated_on},
    {"gw_version", &TransactionDetails::gw_version},
};

// Decodes the reply, then has makeTransactionDetails build the host object from it. A decode
// failure is recorded as a test failure and gives null, so callers check the pointer with
// ASSERT_TRUE before they read a field.
std::shared_ptr<TransactionDetails> fillFrom(const std::string& json) {
    auto reply =
        kestrova::platform::JSONDecoder::decode<TransactionQueryBySessionIdResponseModel>(json);
    EXPECT_TRUE(reply.ok()) << reply.error;
    if (!reply.ok()) return nullptr;
    return makeTransactionDetails(*reply.value);
}

// A freshly constructed object holds no value in any listed field, which is different from holding
// an empty text.
TEST(TransactionDetails, StartsWithEveryFieldEmpty) {
    // Ties the table to the number in the next test's name at compile time. It counts the rows of
    // kFields and not the members of TransactionDetails, so a new member needs its own row before
    // these loops cover it.
    static_assert(std::size(kFields) == 27);
    TransactionDetails details;
    for (const auto& [key, field] : kFields) EXPECT_FALSE(details.*field) << key;
}

TEST(TransactionDetails, FillCopiesAllTwentySevenFieldsUnchanged) {
    // A distinct value per key, so a field filled from the wrong key shows.
    std::string json = "{";
    for (const auto& [key, field] : kFields) {
        // The text starts as the lone opening brace, so its size exceeds 1 only once a pair has
        // been written. That puts a comma before each pair but the first.
        if (json.size() > 1) json += ",";
        // The blanks at both ends would reveal trimming: the key status carries " value of status
        // " and must come back with both blanks.
        json += "\"" + std::string(key) + "\":\" value of " + key + " \"";
    }
    json += "}";
    auto details = fillFrom(json);
    ASSERT_TRUE(details);
    for (const auto& [key, field] : kFields) {
        EXPECT_EQ((*details).*field, " value of " + std::string(key) + " ") << key;
    }
}

TEST(TransactionDetails, FillKeepsTextsAsTheGatewaySentThem) {
    auto details = fillFrom(
        R"({"status":"FAILED","amount":"1500.00","currency_rate":"1.0000","card_no":"",)"
        R"("risk_level":null,"apiconnect":"DONE","unknown":{"nested":[1,2]}})");
    // Getting this far also shows that a key the model does not know, here with a nested object as
    // its value, does not fail the decode.
    ASSERT_TRUE(details);
    EXPECT_EQ(details->status, "FAILED");          // delivered whatever it reports
    EXPECT_EQ(details->amount, "1500.00");         // trailing zeros kept
    EXPECT_EQ(details->currency_rate, "1.0000");
    EXPECT_EQ(details->card_no, "");               // an empty text is a value
    EXPECT_FALSE(details->risk_level);             // null gives no value
    EXPECT_FALSE(details->apiConnect);             // only the exact "APIConnect" fills it
    EXPECT_FALSE(details->tran_id);                // missing key gives no value
}

// No key is required: the decode succeeds and the caller gets an object without values, not a null
// pointer.
TEST(TransactionDetails, EmptyReplyGivesAnEmptyResult) {
    auto details = fillFrom("{}");
    ASSERT_TRUE(details);
    for (const auto& [key, field] : kFields) EXPECT_FALSE((*details).*field) << key;
}

TEST(TransactionDetails, EachFillIsANewObject) {
    auto reply = kestrova::platform::JSONDecoder::decode<TransactionQueryBySessionIdResponseModel>(
        R"({"status":"VALID"})");
    ASSERT_TRUE(reply.ok());
    auto a = makeTransactionDetails(*reply.value);
    auto b = makeTransactionDetails(*reply.value);
    // Compares the two pointers, not the contents; the write through one object below then shows
    // that the other does not share its text.
    EXPECT_NE(a, b);
    a->status = "changed";
    EXPECT_EQ(b->status, "VALID");
}

}  // namespace
}  // namespace kestrova
