// The records' other direction: requests read back from JSON, replies written back to JSON, and
// a request record turned into the pairs that the transport sends.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kestrova/gateway/APIRequest.h"
#include "kestrova/platform/foundation/JSONEncoder.h"
#include "kestrova/records/GWDeviceTokenModels.h"
#include "kestrova/records/GWProcessRequestModel.h"
#include "kestrova/records/GWProcessResponseModel.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"

namespace kestrova {
namespace {

// Reads `json` as R and writes the record back; "decode failed: ..." when it does not read.
template <class R>
std::string reencode(const std::string& json) {
    auto decoded = kestrova::platform::JSONDecoder::decode<R>(json);
    // Failures come back as text with a prefix, so a table can compare plain strings and still
    // tell a refused read from a failed write.
    if (!decoded.ok()) return "decode failed: " + decoded.error;
    auto encoded = kestrova::platform::JSONEncoder::encode(*decoded.value);
    return encoded.ok() ? *encoded.json : "encode failed: " + encoded.error;
}

struct RoundTrip {
    const char* what;
    // Type-erased so that one vector can hold instantiations of reencode for different record
    // types.
    std::function<std::string(const std::string&)> reencode;
    std::string in;
    std::string out;  // what writing the read record gives; "" when it equals `in`
};

// Written JSON keeps the key tables' order, so a reply given in that order comes back byte for
// byte; nulls and unknown keys read as nothing and are not written back.
TEST(RecordCoding, SessionRecordsRoundTrip) {
    const auto request = &reencode<GWProcessRequestModel>;
    const auto reply = &reencode<GWProcessResponseModel>;
    const auto token = &reencode<GWDeviceTokenRequestModel>;
    const auto tokenReply = &reencode<GWDeviceTokenResponseModel>;
    const auto query = &reencode<TransactionQueryBySessionRequestModel>;
    const auto queryReply = &reencode<TransactionQueryBySessionIdResponseModel>;

    // Kept without outer braces so that the cases can join the pieces with commas. The required
    // keys are split in two because product_category is written between productCategory and the
    // URLs.
    const std::string required =
        R"("store_id":"s","store_passwd":"p?w","total_amount":1500,"currency":"BDT",)"
        R"("tran_id":"T1","productCategory":"c")";
    // The empty cancel_url shows that a required key must be present but may hold an empty text.
    const std::string urls =
        R"("success_url":"https://x/r.php","fail_url":"https://x/r.php","cancel_url":"")";

    // Where the input is not in table order, the output shows the move: the reply that sends desc
    // before gw gets gw written first. Empty containers survive, so {} and [] come back, as does
    // the empty second entry of a list.
    const std::vector<RoundTrip> cases = {
        {"session request, required keys", request, "{" + required + "," + urls + "}", ""},
        {"session request, numbers keep their kinds", request,
         "{" + required + R"(,"product_category":"d",)" + urls +
             R"(,"emi_option":0,"emi_max_inst_option":12,"num_of_item":3,)"
             R"("cart":"[{\"product\":\"a\"}]","product_amount":10.5,"vat":0,"value_d":""})",
         ""},
        {"session request, nulls and unknown keys dropped", request,
         "{" + required + "," + urls + R"(,"ipn_url":null,"lang":"en","schedule":"s"})",
         "{" + required + "," + urls + R"(,"schedule":"s"})"},
        {"session reply, every level", reply,
         R"({"status":"SUCCESS","sessionkey":"SK","gw":{"visa":"v","mobilebanking":""},)"
         R"("design":{"main_bk_color":"ffffff"},"desc":[{"name":"bKash","type":"mobilebanking",)"
         R"("payableAmt":"12.50","autoselect":"1"},{}],"existingMobile":1,"numberOfCardSaved":0,)"
         R"("timeoutinMin":30,"default_tab":"2"})",
         ""},
        {"session reply, empty list kept, null list dropped", reply,
         R"({"desc":[],"gw":{},"design":null,"status":null,"extra":[1]})",
         R"({"gw":{},"desc":[]})"},
        {"session reply, 1.0 reads as the whole number 1", reply, R"({"emi_status":1.0})",
         R"({"emi_status":1})"},
        {"device token request", token,
         R"({"osType":"iOS","deviceId":"D","deviceImei":"D","Model":"","deviceManufa":"Apple"})",
         ""},
        {"device token reply", tokenReply,
         R"({"status":"success","message":"m","data":{"reg_id":"R","enc_key":"E"}})", ""},
        {"device token reply without data", tokenReply, R"({"status":"fail","data":null})",
         R"({"status":"fail"})"},
        {"transaction query request", query,
         R"({"sessionkey":"","store_id":"s","store_passwd":"a?b&c"})", ""},
        {"transaction query reply", queryReply,
         R"({"status":"VALID","tran_id":"T1","amount":"1500.00","card_no":"411111XXXXXX1111",)"
         R"("APIConnect":"DONE","gw_version":"v4"})",
         ""},
        {"transaction query reply, empty", queryReply, R"({"status":null})", "{}"},
    };
    for (const auto& c : cases) {
        // An empty out stands for "same as the input", so a case that expects an empty string
        // cannot be expressed in this table.
        EXPECT_EQ(c.reencode(c.in), c.out.empty() ? c.in : c.out) << c.what;
    }
}

// Required keys are stricter than optional ones: a null ipn_url simply drops out in the round
// trips above, but a null store_id fails the read.
TEST(RecordCoding, RequestsRefuseWhatTheirKeyTablesForbid) {
    struct Refusal {
        const char* what;
        std::function<std::string(const std::string&)> reencode;
        const char* json;
    };
    // Each session request case breaks a single rule and keeps the other required keys valid, so
    // the refusal can only come from that rule. Keep it so when adding a required key, or the
    // cases would pass for the wrong reason.
    const std::vector<Refusal> cases = {
        {"session request without total", &reencode<GWProcessRequestModel>,
         R"({"store_id":"s","store_passwd":"p","currency":"BDT","tran_id":"T",)"
         R"("productCategory":"c","success_url":"u","fail_url":"u","cancel_url":"u"})"},
        {"session request with a text total", &reencode<GWProcessRequestModel>,
         R"({"store_id":"s","store_passwd":"p","total_amount":"1500","currency":"BDT",)"
         R"("tran_id":"T","productCategory":"c","success_url":"u","fail_url":"u","cancel_url":"u"})"},
        {"session request with a null store id", &reencode<GWProcessRequestModel>,
         R"({"store_id":null,"store_passwd":"p","total_amount":1,"currency":"BDT",)"
         R"("tran_id":"T","productCategory":"c","success_url":"u","fail_url":"u","cancel_url":"u"})"},
        {"session request with a fractional item count", &reencode<GWProcessRequestModel>,
         R"({"store_id":"s","store_passwd":"p","total_amount":1,"currency":"BDT","tran_id":"T",)"
         R"("productCategory":"c","success_url":"u","fail_url":"u","cancel_url":"u",)"
         R"("num_of_item":1.5})"},
        {"device token request without Model", &reencode<GWDeviceTokenRequestModel>,
         R"({"osType":"iOS","deviceId":"D","deviceImei":"D","deviceManufa":"Apple"})"},
        {"device token reply whose data lacks enc_key", &reencode<GWDeviceTokenResponseModel>,
         R"({"data":{"reg_id":"R"}})"},
        {"transaction query request with a number password",
         &reencode<TransactionQueryBySessionRequestModel>,
         R"({"sessionkey":"k","store_id":"s","store_passwd":1234})"},
        {"a request that is not an object", &reencode<TransactionQueryBySessionRequestModel>, "[]"},
    };
    for (const auto& c : cases) {
        // rfind with position 0 tests only the start of the string, giving 0 for a match and npos
        // otherwise. An "encode failed: " result therefore does not count as a refusal.
        EXPECT_EQ(c.reencode(c.json).rfind("decode failed: ", 0), 0u) << c.what;
    }
}

TEST(RecordCoding, PayableAmtWritesItsNumberOrItsText) {
    struct Holder {
        std::optional<PayableAmt> amount;
        static void describe(kestrova::platform::JSONFields<Holder>& f) {
            // Passing both functions makes the field work in each direction, which reencode needs
            // since it reads and then writes.
            f.custom("a", &Holder::amount, &PayableAmt::decode, &PayableAmt::encode);
        }
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"a":12.5})", R"({"a":12.5})"},
        {R"({"a":12})", R"({"a":12})"},  // read as the double 12.0, written as plain 12
        {R"({"a":"12.50"})", R"({"a":"12.50"})"},
        {R"({"a":""})", R"({"a":""})"},
        {R"({})", R"({})"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(reencode<Holder>(in), out) << in;
    }
    // The written 12 does not reveal how the amount was held, so this reads the variant directly
    // to confirm a double.
    auto number = kestrova::platform::JSONDecoder::decode<Holder>(R"({"a":12})");
    ASSERT_TRUE(number.ok());
    EXPECT_EQ(std::get<double>(number.value->amount->value), 12.0);

