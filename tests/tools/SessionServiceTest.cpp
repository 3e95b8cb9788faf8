// The session service, the device registration and the transaction query: what a checkout's
// start and end receive, key by key and kind by kind.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GatewayFixture.h"

using gateway_sim::Host;
using namespace simtest;

namespace {

using Kind = Json::value_t;

// Drives a running simulator through a checkout and compares what comes back with fixed values,
// JSON kinds and HTTP statuses. A typical test opens a session, takes the `sessionkey` from the
// reply, follows the payment page's link with that key, and then queries the transaction. The
// requests share the state held by `sim`, so order matters within a test: settings go in before
// the session or payment that should show them, and a query reports whatever the last link or
// `setTransactionStatus` recorded. Other tests cover device registration, refused requests and the
// pages whose addresses a session hands out.
class SessionServiceTest : public GatewayFixture {
protected:
    // What the customer's browser does with the gateway page's "pay" or "cancel" link.
    Reply followPageLink(const std::string& key, const std::string& action) {
        // The reply is the redirect itself, with its target in `location`, so callers can check
        // for 302. The key goes into the query unescaped, because the client sends paths exactly
        // as written. The method is fixed to bkash, so a payment made through this helper carries
        // that gateway's fee.
        return get(sim, Host::LivePayment,
                   "/gw/apps/checkout.php?session=" + key + "&method=bkash&action=" + action);
    }
};

TEST_F(SessionServiceTest, OpensASessionWithEveryFieldInItsWireKind) {
    Json r = openSession();
    EXPECT_EQ(r["status"], "SUCCESS");
    // Amounts and flags such as `is_direct_pay_enable` are text here, while the five counters and
    // switches checked next are JSON integers. Changing a field from "1" to 1 therefore breaks
    // this test even though the value looks the same.
    expectKinds(r,
                {"status",
                 "failedreason",
                 "amount",
                 "currency",
                 "sessionkey",
                 "redirectGatewayURL",
                 "GatewayPageURL",
                 "directPaymentURL",
                 "storeBanner",
                 "storeLogo",
                 "store_name",
                 "tran_id",
                 "is_direct_pay_enable",
                 "loginTransSession",
                 "primaryColor",
                 "activeColor",
                 "moreInfoURL",
                 "FAQContentHTML",
                 "default_tab",
                 "termsAndConditionURL",
                 "FAQURL",
                 "facebookPageURL",
                 "supportEmail",
                 "supportPhone"},
                Kind::string, "reply");
    expectKinds(
        r, {"existingMobile", "numberOfCardSaved", "emi_status", "offer_status", "timeoutinMin"},
        Kind::number_integer, "reply");
    expectKinds(
        r["design"],
        {"main_bk_img", "main_bk_color", "main_font_color", "title_bk_color", "title_font_color",
         "btn_yes_bk_color", "btn_yes_font_color", "btn_no_bk_color", "btn_no_font_color"},
        Kind::string, "design");
    expectKinds(r["gw"],
                {"visa", "master", "amex", "othercards", "internetbanking", "mobilebanking"},
                Kind::string, "gw");
    ASSERT_TRUE(r["desc"].is_array());
    // Without this the loop below would run zero times on an empty list and the entry checks would
    // pass without checking anything.
    ASSERT_FALSE(r["desc"].empty());
    for (const Json& entry : r["desc"]) {
        expectKinds(entry,
                    {"name", "type", "logo", "gw", "transAmt", "charge", "payableAmt", "r_flag",
                     "redirectGatewayURL", "autoselect"},
                    Kind::string, "desc entry");
    }

    EXPECT_EQ(r["amount"], "1500.00");
    EXPECT_EQ(r["currency"], "BDT");
    EXPECT_EQ(r["tran_id"], "TXN-1");
    // This has to come before the `openSession()` call at the end of the test, which creates a
    // newer session and so changes what the last key is.
    EXPECT_EQ(sim.lastSessionKey(), r["sessionkey"].get<std::string>());
    EXPECT_EQ(sim.loginSession(r["sessionkey"]), r["loginTransSession"].get<std::string>());
    // The two tokens must differ, or a reply that put one in the other's place would go unnoticed.
    EXPECT_NE(r["sessionkey"], r["loginTransSession"]);
    EXPECT_NE(openSession()["sessionkey"], r["sessionkey"]) << "each session has its own key";
}

TEST_F(SessionServiceTest, TheSessionCarriesTheConfiguredCheckout) {
    sim.configure([](gateway_sim::SimulatorConfig& c) {
        // Replaces the whole gateway list, so `desc` has exactly these two entries in this order.
        // The second entry leaves out the charge and `autoSelect`, so its "0" for `autoselect`
        // below comes from the default.
        c.gateways = {
            {.name = "bkash", .type = "mobilebanking", .charge = "20.50", .autoSelect = true},
            {.name = "citytouch",
             .type = "internetbanking",
             .redirectGatewayURL = "https://bank.test/pay"}};
        c.design.primary = "112233";
        c.design.noButtonFont = "ABCDEF";
        c.timeoutMinutes = 5;
        c.defaultTab = "m";
        c.emiStatus = 0;
        c.offerStatus = 2;
        c.customerMobile = "01899999999";
        c.customerName = "Karim";
        c.storeName = "Shop";
    });
    Json r = openSession({{"total_amount", "10.5"}});
    EXPECT_EQ(r["primaryColor"], "112233");
    EXPECT_EQ(r["design"]["btn_no_font_color"], "ABCDEF");
    EXPECT_EQ(r["timeoutinMin"], 5);
    EXPECT_EQ(r["default_tab"], "m");
    EXPECT_EQ(r["emi_status"], 0);
    EXPECT_EQ(r["offer_status"], 2);
    EXPECT_EQ(r["cust_mobile"], "01899999999");
    EXPECT_EQ(r["CustomerName"], "Karim");
    // Setting a mobile and a name in the configuration does not make the customer a known one:
    // both appear in the reply, yet the customer counts as new and has no saved cards.
    EXPECT_EQ(r["existingMobile"], 0);
    EXPECT_EQ(r["numberOfCardSaved"], 0);
    EXPECT_EQ(r["store_name"], "Shop");
    EXPECT_EQ(r["gw"]["mobilebanking"], "bkash");
    // A type with no configured gateway keeps its key with an empty text, so a reader of `gw`
    // finds a string there either way.
    EXPECT_EQ(r["gw"]["visa"], "");
    ASSERT_EQ(r["desc"].size(), 2u);
    const Json& bkash = r["desc"][0];
    EXPECT_EQ(bkash["autoselect"], "1");
    // The amount was sent as "10.5" and comes back with two decimals. The payable amount adds the
    // gateway's charge to it: 10.50 + 20.50 = 31.00.
    EXPECT_EQ(bkash["transAmt"], "10.50");
    EXPECT_EQ(bkash["charge"], "20.50");
    EXPECT_EQ(bkash["payableAmt"], "31.00");
    EXPECT_EQ(r["desc"][1]["autoselect"], "0");
    EXPECT_EQ(r["desc"][1]["redirectGatewayURL"], "https://bank.test/pay");

    // Switches that are unset leave their keys out altogether.
    sim.configure([](gateway_sim::SimulatorConfig& c) {
        c.timeoutMinutes.reset();
        c.defaultTab.reset();
        c.customerMobile.reset();
        c.customerName.reset();
    });
    Json bare = openSession();
    EXPECT_FALSE(bare.contains("timeoutinMin"));
    EXPECT_FALSE(bare.contains("default_tab"));
    EXPECT_FALSE(bare.contains("cust_mobile"));
    EXPECT_FALSE(bare.contains("CustomerName"));
}

// The local form, the form with +88 and the form with 88 all lead to the same customer, and the
// reply gives the number back in its local form, 01711000000.
TEST_F(SessionServiceTest, AKnownCustomerIsRecognisedByTheSessionsPhone) {
    for (const char* phone : {"01711000000", "+8801711000000", "8801711000000"}) {
        Json r = openSession({{"cus_phone", phone}});
        EXPECT_EQ(r["cust_mobile"], "01711000000") << phone;
        EXPECT_EQ(r["existingMobile"], 1) << phone;
        EXPECT_EQ(r["numberOfCardSaved"], 2) << phone;
        EXPECT_EQ(r["CustomerName"], "Rahim Uddin") << phone;
    }
    // Text that cannot be read as a phone number does not fail the session. It is echoed unchanged
    // and matches no customer, so the name key is left out.
    Json stranger = openSession({{"cus_phone", "not a phone"}});
    EXPECT_EQ(stranger["cust_mobile"], "not a phone");
    EXPECT_EQ(stranger["existingMobile"], 0);
    EXPECT_FALSE(stranger.contains("CustomerName"));
}

TEST_F(SessionServiceTest, RefusesABadRequestWithAFailedStatusAndNoSession) {
    struct Case {
        // Holds at least one pair, since the failure messages below read `change[0]`.
        Form change;
        std::string reason;  // a word of the failure reason
    };
    // Each case changes one key, so the refusal can be traced to that key. "0" and "-5" are
    // numbers but not above zero, and "12 " shows that the whole text must be a number, trailing
    // space included. The reason words are matched with their case, hence the capital in
    // "Credential".
    const std::vector<Case> cases = {
        {{{"store_id", "other"}}, "Credential"}, {{{"store_passwd", "wrong"}}, "Credential"},
        {{{"total_amount", "abc"}}, "amount"},   {{{"total_amount", "0"}}, "amount"},
        {{{"total_amount", "-5"}}, "amount"},    {{{"total_amount", "12 "}}, "amount"},
        {{{"currency", ""}}, "currency"},
    };
    // The program prints why it refused (the host that sent the request cannot see the reply).
    auto refusals = std::make_shared<std::vector<std::string>>();
    // The logger can run on a thread of the simulator while the test reads the list, so both sides
    // take this lock. List and mutex are captured as shared pointers by value, which keeps them
    // alive for as long as the configuration holds the logger, even past the end of this test.
    auto refusalsMutex = std::make_shared<std::mutex>();
    sim.configure([&](gateway_sim::SimulatorConfig& config) {
        config.refusalLogger = [refusals, refusalsMutex](Host host, const std::string& path,
                                                         const std::string& reason) {
            std::lock_guard lock(*refusalsMutex);
            refusals->push_back(std::string(gateway_sim::hostName(host)) + " " + path + " " +
                                reason);
        };
    });
    for (const Case& c : cases) {
        Json r = openSession(c.change);
        EXPECT_EQ(r["status"], "FAILED") << c.change[0].first;
        EXPECT_NE(r["failedreason"].get<std::string>().find(c.reason), std::string::npos)
            << r.dump();
        EXPECT_FALSE(r.contains("sessionkey"));
        // The refusal must already be logged when the reply arrives, because the list is read
        // straight away without waiting. The lock ends with this pass of the loop; if it were
        // still held during the next `openSession`, the logger would block on it.
        std::lock_guard lock(*refusalsMutex);
        ASSERT_FALSE(refusals->empty()) << c.change[0].first;
        EXPECT_EQ(refusals->back(),
                  "sandbox " + std::string(kSdk) + " " + r["failedreason"].get<std::string>());
        // Emptied so that the next case's check for a non-empty list proves that case's own
        // refusal was logged, not an earlier one.
        refusals->clear();
    }
    sim.configure([](gateway_sim::SimulatorConfig& config) { config.refusalLogger = nullptr; });
    // A request that carries "lang" alone, as the client sends an unwritable record.
    Reply langOnly = post(sim, Host::Sandbox, kSdk, {{"lang", "en"}});
    EXPECT_EQ(langOnly.json()["status"], "FAILED");
    // A required key left out.
    Form noTranId = sessionForm();
    // `openSession` takes changes to the form, so leaving a key out altogether means building the
    // form here and posting it directly.
    std::erase_if(noTranId, [](const auto& p) { return p.first == "tran_id"; });
    Json missing = post(sim, Host::Sandbox, kSdk, noTranId).json();
    EXPECT_EQ(missing["status"], "FAILED");
    EXPECT_NE(missing["failedreason"].get<std::string>().find("tran_id"), std::string::npos);

    // No request in this test succeeds, so one check at the end covers them all: a single key here
    // would mean that some refused request still left a session behind.
    EXPECT_TRUE(sim.sessionKeys().empty());
    EXPECT_EQ(get(sim, Host::Sandbox, kSdk).status, 405) << "the session service takes a POST only";
}

TEST_F(SessionServiceTest, RegistersEachDeviceWithItsOwnIdentifiers) {
    registerDevice();
    // `registerDevice` overwrites `regId` and `encKey`, so the first pair is copied before the
    // second call.
    const std::string first = regId, firstKey = encKey;
    registerDevice();
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(firstKey.empty());
    EXPECT_NE(regId, first);
    EXPECT_NE(encKey, firstKey);

    Json full = customer("get_token", {{"osType", "iOS"},
                                       {"deviceId", ""},
                                       {"deviceImei", ""},
                                       {"Model", "iPhone"},
                                       {"deviceManufa", "Apple"}});
    EXPECT_EQ(full["status"], "success") << "a device without an identifier is still registered";
    expectKinds(full, {"status", "message"}, Kind::string, "token reply");
    expectKinds(full["data"], {"reg_id", "enc_key"}, Kind::string, "token data");

    // Here the identifier keys are missing rather than empty, and that is what gets refused: "" is
    // accepted for `deviceId`, an absent key is not.
    Json refused = customer("get_token", {{"Model", "iPhone"}});
    EXPECT_EQ(refused["status"], "fail");
    EXPECT_FALSE(refused.contains("data"));
}

TEST_F(SessionServiceTest, TheQueryAnswersWithTheTransactionsTwentySevenTexts) {
    Json session = openSession({{"value_a", "a-1"}, {"value_d", "d 4"}, {"total_amount", "250.5"}});
    const std::string key = session["sessionkey"];
    // The payment comes first because an unpaid session would answer UNATTEMPTED instead of the
    // VALID expected below.
    ASSERT_EQ(followPageLink(key, "pay").status, 302);
    Json r = query(key);
    expectKinds(r,
                {"status",
                 "sessionkey",
                 "tran_date",
                 "tran_id",
                 "val_id",
                 "amount",
                 "store_amount",
                 "bank_tran_id",
                 "card_type",
                 "card_no",
                 "card_issuer",
                 "card_brand",
                 "card_issuer_country",
                 "card_issuer_country_code",
                 "currency_type",
                 "currency_amount",
                 "currency_rate",
                 "base_fair",
                 "value_a",
                 "value_b",
                 "value_c",
                 "value_d",
                 "risk_title",
                 "risk_level",
                 "APIConnect",
                 "validated_on",
                 "gw_version"},
                Kind::string, "query reply");
    // The list above proves that the keys are there; the count proves that nothing else is.
    EXPECT_EQ(r.size(), 27u);
    EXPECT_EQ(r["status"], "VALID");
    EXPECT_EQ(r["sessionkey"], key);
    EXPECT_EQ(r["tran_id"], "TXN-1");
    EXPECT_EQ(r["amount"], "265.50") << "250.50 and bkash's fee of 15.00";
    EXPECT_EQ(r["value_a"], "a-1");
    // `value_b` was not sent with the session, and the query still returns its key, with an empty
    // text.
    EXPECT_EQ(r["value_b"], "");
    EXPECT_EQ(r["value_d"], "d 4");
    EXPECT_FALSE(r["val_id"].get<std::string>().empty());

    for (const char* status : {"FAILED", "CANCELLED", "UNATTEMPTED", "VALIDATED"}) {
        sim.setTransactionStatus(key, status);
        EXPECT_EQ(query(key)["status"], status);
    }
    // Sets the outcome that a later payment records. The session below is opened and paid after
    // this, so its "pay" link leads to FAILED without any call to `setTransactionStatus`.
    sim.configure([](gateway_sim::SimulatorConfig& c) { c.finalStatus = "FAILED"; });
    const std::string failing = openSession()["sessionkey"];
    followPageLink(failing, "pay");
    EXPECT_EQ(query(failing)["status"], "FAILED") << "what a payment records by default";
    EXPECT_THROW(sim.setTransactionStatus("no-such-key", "VALID"), std::invalid_argument);
}

// A host that asks before anyone paid (a result notification posted too early) must not be
// told that the payment succeeded.
TEST_F(SessionServiceTest, TheQueryOfASessionNobodyPaidSaysSo) {
    const std::string key = openSession()["sessionkey"];
    Json unpaid = query(key);
    EXPECT_EQ(unpaid["status"], "UNATTEMPTED");
    EXPECT_EQ(unpaid["sessionkey"], key);
    // The payment's own fields are present but empty until someone pays, so a caller has to test
    // for an empty text and not for a missing key.
    EXPECT_EQ(unpaid["val_id"], "");
    EXPECT_EQ(unpaid["validated_on"], "");
    EXPECT_EQ(unpaid["bank_tran_id"], "");

    // Opening the payment page pays nothing; its "pay" link does.
    ASSERT_EQ(get(sim, Host::LivePayment, "/gw/apps/checkout.php?session=" + key + "&method=bkash")
                  .status,
              200);
    EXPECT_EQ(query(key)["status"], "UNATTEMPTED");
    followPageLink(key, "pay");
    Json paid = query(key);
    EXPECT_EQ(paid["status"], "VALID");
    EXPECT_NE(paid["val_id"], "");
    EXPECT_NE(paid["bank_tran_id"], "");
}

TEST_F(SessionServiceTest, TheQueryRefusesAnUnknownSessionOrWrongStoreCredentials) {
    const std::string key = openSession()["sessionkey"];
    Json unknown = query("0123456789");
    EXPECT_EQ(unknown["status"], "INVALID_TRANSACTION");
    Json empty = query("");
    EXPECT_EQ(empty["status"], "INVALID_TRANSACTION");
    // The session key is a real one, so the refusal can come only from the password. It has its
    // own status, distinct from the INVALID_TRANSACTION of an unknown or empty key.
    Json wrongPassword = query(key, "kestrovatest", "guess");
    EXPECT_EQ(wrongPassword["status"], "INVALID_REQUEST");
    EXPECT_FALSE(wrongPassword.contains("tran_id"));
    for (const Json& r : {unknown, empty, wrongPassword}) {
        for (const auto& [k, v] : r.items()) EXPECT_TRUE(v.is_string()) << k;
    }
    EXPECT_EQ(post(sim, Host::LivePayment, kQuery, {{"sessionkey", key}}).status, 405)
        << "the query is a GET";
}

TEST_F(SessionServiceTest, TheSessionsPaymentPageEndsAtTheAddressOfTheOutcome) {
    const std::string success = sim.resultPageURL();
    // The fail and cancel addresses are the same page with a different query, which lets the
    // redirect's target tell which of the three was chosen.
    const std::string fail = sim.baseURL(Host::LivePayment) + "/gw/apps/result.php?fail";
    const std::string cancel = sim.baseURL(Host::LivePayment) + "/gw/apps/result.php?cancel";
    Json session =
        openSession({{"success_url", success}, {"fail_url", fail}, {"cancel_url", cancel}});
    const std::string key = session["sessionkey"];
    std::string bkashPage;
    for (const Json& entry : session["desc"]) {
        if (entry["name"] == "bkash") bkashPage = entry["redirectGatewayURL"];
    }
    const std::string base = sim.baseURL(Host::LivePayment);
    // `rfind` with position 0 tests for a prefix. If no entry was named bkash, `bkashPage` is
    // still empty and the test stops here, before `substr` could throw on a text shorter than
    // `base`.
    ASSERT_EQ(bkashPage.rfind(base, 0), 0u) << bkashPage;
    const std::string pagePath = bkashPage.substr(base.size());

    struct Case {
        const char* status;
        std::string address;
    };
    Reply page = get(sim, Host::LivePayment, pagePath);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("action=pay"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("action=cancel"), std::string::npos) << page.body;
    for (const Case& c :
         std::vector<Case>{{"VALID", success}, {"FAILED", fail}, {"CANCELLED", cancel}}) {
        // The status set here decides where the "pay" link leads: the same link on the same
        // session goes to the success, fail and cancel address in turn.
        sim.setTransactionStatus(key, c.status);
        Reply paid = get(sim, Host::LivePayment, pagePath + "&action=pay");
        EXPECT_EQ(paid.status, 302) << c.status;
        EXPECT_EQ(paid.location, c.address) << c.status;
    }
    Json after = query(key);
    // The last outcome recorded was CANCELLED, and the query still names the gateway that was
    // used.
    EXPECT_EQ(after["card_type"], "BKASH-bkash");
    EXPECT_EQ(after["card_brand"], "MOBILEBANKING");

    // The page's own outcome is recorded when its link is followed, whether or not the browser
    // goes on to the result page.
    const std::string other = openSession()["sessionkey"];
    const std::string otherPage = "/gw/apps/checkout.php?session=" + other + "&method=bkash";
    EXPECT_EQ(query(other)["status"], "UNATTEMPTED");
    Reply cancelled = get(sim, Host::LivePayment, otherPage + "&action=cancel");
    EXPECT_EQ(cancelled.status, 302);
    EXPECT_EQ(query(other)["status"], "CANCELLED");
    // Loading the result page must leave the recorded outcome alone, which the repeated query
    // after it confirms.
    EXPECT_EQ(get(sim, Host::LivePayment, "/gw/apps/result.php").status, 200);
    EXPECT_EQ(query(other)["status"], "CANCELLED");

    EXPECT_EQ(
        get(sim, Host::LivePayment, "/gw/apps/checkout.php?session=unknown&method=bkash").status,
        404);
    Reply result = get(sim, Host::LivePayment, "/gw/apps/result.php");
    EXPECT_EQ(result.status, 200);
    EXPECT_NE(result.body.find("<html>"), std::string::npos);
}

TEST_F(SessionServiceTest, ServesTheAddressesThatTheSessionNames) {
    Json session = openSession();
    const std::string base = sim.baseURL(Host::LivePayment);
    for (const char* key : {"storeLogo", "FAQURL", "FAQContentHTML", "termsAndConditionURL"}) {
        const std::string address = session[key];
        // The addresses must lie on the live payment host, since the prefix is cut off and the
        // rest is requested from that host.
        ASSERT_EQ(address.rfind(base, 0), 0u) << key;
        Reply r = get(sim, Host::LivePayment, address.substr(base.size()));
        EXPECT_EQ(r.status, 200) << key;
    }
    Reply logo = get(sim, Host::LivePayment,
                     session["desc"][0]["logo"].get<std::string>().substr(base.size()));
    EXPECT_EQ(logo.status, 200);
    // A PNG file starts with one non-text byte followed by the letters PNG, so the comparison
    // skips the first byte.
    EXPECT_EQ(logo.body.substr(1, 3), "PNG");
}

// A session opened on this host can be paid and queried in the same way as one opened on the
// sandbox host.
TEST_F(SessionServiceTest, TheLivePaymentHostOpensSessionsToo) {
    Json r = openSession({}, Host::LivePayment);
    EXPECT_EQ(r["status"], "SUCCESS");
    const std::string key = r["sessionkey"];
    followPageLink(key, "pay");
    EXPECT_EQ(query(key)["status"], "VALID");
}

}  // namespace
