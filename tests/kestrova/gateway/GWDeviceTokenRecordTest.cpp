/*
 * Fixes the key and value pairs of the device token request and the replies that its response
 * model accepts. The request tests compare the whole result of wirePairs(), so a missing, extra or
 * misspelt key fails them. The response tests pass JSON texts to JSONDecoder, whose result holds a
 * value or an error; ok() has to be true before the value is read. The vendor identifier is the
 * one piece of global state changed here, and the test that sets it also puts it back.
 */
#include <gtest/gtest.h>

#include "kestrova/platform/uikit/UIDevice.h"
#include "kestrova/records/DeviceModelName.h"
#include "kestrova/records/GWDeviceTokenModels.h"

namespace kestrova {
namespace {

// An empty identifier is sent as an empty value and its key is not left out.
TEST(GWDeviceTokenRequestModel, WritesExactlyItsFiveKeysEvenWhenEmpty) {
    const GWDeviceTokenRequestModel r("iOS", "", "", "iPhone 12", "Apple");
    EXPECT_EQ(r.wirePairs(), (RequestPairs{{"osType", "iOS"},
                                           {"deviceId", ""},
                                           {"deviceImei", ""},
                                           {"Model", "iPhone 12"},
                                           {"deviceManufa", "Apple"}}));
}

TEST(GWDeviceTokenRequestModel, ThisDeviceUsesTheVendorIdentifierTwice) {
    kestrova::platform::UIDevice::setIdentifierForVendorForTesting(
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const auto r = GWDeviceTokenRequestModel::forThisDevice();
    // Reset before the comparison: the record has to keep the identifier it read when it was made.
    kestrova::platform::UIDevice::setIdentifierForVendorForTesting(std::nullopt);
    EXPECT_EQ(r.wirePairs(), (RequestPairs{{"osType", "iOS"},
                                           {"deviceId", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                                           {"deviceImei", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                                           {"Model", deviceModelName()},
                                           {"deviceManufa", "Apple"}}));
}

TEST(GWDeviceTokenResponseModel, DecodingTable) {
    // hasData is read only when ok is true; in the failing rows it is a mere filler.
    struct Case {
        const char* json;
        bool ok;
        bool hasData;
    };
    // A missing or null "data" decodes to no data, but a "data" object must hold both identifiers
    // as strings under their exact keys. So {"data":{"reg_id":"R"}} fails the whole reply instead
    // of passing as one without data. Empty strings and unknown keys are accepted.
    for (const Case& c : {
             Case{R"({"status":"success","message":"ok","data":{"reg_id":"R","enc_key":"E"}})",
                  true, true},
             Case{R"({"status":"fail","message":"m"})", true, false},
             Case{R"({"data":null})", true, false},
             Case{R"({})", true, false},
             Case{R"({"data":{"reg_id":"R","enc_key":"E","extra":1},"other":[1]})", true, true},
             Case{R"({"data":{"reg_id":"","enc_key":""}})", true, true},
             Case{R"({"data":{"reg_id":"R"}})", false, false},
             Case{R"({"data":{"enc_key":"E"}})", false, false},
             Case{R"({"data":{"reg_id":null,"enc_key":"E"}})", false, false},
             Case{R"({"data":{"reg_id":12,"enc_key":"E"}})", false, false},
             Case{R"({"data":{"Reg_id":"R","enc_key":"E"}})", false, false},
             Case{R"({"data":{}})", false, false},
             Case{R"({"data":[]})", false, false},
             Case{R"({"data":"x"})", false, false},
             Case{R"({"status":1})", false, false},
             Case{R"({"message":true})", false, false},
             Case{"[]", false, false},
             Case{"", false, false},
         }) {
        const auto r = kestrova::platform::JSONDecoder::decode<GWDeviceTokenResponseModel>(c.json);
        // Stops the test at the first wrong row, since the lines below read the value on the
        // strength of ok().
        ASSERT_EQ(r.ok(), c.ok) << c.json << " " << r.error;
        if (r.ok()) {
            EXPECT_EQ(r.value->gwDeviceData.has_value(), c.hasData) << c.json;
        }
    }
}

TEST(GWDeviceTokenResponseModel, TakesTheIdentifiersWhateverTheStatus) {
    const auto r = kestrova::platform::JSONDecoder::decode<GWDeviceTokenResponseModel>(
        R"({"status":"FAILED","message":"no","data":{"reg_id":"R-1","enc_key":"K-1"}})");
    ASSERT_TRUE(r.ok());
    // Decoding passes no judgement on the status: "FAILED" is kept as text and the data beside it
    // is still there.
    EXPECT_EQ(r.value->Status, "FAILED");
    EXPECT_EQ(r.value->Message, "no");
    EXPECT_EQ(r.value->gwDeviceData->regId, "R-1");
    EXPECT_EQ(r.value->gwDeviceData->encKey, "K-1");
}

TEST(GWDeviceTokenResponseModel, FailureMessageNamesThePathNotTheValue) {
    // One identifier is present and the other missing, so the error has a value at hand that it
    // must not repeat.
    const auto r = kestrova::platform::JSONDecoder::decode<GWDeviceTokenResponseModel>(
        R"({"data":{"reg_id":"R-SECRET"}})");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error.find("enc_key"), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find("R-SECRET"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace kestrova
