// The thirteen exchanges of the gateway client against the simulator: what each puts on the wire,
// its loader and its no-network alert, replies of any status, and one customer's whole journey
// through the services.

#include <cctype>

#include "APIRequestFixture.h"
#include "ExchangeCases.h"
#include "kestrova/core/K.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/records/CardDeleteModels.h"
#include "kestrova/records/CardPaymentResponseModel.h"
#include "kestrova/records/EMIListResponseModel.h"
#include "kestrova/records/GWDeviceTokenModels.h"
#include "kestrova/records/GWProcessRequestModel.h"
#include "kestrova/records/GWProcessResponseModel.h"
#include "kestrova/records/LoginStatusResponseModel.h"
#include "kestrova/records/LogoutResponseModel.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "kestrova/records/PayWithCardOrSavedCardRequestModel.h"
#include "kestrova/records/SendOTPModels.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"
#include "kestrova/records/VerifyOTPandLoginandLogoutRequestModel.h"
#include "kestrova/records/VerifyOtpandLoginResponseModel.h"

namespace kestrova::gateway_test {
namespace {

class ExchangeTest : public GatewayClientTest {};

TEST_F(ExchangeTest, EachExchangeSendsExactlyItsKeysToItsPathAndHandsOverTheDecodedReply) {
    // Made-up identifiers: the simulator refuses most of these, and a refusal is a reply like any
    // other (judging the status is the caller's).
    const Credentials credentials;
    for (const ExchangeCase& exchange : exchanges()) {
        SCOPED_TRACE(exchange.operation);
        sim().clearRequests();
        auto outcome = std::make_shared<Outcome>();
        exchange.start(credentials, outcome);
        EXPECT_FALSE(outcome->done()) << "a continuation ran inside the call";
        ASSERT_TRUE(test_support::runUntil([&] { return outcome->done(); }));

        EXPECT_EQ(outcome->successes, 1) << outcome->message.value_or("");
        EXPECT_EQ(outcome->failures, 0);
        EXPECT_FALSE(outcome->offMainThread);
        EXPECT_FALSE(outcome->loaderShownAtContinuation);

        const gateway_sim::RecordedRequest request = onlyRequest(exchange.path);
        EXPECT_EQ(request.host, gateway_sim::Host::Sandbox);
        EXPECT_EQ(request.method, exchange.method);
        // Each key once: "lang" too, whatever the record held.
        EXPECT_EQ(sorted(request.keys()), sorted(exchange.keys));
        EXPECT_EQ(request.value("lang"), "en");
        if (exchange.method == "GET") {
            EXPECT_TRUE(request.rawBody.empty());
        } else {
            EXPECT_TRUE(request.rawQuery.empty());
            // The body goes without any header field of the client's own.
            EXPECT_FALSE(request.header("Content-Type").has_value());
        }
    }
}

TEST_F(ExchangeTest, LoaderAndNoNetworkAlertPerExchange) {
    const Credentials credentials;
    const std::string message = "Please check your internet connection";
    for (const ExchangeCase& exchange : exchanges()) {
        SCOPED_TRACE(exchange.operation);

        // With a network: the loader is put on the main queue before the call returns and is gone
        // before the continuation runs.
        setReachable(true);
        sim().script(exchange.path, {.status = 200, .body = "{}", .heldUntilCleared = true});
        auto outcome = std::make_shared<Outcome>();
        exchange.start(credentials, outcome);
        kestrova::platform::RunLoop::main().drain();
        EXPECT_EQ(loaderShown(), exchange.loader);
        // The gateway answers once the loader has been seen.
        ASSERT_TRUE(test_support::runUntil([&] { return sim().heldCount() == 1; }));
        sim().clearScripts();
        ASSERT_TRUE(test_support::runUntil([&] { return outcome->done(); }));
        EXPECT_EQ(outcome->successes, 1);
        EXPECT_FALSE(outcome->loaderShownAtContinuation);
        EXPECT_FALSE(loaderShown());
        sim().clearScripts();

        // Without: the alert is up before the call returns; nothing is sent and no loader shown.
        setReachable(false);
        sim().clearRequests();
        auto offline = std::make_shared<Outcome>();
        exchange.start(credentials, offline);
        if (exchange.path == kQueryPath) {
            // The payment's final query treats no network as a fault of a try: no alert, the
            // loader stays up while it waits, and the tries end in the failure continuation.
            EXPECT_EQ(navigation()->presentedViewController(), nullptr);
            EXPECT_TRUE(loaderShown());
            EXPECT_FALSE(offline->done());
            ASSERT_TRUE(runUntilDoneMovingTheClock(offline));
            EXPECT_EQ(offline->failures, 1);
            EXPECT_FALSE(loaderShown());
            EXPECT_TRUE(received(exchange.path).empty());
            continue;
        }
        auto alert = std::dynamic_pointer_cast<kestrova::platform::UIAlertController>(
            navigation()->presentedViewController());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "\u26A0\uFE0F");
        EXPECT_EQ(alert->message(), message);
        test_support::runUntilIdle();
        EXPECT_FALSE(loaderShown());

        // The error alert's button closes the library's screens; the plain alert's only itself.
        ASSERT_TRUE(alert->tapAction("OK"));
        test_support::advance(2 * kTransition);  // the alert closes, then what its button closes
        if (exchange.errorAlert) {
            EXPECT_EQ(host()->presentedViewController(), nullptr);
            EXPECT_FALSE(uiHandler().mainNavigationController) << "closed screens are let go";
            // The next exchange runs in screens put up again, as the next start does.
            uiHandler().mainNavigationController = navigation();
            host()->present(navigation(), false);
            test_support::runUntilIdle();
        } else {
            EXPECT_EQ(host()->presentedViewController(), navigation());
            EXPECT_EQ(navigation()->presentedViewController(), nullptr);
        }
        EXPECT_FALSE(offline->done());
        EXPECT_TRUE(received(exchange.path).empty());
    }
    // Requests sent by none of the offline calls would have latched nothing either; the online
    // ones latched the sandbox.
    EXPECT_EQ(runModeLatchForTesting(), true);
}

TEST_F(ExchangeTest, NoNetworkAlertInBangla) {
    languageHandler().setLanguage(Language::Bangla);
    setReachable(false);
    auto outcome = std::make_shared<Outcome>();
    APIRequest::getEMIList({}, recordSuccess<EMIListResponseModel>(outcome),
                           recordFailure(outcome));
    auto alert = std::dynamic_pointer_cast<kestrova::platform::UIAlertController>(
        navigation()->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "আপনার ইন্টারনেট সংযোগ চেক করুন");
}

// A reply that decodes reaches success whatever its status and HTTP status; each caller judges.
TEST_F(ExchangeTest, RepliesOfAnyStatusReachSuccess) {
    struct Case {
        std::string operation;
        std::string body;
        int httpStatus;
        std::string expectedStatus;
    };
    const std::vector<Case> cases = {
        {"sendCheckoutOTP", R"({"status":"FAIL","message":"refused"})", 200, "FAIL"},
        {"payWithSavedCard",
         R"({"status":"Success","message":"m","data":{"type":"moto","url":"u"}})", 200, "Success"},
        {"transact", R"({"status":"Success","message":"m"})", 200, "Success"},
        {"deleteCard", R"({"status":"failed"})", 500, "failed"},
        {"verifyCheckoutOTP", R"({"status":"error","data":null})", 403, "error"},
        {"logoff", R"({"status":"success","data":[1,"x",null,{}]})", 200, "success"},
    };
    const auto all = exchanges();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        const auto exchange = std::find_if(all.begin(), all.end(), [&](const ExchangeCase& e) {
            return e.operation == c.operation;
        });
        ASSERT_NE(exchange, all.end());
        sim().script(exchange->path, {.status = c.httpStatus, .body = c.body});
        auto outcome = std::make_shared<Outcome>();
        exchange->start(Credentials{}, outcome);
        ASSERT_TRUE(test_support::runUntil([&] { return outcome->done(); }));
        ASSERT_EQ(outcome->successes, 1) << outcome->message.value_or("");
        std::optional<std::string> status;
        if (c.operation == "sendCheckoutOTP") status = outcome->as<SendOTPResponseModel>()->status;
        if (c.operation == "payWithSavedCard" || c.operation == "transact")
            status = outcome->as<CardPaymentResponseModel>()->status;
        if (c.operation == "deleteCard") status = outcome->as<CardDelyeResponseModel>()->status;
        if (c.operation == "verifyCheckoutOTP")
            status = outcome->as<VerifyOtpandLoginResponseModel>()->status;
        if (c.operation == "logoff") {
            auto reply = outcome->as<LogoutResponseModel>();
            status = reply->status;
            ASSERT_TRUE(reply->data.has_value());
            EXPECT_EQ(reply->data->size(), 4u);
        }
        EXPECT_EQ(status, c.expectedStatus);
    }
}

