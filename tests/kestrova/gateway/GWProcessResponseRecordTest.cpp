/*
 * Checks how a session reply in JSON is read into GWProcessResponseModel, and how PayableAmt reads
 * an amount that may be a number or a text. Each test hands JSON to the platform decoder and looks
 * at the result's ok flag, then at the optional members of the decoded value. Two constant tables
 * pair wire keys with members, so one loop can put the same checks to each listed text or integer
 * field, while nested records and the gateway list get whole documents of their own. Apart from
 * those tables the tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "kestrova/records/GWProcessResponseModel.h"

namespace kestrova {
namespace {

using Reply = GWProcessResponseModel;

// The result's value is dereferenced only after ASSERT_TRUE(r.ok()) has passed, which ends the
// test on a failed decode before an empty value can be touched.
kestrova::platform::JSONDecoded<Reply> decode(const std::string& json) {
    return kestrova::platform::JSONDecoder::decode<Reply>(json);
}

// Flips the case of the first character alone: "status" becomes "Status" and "GatewayPageURL"
// becomes "gatewayPageURL". The key must be non-empty and start with a letter, since another first
// character would come back unchanged and the caller would then test the real key. The casts
// matter because the cctype functions are undefined for negative char values.
std::string otherCase(std::string key) {
    key[0] = std::isupper(static_cast<unsigned char>(key[0]))
                 ? std::tolower(static_cast<unsigned char>(key[0]))
                 : std::toupper(static_cast<unsigned char>(key[0]));
    return key;
}

template <class T>
struct Field {
    const char* key;
    // A pointer to member lets a loop reach a different field on each pass through
    // (*r.value).*f.member. T is the type inside the optional, which is why texts and integers
    // need separate tables.
    std::optional<T> Reply::*member;
};

// Keys are spelled as on the wire, which often differs from the member, as with "store_name" and
// storeName. A text field added to the record is covered by the loops below only once it is listed
// here.
const std::vector<Field<std::string>> textFields = {
    {"status", &Reply::status},
    {"failedreason", &Reply::failedreason},
    {"amount", &Reply::amount},
    {"currency", &Reply::currency},
    {"sessionkey", &Reply::sessionkey},
    {"redirectGatewayURL", &Reply::redirectGatewayURL},
    {"GatewayPageURL", &Reply::gatewayPageURL},
    {"directPaymentURL", &Reply::directPaymentURL},
    {"storeBanner", &Reply::storeBanner},
    {"storeLogo", &Reply::storeLogo},
    {"store_name", &Reply::storeName},
    {"tran_id", &Reply::tranID},
    {"is_direct_pay_enable", &Reply::isDirectPayEnable},
    {"loginTransSession", &Reply::loginTransSession},
    {"primaryColor", &Reply::primaryColor},
    {"activeColor", &Reply::activeColor},
    {"cust_mobile", &Reply::customerMobile},
    {"CustomerName", &Reply::customerName},
    {"moreInfoURL", &Reply::moreInfoURL},
    {"FAQContentHTML", &Reply::FAQContentHTML},
    {"default_tab", &Reply::defaultTab},
    {"termsAndConditionURL", &Reply::termsAndConditionURL},
    {"FAQURL", &Reply::faqURL},
    {"facebookPageURL", &Reply::facebookPageUrl},
    {"supportEmail", &Reply::supportEmail},
    {"supportPhone", &Reply::supportPhone},
};

const std::vector<Field<std::int64_t>> integerFields = {
    {"existingMobile", &Reply::existingMobile}, {"numberOfCardSaved", &Reply::numberOfCardSaved},
    {"emi_status", &Reply::emiStatus},          {"offer_status", &Reply::offerStatus},
    {"timeoutinMin", &Reply::timeOutInMinute},
};

// An empty object must decode, so this also shows that the reply has no required key.
TEST(GWProcessResponseModel, EmptyObjectGivesEveryFieldAbsent) {
    const auto r = decode("{}");
    ASSERT_TRUE(r.ok()) << r.error;
    for (const auto& f : textFields) {
        EXPECT_FALSE((*r.value).*f.member) << f.key;
    }
    for (const auto& f : integerFields) {
        EXPECT_FALSE((*r.value).*f.member) << f.key;
    }
    // These three hold nested records or a list, so they fit neither table and are checked one by
    // one.
    EXPECT_FALSE(r.value->gw);
    EXPECT_FALSE(r.value->design);
    EXPECT_FALSE(r.value->desc);
}

// Null and a wrong type part ways here: null decodes and leaves the member absent, while a number,
// boolean, object or array under the key fails the whole decode.
TEST(GWProcessResponseModel, TextFieldsTakeOnlyStringsUnderTheirExactKey) {
    for (const auto& f : textFields) {
        const std::string key = f.key;
        auto r = decode("{\"" + key + "\":\"SUCCESS\"}");
        ASSERT_TRUE(r.ok()) << key << ": " << r.error;
        // An empty optional never equals a plain value, so this comparison also proves that the
        // member was set.
        EXPECT_EQ((*r.value).*f.member, "SUCCESS") << key;

        r = decode("{\"" + key + "\":\"\"}");
        ASSERT_TRUE(r.ok()) << key;
        EXPECT_EQ((*r.value).*f.member, "") << key << ": an empty text is a value";

        r = decode("{\"" + key + "\":null}");
        ASSERT_TRUE(r.ok()) << key;
        EXPECT_FALSE((*r.value).*f.member) << key;

        for (const char* wrong : {"1", "true", "{}", "[]"}) {
            EXPECT_FALSE(decode("{\"" + key + "\":" + wrong + "}").ok()) << key << " = " << wrong;
        }

        // The flipped key counts as unknown and is skipped, so decoding still succeeds:
        // {"Status":"x"} is accepted and leaves status absent.
        r = decode("{\"" + otherCase(key) + "\":\"x\"}");
        ASSERT_TRUE(r.ok()) << key;
        EXPECT_FALSE((*r.value).*f.member) << otherCase(key) << " must not fill " << key;
    }
}

TEST(GWProcessResponseModel, IntegerFieldsTakeOnlyWholeNumbers) {
    for (const auto& f : integerFields) {
        const std::string key = f.key;
        // What counts is the value and not the spelling, so 1.0 is accepted as the integer 1.
        for (const char* whole : {"1", "1.0"}) {
            const auto r = decode("{\"" + key + "\":" + whole + "}");
            ASSERT_TRUE(r.ok()) << key << ": " << r.error;
            EXPECT_EQ((*r.value).*f.member, 1) << key;
        }
        // 1.5 has a fraction, and 1e30 is whole but far above the int64 maximum of about 9.2e18,
        // so both must be refused rather than cut to fit.
        for (const char* wrong : {"\"1\"", "1.5", "true", "{}", "[]", "1e30"}) {
            EXPECT_FALSE(decode("{\"" + key + "\":" + wrong + "}").ok()) << key << " = " << wrong;
        }
    }
    // Names that differ from the wire keys are not wire keys.
    const auto r = decode(R"({"emiStatus":1,"timeOutInMinute":5,"offerStatus":1})");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value->emiStatus);
    EXPECT_FALSE(r.value->timeOutInMinute);
    EXPECT_FALSE(r.value->offerStatus);
}

TEST(GWProcessResponseModel, NestedRecordsAndTheGatewayList) {
    struct Case {
        const char* json;
        bool ok;
    };
    // Each element spells out Case because a range-for over a braced list must deduce one element
    // type, which bare inner braces would not give.
    for (
        const Case& c : {
            Case{R"({"gw":{}})", true},
            Case{R"({"gw":""})", false},
            Case{R"({"gw":[]})", false},
            Case{R"({"gw":{"visa":1}})", false},
            Case{R"({"design":{}})", true},
            Case{R"({"design":"D5D8DC"})", false},
            Case{R"({"design":{"main_bk_color":213}})", false},
            Case{R"({"desc":[]})", true},
            Case{R"({"desc":null})", true},
            Case{R"({"desc":[null]})", false},
            Case{R"({"desc":{}})", false},
            Case{R"({"desc":[{}]})", true},
            Case{R"({"desc":[{"transAmt":"100"}]})", true},
            Case{R"({"desc":[{"name":"bKash"},{"transAmt":100}]})", false},
            Case{R"({"desc":[{"payableAmt":10.5}]})", false},
            Case{R"({"desc":[{"charge":0}]})", false},
            Case{R"({"desc":[{"autoselect":1}]})", false},
            Case{R"({"desc":[{"r_flag":true}]})", false},
            Case{
                R"({"desc":[{"extra":{"deep":[1,2]}}],"unknown":5,"design":{"x":1},"gw":{"y":[]}})",
                true},
            Case{"[]", false},
            Case{"\"text\"", false},
            Case{"null", false},
            Case{"", false},
            Case{"{", false},
        }) {
        // For desc, null means absent, yet a null inside the list is an error. One bad entry fails
        // the whole reply, as when a good bKash entry is followed by {"transAmt":100}; the same
        // amount as the text "100" passes.
        EXPECT_EQ(decode(c.json).ok(), c.ok) << c.json;
    }
}

TEST(GWProcessResponseModel, ReadsAFullReply) {
    const auto r = decode(R"({
        "status":"SUCCESS","sessionkey":"SK1","loginTransSession":"LTS","amount":"1500.00",
        "emi_status":1,"offer_status":0,"timeoutinMin":10,"default_tab":"m","cust_mobile":"017",
        "numberOfCardSaved":2,"CustomerName":"Karim","store_name":"Shop",
        "design":{"main_bk_color":"D5D8DC","btn_no_font_color":"1C2833","main_bk_img":"img"},
        "gw":{"visa":"v","mobilebanking":"m"},
        "desc":[
          {"name":"bKash","type":"mobilebanking","logo":"l","gw":"bkash","transAmt":"100","charge":"1.5",
           "payableAmt":"101.5","r_flag":"1","redirectGatewayURL":"https://gw/1","autoselect":"1"},
          {"name":"VISA","type":"visa"}
        ]})");
    ASSERT_TRUE(r.ok()) << r.error;
    const Reply& v = *r.value;
    EXPECT_EQ(v.status, "SUCCESS");
    EXPECT_EQ(v.emiStatus, 1);
    // Zero must arrive as a set value and not be taken for an absent field.
    EXPECT_EQ(v.offerStatus, 0);
    EXPECT_EQ(v.timeOutInMinute, 10);
    EXPECT_EQ(v.customerName, "Karim");
    ASSERT_TRUE(v.design);
    EXPECT_EQ(v.design->mainBkColor, "D5D8DC");
    EXPECT_EQ(v.design->btnNoFontColor, "1C2833");
    EXPECT_EQ(v.design->mainBkImg, "img");
    // The design object was sent without this key, so it stays absent while its siblings are
    // filled.
    EXPECT_FALSE(v.design->titleBkColor);
    ASSERT_TRUE(v.gw);
    EXPECT_EQ(v.gw->visa, "v");
    EXPECT_EQ(v.gw->mobilebanking, "m");
    ASSERT_TRUE(v.desc);
    // This has to stop the test on failure, because the lines below index entries 0 and 1
    // unchecked.
    ASSERT_EQ(v.desc->size(), 2u);
    const Desc& d = (*v.desc)[0];
    EXPECT_EQ(d.name, "bKash");
    EXPECT_EQ(d.type, "mobilebanking");
    EXPECT_EQ(d.logo, "l");
    EXPECT_EQ(d.gw, "bkash");
    EXPECT_EQ(d.transAmt, "100");
    EXPECT_EQ(d.charge, "1.5");
    EXPECT_EQ(d.payableAmt, "101.5");
    EXPECT_EQ(d.rFlag, "1");
    EXPECT_EQ(d.redirectGatewayURL, "https://gw/1");
    EXPECT_EQ(d.autoSelect, "1");
    EXPECT_EQ((*v.desc)[1].name, "VISA");
    // The second entry sends only name and type, so nothing may carry over from the first.
    EXPECT_FALSE((*v.desc)[1].autoSelect);
}

// Tries near misses inside nested records: the C++ member name (mainBkColor), another case
// (Main_bk_color) and mixed forms such as payableAMT.
TEST(GWProcessResponseModel, DesignAndGatewayEntryKeysAreExact) {
    const auto r = decode(R"({"design":{"mainBkColor":"000000","Main_bk_color":"000000"},
                              "desc":[{"Name":"x","payableAMT":"1","autoSelect":"1","rFlag":"1"}]})");
    ASSERT_TRUE(r.ok()) << r.error;
    // Unknown keys do not stop the object from being created, so design and desc are present here
    // even though none of their keys matched.
    EXPECT_FALSE(r.value->design->mainBkColor);
    const Desc& d = r.value->desc->at(0);
    EXPECT_FALSE(d.name);
    EXPECT_FALSE(d.payableAmt);
    EXPECT_FALSE(d.autoSelect);
    EXPECT_FALSE(d.rFlag);
}

// A record of the tests' own that carries a number-or-text amount.
struct AmountHolder {
    std::optional<PayableAmt> amount;
    static void describe(kestrova::platform::JSONFields<AmountHolder>& f) {
        // Hands the value under this key to PayableAmt::decode. No encode function is given, as
        // these tests only read the holder.
        f.custom<PayableAmt>("PayableAmt", &AmountHolder::amount, &PayableAmt::decode);
    }
};

TEST(PayableAmt, NumberOrTextElseFailsWithItsOwnMessage) {
    auto r = kestrova::platform::JSONDecoder::decode<AmountHolder>(R"({"PayableAmt":12.5})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::get<double>(r.value->amount->value), 12.5);

    r = kestrova::platform::JSONDecoder::decode<AmountHolder>(R"({"PayableAmt":12})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::get<double>(r.value->amount->value), 12.0);

    // The text keeps its trailing zero, "12.50", because it is stored as sent and not turned into
    // a number.
    r = kestrova::platform::JSONDecoder::decode<AmountHolder>(R"({"PayableAmt":"12.50"})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::get<std::string>(r.value->amount->value), "12.50");

    r = kestrova::platform::JSONDecoder::decode<AmountHolder>(R"({})");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value->amount);

    // Null is refused here, unlike in the reply's text fields; only a missing key leaves the
    // amount absent.
    for (const char* wrong : {"true", "null", "{}", "[1]"}) {
        r = kestrova::platform::JSONDecoder::decode<AmountHolder>(std::string(R"({"PayableAmt":)") +
                                                                  wrong + "}");
        EXPECT_FALSE(r.ok()) << wrong;
        EXPECT_NE(r.error.find("Wrong type for PayableAmt"), std::string::npos) << r.error;
        // The searched text ends in a quotation mark, so the bare type name in the message is not
        // enough to match; the quoted key must appear too.
        EXPECT_NE(r.error.find("PayableAmt\""), std::string::npos) << "names the path: " << r.error;
    }
}

}  // namespace
}  // namespace kestrova
