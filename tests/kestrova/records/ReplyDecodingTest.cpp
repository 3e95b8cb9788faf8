/*
 * Checks which reply texts the decoder accepts for the login, logout, one-time-password, card
 * deletion and card payment records, and where the accepted values end up. A table first runs many
 * small bodies through the six records and looks only at whether they decode. The tests after it
 * decode fuller bodies, one record per test, and read the fields back. They also pin down the
 * difference between a missing value and an empty one, and the exact spelling of keys.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kestrova/records/CardDeleteModels.h"
#include "kestrova/records/CardPaymentResponseModel.h"
#include "kestrova/records/LoginStatusResponseModel.h"
#include "kestrova/records/LogoutResponseModel.h"
#include "kestrova/records/SendOTPModels.h"
#include "kestrova/records/VerifyOtpandLoginResponseModel.h"

namespace kestrova {
namespace {

// Hands back the whole result, not just the record, because the tests need the refusals and their
// error text as well as the values.
template <class R>
kestrova::platform::JSONDecoded<R> decode(const std::string& json) {
    return kestrova::platform::JSONDecoder::decode<R>(json);
}

// One row of the table: `record` only labels a failure, and `ok` says whether `json` must decode.
struct Case {
    const char* record;
    std::function<bool(const std::string&)> decodes;
    std::string json;
    bool ok;
};

// Wraps the decoder for R so that rows for different records have one type. The decoded record is
// dropped and only success is kept; the tests further down look at the values.
template <class R>
std::function<bool(const std::string&)> decoderOf() {
    return [](const std::string& json) { return decode<R>(json).ok(); };
}

// What every reply shares: an object at the top, texts only as strings, nested records only as
// objects, missing keys and nulls as no value, unknown keys ignored, any wrong kind fatal.
TEST(ReplyRecords, KindsNullsAndUnknownKeys) {
    const auto verify = decoderOf<VerifyOtpandLoginResponseModel>();
    const auto status = decoderOf<VerifyLoginSessionResponseModel>();
    const auto logout = decoderOf<LogoutResponseModel>();
    const auto sendOTP = decoderOf<SendOTPResponseModel>();
    const auto remove = decoderOf<CardDelyeResponseModel>();
    const auto payment = decoderOf<CardPaymentResponseModel>();

    // Kinds are not converted in either direction: getNoOfCard takes 2 but not "2", while
    // shipmentPostcode is a text and refuses 1207. A wrong kind deep inside, such as a number for
    // one card's cardNo, fails the reply just as one at the top does. The logout list is free in
    // its elements only; the value itself must be an array or null, so {}, "", 0 and false are
    // refused. The last two payment rows are no JSON at all and must give an ordinary failure.
    const std::vector<Case> cases = {
        // One-time-password login.
        {"verify", verify, R"({"status":"SUCCESS","message":"m"})", true},
        {"verify", verify, R"({"data":{"data":null}})", true},
        {"verify", verify, R"({"status":1})", false},
        {"verify", verify, R"({"data":{"data":{"mobileNo":1711}}})", false},
        {"verify", verify, R"({"data":{"status":true}})", false},
        {"verify", verify, R"({"data":[]})", false},
        {"verify", verify, R"({"data":{"data":{"cardNos":{}}}})", false},
        {"verify", verify, R"({"data":{"data":{"cardNos":[null]}}})", false},
        {"verify", verify, R"({"data":{"data":{"cardNos":[{"withoutOTP":"1"}]}}})", false},
        {"verify", verify, R"({"data":{"data":{"cardNos":[{"withoutOTP":1.5}]}}})", false},
        {"verify", verify, R"({"data":{"data":{"cardNos":[{"cardNo":4111}]}}})", false},
        {"verify", verify,
         R"({"x":1,"data":{"y":[],"data":{"z":{},"cardNos":[{"isSelected":true}]}}})", true},
        {"verify", verify, "[]", false},
        // Login status.
        {"status", status, "{}", true},
        {"status", status, R"({"data":null})", true},
        {"status", status, R"({"data":{}})", true},
        {"status", status, R"({"data":{"data":{"getNoOfCard":2}}})", true},
        {"status", status, R"({"data":{"data":{"getNoOfCard":"2"}}})", false},
        {"status", status, R"({"data":{"data":{"isOTPEnable":true}}})", false},
        {"status", status, R"({"data":{"data":{"shipmentPostcode":1207}}})", false},
        {"status", status, R"({"data":{"data":{"cardNos":{}}}})", false},
        {"status", status, R"({"data":{"data":{"cardNos":[{"type":1}]}}})", false},
        {"status", status, R"({"data":{"data":{"extra":{"a":1}},"extra":2},"extra":3})", true},
        // Logout: the data list takes an array of anything.
        {"logout", logout, R"({"status":"SUCCESS","message":"m","data":[]})", true},
        {"logout", logout, R"({"status":"SUCCESS","data":[1,"a",null,{"k":1},[],true]})", true},
        {"logout", logout, R"({"data":null})", true},
        {"logout", logout, R"({"data":{}})", false},
        {"logout", logout, R"({"data":""})", false},
        {"logout", logout, R"({"data":0})", false},
        {"logout", logout, R"({"data":false})", false},
        {"logout", logout, R"({"status":7,"data":[]})", false},
        // Sending the one-time password.
        {"sendOTP", sendOTP, "{}", true},
        {"sendOTP", sendOTP, R"({"data":null})", true},
        {"sendOTP", sendOTP, R"({"data":[]})", false},
        {"sendOTP", sendOTP, R"({"data":""})", false},
        {"sendOTP", sendOTP, R"({"status":200})", false},
        {"sendOTP", sendOTP, R"({"data":{"data":{"systemMesg":false}}})", false},
        // Card deletion.
        {"delete", remove, "{}", true},
        {"delete", remove, R"({"data":null})", true},
        {"delete", remove, R"({"data":[]})", false},
        {"delete", remove, R"({"data":""})", false},
        {"delete", remove, R"({"status":1})", false},
        {"delete", remove, R"({"data":{"data":{"actionStatus":[]}}})", false},
        // Card payment.
        {"payment", payment, R"({"status":"success","data":null})", true},
        {"payment", payment, R"({"status":"success","data":{"html":"<p/>"}})", true},
        {"payment", payment, R"({"data":{"url":5}})", false},
        {"payment", payment, R"({"message":5})", false},
        {"payment", payment, R"({"data":"x"})", false},
        {"payment", payment, R"({"data":[]})", false},
        {"payment", payment, R"({"a":1,"data":{"b":2,"type":"moto","url":"https://bank/3ds"}})",
         true},
        {"payment", payment, "", false},
        {"payment", payment, "not json", false},
    };
    for (const Case& c : cases) {
        // Compares both ways, so a body that is accepted when it should be refused fails as well.
        EXPECT_EQ(c.decodes(c.json), c.ok) << c.record << ": " << c.json;
    }
}

// The field is called cardsNo but the wire key is cardNos. The second body uses the field's name
// as its key, which must be ignored like an unknown key.
TEST(VerifyOtpandLoginResponseModel, CardsOnlyFromCardNos) {
    auto r =
        decode<VerifyOtpandLoginResponseModel>(R"({"status":"success","data":{"status":"x","data":{
        "custSession":"CS","mobileNo":"017","custFName":"K","cardNos":[
            {"withoutOTP":1,"cardindex":"C1","cardNo":"411111XXXXXX1111","bankName":"B","friendlyName":"F","type":"VISA"},
            {}]}}})");
    ASSERT_TRUE(r.ok()) << r.error;
    // `sub` and `card` refer into `r`, which is assigned again further down, so neither may be
    // used after that.
    const auto& sub = *r.value->data->data;
    EXPECT_EQ(sub.custSession, "CS");
    EXPECT_EQ(sub.mobileNo, "017");
    ASSERT_TRUE(sub.cardsNo);
    ASSERT_EQ(sub.cardsNo->size(), 2u);
    const CardsNoData& card = *sub.cardsNo->at(0);
    EXPECT_EQ(card.withoutOTP, 1);
    EXPECT_EQ(card.cardindex, "C1");
    EXPECT_EQ(card.cardNo, "411111XXXXXX1111");
    EXPECT_EQ(card.bankName, "B");
    EXPECT_EQ(card.friendlyName, "F");
    EXPECT_EQ(card.type, "VISA");
    // The reply says nothing about these two, so a card starts with no offers and not selected.
    EXPECT_FALSE(card.eligibleOffers);
    EXPECT_FALSE(card.isSelected);
    // The second element, {}, is kept as a card without values, so positions in the list match
    // those in the reply.
    EXPECT_FALSE(sub.cardsNo->at(1)->cardNo);

    r = decode<VerifyOtpandLoginResponseModel>(R"({"data":{"data":{"cardsNo":[{"cardNo":"4"}]}}})");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value->data->data->cardsNo);

    // An empty cardNos gives a list with nothing in it, unlike the body before, which gives no
    // list. A caller can therefore tell "no cards" from "not told".
    r = decode<VerifyOtpandLoginResponseModel>(R"({"data":{"data":{"cardNos":[]}}})");
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.value->data->data->cardsNo);
    EXPECT_TRUE(r.value->data->data->cardsNo->empty());
}

// The two levels carry different statuses, "SUCCESS" and "s", so mixing them up would show. The
// postcode stays a text although it looks like a number.
TEST(VerifyLoginSessionResponseModel, ReadsProfileAndCards) {
    const auto r = decode<VerifyLoginSessionResponseModel>(
        R"({"status":"SUCCESS","message":"m","data":{"status":"s",
        "data":{"loginID":"L","shipmentPostcode":"1207","emailId":"a@b","getNoOfCard":1,
                "cardNos":[{"cardindex":"C1","cardNo":"5500"}]}}})");
    ASSERT_TRUE(r.ok()) << r.error;
    const auto& sub = *r.value->data->data;
    EXPECT_EQ(r.value->status, "SUCCESS");
    EXPECT_EQ(r.value->data->status, "s");
    EXPECT_EQ(sub.loginID, "L");
    EXPECT_EQ(sub.shipmentPostcode, "1207");
    EXPECT_EQ(sub.emailId, "a@b");
    EXPECT_EQ(sub.getNoOfCard, 1);
    ASSERT_EQ(sub.cardNos->size(), 1u);
    EXPECT_EQ(sub.cardNos->at(0)->cardindex, "C1");
}

// Five elements of five kinds give five entries. The null counts as well, though a null in place
// of the whole list means no list.
TEST(LogoutResponseModel, OneEmptyEntryPerElementWhateverItHolds) {
    auto r = decode<LogoutResponseModel>(
        R"({"status":"SUCCESS","message":"bye","data":[5,"t",null,{"k":1},[]]})");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value->status, "SUCCESS");
    EXPECT_EQ(r.value->message, "bye");
    ASSERT_TRUE(r.value->data);
    EXPECT_EQ(r.value->data->size(), 5u);

    r = decode<LogoutResponseModel>(R"({"status":"SUCCESS","data":[]})");
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.value->data);
    EXPECT_TRUE(r.value->data->empty());

    // A missing key and a null must end the same way, with no value, whereas the [] above gives a
    // list that is present and empty.
    for (const char* absent : {R"({"status":"SUCCESS"})", R"({"status":"SUCCESS","data":null})"}) {
        r = decode<LogoutResponseModel>(absent);
        ASSERT_TRUE(r.ok()) << absent;
        EXPECT_FALSE(r.value->data) << absent;
    }

    r = decode<LogoutResponseModel>(R"({"status":"SUCCESS","data":{}})");
    ASSERT_FALSE(r.ok());
    // The message has to name the key at fault, quotes included, so that a refused reply can be
    // traced to its field.
    EXPECT_NE(r.error.find("\"data\""), std::string::npos) << r.error;
}

// Here the field starts with a capital and the wire key does not. The second body spells the key
// like the field and must leave it without a value, though the reply still decodes.
TEST(SendOTPResponseModel, NestedTextsAndTheExactMsgToDisplayKey) {
    auto r =
        decode<SendOTPResponseModel>(R"({"status":"FAIL","message":"m","data":{"status":"s","data":{
        "actionStatus":"a","msgToDisplay":"shown","systemMesg":"sys","other":1}}})");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value->status, "FAIL");
    EXPECT_EQ(r.value->data->status, "s");
    EXPECT_EQ(r.value->data->data->actionStatus, "a");
    EXPECT_EQ(r.value->data->data->MsgToDisplay, "shown");
    EXPECT_EQ(r.value->data->data->systemMesg, "sys");

    r = decode<SendOTPResponseModel>(R"({"data":{"data":{"MsgToDisplay":"x"}}})");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value->data->data->MsgToDisplay);
}

// The three innermost texts differ from one another, so two keys read into each other's fields
// would be noticed.
TEST(CardDelyeResponseModel, ReadsNestedStatusAndTexts) {
    const auto r =
        decode<CardDelyeResponseModel>(R"({"status":"Success","message":"m","data":{"status":"s",
        "data":{"actionStatus":"a","msgToDisplay":"d","systemMesg":"y"}}})");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value->status, "Success");
    EXPECT_EQ(r.value->data->status, "s");
    EXPECT_EQ(r.value->data->data->actionStatus, "a");
    EXPECT_EQ(r.value->data->data->msgToDisplay, "d");
    EXPECT_EQ(r.value->data->data->systemMesg, "y");
}

// The page can come as a `url`, as `html` or as both. With `html` alone the url has no value, so
// code that opens the page has to check for it before using it.
TEST(CardPaymentResponseModel, ReadsThePageToShow) {
    auto r = decode<CardPaymentResponseModel>(
        R"({"status":"SUCCESS","message":"go","data":{"type":"moto",
        "url":"https://bank.example/3ds","html":"<form/>"}})");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value->message, "go");
    EXPECT_EQ(r.value->data->type, "moto");
    EXPECT_EQ(r.value->data->url, "https://bank.example/3ds");
    EXPECT_EQ(r.value->data->html, "<form/>");

    r = decode<CardPaymentResponseModel>(R"({"status":"success","data":{"html":"<p/>"}})");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value->data->url);
}

}  // namespace
}  // namespace kestrova