TEST_F(ExchangeTest, ARecordWithTheCurrentLanguageReplacesTheCardDeletionsOwnLang) {
    languageHandler().setLanguage(Language::Bangla);
    auto outcome = std::make_shared<Outcome>();
    APIRequest::deleteCard(CardDeleteRequestModel("R", "E", "fr", std::nullopt, "3"),
                           recordSuccess<CardDelyeResponseModel>(outcome), recordFailure(outcome));
    ASSERT_TRUE(test_support::runUntil([&] { return outcome->done(); }));
    const auto request = onlyRequest(customerPath("delete_card"));
    // No token: no "token" pair at all; "lang" once, with the active code.
    EXPECT_EQ(sorted(request.keys()), sorted({"reg_id", "enc_key", "lang", "card_index"}));
    EXPECT_EQ(request.value("lang"), "bn");
    EXPECT_NE(request.rawBody.find("lang=bn"), std::string::npos);
}

TEST_F(ExchangeTest, TransportErrorsOfEveryCustomerExchangeReachTheFailureContinuation) {
    // The card deletion included: its caller ignores failures, but the exchange still ends.
    for (const ExchangeCase& exchange : exchanges()) {
        SCOPED_TRACE(exchange.operation);
        sim().script(exchange.path, {.dropConnection = true});
        sim().clearRequests();
        auto outcome = std::make_shared<Outcome>();
        exchange.start(Credentials{}, outcome);
        ASSERT_TRUE(runUntilDoneMovingTheClock(outcome));
        // The transaction query only reads, and is tried again; a POST never is.
        if (exchange.path == kQueryPath) {
            EXPECT_GT(received(exchange.path).size(), 1u);
        } else {
            EXPECT_EQ(received(exchange.path).size(), 1u);
        }
        EXPECT_EQ(outcome->failures, 1);
        EXPECT_EQ(outcome->successes, 0);
        ASSERT_TRUE(outcome->message.has_value());
        EXPECT_FALSE(outcome->message->empty());
        EXPECT_FALSE(outcome->loaderShownAtContinuation);
        EXPECT_FALSE(outcome->offMainThread);
        sim().clearScripts();
    }
}

