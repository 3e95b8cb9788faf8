// The records' other direction: requests read back from JSON and replies written back to JSON.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/JSONEncoder.h"
#include "kestrova/records/CardDeleteModels.h"
#include "kestrova/records/CardPaymentResponseModel.h"
#include "kestrova/records/CardsNoData.h"
#include "kestrova/records/EMIListResponseModel.h"
#include "kestrova/records/LoginStatusResponseModel.h"
#include "kestrova/records/LogoutResponseModel.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "kestrova/records/PayWithCardOrSavedCardRequestModel.h"
#include "kestrova/records/SendOTPModels.h"
#include "kestrova/records/VerifyOTPandLoginandLogoutRequestModel.h"
#include "kestrova/records/VerifyOtpandLoginResponseModel.h"

namespace kestrova {
namespace {

// Reads `json` as an R and writes that record back. Either failure comes back as text with its own
// prefix, so a caller needs only one string comparison, and a failed round trip shows its reason
// in the test's output. RequestsRefuseWhatTheirKeyTablesForbid looks for "decode failed: " word
// for word, so the two must change together.
template <class R>
std::string reencode(const std::string& json) {
    auto decoded = kestrova::platform::JSONDecoder::decode<R>(json);
    if (!decoded.ok()) return "decode failed: " + decoded.error;
    auto encoded = kestrova::platform::JSONEncoder::encode(*decoded.value);
    return encoded.ok() ? *encoded.json : "encode failed: " + encoded.error;
}

using Reencode = std::function<std::string(const std::string&)>;

// One row of the round-trip table. Holding `reencode` as a std::function hides the record type, so
// rows for different records can share one vector.
struct RoundTrip {
    const char* what;
    Reencode reencode;
    std::string in;
    std::string out;  // "" when writing the read record gives `in` again
};

// Keys come back in key-table order, so replies given in that order come back byte for byte.
TEST(RecordCoding, CustomerRecordsRoundTrip) {
    // Apart from the rows with an `out` of their own, the rows show what must survive: an empty
    // text such as "phone":"" and an empty list are written back as values, a card with no keys
    // stays in its list as {}, and a key that was missing stays missing. A null is treated like a
    // missing key, so {"reg_id":null,"token":"T"} comes back as {"token":"T"}. The logout list
    // keeps only its length.
    const std::vector<RoundTrip> cases = {
        {"send OTP request", &reencode<SendOTPRequestModel>,
         R"({"phone":"","reg_id":"R","enc_key":"E"})", ""},
        {"send OTP reply (msgToDisplay keeps its wire key)", &reencode<SendOTPResponseModel>,
         R"({"status":"success","data":{"status":"success","data":{"actionStatus":"1",)"
         R"("msgToDisplay":"sent","systemMesg":""}}})",
         ""},
        {"verify request", &reencode<VerifyOTPandLoginandLogoutRequestModel>,
         R"({"number":"01711","reg_id":"","enc_key":"E","otp":"123456","need_json":"1"})", ""},
        {"login-status request", &reencode<VerifyOTPandLoginandLogoutRequestModel>,
         R"({"reg_id":"R","enc_key":"E","cus_session":"CS","need_json":"1"})", ""},
        {"verify reply with cards", &reencode<VerifyOtpandLoginResponseModel>,
         R"({"status":"success","data":{"status":"success","data":{"custSession":"CS",)"
         R"("mobileNo":"01711","cardNos":[{"withoutOTP":1,"cardindex":"7","cardNo":"4111XX1111",)"
         R"("bankName":"B","type":"VISA"},{}]}}})",
         ""},
        {"login-status reply", &reencode<VerifyLoginSessionResponseModel>,
         R"({"status":"success","data":{"status":"success","data":{"loginID":"L",)"
         R"("shipmentAddress1":"a","shipmentAddress2":"b","cardNos":[],"getNoOfCard":0}}})",
         ""},
        {"logout reply: entries of any kind written as empty objects",
         &reencode<LogoutResponseModel>, R"({"status":"success","data":[1,null,"x",{"a":1}]})",
         R"({"status":"success","data":[{},{},{},{}]})"},
        {"logout reply: null data dropped", &reencode<LogoutResponseModel>,
         R"({"message":"m","data":null})", R"({"message":"m"})"},
        {"new-card payment request", &reencode<PayWithCardOrSavedCardRequestModel>,
         R"({"reg_id":"R","enc_key":"E","token":"","card_no":"4111 1111 1111 1111",)"
         R"("expiry":"09/27","card_cvv":"123","name":"K","save":"false","session_key":"LS",)"
         R"("is_emi":"0","emi_tenure":"0","emi_bank_id":"0","offer_id":"0","is_offer":"0",)"
         R"("need_json":"1"})",
         ""},
        {"saved-card payment request", &reencode<PayWithCardOrSavedCardRequestModel>,
         R"({"reg_id":"R","enc_key":"E","token":"T","card_cvv":"1","session_key":"LS",)"
         R"("is_emi":"1","emi_tenure":"6","emi_bank_id":"B","offer_id":"0","is_offer":"0",)"
         R"("cardindex":"CI","need_json":"1"})",
         ""},
        {"payment request with nulls", &reencode<PayWithCardOrSavedCardRequestModel>,
         R"({"reg_id":null,"token":"T"})", R"({"token":"T"})"},
        {"payment reply", &reencode<CardPaymentResponseModel>,
         R"({"status":"success","message":"","data":{"type":"url","url":"https://b/3ds"}})", ""},
        {"card deletion request keeps its own lang", &reencode<CardDeleteRequestModel>,
         R"({"reg_id":"R","enc_key":"E","lang":"bn","card_index":"7"})", ""},
        {"card deletion reply", &reencode<CardDelyeResponseModel>,
         R"({"status":"success","data":{"status":"success","data":{"actionStatus":"1",)"
         R"("msgToDisplay":"deleted"}}})",
         ""},
        {"EMI list reply", &reencode<EMIListResponseModel>,
         R"({"status":"success","data":{"status":"success","data":{"actionStatus":"1","emi":[)"
         R"({"emiBankID":"9","emiBankTenureList":[{"tenure":3},{"tenure":6}],)"
         R"("emiBankTenureDesc":[{"tenure":3,"desc":"3&nbsp;months"}],"bankName":"B",)"
         R"("binList":["411111","522222"]}]}}})",
         ""},
        {"offers list reply", &reencode<OffersListResponseModel>,
         R"({"status":"success","data":{"status":"success","data":{"actionStatus":"1",)"
         R"("discountList":[{"priority":1,"AvailDiscountId":"D1","is_visa":"1",)"
         R"("gateway":["visa"],"MaxDisAmt":"100","allowedBIN":["411111"],"isCouponEnable":0,)"
         R"("payableAMT":"900"}]}}})",
         ""},
    };
    for (const auto& c : cases) {
        // An empty `out` can serve as the marker because a written record is at least "{}", so no
        // row needs to expect an empty text.
        EXPECT_EQ(c.reencode(c.in), c.out.empty() ? c.in : c.out) << c.what;
    }
}

// The records differ in what they demand. The verify request needs reg_id and enc_key, and a null
// doesn't count as either; the payment request accepts a null reg_id, as the round trips show, but
// not a number. The send OTP request needs its phone key, though an empty phone passes there.
TEST(RecordCoding, RequestsRefuseWhatTheirKeyTablesForbid) {
    struct Refusal {
        const char* what;
        Reencode reencode;
        const char* json;
    };
    // Plain pointers to the two instances used several times below; each converts to Reencode when
    // its row is built.
    const auto verify = &reencode<VerifyOTPandLoginandLogoutRequestModel>;
    const auto payment = &reencode<PayWithCardOrSavedCardRequestModel>;
    const std::vector<Refusal> cases = {
        {"verify request without enc_key", verify, R"({"reg_id":"R","otp":"1"})"},
        {"verify request with a null reg_id", verify, R"({"reg_id":null,"enc_key":"E"})"},
        {"verify request with a number otp", verify, R"({"reg_id":"R","enc_key":"E","otp":1})"},
        {"payment request with a number reg_id", payment, R"({"reg_id":5})"},
        {"payment request with a Boolean save", payment, R"({"save":false})"},
        {"send OTP request without phone", &reencode<SendOTPRequestModel>,
         R"({"reg_id":"R","enc_key":"E"})"},
        {"card deletion request with a number index", &reencode<CardDeleteRequestModel>,
         R"({"card_index":7})"},
    };
    for (const auto& c : cases) {
        // rfind from position 0 can match only at the start, so this is a test for the prefix: 0
        // if it is there, npos if not. A record that decodes but can't be written fails the check
        // too, since its text starts with "encode failed: ". The reason after the prefix is left
        // open.
        EXPECT_EQ(c.reencode(c.json).rfind("decode failed: ", 0), 0u) << c.what;
    }

    // The other side of the same rules: only the two required keys, nothing else set.
    auto bare = kestrova::platform::JSONDecoder::decode<VerifyOTPandLoginandLogoutRequestModel>(
        R"({"reg_id":"R","enc_key":"E"})");
    ASSERT_TRUE(bare.ok());
    // None of the optional fields may hold a value, not even an empty text.
    EXPECT_FALSE(bare.value->number || bare.value->otp || bare.value->cus_session ||
                 bare.value->need_json);
    // Fields that were not set add no pair to the request, rather than a pair with an empty value.
    EXPECT_EQ(bare.value->wirePairs(), (RequestPairs{{"reg_id", "R"}, {"enc_key", "E"}}));
}

// A card's own state (its offers and its selection) is the library's, never the wire's.
TEST(RecordCoding, DecodedCardWritesOnlyTheKeysThatHadValues) {
    // The input also holds an isSelected key, which is ignored on reading, and a null bankName,
    // which leaves no value. withoutOTP is 0, which must still be written: zero is a value, not a
    // missing one.
    auto card = kestrova::platform::JSONDecoder::decode<CardsNoData>(
        R"({"cardNo":"4111XX1111","bankName":null,)"
        R"("withoutOTP":0,"isSelected":true})");
    ASSERT_TRUE(card.ok());
    // Both of the card's own fields are filled in here, so the encoder has something to leave out.
    // If they were empty, their absence from the output would prove nothing.
    card.value->isSelected = true;
    card.value->eligibleOffers = std::make_shared<const std::vector<std::shared_ptr<DiscountList>>>(
        std::vector{std::make_shared<DiscountList>()});
    auto written = kestrova::platform::JSONEncoder::encode(*card.value);
    ASSERT_TRUE(written.ok());
    // withoutOTP comes first although the input gave cardNo first: the order is that of the key
    // table, not of the text that was read.
    EXPECT_EQ(*written.json, R"({"withoutOTP":0,"cardNo":"4111XX1111"})");

    // A card with nothing set is still written as an object, which keeps its place when it stands
    // in a list.
    EXPECT_EQ(*kestrova::platform::JSONEncoder::encode(CardsNoData{}).json, "{}");
}

}  // namespace
}  // namespace kestrova
