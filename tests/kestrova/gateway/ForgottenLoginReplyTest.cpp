// Which replies drop the customer's login. Only the gateway's own word drops it: the login check
// refused (with an HTTP success status, a reply that decodes, "fail"). Another exchange that
// carries the login and is refused so, in whatever words, is followed by one login check whose
// answer decides; whatever else comes keeps the login, and a login made while the request was out
// is another one and stays.

#include <gtest/gtest.h>

#include "APIRequestFixture.h"
#include "ExchangeCases.h"
#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/Util.h"
#include "kestrova/platform/foundation/NotificationCenter.h"

namespace kestrova::gateway_test {
namespace {

// Gives a test a stored login (session and phone) and counts the notices that this login was
// dropped. A test scripts the simulated gateway's reply, sends one exchange through run(), then
// compares three traces of the outcome: what dataHandler() still holds, dropped_, and the text on
// standard error.
class ForgottenLoginReplyTest : public GatewayClientTest {
protected:
    void SetUp() override {
        GatewayClientTest::SetUp();
        // The stored session and phone are the same values that a fresh Credentials puts into a
        // request, so a request built from one carries exactly the stored login.
        // ALoginMadeMeanwhileStays breaks this match on purpose.
        setCustomerSessionForTesting(Credentials{}.customerSession);
        setUserPhoneForTesting(Credentials{}.mobile);
        dropped_ = 0;
        // The lambda writes to this fixture through its captured pointer, so the token is kept in
        // a member and let go in TearDown while the fixture still exists.
        observation_ = platform::NotificationCenter::defaultCenter().addObserver(
            K::NotificationKey::customerLoginDropped,
            [this](const platform::Notification&) { ++dropped_; });
    }
    void TearDown() override {
        observation_.reset();
        // Several cases end with the login still in place, and it lives in the shared data
        // handler, not in the fixture; clearing it here keeps it out of the next test.
        Util::clearCustomerSession();
        GatewayClientTest::TearDown();
    }

    // Runs `start` against the reply and returns what it wrote on standard error.
    std::string run(const std::function<void(const std::shared_ptr<Outcome>&)>& start) {
        // Shared, because the continuations hold their own copy: a reply that comes after the wait
        // has ended still finds an Outcome to write to.
        auto outcome = std::make_shared<Outcome>();
        ::testing::internal::CaptureStderr();
        // Called after the capture has begun, so that lines written before the call returns are
        // caught too.
        start(outcome);
        // The result is kept and checked only after the capture has been ended. GoogleTest allows
        // one capture of standard error at a time, so leaving early here would break the next one.
        const bool done = test_support::runUntil([&] { return outcome->done(); });
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(done);
        return printed;
    }