// The server reads the request on a kept connection, then the connection dies without a byte of
// reply. A POST may have taken effect (a payment, a one-time password sent or used, a card
// deleted): it reached the gateway once, and the failure continuation runs. The transaction
// query, a GET, may go again on a new connection.
TEST_F(ExchangeTest, EveryPostReachesTheGatewayOnceWhenItsKeptConnectionDiesBeforeTheReply) {
    for (const ExchangeCase& exchange : exchanges()) {
        SCOPED_TRACE(exchange.operation);
        // A first exchange leaves a kept connection to the service.
        auto first = std::make_shared<Outcome>();
        exchange.start(Credentials{}, first);
        ASSERT_TRUE(test_support::runUntil([&] { return first->done(); }));
        ASSERT_EQ(first->successes, 1);
        const int keptPort = received(exchange.path).back().clientPort;

        sim().clearRequests();
        sim().script(exchange.path, {.dropOnKeptConnection = true});
        auto outcome = std::make_shared<Outcome>();
        exchange.start(Credentials{}, outcome);
        ASSERT_TRUE(test_support::runUntil([&] { return outcome->done(); }));
        const auto receipts = received(exchange.path);
        ASSERT_FALSE(receipts.empty());
        EXPECT_EQ(receipts.front().clientPort, keptPort) << "not on the kept connection";
        if (exchange.method == "POST") {
            EXPECT_EQ(receipts.size(), 1u) << "sent again";
            EXPECT_EQ(outcome->failures, 1);
            EXPECT_EQ(outcome->message, "The network connection was lost.");
        } else {
            EXPECT_EQ(receipts.size(), 2u);
            EXPECT_EQ(outcome->successes, 1);
        }
        EXPECT_FALSE(outcome->loaderShownAtContinuation);
        sim().clearScripts();
    }
}

