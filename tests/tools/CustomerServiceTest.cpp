// The customer service: the one-time-password login, login status and logout, saved cards,
// card payments, and the EMI and offers lists, each bound to what the simulator issued.

#include <gtest/gtest.h>

#include <algorithm>

#include "GatewayFixture.h"

using gateway_sim::Host;
using namespace simtest;

namespace {

using Kind = Json::value_t;

// Tests count on these two: card index 1 is 411111XXXXXX1111 and card index 2 is 555555XXXXXX4444.
constexpr const char* kMobile = "01711000000";  // the default customer, with two saved cards

// Each test starts with an open checkout session and a registered device, so it can go straight to
// a customer operation. Statuses are compared exactly, and their case differs by operation: the
// login operations answer SUCCESS or FAIL, the card, EMI and offer operations success or fail.
class CustomerServiceTest : public GatewayFixture {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the session and the registration that follow
        // are asked of the simulator the fixture holds.
        GatewayFixture::SetUp();
        Json session = openSession();
        sessionKey = session["sessionkey"];
        loginSession = session["loginTransSession"];
        registerDevice();
    }

    // Reads the registration at the time of the call, so a test that registers again must build
    // its forms afterwards.
    Form device() const { return {{"reg_id", regId}, {"enc_key", encKey}}; }
    // Appends without looking for duplicates: a key that is in both forms ends up in the result
    // twice. To change a field that is already there, replace its value, as newCard does with its
    // changes.
    Form with(Form form, const Form& more) const {
        form.insert(form.end(), more.begin(), more.end());
        return form;
    }

    // The one-time-password login of a mobile; gives the customer session.
    std::string login(const std::string& mobile = kMobile) {
        // The mobile goes by "phone" when a code is sent and by "number" when it is verified; the
        // two operations do not share a field name.
        Json sent = customer("send_checkout_otp", with({{"phone", mobile}}, device()));
        EXPECT_EQ(sent["status"], "SUCCESS");
        const auto code = sim.lastOneTimePassword(mobile);
        // An EXPECT and not an ASSERT, since GoogleTest's ASSERT macros return without a value and
        // this method gives a string. For the same reason a missing code is sent on as an empty
        // one, which lets the verification below report the failure.
        EXPECT_TRUE(code);
        Json verified = customer(
            "verify_checkout_otp",
            with({{"number", mobile}, {"otp", code.value_or("")}, {"need_json", "1"}}, device()));
        EXPECT_EQ(verified["status"], "SUCCESS") << verified.dump();
        // Gives an empty string when the reply has no customer session, so a caller can test the
        // result for emptiness.
        return verified["data"]["data"].value("custSession", "");
    }

    // A card payment form that is accepted as it stands, with `change` laid over it. An empty
    // `token` makes it a guest's payment. The checkout session comes from loginSession at the time
    // of the call, so that member must be current before the form is built.
    Form newCard(const std::string& token, const Form& change = {}) const {
        Form form = with(device(), {{"token", token},
                                    {"card_no", "4111 1111 1111 1111"},
                                    {"expiry", "12/39"},
                                    {"card_cvv", "123"},
                                    {"name", "Rahim Uddin"},
                                    {"save", "false"},
                                    {"session_key", loginSession},
                                    {"is_emi", "0"},
                                    {"emi_tenure", "0"},
                                    {"emi_bank_id", "0"},
                                    {"offer_id", "0"},
                                    {"is_offer", "0"},
                                    {"need_json", "1"}});
        // Only fields already in the form are changed; a key the form lacks is dropped silently.
        // {"card_cvv", "12"} replaces "123", but {"lang", "en"} would have no effect and has to be
        // added to the returned form.
        for (const auto& [key, value] : change) {
            for (auto& pair : form) {
                if (pair.first == key) pair.second = value;
            }
        }
        return form;
    }

    // The two keys of one checkout session are not interchangeable: sessionKey serves the query
    // and the payment page's address, loginSession the customer operations, as "session_key" or
    // "session_id". Tests that open a further session overwrite loginSession so that newCard
    // follows it.
    std::string sessionKey, loginSession;
};

// Checks one saved card as the login and status replies list it: withoutOTP is a number, while the
// card index is a string although it looks like a number.
void expectCard(const Json& card) {
    expectKinds(card, {"withoutOTP"}, Kind::number_integer, "card");
    expectKinds(card, {"cardindex", "cardNo", "bankName", "friendlyName", "type"}, Kind::string,
                "card");
}

// Walks the login by hand instead of through login(), because it looks at the replies of both
// steps and then tries the same code again.
TEST_F(CustomerServiceTest, LogsACustomerInWithTheCodeItSent) {
    Json sent = customer("send_checkout_otp", with({{"phone", kMobile}}, device()));
    EXPECT_EQ(sent["status"], "SUCCESS");
    expectKinds(sent, {"status", "message"}, Kind::string, "send reply");
    expectKinds(sent["data"], {"status"}, Kind::string, "send data");
    expectKinds(sent["data"]["data"], {"actionStatus", "msgToDisplay", "systemMesg"}, Kind::string,
                "send data.data");
    const auto code = sim.lastOneTimePassword(kMobile);
    // Stops the test here when no code was issued, since the code is dereferenced from here on.
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), 6u);
    EXPECT_TRUE(std::all_of(code->begin(), code->end(), [](char c) {
        return c >= '0' && c <= '9';
    })) << *code;
    // Searches the whole reply as text, so the code would be found under any key and at any depth.
    EXPECT_EQ(sent.dump().find(*code), std::string::npos)
        << "the code goes to the phone, not into the reply";

    Json verified =
        customer("verify_checkout_otp",
                 with({{"number", kMobile}, {"otp", *code}, {"need_json", "1"}}, device()));
    EXPECT_EQ(verified["status"], "SUCCESS");
    const Json& profile = verified["data"]["data"];
    expectKinds(profile,
                {"actionStatus", "msgToDisplay", "systemMesg", "custSession", "custFName",
                 "custLName", "isMobileNoVerified", "mobileNo"},
                Kind::string, "login profile");
    EXPECT_EQ(profile["mobileNo"], kMobile);
    EXPECT_EQ(profile["custFName"], "Rahim");
    // An ASSERT, because the first card is read by position below.
    ASSERT_EQ(profile["cardNos"].size(), 2u);
    for (const Json& card : profile["cardNos"]) expectCard(card);
    // The masked number keeps the first six and the last four digits: 4111111111111111 becomes
    // 411111, six X and 1111.
    EXPECT_EQ(profile["cardNos"][0]["cardNo"], "411111XXXXXX1111");

    // A code serves once.
    Json again =
        customer("verify_checkout_otp",
                 with({{"number", kMobile}, {"otp", *code}, {"need_json", "1"}}, device()));
    EXPECT_EQ(again["status"], "FAIL");
    // A used code is gone from the simulator as well, so asking for the last one gives nothing.
    EXPECT_FALSE(sim.lastOneTimePassword(kMobile));
}

