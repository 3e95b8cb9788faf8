// Which replies drop the customer's login. Only the gateway's own word drops it: a reply that came
// with an HTTP success status, decodes and is refused, by the login check outright, by another
// exchange with a reason that names the lost login. Whatever else comes keeps it, and a login made
// while the request was out is another one and stays.

#include <gtest/gtest.h>

#include "APIRequestFixture.h"
#include "ExchangeCases.h"
#include "kestrova/core/Util.h"
#include "kestrova/platform/foundation/NotificationCenter.h"

namespace kestrova::gateway_test {
namespace {

class ForgottenLoginReplyTest : public GatewayClientTest {
protected:
    void SetUp() override {
        GatewayClientTest::SetUp();
        dataHandler().setCustomerSession(Credentials{}.customerSession);
        dataHandler().setUserPhone(Credentials{}.mobile);
        dataHandler().existingUser = true;
        dropped_ = 0;
        observation_ = platform::NotificationCenter::defaultCenter().addObserver(
            K::NotificationKey::customerLoginDropped,
            [this](const platform::Notification&) { ++dropped_; });
    }
    void TearDown() override {
        observation_.reset();
        Util::clearCustomerSession();
        GatewayClientTest::TearDown();
    }

    // Runs `start` against the reply and returns what it wrote on standard error.
    std::string run(const std::function<void(const std::shared_ptr<Outcome>&)>& start) {
        auto outcome = std::make_shared<Outcome>();
        ::testing::internal::CaptureStderr();
        start(outcome);
        const bool done = test_support::runUntil([&] { return outcome->done(); });
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(done);
        return printed;
    }

    int dropped_ = 0;
    std::shared_ptr<platform::NotificationObserverToken> observation_;
};

const std::string kExpired = R"({"status":"fail","message":"Session expired, please login again"})";

TEST_F(ForgottenLoginReplyTest, OnlyTheGatewaysWordThatItForgotTheLoginDropsIt) {
    const Credentials c;
    using Start = std::function<void(const std::shared_ptr<Outcome>&)>;
    const Start transact = [&](const std::shared_ptr<Outcome>& o) {
        APIRequest::transact(newCardRecord(c, c.customerSession),
                             recordSuccess<CardPaymentResponseModel>(o), recordFailure(o));
    };
    const Start guestsCard = [&](const std::shared_ptr<Outcome>& o) {
        APIRequest::transact(newCardRecord(c, ""), recordSuccess<CardPaymentResponseModel>(o),
                             recordFailure(o));
    };
    const Start savedCard = [&](const std::shared_ptr<Outcome>& o) {
        APIRequest::payWithSavedCard(savedCardRecord(c, "1"),
                                     recordSuccess<CardPaymentResponseModel>(o), recordFailure(o));
    };
    const Start loginCheck = [&](const std::shared_ptr<Outcome>& o) {
        APIRequest::checkLoginStatus(
            VerifyOTPandLoginandLogoutRequestModel(c.regId, c.encKey, c.customerSession, "1"),
            recordSuccess<VerifyLoginSessionResponseModel>(o), recordFailure(o));
    };
    const Start logoff = [&](const std::shared_ptr<Outcome>& o) {
        APIRequest::logoff(
            VerifyOTPandLoginandLogoutRequestModel(c.regId, c.encKey, c.customerSession, "1"),
            recordSuccess<LogoutResponseModel>(o), recordFailure(o));
    };
    const Start deletion = [&](const std::shared_ptr<Outcome>& o) {
        APIRequest::deleteCard(CardDeleteRequestModel(c.regId, c.encKey, std::string("en"),
                                                      c.customerSession, std::string("1")),
                               recordSuccess<CardDelyeResponseModel>(o), recordFailure(o));
    };
    struct Case {
        const char* what;
        std::string path;
        const Start* start;
        gateway_sim::ScriptedReply reply;
        bool drops;
    };
    const Case cases[] = {
        {"new card, session expired", "transact", &transact, {.body = kExpired}, true},
        {"saved card, session expired, upper case", "payment/card_index", &savedCard,
         {.body = R"({"status":"FAIL","message":"SESSION EXPIRED, PLEASE LOGIN AGAIN"})"}, true},
        {"card deletion, session expired", "delete_card", &deletion, {.body = kExpired}, true},
        {"logout, session expired", "logoff", &logoff, {.body = kExpired}, true},
        {"login check, FAIL", "login_status", &loginCheck,
         {.body = R"({"status":"Fail","message":"Not logged in"})"}, true},
        {"new card refused for its CVV", "transact", &transact,
         {.body = R"({"status":"fail","message":"Invalid CVV"})"}, false},
        {"saved card refused, the checkout session expired", "payment/card_index", &savedCard,
         {.body = R"({"status":"fail","message":"Invalid or expired session"})"}, false},
        {"a guest's card: no login carried", "transact", &guestsCard, {.body = kExpired}, false},
        {"session expired, but with HTTP 503", "transact", &transact,
         {.status = 503, .body = kExpired}, false},
        {"login check FAIL with HTTP 401", "login_status", &loginCheck,
         {.status = 401, .body = R"({"status":"FAIL","message":"Unauthorized"})"}, false},
        {"login check: a status of maintenance", "login_status", &loginCheck,
         {.body = R"({"status":"MAINTENANCE","message":"Back soon"})"}, false},
        {"login check: unreadable", "login_status", &loginCheck, {.body = "<html>oops</html>"},
         false},
        {"logout: connection dropped", "logoff", &logoff, {.dropConnection = true}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        sim().clearScripts();
        sim().script(customerPath(k.path), k.reply);
        dataHandler().setCustomerSession(c.customerSession);
        dataHandler().setUserPhone(c.mobile);
        dropped_ = 0;
        const std::string printed = run(*k.start);
        EXPECT_EQ(dataHandler().customerSession().has_value(), !k.drops);
        EXPECT_EQ(dataHandler().userPhone().has_value(), !k.drops);
        EXPECT_EQ(dropped_, k.drops ? 1 : 0) << "the screens are told once";
        EXPECT_EQ(printed.find("Kestrova: the gateway no longer knows the stored login; it was "
                               "dropped: ") != std::string::npos,
                  k.drops)
            << printed;
        EXPECT_EQ(sim().requests(customerPath(k.path)).size(), 1u) << "sent once";
        sim().clearRequests();
    }
}

// A login made while the refused request was out (the customer logged in again) is not the one
// the gateway forgot: it stays, and the refusal is an ordinary one.
TEST_F(ForgottenLoginReplyTest, ALoginMadeMeanwhileStays) {
    const Credentials c;
    sim().script(customerPath("transact"), {.body = kExpired, .delaySeconds = 0.3});
    const std::string printed = run([&](const std::shared_ptr<Outcome>& o) {
        APIRequest::transact(newCardRecord(c, c.customerSession),
                             recordSuccess<CardPaymentResponseModel>(o), recordFailure(o));
        dataHandler().setCustomerSession(std::string("A-NEWER-LOGIN"));
    });
    EXPECT_EQ(dataHandler().customerSession(), "A-NEWER-LOGIN");
    EXPECT_EQ(dropped_, 0);
    EXPECT_NE(printed.find("Kestrova: the gateway exchange transact failed: the gateway refused "
                           "the request (status \"fail\"): Session expired, please login again"),
              std::string::npos)
        << printed;
}

}  // namespace
}  // namespace kestrova::gateway_test