// A server that answers a POST with a redirect, to the same address or to another server, keeps
// answering so. A 307 or 308 would send the body (a card number and CVV) again, a 301, 302 or 303
// would turn it into a GET of the payment address: neither goes out. The exchange reached the
// gateway once and ends in its failure continuation.
TEST_F(ExchangeTest, EveryPostAnsweredWithARedirectReachesTheGatewayOnceAndFails) {
    const int statuses[] = {301, 302, 303, 307, 308};
    for (const ExchangeCase& exchange : exchanges()) {
        if (exchange.method != "POST") continue;
        for (const int status : statuses) {
            for (const bool sameOrigin : {true, false}) {
                SCOPED_TRACE(exchange.operation + " " + std::to_string(status) +
                             (sameOrigin ? " to itself" : " to another server"));
                const gateway_sim::Host host =
                    sameOrigin ? gateway_sim::Host::Sandbox : gateway_sim::Host::LivePayment;
                const std::string location =
                    "https://127.0.0.1:" + std::to_string(sim().port(host)) + exchange.path;
                sim().clearRequests();
                sim().script(exchange.path,
                             {.status = status, .body = "{}", .headers = {{"Location", location}}});
                auto outcome = std::make_shared<Outcome>();
                exchange.start(Credentials{}, outcome);
                ASSERT_TRUE(test_support::runUntil([&] { return outcome->done(); }));
                const auto receipts = received(exchange.path);
                EXPECT_EQ(receipts.size(), 1u);
                for (const auto& receipt : receipts) EXPECT_EQ(receipt.method, "POST");
                EXPECT_EQ(outcome->failures, 1);
                EXPECT_EQ(outcome->successes, 0);
                EXPECT_FALSE(outcome->loaderShownAtContinuation);
                sim().clearScripts();
            }
        }
    }
}

// The caller gets the platform's sentence, which it may show a customer; the developer's line
// names what the reader found.
TEST_F(ExchangeTest, UnreadableRepliesReachTheFailureWithTheSentenceAndTheLineWithTheReason) {
    struct Case {
        std::string operation;
        std::string body;
        std::string inMessage;
    };
    const std::vector<Case> cases = {
        {"sendCheckoutOTP", R"({"status":"success","data":[]})", "data"},
        {"getDeviceToken", R"({"status":"success","data":{"enc_key":"k"}})", "reg_id"},
        {"checkLoginStatus", R"({"data":{"data":{"cardNos":[{"withoutOTP":"1"}]}}})", "withoutOTP"},
        {"getOfferList", R"({"data":{"data":{"discountList":[{"allowedBIN":[null]}]}}})",
         "allowedBIN"},
        {"payWithSavedCard", R"({"status":1})", "status"},
        {"validateTransaction", R"(["not","an","object"])", ""},
        {"initiateSession", "<html>busy</html>", ""},
    };
    const auto all = exchanges();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        const auto exchange = std::find_if(all.begin(), all.end(), [&](const ExchangeCase& e) {
            return e.operation == c.operation;
        });
        ASSERT_NE(exchange, all.end());
        sim().script(exchange->path, {.body = c.body});
        auto outcome = std::make_shared<Outcome>();
        ::testing::internal::CaptureStderr();
        exchange->start(Credentials{}, outcome);
        const bool done = test_support::runUntil([&] { return outcome->done(); });
        const std::string captured = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(done);
        EXPECT_EQ(outcome->failures, 1);
        EXPECT_EQ(outcome->message, kestrova::platform::kDecodingErrorDescription);
        const std::size_t line = captured.find("failed: unreadable reply (");
        ASSERT_NE(line, std::string::npos) << captured;
        EXPECT_NE(captured.find(c.inMessage, line), std::string::npos) << captured;
        EXPECT_FALSE(outcome->loaderShownAtContinuation);
        EXPECT_FALSE(outcome->offMainThread);
    }
}

// ---- One customer through every service, with the simulator's real behaviour ----

template <class Reply>
std::shared_ptr<Reply> expectReply(const std::shared_ptr<Outcome>& outcome) {
    EXPECT_TRUE(test_support::runUntil([&] { return outcome->done(); }));
    EXPECT_EQ(outcome->successes, 1) << outcome->message.value_or("");
    return outcome->successes == 1 ? outcome->as<Reply>() : nullptr;
}