// Goes through three ways a code can fail: a wrong guess, a code replaced by a newer one, and a
// right code after too many wrong guesses.
TEST_F(CustomerServiceTest, ARefusedCodeDoesNotLogIn) {
    customer("send_checkout_otp", with({{"phone", kMobile}}, device()));
    const std::string code = *sim.lastOneTimePassword(kMobile);
    // The code differs from run to run, so the wrong one is chosen against it: "000000", unless
    // that happens to be the code itself.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    Json refused =
        customer("verify_checkout_otp", with({{"number", kMobile}, {"otp", wrong}}, device()));
    EXPECT_EQ(refused["status"], "FAIL");
    EXPECT_FALSE(refused.contains("data"));

    // A resent code replaces the first one.
    Json resent = customer("resend_checkout_otp", with({{"phone", kMobile}}, device()));
    EXPECT_EQ(resent["status"], "SUCCESS");
    const std::string second = *sim.lastOneTimePassword(kMobile);
    // The new code may by chance equal the first, and then the first would rightly be accepted, so
    // the check is left out in that case. At most two wrong guesses have been made by now, below
    // the three that void a code, so the second code must still work.
    if (second != code) {
        EXPECT_EQ(customer("verify_checkout_otp",
                           with({{"number", kMobile}, {"otp", code}}, device()))["status"],
                  "FAIL");
    }
    EXPECT_EQ(customer("verify_checkout_otp",
                       with({{"number", kMobile}, {"otp", second}}, device()))["status"],
              "SUCCESS");

    // Three wrong guesses void the code.
    customer("send_checkout_otp", with({{"phone", kMobile}}, device()));
    const std::string third = *sim.lastOneTimePassword(kMobile);
    const std::string guess = third == "123456" ? "654321" : "123456";
    // Three guesses is the exact limit: the refusal below is given to the right code, which a
    // single wrong guess earlier in this test did not void.
    for (int i = 0; i < 3; ++i)
        customer("verify_checkout_otp", with({{"number", kMobile}, {"otp", guess}}, device()));
    EXPECT_EQ(customer("verify_checkout_otp",
                       with({{"number", kMobile}, {"otp", third}}, device()))["status"],
              "FAIL");
}

// Neither sending nor resending may issue a code when the device or the number is wrong. The first
// three cases spoil the registration with a good number, the last three the number with a good
// registration.
TEST_F(CustomerServiceTest, SendingACodeNeedsARegisteredDeviceAndAMobileNumber) {
    struct Case {
        Form form;
        const char* why;
    };
    // The forms with a spoiled registration are written out in full, since adding device() to them
    // would send the right values along with the wrong ones.
    const std::vector<Case> cases = {
        {{{"phone", kMobile}, {"reg_id", regId}, {"enc_key", "other"}}, "wrong key"},
        {{{"phone", kMobile}, {"reg_id", "unknown"}, {"enc_key", encKey}}, "unknown registration"},
        {{{"phone", kMobile}}, "no registration"},
        {with({{"phone", ""}}, device()), "empty number"},
        {with({{"phone", "0171100000"}}, device()), "ten digits"},
        {with({{"phone", "01211000000"}}, device()), "no operator"},
    };
    for (const Case& c : cases) {
        for (const char* operation : {"send_checkout_otp", "resend_checkout_otp"}) {
            Json r = customer(operation, c.form);
            EXPECT_EQ(r["status"], "FAIL") << operation << ": " << c.why;
            EXPECT_TRUE(r["message"].is_string());
        }
    }
    // None of the twelve refused requests, six forms for two operations, left a code behind for
    // the default mobile.
    EXPECT_FALSE(sim.lastOneTimePassword(kMobile));
    // A code sent for one device is no use on another.
    customer("send_checkout_otp", with({{"phone", kMobile}}, device()));
    const std::string code = *sim.lastOneTimePassword(kMobile);
    // The second device is properly registered itself, so the refusal below comes from the code
    // belonging to the first device and not from a bad registration.
    const auto other = sim.registerDevice("other-device");
    EXPECT_EQ(customer("verify_checkout_otp", {{"number", kMobile},
                                               {"otp", code},
                                               {"reg_id", other.regId},
                                               {"enc_key", other.encKey}})["status"],
              "FAIL");
}

// This mobile is not set up beforehand: sending and verifying a code is enough to make it a
// customer.
TEST_F(CustomerServiceTest, ANewMobileLogsInAsACustomerWithoutCards) {
    const std::string token = login("01555123456");
    EXPECT_FALSE(token.empty());
    Json status =
        customer("login_status", with({{"cus_session", token}, {"need_json", "1"}}, device()));
    EXPECT_EQ(status["status"], "SUCCESS");
    // A customer without cards gets an empty array, not a null or a missing key, together with a
    // count of 0.
    EXPECT_EQ(status["data"]["data"]["cardNos"], Json::array());
    EXPECT_EQ(status["data"]["data"]["getNoOfCard"], 0);
}