    int dropped_ = 0;
    std::shared_ptr<platform::NotificationObserverToken> observation_;
};

const std::string kExpired = R"({"status":"fail","message":"Session expired, please login again"})";
const std::string kExpiredInBangla =
    R"({"status":"fail","message":"সেশনের মেয়াদ শেষ, অনুগ্রহ করে আবার লগইন করুন"})";
// The status is in upper case here and in lower case in kExpired; both count as a refusal. The
// body is used again below with HTTP 503, where the same words no longer drop the login.
const gateway_sim::ScriptedReply kCheckFails{
    .body = R"({"status":"FAIL","message":"Session expired, please login again"})"};
const gateway_sim::ScriptedReply kCheckSucceeds{
    .body = R"({"status":"SUCCESS","message":"Customer is logged in"})"};

TEST_F(ForgottenLoginReplyTest, OnlyTheGatewaysWordThatItForgotTheLoginDropsIt) {
    const Credentials c;
    using Start = std::function<void(const std::shared_ptr<Outcome>&)>;
    // The caller's success, noting whether the login was still there when it heard of the reply.
    std::optional<bool> loginWhenHeard;
    // Builds a success continuation for whichever reply type the exchange has: the model type is
    // read from the reply pointer's element_type, so one helper serves the card, login and
    // deletion calls. The login is read before the success is recorded, which fixes its state at
    // the moment the caller is called.
    const auto heard = [&](const std::shared_ptr<Outcome>& o) {
        return [&, o](auto reply) {
            loginWhenHeard = dataHandler().customerSession().has_value();
            recordSuccess<typename decltype(reply)::element_type>(o)(std::move(reply));
        };
    };
    const Start transact = [&](const std::shared_ptr<Outcome>& o) {
        APIRequest::transact(newCardRecord(c, c.customerSession), heard(o), recordFailure(o));
    };
    // The record carries an empty session although the fixture has a login stored. A refusal of
    // this request therefore says nothing about the stored login, and no check may follow.
    const Start guestsCard = [&](const std::shared_ptr<Outcome>& o) {
        APIRequest::transact(newCardRecord(c, ""), heard(o), recordFailure(o));
    };
    const Start savedCard = [&](const std::shared_ptr<Outcome>& o) {
        APIRequest::payWithSavedCard(savedCardRecord(c, "1"), heard(o), recordFailure(o));
    };
    const Start loginCheck = [&](const std::shared_ptr<Outcome>& o) {
        APIRequest::checkLoginStatus(
            VerifyOTPandLoginandLogoutRequestModel(c.regId, c.encKey, c.customerSession, "1"),
            heard(o), recordFailure(o));
    };
    const Start logoff = [&](const std::shared_ptr<Outcome>& o) {
        APIRequest::logoff(
            VerifyOTPandLoginandLogoutRequestModel(c.regId, c.encKey, c.customerSession, "1"),
            heard(o), recordFailure(o));
    };
    const Start deletion = [&](const std::shared_ptr<Outcome>& o) {
        APIRequest::deleteCard(CardDeleteRequestModel(c.regId, c.encKey, std::string("en"),
                                                      c.customerSession, std::string("1")),
                               heard(o), recordFailure(o));
    };
    // One row of the table: the exchange to start, the reply scripted for its path, the login
    // check's answer if one is expected, and whether the login must be gone afterwards.
    struct Case {
        const char* what;
        std::string path;
        // Points at one of the lambdas above, which outlive the table, so rows can share a lambda
        // without copying it.
        const Start* start;
        gateway_sim::ScriptedReply reply;
        // The login check's answer, when the refusal is to be followed by one.
        std::optional<gateway_sim::ScriptedReply> check;
        bool drops;
    };
    // The first row traced: transact answers "fail", login_status then answers "FAIL", so session
    // and phone are gone, dropped_ is 1, and one request went to either path. The row with
    // "Invalid or expired session" shows that the wording does not decide: its check answers
    // SUCCESS and the login stays.
    const Case cases[] = {
        {"new card, session expired; the check: FAIL",
         "transact",
         &transact,
         {.body = kExpired},
         kCheckFails,
         true},
        {"saved card, refused in Bangla; the check: FAIL",
         "payment/card_index",
         &savedCard,
         {.body = kExpiredInBangla},
         kCheckFails,
         true},
        {"saved card, session expired, upper case; the check: FAIL",
         "payment/card_index",
         &savedCard,
         {.body = R"({"status":"FAIL","message":"SESSION EXPIRED, PLEASE LOGIN AGAIN"})"},
         kCheckFails,
         true},
        {"card deletion, session expired; the check: FAIL",
         "delete_card",
         &deletion,
         {.body = kExpired},
         kCheckFails,
         true},
        {"logout, refused without a reason; the check: FAIL",
         "logoff",
         &logoff,
         {.body = R"({"status":"fail"})"},
         kCheckFails,
         true},
        {"login check, FAIL",
         "login_status",
         &loginCheck,
         {.body = R"({"status":"Fail","message":"Not logged in"})"},
         std::nullopt,
         true},
        {"new card refused for its CVV; the check: SUCCESS",
         "transact",
         &transact,
         {.body = R"({"status":"fail","message":"Invalid CVV"})"},
         kCheckSucceeds,
         false},
        {"saved card refused, the checkout session expired; the check: SUCCESS",
         "payment/card_index",
         &savedCard,
         {.body = R"({"status":"fail","message":"Invalid or expired session"})"},
         kCheckSucceeds,
         false},
        {"saved card refused in Bangla; the check: FAIL with HTTP 503",
         "payment/card_index",
         &savedCard,
         {.body = kExpiredInBangla},
         gateway_sim::ScriptedReply{.status = 503, .body = kCheckFails.body},
         false},
        {"new card, session expired; the check: connection dropped",
         "transact",
         &transact,
         {.body = kExpired},
         gateway_sim::ScriptedReply{.dropConnection = true},
         false},
        {"new card, session expired; the check: unreadable",
         "transact",
         &transact,
         {.body = kExpired},
         gateway_sim::ScriptedReply{.body = "<html>oops</html>"},
         false},
        {"a guest's card: no login carried",
         "transact",
         &guestsCard,
         {.body = kExpired},
         std::nullopt,
         false},
        {"session expired, but with HTTP 503",
         "transact",
         &transact,
         {.status = 503, .body = kExpired},
         std::nullopt,
         false},
        {"a status other than fail",
         "transact",
         &transact,
         {.body = R"({"status":"FAILED","message":"Session expired, please login again"})"},
         std::nullopt,
         false},
        {"login check FAIL with HTTP 401",
         "login_status",
         &loginCheck,
         {.status = 401, .body = R"({"status":"FAIL","message":"Unauthorized"})"},
         std::nullopt,
         false},
        {"login check: a status of maintenance",
         "login_status",
         &loginCheck,
         {.body = R"({"status":"MAINTENANCE","message":"Back soon"})"},
         std::nullopt,
         false},
        {"login check: unreadable",
         "login_status",
         &loginCheck,
         {.body = "<html>oops</html>"},
         std::nullopt,
         false},
        {"logout: connection dropped",
         "logoff",
         &logoff,
         {.dropConnection = true},
         std::nullopt,
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Without this, the login_status answer of an earlier row would still be scripted for rows
        // that expect no check.
        sim().clearScripts();
        sim().script(customerPath(k.path), k.reply);
        // Rows that start the login check themselves leave check empty, as their own reply is
        // already scripted for this same path.
        if (k.check) sim().script(customerPath("login_status"), *k.check);
        // An earlier row may have dropped the login, so it is stored afresh. The counter is zeroed
        // after that, so that it holds just what this row's reply causes.
        setCustomerSessionForTesting(c.customerSession);
        setUserPhoneForTesting(c.mobile);
        dropped_ = 0;
        loginWhenHeard.reset();
        const std::string printed = run(*k.start);
        EXPECT_EQ(dataHandler().customerSession().has_value(), !k.drops);
        EXPECT_EQ(dataHandler().userPhone().has_value(), !k.drops);
        EXPECT_EQ(dropped_, k.drops ? 1 : 0) << "the screens are told once";
        // Compared with k.drops and not merely searched for, so the line must also be absent in
        // rows that keep the login.
        EXPECT_EQ(printed.find("Kestrova: the gateway no longer knows the stored login; it was "
                               "dropped: ") != std::string::npos,
                  k.drops)
            << printed;
        // A reply that decodes reaches the caller's success continuation.
        if (k.reply.body.starts_with('{')) {
            // An empty optional is unequal to both true and false, so this also fails when the
            // success continuation did not run. The HTTP 503 row with a readable body comes
            // through here as well: the caller hears of the reply and the login is still there.
            EXPECT_EQ(loginWhenHeard, !k.drops) << "the caller hears once the login is settled";
            EXPECT_FALSE(loaderShown()) << "the check's loader is down when the caller hears";
        }
        EXPECT_EQ(sim().requests(customerPath(k.path)).size(), 1u) << "sent once";
        // For a row that is itself a login check, the one request is the exchange, so a refused
        // check is not followed by a second. Other rows count 1 with a scripted check and 0
        // without: the guest's card gives 0.
        const std::size_t checks = k.path == "login_status" ? 1u : k.check ? 1u : 0u;
        const auto asked = sim().requests(customerPath("login_status"));
        EXPECT_EQ(asked.size(), checks);
        // The count above is an EXPECT and does not stop the test, so the list may be empty here
        // and asked[0] would be out of bounds.
        if (k.check && !asked.empty()) {
            EXPECT_EQ(asked[0].value("cus_session"), c.customerSession);
        }
        // The counts above are exact, so requests of this row must not be left for the next.
        sim().clearRequests();
    }
}

// A login made while the refused request was out (the customer logged in again) is not the one
// the gateway forgot: it stays, and the refusal is an ordinary one.
TEST_F(ForgottenLoginReplyTest, ALoginMadeMeanwhileStays) {
    const Credentials c;
    // The delay keeps the reply out until the newer session has been stored below; an immediate
    // reply could meet the old login.
    sim().script(customerPath("transact"), {.body = kExpired, .delaySeconds = 0.3});
    const std::string printed = run([&](const std::shared_ptr<Outcome>& o) {
        APIRequest::transact(newCardRecord(c, c.customerSession),
                             recordSuccess<CardPaymentResponseModel>(o), recordFailure(o));
        // Stored after the record was built, so the request carries the old session while the data
        // handler holds the new one. That difference is what must protect the newer login.
        setCustomerSessionForTesting(std::string("A-NEWER-LOGIN"));
    });
    EXPECT_EQ(dataHandler().customerSession(), "A-NEWER-LOGIN");
    EXPECT_EQ(dropped_, 0);
    // The refusal is reported as a plain failure of transact, with the gateway's status and
    // message.
    EXPECT_NE(printed.find("Kestrova: the gateway exchange transact failed: the gateway refused "
                           "the request (status \"fail\"): Session expired, please login again"),
              std::string::npos)
        << printed;
}

}  // namespace
}  // namespace kestrova::gateway_test