std::string lowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The query of the one GET carries "?" unencoded; a store password holding one still reaches the
// transaction-query service whole.
TEST_F(ExchangeTest, AStorePasswordWithAQuestionMarkReachesTheTransactionQuery) {
    Credentials c;
    c.storePassword = "what?s?this";
    // The simulator serves the whole suite: its store password goes back whatever happens here.
    std::shared_ptr<void> restore(nullptr,
                                  [saved = sim().config()](void*) { sim().setConfig(saved); });
    sim().configure(
        [&](gateway_sim::SimulatorConfig& config) { config.storePassword = c.storePassword; });
    const auto all = exchanges();
    auto run = [&](const std::string& operation) {
        const auto exchange = std::find_if(all.begin(), all.end(), [&](const ExchangeCase& e) {
            return e.operation == operation;
        });
        auto outcome = std::make_shared<Outcome>();
        exchange->start(c, outcome);
        return outcome;
    };
    auto session = expectReply<GWProcessResponseModel>(run("initiateSession"));
    ASSERT_TRUE(session && session->sessionkey);
    c.sessionKey = *session->sessionkey;

    auto transaction =
        expectReply<TransactionQueryBySessionIdResponseModel>(run("validateTransaction"));
    ASSERT_TRUE(transaction);
    EXPECT_EQ(transaction->sessionkey, c.sessionKey);
    EXPECT_NE(transaction->status, "INVALID_REQUEST");
    EXPECT_EQ(onlyRequest(kQueryPath).value("store_passwd"), c.storePassword);
}

TEST_F(ExchangeTest, ACustomersJourneyThroughEveryService) {
    Credentials c;
    const auto all = exchanges();
    auto run = [&](const std::string& operation) {
        const auto exchange = std::find_if(all.begin(), all.end(), [&](const ExchangeCase& e) {
            return e.operation == operation;
        });
        auto outcome = std::make_shared<Outcome>();
        exchange->start(c, outcome);
        return outcome;
    };

    auto session = expectReply<GWProcessResponseModel>(run("initiateSession"));
    ASSERT_TRUE(session);
    EXPECT_EQ(lowercased(session->status.value_or("")), "success");
    ASSERT_TRUE(session->sessionkey && session->loginTransSession);
    c.sessionKey = *session->sessionkey;
    c.loginSession = *session->loginTransSession;

    auto token = expectReply<GWDeviceTokenResponseModel>(run("getDeviceToken"));
    ASSERT_TRUE(token && token->gwDeviceData);
    c.regId = token->gwDeviceData->regId;
    c.encKey = token->gwDeviceData->encKey;

    auto sent = expectReply<SendOTPResponseModel>(run("sendCheckoutOTP"));
    ASSERT_TRUE(sent);
    EXPECT_NE(lowercased(sent->status.value_or("")), "fail");
    const auto code = sim().lastOneTimePassword(c.mobile);
    ASSERT_TRUE(code.has_value());
    c.otp = *code;

    auto verified = expectReply<VerifyOtpandLoginResponseModel>(run("verifyCheckoutOTP"));
    ASSERT_TRUE(verified && verified->data && verified->data->data);
    EXPECT_EQ(verified->status, "SUCCESS");
    ASSERT_TRUE(verified->data->data->custSession && verified->data->data->cardsNo);
    c.customerSession = *verified->data->data->custSession;
    EXPECT_EQ(verified->data->data->cardsNo->size(), 2u);

    auto status = expectReply<VerifyLoginSessionResponseModel>(run("checkLoginStatus"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, "SUCCESS");

    auto emi = expectReply<EMIListResponseModel>(run("getEMIList"));
    ASSERT_TRUE(emi);
    EXPECT_TRUE(emi->getEmiBanks("411111").has_value());

    auto offers = expectReply<OffersListResponseModel>(run("getOfferList"));
    ASSERT_TRUE(offers);
    EXPECT_TRUE(offers->offersForBin("411111").has_value());

    auto saved = expectReply<CardPaymentResponseModel>(run("payWithSavedCard"));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->status == "success" || saved->status == "SUCCESS");
    ASSERT_TRUE(saved->data);
    EXPECT_EQ(saved->data->type, "moto");

    auto paid = expectReply<CardPaymentResponseModel>(run("transact"));
    ASSERT_TRUE(paid);
    EXPECT_EQ(lowercased(paid->status.value_or("")), "success");

    auto deleted = expectReply<CardDelyeResponseModel>(run("deleteCard"));
    ASSERT_TRUE(deleted);
    EXPECT_EQ(lowercased(deleted->status.value_or("")), "success");
    EXPECT_EQ(sim().savedCards(c.mobile).size(), 1u);

    auto loggedOut = expectReply<LogoutResponseModel>(run("logoff"));
    ASSERT_TRUE(loggedOut);
    EXPECT_EQ(loggedOut->status, "SUCCESS");

    auto transaction =
        expectReply<TransactionQueryBySessionIdResponseModel>(run("validateTransaction"));
    ASSERT_TRUE(transaction);
    EXPECT_EQ(transaction->sessionkey, c.sessionKey);
    EXPECT_TRUE(transaction->status.has_value());
}

}  // namespace
}  // namespace kestrova::gateway_test