// Follows one customer session from login to logoff, and checks that it is refused for another
// device, when made up, when empty, and after it has ended.
TEST_F(CustomerServiceTest, LoginStatusAndLogoffFollowTheCustomerSession) {
    const std::string token = login();
    Json status =
        customer("login_status", with({{"cus_session", token}, {"need_json", "1"}}, device()));
    EXPECT_EQ(status["status"], "SUCCESS");
    expectKinds(status, {"status", "message"}, Kind::string, "status reply");
    expectKinds(status["data"], {"status"}, Kind::string, "status data");
    const Json& profile = status["data"]["data"];
    expectKinds(profile,
                {"actionStatus",     "msgToDisplay",       "systemMesg",    "loginID",
                 "isOTPEnable",      "registeredOn",       "custFName",     "custLName",
                 "gender",           "profileImage",       "dtOfBirth",     "shipmentAddress1",
                 "shipmentAddress2", "shipmentCity",       "shipmentState", "shipmentPostcode",
                 "shipmentCountry",  "isMobileNoVerified", "mobileNo",      "isEmailIdVerified",
                 "emailId"},
                Kind::string, "profile");
    expectKinds(profile, {"getNoOfCard"}, Kind::number_integer, "profile");
    EXPECT_EQ(profile["getNoOfCard"], 2);
    for (const Json& card : profile["cardNos"]) expectCard(card);

    // The session belongs to the device that logged in.
    const auto other = sim.registerDevice("other");
    // Uses the other device's registration in place of device(), with a customer session that is
    // valid for the first device; only the pairing is wrong.
    EXPECT_EQ(customer("login_status", {{"reg_id", other.regId},
                                        {"enc_key", other.encKey},
                                        {"cus_session", token}})["status"],
              "FAIL");
    EXPECT_EQ(customer("login_status", with({{"cus_session", "made-up"}}, device()))["status"],
              "FAIL");
    EXPECT_EQ(customer("login_status", with({{"cus_session", ""}}, device()))["status"], "FAIL");

    Json out = customer("logoff", with({{"cus_session", token}, {"need_json", "1"}}, device()));
    EXPECT_EQ(out["status"], "SUCCESS");
    // The data of a logoff is an array, unlike the status reply, whose data is an object with a
    // further data inside.
    EXPECT_TRUE(out["data"].is_array());
    EXPECT_EQ(customer("login_status", with({{"cus_session", token}}, device()))["status"], "FAIL");
    // A second logoff fails too: the session is ended for good by the first, so a repeated request
    // is not answered as a success.
    EXPECT_EQ(customer("logoff", with({{"cus_session", token}}, device()))["status"], "FAIL");
}

// A test can skip the one-time password and open a customer session directly. It needs the
// registration id alone, and the session then works with that device's forms. An id the simulator
// does not know is a mistake in the test, so it throws instead of answering with a failure.
TEST_F(CustomerServiceTest, AStoredLoginOpenedByATestIsValid) {
    const std::string token = sim.openCustomerSession(regId, kMobile);
    EXPECT_EQ(customer("login_status", with({{"cus_session", token}}, device()))["status"],
              "SUCCESS");
    EXPECT_THROW(sim.openCustomerSession("unknown", kMobile), std::invalid_argument);
}

// Shows that a card is deleted only with a valid login and an index the customer has, and that the
// deletion reaches the simulator's store, later deletions and new checkout sessions.
TEST_F(CustomerServiceTest, DeletesOnlyTheLoggedInCustomersOwnCards) {
    const std::string token = login();
    Json unknown =
        customer("delete_card", with({{"token", token}, {"card_index", "99"}}, device()));
    EXPECT_EQ(unknown["status"], "fail");
    Json noLogin =
        customer("delete_card", with({{"token", "nope"}, {"card_index", "1"}}, device()));
    EXPECT_EQ(noLogin["status"], "fail");
    // Checked before the real deletion, so that a refused request that removed a card would show
    // here and not be mistaken for the deletion below.
    EXPECT_EQ(sim.savedCards(kMobile).size(), 2u);

    Json removed = customer("delete_card", with({{"token", token}, {"card_index", "1"}}, device()));
    EXPECT_EQ(removed["status"], "success");
    expectKinds(removed["data"]["data"], {"actionStatus", "msgToDisplay", "systemMesg"},
                Kind::string, "delete data");
    ASSERT_EQ(sim.savedCards(kMobile).size(), 1u);
    // The indexes are not renumbered: with card 1 gone, the remaining card is still "2", so an
    // index a host holds keeps naming the same card. Deleting "1" again therefore fails instead of
    // hitting the next card.
    EXPECT_EQ(sim.savedCards(kMobile)[0].cardIndex, "2");
    EXPECT_EQ(
        customer("delete_card", with({{"token", token}, {"card_index", "1"}}, device()))["status"],
        "fail");
    // A new checkout session opened with the customer's phone counts the saved cards as they are
    // now, one instead of two.
    EXPECT_EQ(openSession({{"cus_phone", kMobile}})["numberOfCardSaved"], 1);
}

