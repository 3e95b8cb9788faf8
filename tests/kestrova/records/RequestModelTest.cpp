/*
 * Checks the key/value pairs that wirePairs() produces for four request models: which keys appear,
 * under what spelling and in what order. Each test builds a model by one of its constructors and
 * compares either the whole pair list or, through keysOf, the keys alone. The rule running through
 * the expectations is that an empty text still goes out as a pair, while a field given as
 * std::nullopt is dropped.
 */
#include <gtest/gtest.h>

#include "kestrova/records/CardDeleteModels.h"
#include "kestrova/records/PayWithCardOrSavedCardRequestModel.h"
#include "kestrova/records/SendOTPModels.h"
#include "kestrova/records/VerifyOTPandLoginandLogoutRequestModel.h"

namespace kestrova {
namespace {

// Keeps the order of the pairs and any repeated key, so comparing its result also catches a
// reordered or doubled field.
std::vector<std::string> keysOf(const RequestPairs& pairs) {
    std::vector<std::string> keys;
    for (const auto& pair : pairs) {
        keys.push_back(pair.first);
    }
    return keys;
}

TEST(VerifyOTPandLoginandLogoutRequestModel, EachConstructorSendsExactlyItsKeys) {
    // The two empty texts must still come out as number and reg_id, which gives five pairs rather
    // than three.
    const VerifyOTPandLoginandLogoutRequestModel verify("", "", "E", "123456", "1");
    EXPECT_EQ(verify.wirePairs(), (RequestPairs{{"number", ""},
                                                {"reg_id", ""},
                                                {"enc_key", "E"},
                                                {"otp", "123456"},
                                                {"need_json", "1"}}));

    // The four-argument constructor fills other fields: cus_session appears, while number and otp
    // never had a value and so are absent.
    const VerifyOTPandLoginandLogoutRequestModel session("R", "E", "CS", "1");
    EXPECT_EQ(session.wirePairs(),
              (RequestPairs{
                  {"reg_id", "R"}, {"enc_key", "E"}, {"cus_session", "CS"}, {"need_json", "1"}}));
}

// The fifteen arguments stand in the same order as the expected keys. Only the token varies, so a
// caller can pass an empty one.
PayWithCardOrSavedCardRequestModel newCard(PayWithCardOrSavedCardRequestModel::Text token) {
    return PayWithCardOrSavedCardRequestModel("R", "E", std::move(token), "4111 1111 1111 1111",
                                              "09/27", "123", "Karim", "false", "LS", "0", "0", "0",
                                              "0", "0", "1");
}

// Here argument order and wire order differ: "CI-2" is the fifth argument but its pair comes
// eleventh, just before need_json.
PayWithCardOrSavedCardRequestModel savedCard() {
    return PayWithCardOrSavedCardRequestModel("R", "E", "T", "123", "CI-2", "LS", "1", "6", "B1",
                                              "OF", "1", "1");
}

TEST(PayWithCardOrSavedCardRequestModel, NewCardSendsFifteenKeysNeverCardindex) {
    const auto pairs = newCard("").wirePairs();
    EXPECT_EQ(keysOf(pairs), (std::vector<std::string>{
                                 "reg_id", "enc_key", "token", "card_no", "expiry", "card_cvv",
                                 "name", "save", "session_key", "is_emi", "emi_tenure",
                                 "emi_bank_id", "offer_id", "is_offer", "need_json"}));
    // A customer who is not logged in sends an empty "token", not none.
    EXPECT_EQ(pairs[2], (RequestPair{"token", ""}));
    // The spaces in the card number are expected to reach the pair unchanged.
    EXPECT_EQ(pairs[3], (RequestPair{"card_no", "4111 1111 1111 1111"}));
    EXPECT_EQ(pairs.back(), (RequestPair{"need_json", "1"}));
}

TEST(PayWithCardOrSavedCardRequestModel, SavedCardSendsTwelveKeysWithCardindexAsOneWord) {
    const auto pairs = savedCard().wirePairs();
    EXPECT_EQ(keysOf(pairs),
              (std::vector<std::string>{"reg_id", "enc_key", "token", "card_cvv", "session_key",
                                        "is_emi", "emi_tenure", "emi_bank_id", "offer_id",
                                        "is_offer", "cardindex", "need_json"}));
    EXPECT_EQ(pairs[10], (RequestPair{"cardindex", "CI-2"}));
}

TEST(PayWithCardOrSavedCardRequestModel, FieldsWithoutValueAreLeftOutEmptyTextsKept) {
    // Of the twelve arguments only the first and fourth hold a value, both empty texts, so exactly
    // reg_id and card_cvv remain.
    PayWithCardOrSavedCardRequestModel r("", std::nullopt, std::nullopt, "", std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(r.wirePairs(), (RequestPairs{{"reg_id", ""}, {"card_cvv", ""}}));
}

TEST(CardDeleteRequestModel, SendsCardIndexUnderItsOwnKeyAndOnlyFieldsWithValues) {
    const CardDeleteRequestModel full("R", "E", "bn", "T", "CI-2");
    EXPECT_EQ(full.wirePairs(), (RequestPairs{{"reg_id", "R"},
                                              {"enc_key", "E"},
                                              {"lang", "bn"},
                                              {"token", "T"},
                                              {"card_index", "CI-2"}}));

    // Without language and token the list closes up to three pairs, so a pair's position depends
    // on which earlier fields have values.
    const CardDeleteRequestModel noToken("R", "E", std::nullopt, std::nullopt, "CI-2");
    EXPECT_EQ(keysOf(noToken.wirePairs()),
              (std::vector<std::string>{"reg_id", "enc_key", "card_index"}));

    const CardDeleteRequestModel emptyToken("R", "E", "en", "", "CI-2");
    // Index 3 is the token only because lang is set and takes index 2.
    EXPECT_EQ(emptyToken.wirePairs()[3], (RequestPair{"token", ""}));
}

TEST(SendOTPRequestModel, AlwaysSendsPhoneRegIdAndEncKey) {
    const SendOTPRequestModel r("", "R", "");
    EXPECT_EQ(r.wirePairs(), (RequestPairs{{"phone", ""}, {"reg_id", "R"}, {"enc_key", ""}}));
}

}  // namespace
}  // namespace kestrova