    std::string text;
    std::string error;
    // encode reports success through its return value and fills text or error through the
    // reference arguments.
    EXPECT_TRUE(PayableAmt::encode(PayableAmt{std::string("7")}, text, error));
    // A text amount keeps its JSON quotes, so "7" stays distinct from the number 7 when it is read
    // back.
    EXPECT_EQ(text, "\"7\"");
    // JSON has no notation for NaN, so the write must fail and give a reason.
    EXPECT_FALSE(PayableAmt::encode(PayableAmt{std::nan("")}, text, error));
    EXPECT_FALSE(error.empty());
}

// Absent and empty differ here: an optional that was never set yields no pair, while one set to ""
// yields a pair with an empty value, as cus_fax does. Numbers become their shortest plain form, so
// 1500.0 gives "1500" and 10.5 gives "10.5".
TEST(RecordCoding, EncodeToDictionaryGivesOnlyWrittenKeysWithNumbersAsDecimalText) {
    GWProcessRequestModel r;
    r.storeID = "s";
    r.storePasswd = "";
    r.totalAmount = 1500.0;
    r.currency = "BDT";
    r.tranID = "T";
    r.productCategory = "c";
    r.successURL = r.failURL = r.cancelURL = "u";
    // Zero is a set value, so emi_option must be sent as "0" and not left out.
    r.emiOption = 0;
    r.vat = 10.5;
    r.customerFax = "";

    auto pairs = APIRequest::encodeToDictionary(r);
    ASSERT_TRUE(pairs);
    // Compares the whole collection, so a stray pair for an unset field fails the test just as a
    // missing one does.
    EXPECT_EQ(*pairs, (RequestPairs{{"store_id", "s"},
                                    {"store_passwd", ""},
                                    {"total_amount", "1500"},
                                    {"currency", "BDT"},
                                    {"tran_id", "T"},
                                    {"productCategory", "c"},
                                    {"success_url", "u"},
                                    {"fail_url", "u"},
                                    {"cancel_url", "u"},
                                    {"emi_option", "0"},
                                    {"cus_fax", ""},
                                    {"vat", "10.5"}}));

    // The record encoded well a moment ago, so this one infinite number is what makes it fail. The
    // result is then empty as a whole, with no partial set of pairs.
    r.productAmount = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(APIRequest::encodeToDictionary(r));

    // A record read from JSON sends what it read.
    auto query = kestrova::platform::JSONDecoder::decode<TransactionQueryBySessionRequestModel>(
        R"({"store_passwd":"p?","sessionkey":"k","store_id":"s","x":1})");
    ASSERT_TRUE(query.ok());
    // The unknown key x is gone, and the password keeps its raw question mark, so no URL escaping
    // has happened at this stage.
    EXPECT_EQ(APIRequest::encodeToDictionary(*query.value),
              (RequestPairs{{"sessionkey", "k"}, {"store_id", "s"}, {"store_passwd", "p?"}}));
}

}  // namespace
}  // namespace kestrova