// Follows a guest's card payment through its three steps: the transact request gives the address
// of a page, opening the page shows it, and paying there redirects to the result address.
TEST_F(CustomerServiceTest, ANewCardPaymentLeadsThroughThePageToTheResultAddress) {
    Json paid = customer("transact", newCard(""));  // a guest: no customer session
    EXPECT_EQ(paid["status"], "success");
    expectKinds(paid, {"status", "message"}, Kind::string, "payment reply");
    expectKinds(paid["data"], {"type", "html", "url"}, Kind::string, "payment data");
    EXPECT_EQ(paid["data"]["type"], "moto");
    const std::string url = paid["data"]["url"];
    const std::string base = sim.baseURL(Host::LivePayment);
    // Tests that the address begins with the live payment host's base. The rest of it is cut off
    // by that length and requested through get(), which takes the host and the path apart, so a
    // different host would give a wrong path.
    ASSERT_EQ(url.rfind(base, 0), 0u) << url;
    Reply page = get(sim, Host::LivePayment, url.substr(base.size()));
    EXPECT_EQ(page.status, 200);
    // The same address with an action added is what takes the payment. Without it the page answers
    // 200 and nothing is paid; with it the answer is a redirect.
    Reply paidPage = get(sim, Host::LivePayment, url.substr(base.size()) + "&action=pay");
    EXPECT_EQ(paidPage.status, 302);
    EXPECT_EQ(paidPage.location, sim.resultPageURL());

    // The query names the card's brand and issuer, neither of which the form gave, and shows the
    // number masked.
    Json q = query(sessionKey);
    EXPECT_EQ(q["card_no"], "411111XXXXXX1111");
    EXPECT_EQ(q["card_brand"], "VISA");
    EXPECT_EQ(q["card_issuer"], "City Bank");
    // Searches the whole answer for the sixteen digits in a row, not just the field meant for the
    // card number.
    EXPECT_EQ(q.dump().find("4111111111111111"), std::string::npos);
}

// Each case spoils one thing in a form that is otherwise accepted, so a refusal can be put down to
// that change. The accepted forms at the end are the counterpart and show that the checks do not
// simply refuse EMI, offers or other kinds of card.
TEST_F(CustomerServiceTest, ANewCardPaymentIsRefusedWhenAnythingIsWrong) {
    const std::string token = login();
    struct Case {
        Form change;
        const char* why;
    };
    // The EMI and offer cases depend on the card in newCard, whose number begins with 411111: bank
    // 11 and offer 101 take it, bank 12 and offer 102 do not. The number with the wrong check
    // digit differs from the good one in its last digit alone. Spaces in a number are accepted,
    // dashes are not.
    const std::vector<Case> cases = {
        {{{"card_no", "4111 1111 1111 1112"}}, "check digit"},
        {{{"card_no", ""}}, "no number"},
        {{{"card_no", "4111-1111-1111-1111"}}, "not digits"},
        {{{"expiry", "13/39"}}, "no such month"},
        {{{"expiry", "01/20"}}, "expired"},
        {{{"expiry", "1239"}}, "no slash"},
        {{{"card_cvv", "12"}}, "short CVV"},
        {{{"card_cvv", "12a"}}, "CVV not digits"},
        {{{"name", "   "}}, "blank holder"},
        {{{"session_key", "unknown"}}, "unknown checkout session"},
        {{{"session_key", sessionKey}}, "the session key is not the login session"},
        {{{"token", "made-up"}}, "unknown customer session"},
        {{{"enc_key", "other"}}, "wrong device key"},
        {{{"is_emi", "1"}, {"emi_bank_id", "12"}, {"emi_tenure", "3"}},
         "EMI bank without this BIN"},
        {{{"is_emi", "1"}, {"emi_bank_id", "11"}, {"emi_tenure", "9"}}, "EMI tenure not offered"},
        {{{"is_offer", "1"}, {"offer_id", "102"}}, "offer for other cards"},
        {{{"is_offer", "1"}, {"offer_id", "999"}}, "unknown offer"},
    };
    for (const Case& c : cases) {
        Json r = customer("transact", newCard(token, c.change));
        EXPECT_EQ(r["status"], "fail") << c.why;
        EXPECT_TRUE(r["message"].is_string()) << c.why;
        // A refusal carries a message but no data at all, so a host cannot find a page address in
        // it.
        EXPECT_FALSE(r.contains("data")) << c.why;
    }
    // The same checkout session serves all three payments, because transact only prepares a page
    // and none of these pages is paid. The last form has a fifteen-digit number with a four-digit
    // CVV, where the refused "12" is too short for the default card.
    for (const Form& ok :
         std::vector<Form>{{{"is_emi", "1"}, {"emi_bank_id", "11"}, {"emi_tenure", "6"}},
                           {{"is_offer", "1"}, {"offer_id", "101"}},
                           {{"card_no", "3782 822463 10005"}, {"card_cvv", "1234"}}}) {
        EXPECT_EQ(customer("transact", newCard(token, ok))["status"], "success") << ok[0].first;
    }
}

// The card is stored by the transact request itself: no payment page is opened in this test, and
// the card is there all the same.
TEST_F(CustomerServiceTest, ARememberedCardIsSavedForTheLoggedInCustomer) {
    const std::string token = login();
    Form card = newCard(token, {{"card_no", "5105 1051 0510 5100"}, {"save", "true"}});
    EXPECT_EQ(customer("transact", card)["status"], "success");
    // Sends the identical form again to show that a card already saved is not added a second time:
    // two cards at the start and one new one make three, not four.
    EXPECT_EQ(customer("transact", card)["status"], "success");
    const auto cards = sim.savedCards(kMobile);
    ASSERT_EQ(cards.size(), 3u) << "saved once";
    // The new card stands after the two that were there, so it is read at position 2.
    EXPECT_EQ(cards[2].cardNo, "510510XXXXXX5100");
    EXPECT_EQ(cards[2].type, "MASTERCARD");
    // A guest's "save" keeps nothing.
    EXPECT_EQ(customer("transact", newCard("", {{"save", "true"}}))["status"], "success");
    EXPECT_EQ(sim.savedCards(kMobile).size(), 3u);
}

// Paying with a saved card sends its index and the CVV in place of the number, expiry and holder.
// The accepted form also takes a twelve-month EMI at bank 11, so the later cases can spoil the EMI
// choice too.
TEST_F(CustomerServiceTest, ASavedCardPaysWithItsIndexAndCVV) {
    const std::string token = login();
    Form saved = with(device(), {{"token", token},
                                 {"card_cvv", "321"},
                                 {"cardindex", "1"},
                                 {"session_key", loginSession},
                                 {"is_emi", "1"},
                                 {"emi_tenure", "12"},
                                 {"emi_bank_id", "11"},
                                 {"offer_id", "0"},
                                 {"is_offer", "0"},
                                 {"need_json", "1"}});
    Json paid = customer("payment/card_index", saved);
    EXPECT_EQ(paid["status"], "success");
    EXPECT_EQ(paid["data"]["type"], "moto");
    // The query already names the card before any page was opened, so the choice of a saved card
    // is recorded when the payment is requested.
    EXPECT_EQ(query(sessionKey)["card_no"], "411111XXXXXX1111");

    // Gives a copy of the accepted form with one value replaced, leaving `saved` as it is for the
    // next case. As with newCard, a key that is not in the form changes nothing.
    auto changed = [&](const std::string& key, const std::string& value) {
        Form f = saved;
        for (auto& p : f) {
            if (p.first == key) p.second = value;
        }
        return f;
    };
    EXPECT_EQ(customer("payment/card_index", changed("cardindex", "7"))["status"], "fail");
    // Unlike a new card, a saved one cannot be paid with by a guest: the empty token that
    // newCard("") sends is refused here.
    EXPECT_EQ(customer("payment/card_index", changed("token", ""))["status"], "fail");
    EXPECT_EQ(customer("payment/card_index", changed("card_cvv", ""))["status"], "fail");
    EXPECT_EQ(customer("payment/card_index", changed("emi_bank_id", "12"))["status"], "fail");
    EXPECT_EQ(customer("payment/card_index", changed("session_key", ""))["status"], "fail");
}

// The query answers "amount" with the amount charged, that is an offer's amount, or the session's
// amount with the fee of the gateway paid through (a card's brand gateway for a card), and the
// session's own amount while nobody paid; "currency_type" and "currency_amount" are always the
// order's, the session's currency and amount, which a host checks against its own order.
TEST_F(CustomerServiceTest, TheQueryAnswersWithTheAmountChargedAndTheOrdersAmount) {
    // Gives the VISA gateway a fee of 20.00, different from bkash's 15.00, so that an amount shows
    // which gateway's fee was added. It is set before the sessions of the cases are opened.
    sim.configure([](gateway_sim::SimulatorConfig& c) {
        for (auto& g : c.gateways) {
            if (g.name == "visacard") g.charge = "20.00";
        }
    });
    // One login serves all cases; the checkout session changes in each, the customer session does
    // not.
    const std::string token = login();
    enum class Way { nobody, bkash, newCard, savedCard };
    // `change` is laid over the card form and left empty where no offer is taken; `amount` is what
    // the query must then answer as charged.
    struct Case {
        const char* what;
        Way way;
        Form change;
        std::string amount;
    };
    // The session's amount is 1500.00. With a fee, 1500 + 15 gives 1515.00 and 1500 + 20 gives
    // 1520.00. Offer 101 takes off 10%, which gives 1350.00 and not 1370.00, since the VISA fee is
    // not added to an offer's amount. Offer 102 takes off 5% of 1500, or 75, which gives 1425.00.
    const std::vector<Case> cases = {
        {"nobody paid", Way::nobody, {}, "1500.00"},
        {"bkash, fee 15.00", Way::bkash, {}, "1515.00"},
        {"a VISA card, fee 20.00", Way::newCard, {}, "1520.00"},
        {"a VISA card with its offer",
         Way::newCard,
         {{"is_offer", "1"}, {"offer_id", "101"}},
         "1350.00"},
        {"a saved Mastercard with its offer",
         Way::savedCard,
         {{"is_offer", "1"}, {"offer_id", "102"}},
         "1425.00"},
        {"a saved Mastercard, no fee", Way::savedCard, {}, "1500.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new session for each case, because a session is paid once and an earlier case's
        // payment would be what the query answers.
        Json session = openSession();
        const std::string key = session["sessionkey"];
        // Must be set before the form is built: newCard takes its session_key from this member and
        // would otherwise name the previous session.
        loginSession = session["loginTransSession"];
        // The page for the bkash case. The card cases replace it with the address their payment
        // reply gives, and the case where nobody pays does not open it.
        std::string page = "/gw/apps/checkout.php?session=" + key + "&method=bkash";
        if (c.way == Way::newCard || c.way == Way::savedCard) {
            Form form = c.way == Way::newCard
                            ? newCard(token, c.change)
                            : with(device(), {{"token", token},
                                              {"card_cvv", "321"},
                                              {"cardindex", "2"},  // 555555XXXXXX4444
                                              {"session_key", loginSession},
                                              {"is_emi", "0"},
                                              {"need_json", "1"}});
            // Adding the offer fields with with() is right here, because this form has none of its
            // own; newCard has them already and gets the change passed in.
            if (c.way == Way::savedCard) form = with(form, c.change);
            Json paid = customer(c.way == Way::newCard ? "transact" : "payment/card_index", form);
            ASSERT_EQ(paid["status"], "success") << paid.dump();
            const std::string url = paid["data"]["url"];
            // Leaves the path and query, which is the form get() takes, so both kinds of payment
            // go on alike below.
            page = url.substr(sim.baseURL(Host::LivePayment).size());
        }
        if (c.way != Way::nobody) {
            // The amount counts as charged once the page has been paid; the transact reply alone
            // is not a payment.
            ASSERT_EQ(get(sim, Host::LivePayment, page + "&action=pay").status, 302);
        }
        Json q = query(key);
        // What was charged, and beside it the order the session was opened for.
        EXPECT_EQ(q["amount"], c.amount);
        EXPECT_EQ(q["currency_type"], "BDT");
        EXPECT_EQ(q["currency_amount"], "1500.00");
    }
}

// With this setting the "url" field holds an HTML document instead of an address, and only the
// type tells the two apart: anything but "moto" here.
TEST_F(CustomerServiceTest, ACardPaymentCanNameItsPageAsHTML) {
    sim.configure(
        [](gateway_sim::SimulatorConfig& c) { c.cardPageKind = gateway_sim::CardPageKind::HTML; });
    Json paid = customer("transact", newCard(""));
    EXPECT_EQ(paid["status"], "success");
    EXPECT_NE(paid["data"]["type"], "moto");
    const std::string html = paid["data"]["url"];
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    // The document still leads to this session's payment page: it must contain both the page's
    // path and the session key.
    EXPECT_NE(html.find("/gw/apps/checkout.php"), std::string::npos);
    EXPECT_NE(html.find(sessionKey), std::string::npos);
}

// Checks the list's shape and its default content, then a configured list, then the two refusals,
// for an empty session and for an empty device key.
TEST_F(CustomerServiceTest, TheEMIListNamesBanksBINsAndTenures) {
    Json r = customer("get_emi", with({{"session_id", loginSession}}, device()));
    EXPECT_EQ(r["status"], "success");
    expectKinds(r["data"], {"status"}, Kind::string, "emi data");
    const Json& inner = r["data"]["data"];
    expectKinds(inner, {"actionStatus", "msgToDisplay", "systemMesg"}, Kind::string, "emi inner");
    ASSERT_EQ(inner["emi"].size(), 2u);
    const Json& bank = inner["emi"][0];
    expectKinds(bank, {"emiBankID", "bankName", "bankLogo", "redirectGWPath"}, Kind::string,
                "bank");
    EXPECT_EQ(bank["binList"], Json::array({"411111"}));
    ASSERT_EQ(bank["emiBankTenureDesc"].size(), 3u);
    for (const Json& t : bank["emiBankTenureDesc"]) {
        expectKinds(t, {"tenure"}, Kind::number_integer, "tenure");
        expectKinds(t, {"desc"}, Kind::string, "tenure");
    }
    for (const Json& t : bank["emiBankTenureList"])
        expectKinds(t, {"tenure"}, Kind::number_integer, "tenure list");
    EXPECT_EQ(bank["emiBankTenureDesc"][1]["tenure"], 6);
    // The description names the monthly amount worked out from the session: 1500.00 over 6 months
    // is 250.00.
    EXPECT_NE(bank["emiBankTenureDesc"][1]["desc"].get<std::string>().find("250.00"),
              std::string::npos)
        << "1500 over six months";

    // Replaces the whole bank list while the simulator runs; the next request answers from it,
    // without a new session or registration. The single bank with two BINs shows that nothing of
    // the default list is kept.
    sim.configure([](gateway_sim::SimulatorConfig& c) {
        c.emiBanks = {
            {.bankId = "7", .bankName = "Prime", .bins = {"123456", "654321"}, .tenures = {24}}};
    });
    Json configured = customer("get_emi", with({{"session_id", loginSession}}, device()));
    ASSERT_EQ(configured["data"]["data"]["emi"].size(), 1u);
    EXPECT_EQ(configured["data"]["data"]["emi"][0]["binList"].size(), 2u);

    EXPECT_EQ(customer("get_emi", with({{"session_id", ""}}, device()))["status"], "fail");
    // The session is valid and only the device key is empty, so the form is written out instead of
    // being built with device().
    EXPECT_EQ(
        customer("get_emi",
                 {{"session_id", loginSession}, {"reg_id", regId}, {"enc_key", ""}})["status"],
        "fail");
}

// Pins the kind of each field as well as its value: flags and amounts such as is_visa and
// payableAMT are strings, while priority and isCouponEnable are numbers.
TEST_F(CustomerServiceTest, TheOffersListCarriesEachOfferInItsWireKinds) {
    Json r = customer("get_offer", with({{"session_id", loginSession}}, device()));
    EXPECT_EQ(r["status"], "success");
    const Json& list = r["data"]["data"]["discountList"];
    ASSERT_EQ(list.size(), 2u);
    for (const Json& offer : list) {
        expectKinds(offer,
                    {"AvailDiscountId", "discountTitle", "is_visa", "is_master", "is_amex",
                     "is_other_card", "is_ib", "is_wallet", "offerStartOnDate", "offerEndOnDate",
                     "offerDesc", "disIMGPath", "MaxDisAmt", "disPercentage", "termNConditionURL",
                     "redirectGWPath", "regularPrice", "payableAMT"},
                    Kind::string, "offer");
        expectKinds(offer, {"priority", "isCouponEnable"}, Kind::number_integer, "offer");
        expectKinds(offer, {"gateway", "firstDigitAllowed", "allowedBIN"}, Kind::array, "offer");
        for (const Json& bin : offer["allowedBIN"]) EXPECT_TRUE(bin.is_string());
        // The 18 strings, 2 numbers and 3 arrays checked above make 23, so a field added to an
        // offer without a check here fails the test.
        EXPECT_EQ(offer.size(), 23u);
    }
    EXPECT_EQ(list[0]["AvailDiscountId"], "101");
    EXPECT_EQ(list[0]["allowedBIN"], Json::array({"411111"}));
    EXPECT_EQ(list[0]["is_visa"], "1");
    EXPECT_EQ(list[0]["regularPrice"], "1500.00");
    EXPECT_EQ(list[0]["payableAMT"], "1350.00") << "10% of 1500";
    EXPECT_EQ(list[1]["payableAMT"], "1425.00") << "5% of 1500";

    // A single offer whose percentage would go past its maximum: 50% of 1500 is 750, more than the
    // 100 allowed, so 100 is taken off and 1400.00 is left to pay.
    sim.configure([](gateway_sim::SimulatorConfig& c) {
        c.offers = {{.id = "9",
                     .title = "Big",
                     .percentage = 50,
                     .maxDiscount = 100,
                     .allowedBins = {"400000"},
                     .redirectGatewayPath = "https://bank.test/offer"}};
    });
    Json capped = customer("get_offer", with({{"session_id", loginSession}}, device()));
    EXPECT_EQ(capped["data"]["data"]["discountList"][0]["payableAMT"], "1400.00")
        << "capped at 100";
    EXPECT_EQ(capped["data"]["data"]["discountList"][0]["redirectGWPath"],
              "https://bank.test/offer");

    EXPECT_EQ(customer("get_offer", with({{"session_id", "unknown"}}, device()))["status"], "fail");
    // The same valid session without any device fields is refused, so the session alone does not
    // open the list.
    EXPECT_EQ(customer("get_offer", {{"session_id", loginSession}})["status"], "fail");
}

// The simulator keeps no registrations: each id carries a code made with the registration key, so
// a simulator started again with the same key (the program keeps it in a file) takes the device
// an earlier one registered, where a restart once refused every card payment for good. A
// simulator with another key refuses it.
TEST_F(CustomerServiceTest, RegistrationsOutliveARestartWithTheSameKey) {
    sim.configure([](gateway_sim::SimulatorConfig& c) { c.registrationKey = "kept across runs"; });
    // Registers again, because the registration from the set-up was made before this key was set
    // and would not carry a code made with it.
    registerDevice();
    // Copied after the key was set, so the simulators built from it below start with the same key.
    gateway_sim::SimulatorConfig config = sim.config();
    sim.stop();
    // Starts the given simulator, opens a checkout session on it and sends a guest's card payment
    // with the registration made earlier. It posts to the simulator it is given, as the fixture's
    // own one is stopped by now. A payment request that gets no answer gives a null value, which
    // equals neither status.
    const auto pay = [&](gateway_sim::Simulator& gateway) {
        gateway.start();
        Reply opened = post(gateway, Host::Sandbox, kSdk, sessionForm());
        const Json session = opened.ok ? opened.json() : Json();
        // The session key must come from the session just opened, not from loginSession, which
        // belongs to the stopped simulator.
        Form card = newCard("", {{"session_key", session.value("loginTransSession", "")}});
        // Added to the finished form, since newCard would drop a key it does not have.
        card.emplace_back("lang", "en");
        Reply paid = post(gateway, Host::LiveCustomer, customerPath("transact"), card);
        return paid.ok ? paid.json() : Json();
    };
    gateway_sim::Simulator restarted(config);
    EXPECT_EQ(pay(restarted)["status"], "success");

    // The key is the one setting that differs from the restarted simulator, so the refusal rests
    // on it, and the message checked below names the registration as the cause.
    config.registrationKey = "another key";
    gateway_sim::Simulator other(config);
    const Json refused = pay(other);
    EXPECT_EQ(refused["status"], "fail");
    EXPECT_EQ(refused["message"], "Invalid device registration");

    // A registration id altered in its random part or its code is refused.
    for (const std::size_t at : {std::size_t{0}, regId.size() - 1}) {
        std::string altered = regId;
        // Picks a replacement that differs from what is there: an 'A' becomes 'B', anything else
        // becomes 'A'.
        altered[at] = altered[at] == 'A' ? 'B' : 'A';
        Form card = newCard("", {{"reg_id", altered}});
        card.emplace_back("lang", "en");
        Reply paid = post(restarted, Host::LiveCustomer, customerPath("transact"), card);
        EXPECT_EQ(paid.ok ? paid.json()["status"] : Json(), "fail") << at;
    }
}

// Values as real services hand them: a registration id, session key, login session and customer
// session that are signed tokens, and an encryption key that is the gateway's RSA public key (in
// base64 or PEM). Each is checked as the short codes are: a token altered by one character, or
// made for another use, is refused.
TEST_F(CustomerServiceTest, HandsSignedTokensAndAnRSAKeyAndChecksThem) {
    using Key = gateway_sim::SimulatorConfig::HandedValues::EncryptionKey;
    for (const Key key : {Key::RSABase64, Key::RSAPEM}) {
        SCOPED_TRACE(key == Key::RSAPEM ? "PEM" : "base64");
        sim.configure([key](gateway_sim::SimulatorConfig& c) {
            c.handed.tokenBytes = 690;
            c.handed.encryptionKey = key;
        });
        // Comes after configure, so that the id and the key are handed out in the form set there;
        // the ones from the set-up were still short codes.
        registerDevice();
        // A token of the size asked for, with 8 characters of play either way (682 to 698 around
        // 690), made of three parts joined by two dots and using only the URL-safe base64 letters.
        const auto isToken = [](const std::string& token) {
            return token.size() >= 682 && token.size() <= 698 &&
                   std::count(token.begin(), token.end(), '.') == 2 &&
                   token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789-_.") == std::string::npos;
        };
        EXPECT_TRUE(isToken(regId)) << regId;
        if (key == Key::RSAPEM) {
            EXPECT_EQ(encKey.size(), 451u);
            EXPECT_EQ(encKey.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u) << encKey;
            EXPECT_EQ(std::count(encKey.begin(), encKey.end(), '\n'), 9);
        } else {
            // A 2048-bit RSA public key takes 294 bytes in this encoding, and 294 / 3 * 4 gives
            // 392 base64 characters without padding. The prefix below is the fixed beginning such
            // keys share, ahead of the modulus.
            EXPECT_EQ(encKey.size(), 392u);
            EXPECT_EQ(encKey.rfind("MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA", 0), 0u)
                << encKey;
        }
        const Json session = openSession();
        // The session opened in the set-up has short keys, so the later requests in this round
        // must use the one from here.
        loginSession = session["loginTransSession"];
        EXPECT_TRUE(isToken(session["sessionkey"])) << session.dump();
        EXPECT_TRUE(isToken(loginSession)) << loginSession;
        const std::string token = login();
        EXPECT_TRUE(isToken(token)) << token;
        EXPECT_EQ(customer("login_status", with({{"cus_session", token}}, device()))["status"],
                  "SUCCESS");
        EXPECT_EQ(customer("transact", newCard(token))["status"], "success");

        // The gateway's key is the same for every registration: only the id's signature tells a
        // registration from anything else.
        const auto emi = [&](const std::string& id) {
            return customer("get_emi", {{"session_id", loginSession},
                                        {"reg_id", id},
                                        {"enc_key", encKey}})["status"];
        };
        EXPECT_EQ(emi(regId), "success");
        std::string altered = regId;
        altered.back() = altered.back() == 'A' ? 'B' : 'A';
        // The last two are tokens the simulator issued itself, for a customer session and a
        // checkout login. Their form is right and their use is wrong, so checking the shape alone
        // would let them pass.
        for (const std::string& stranger : {altered, token, loginSession}) {
            EXPECT_EQ(emi(stranger), "fail") << stranger;
        }
    }
}

// Sends each customer operation a known registration id with a key that has one character too
// many. The other fields are mostly good ones, so a missing device check would tend to show as a
// success.
TEST_F(CustomerServiceTest, EveryOperationRefusesAnUnregisteredDevice) {
    const std::string token = login();
    const Form stranger = {{"reg_id", regId}, {"enc_key", encKey + "x"}};
    const std::vector<std::pair<std::string, Form>> operations = {
        {"send_checkout_otp", {{"phone", kMobile}}},
        {"resend_checkout_otp", {{"phone", kMobile}}},
        {"verify_checkout_otp", {{"number", kMobile}, {"otp", "123456"}}},
        {"login_status", {{"cus_session", token}}},
        {"logoff", {{"cus_session", token}}},
        {"delete_card", {{"token", token}, {"card_index", "1"}}},
        {"transact", {}},
        {"payment/card_index", {{"token", token}, {"cardindex", "1"}, {"card_cvv", "123"}}},
        {"get_emi", {{"session_id", loginSession}}},
        {"get_offer", {{"session_id", loginSession}}},
    };
    for (const auto& [operation, form] : operations) {
        // The card form already holds an enc_key, which has to be replaced; adding `stranger` to
        // it would send both keys. The other forms have no device fields, so there they can be
        // added.
        Form request = operation == "transact" ? newCard(token, {{"enc_key", encKey + "x"}})
                                               : with(form, stranger);
        Json r = customer(operation, request);
        std::string status = r.value("status", "");
        // Brings FAIL and fail together, as the operations differ in case. The cast to unsigned
        // char is needed because tolower is undefined for negative values other than EOF, which a
        // plain char may hold.
        for (auto& c : status) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(status, "fail") << operation;
    }
    // Nothing was changed by the refused requests.
    EXPECT_EQ(sim.savedCards(kMobile).size(), 2u);
    // The login must have outlived the refused logoff, just as the card count above shows that the
    // refused delete_card removed nothing.
    EXPECT_EQ(customer("login_status", with({{"cus_session", token}}, device()))["status"],
              "SUCCESS");
    // An unknown operation answers 404 and a GET on a known one 405, so these two show in the HTTP
    // status and not as a failure in a JSON body.
    EXPECT_EQ(post(sim, Host::LiveCustomer, customerPath("get_emi") + "x", {}).status, 404);
    EXPECT_EQ(get(sim, Host::LiveCustomer, customerPath("get_emi")).status, 405);
}

// A session is paid once, as at a gateway: after its page took the payment, a card payment for it
// charges nothing and its page, like the gateway's page again, leads to the session's result.
TEST_F(CustomerServiceTest, APaidSessionTakesNoSecondPayment) {
    const std::string token = login();
    const std::string page = "/gw/apps/checkout.php?session=" + sessionKey + "&method=bkash";
    EXPECT_EQ(sim.paymentsTaken(sessionKey), 0);
    // Pays by bkash first, so that a later card payment, if it were taken, would show in the query
    // as a different issuer and transaction.
    ASSERT_EQ(get(sim, Host::LivePayment, page + "&action=pay").status, 302);
    EXPECT_EQ(sim.paymentsTaken(sessionKey), 1);
    const Json first = query(sessionKey);
    ASSERT_EQ(first["status"], "VALID");

    // The request is still answered with success and a page address; what tells a host that
    // nothing more is charged is the message.
    Json card = customer("transact", newCard(token));
    ASSERT_EQ(card["status"], "success") << card.dump();
    EXPECT_EQ(card["message"], "This payment is already complete");
    const std::string cardPage =
        std::string(card["data"]["url"]).substr(sim.baseURL(Host::LivePayment).size());
    // Tries both pages, each opened plainly and with the pay action. A plain page of an unpaid
    // session answers 200, so the redirect shows that the session is known to be finished.
    for (const std::string& again : {page, page + "&action=pay", cardPage, cardPage + "&action=pay"}) {
        SCOPED_TRACE(again);
        const Reply reply = get(sim, Host::LivePayment, again);
        EXPECT_EQ(reply.status, 302);
        EXPECT_EQ(reply.location, sim.resultPageURL());
    }
    EXPECT_EQ(sim.paymentsTaken(sessionKey), 1);
    const Json after = query(sessionKey);
    EXPECT_EQ(after["status"], "VALID");
    EXPECT_EQ(after["amount"], first["amount"]);
    EXPECT_EQ(after["card_issuer"], "bkash");
    // An unchanged bank transaction id shows that the first payment was kept and not replaced by
    // another of the same amount.
    EXPECT_EQ(after["bank_tran_id"], first["bank_tran_id"]);
}

// A page cancelled is no end of the session: a later page pays it, as at a gateway, and the query
// then tells the payment, not the earlier attempt.
TEST_F(CustomerServiceTest, ASessionCancelledOnOnePageIsPaidOnTheNext) {
    const std::string page = "/gw/apps/checkout.php?session=" + sessionKey + "&method=bkash";
    ASSERT_EQ(get(sim, Host::LivePayment, page + "&action=cancel").status, 302);
    ASSERT_EQ(query(sessionKey)["status"], "CANCELLED");
    ASSERT_EQ(get(sim, Host::LivePayment, page + "&action=pay").status, 302);
    EXPECT_EQ(query(sessionKey)["status"], "VALID");
    // The cancelled attempt is not counted as a payment: one was taken, by the second request.
    EXPECT_EQ(sim.paymentsTaken(sessionKey), 1);
}

}  // namespace
