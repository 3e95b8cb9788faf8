// The gateway client's transport: the query text, "lang", numbers, the GET of the transaction
// query, replies of any HTTP status, empty replies, time-outs, the missing network, the run-mode
// latch and the service-address settings.

#include <unistd.h>

#include <fstream>
#include <limits>

#include "APIRequestFixture.h"
#include "ExchangeCases.h"
#include "kestrova/core/K.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/records/EMIListResponseModel.h"
#include "kestrova/records/GWProcessRequestModel.h"
#include "kestrova/records/GWProcessResponseModel.h"
#include "kestrova/records/LoginStatusResponseModel.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"
#include "kestrova/records/VerifyOTPandLoginandLogoutRequestModel.h"
#include "support/Sanitizers.h"

namespace kestrova::gateway_test {
namespace {

const std::string kBangla = "বাংলা";
const std::string kBanglaEncoded = "%E0%A6%AC%E0%A6%BE%E0%A6%82%E0%A6%B2%E0%A6%BE";

struct EncodingCase {
    std::string value;
    std::string encoded;
};

const std::vector<EncodingCase>& encodingTable() {
    static const std::vector<EncodingCase> table = {
        {"a b", "a%20b"},
        {"1+1", "1%2B1"},
        {"me@example.com", "me%40example.com"},
        {"https://h/p?q", "https%3A//h/p?q"},
        {"a&b=c", "a%26b%3Dc"},
        {"-._~", "-._~"},
        {"100%", "100%25"},
        {"#!$'()*,;[]:", "%23%21%24%27%28%29%2A%2C%3B%5B%5D%3A"},
        {"line\nend", "line%0Aend"},
        {kBangla, kBanglaEncoded},
        {"", ""},
    };
    return table;
}

TEST(APIRequestQueryString, PercentEncodesKeysAndValuesAlike) {
    for (const auto& [value, encoded] : encodingTable()) {
        SCOPED_TRACE(value);
        EXPECT_EQ(APIRequest::queryString({{"card_no", value}}), "card_no=" + encoded);
        EXPECT_EQ(APIRequest::queryString({{value, "v"}}), encoded + "=v");
    }
    EXPECT_EQ(APIRequest::queryString({{"a", "1"}, {"b", ""}, {"c", "3"}}), "a=1&b=&c=3");
    EXPECT_EQ(APIRequest::queryString({}), "");
    // Bytes that are not UTF-8 read as text first: each ill-formed sequence goes as U+FFFD
    // (%EF%BF%BD), the rest as it is; nothing is silently sent empty.
    const std::string fffd = "%EF%BF%BD";
    EXPECT_EQ(APIRequest::queryString({{"k", "ok\xff"}}), "k=ok" + fffd);
    EXPECT_EQ(APIRequest::queryString({{"k", "\xed\xa0\x80"}}),
              "k=" + fffd + fffd + fffd);  // a surrogate
    EXPECT_EQ(APIRequest::queryString({{"k", "\xc0\xaf"}}),
              "k=" + fffd + fffd);  // an overlong form
}

class TransportTest : public GatewayClientTest {};

// Every value of the table crosses the wire encoded exactly so, and the simulator reads back the
// original text.
TEST_F(TransportTest, TheEncodingTableOnTheWire) {
    RequestPairs parameters;
    for (std::size_t i = 0; i < encodingTable().size(); ++i) {
        parameters.emplace_back("k" + std::to_string(i), encodingTable()[i].value);
    }
    auto outcome = std::make_shared<Outcome>();
    APIRequest::getEMIList(parameters, recordSuccess<EMIListResponseModel>(outcome),
                           recordFailure(outcome));
    ASSERT_TRUE(test_support::runUntil([&] { return outcome->done(); }));

    const auto request = onlyRequest(customerPath("get_emi"));
    std::string expectedBody;
    for (std::size_t i = 0; i < encodingTable().size(); ++i) {
        expectedBody += "k" + std::to_string(i) + "=" + encodingTable()[i].encoded + "&";
        EXPECT_EQ(request.value("k" + std::to_string(i)), encodingTable()[i].value);
    }
    EXPECT_EQ(request.rawBody, expectedBody + "lang=en");
}

TEST_F(TransportTest, LangIsTheActiveLanguagesCodeWhateverTheCallerPut) {
    struct Case {
        Language language;
        RequestPairs parameters;
        std::string body;
    };
    const std::vector<Case> cases = {
        {Language::English, {{"session_id", ""}}, "session_id=&lang=en"},
        {Language::English, {{"lang", "bn"}, {"a", "1"}}, "lang=en&a=1"},
        {Language::Bangla, {{"a", "1"}, {"lang", "en"}, {"lang", "fr"}}, "a=1&lang=bn"},
        {Language::Bangla, {}, "lang=bn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        languageHandler().setLanguage(c.language);
        sim().clearRequests();
        auto outcome = std::make_shared<Outcome>();
        APIRequest::getOfferList(c.parameters, recordSuccess<OffersListResponseModel>(outcome),
                                 recordFailure(outcome));
        ASSERT_TRUE(test_support::runUntil([&] { return outcome->done(); }));
        EXPECT_EQ(onlyRequest(customerPath("get_offer")).rawBody, c.body);
    }
}

std::shared_ptr<Outcome> openSession(const GWProcessRequestModel& record) {
    auto outcome = std::make_shared<Outcome>();
    APIRequest::initiateSession(
        record,
        [outcome](GWProcessResponseModel reply) {
            recordSuccess<GWProcessResponseModel>(outcome)(
                std::make_shared<GWProcessResponseModel>(std::move(reply)));
        },
        recordFailure(outcome));
    EXPECT_TRUE(test_support::runUntil([&] { return outcome->done(); }));
    return outcome;
}

TEST_F(TransportTest, NumbersGoInPlainDecimal) {
    struct Case {
        double amount;
        std::string text;
    };
    const std::vector<Case> cases = {
        {1500.0, "1500"},
        {10.5, "10.5"},
        {0.1, "0.1"},
        {1e20, "100000000000000000000"},
        {1234567.89, "1234567.89"},
        {0.000001, "0.000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sim().clearRequests();
        GWProcessRequestModel record = sessionRecord(Credentials{});
        record.totalAmount = c.amount;
        record.vat = c.amount;
        record.emiOption = 1;
        openSession(record);
        const auto request = onlyRequest(kSessionPath);
        EXPECT_EQ(request.value("total_amount"), c.text);
        EXPECT_EQ(request.value("vat"), c.text);
        EXPECT_EQ(request.value("emi_option"), "1");
        EXPECT_NE(request.rawBody.find("total_amount=" + c.text + "&"), std::string::npos);
    }
}

TEST_F(TransportTest, ASessionRecordThatCannotBeWrittenSendsLangAloneAndTheReplyIsStillDecoded) {
    GWProcessRequestModel record = sessionRecord(Credentials{});
    record.totalAmount = std::numeric_limits<double>::infinity();
    auto outcome = openSession(record);
    EXPECT_EQ(onlyRequest(kSessionPath).rawBody, "lang=en");
    // The simulator refuses a session without a store; the refusal is a reply like any other.
    EXPECT_EQ(outcome->successes, 1) << outcome->message.value_or("");
}

TEST_F(TransportTest, TheTransactionQueryIsAGetWithItsFourPairsAndTheLoader) {
    auto session = openSession(sessionRecord(Credentials{}));
    ASSERT_EQ(session->successes, 1);
    const std::string key = session->as<GWProcessResponseModel>()->sessionkey.value_or("");
    ASSERT_FALSE(key.empty());

    sim().clearRequests();
    sim().script(kQueryPath, {.status = 200,
                              .body = R"({"status":"VALID","sessionkey":")" + key + R"("})",
                              .delaySeconds = 0.3});
    auto outcome = std::make_shared<Outcome>();
    APIRequest::validateTransaction(
        TransactionQueryBySessionRequestModel(key, "kestrovatest", "kestrovatest@sim"),
        recordSuccess<TransactionQueryBySessionIdResponseModel>(outcome), recordFailure(outcome));
    kestrova::platform::RunLoop::main().drain();
    EXPECT_TRUE(loaderShown());
    ASSERT_TRUE(test_support::runUntil([&] { return outcome->done(); }));
    ASSERT_EQ(outcome->successes, 1);
    EXPECT_FALSE(outcome->loaderShownAtContinuation);
    EXPECT_EQ(outcome->as<TransactionQueryBySessionIdResponseModel>()->status, "VALID");

    const auto request = onlyRequest(kQueryPath);
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.rawBody.empty());
    EXPECT_EQ(sorted(request.keys()), sorted({"sessionkey", "store_id", "store_passwd", "lang"}));
    EXPECT_EQ(request.value("sessionkey"), key);
    EXPECT_EQ(request.value("store_passwd"), "kestrovatest@sim");
    // The password's "@" is encoded in the address like any other value.
    EXPECT_NE(request.rawQuery.find("store_passwd=kestrovatest%40sim"), std::string::npos);
}

TEST_F(TransportTest, TheRealTransactionQueryAnswersAnUnknownSessionWithAFailedStatus) {
    auto outcome = std::make_shared<Outcome>();
    APIRequest::validateTransaction(
        TransactionQueryBySessionRequestModel("", "kestrovatest", "kestrovatest@sim"),
        recordSuccess<TransactionQueryBySessionIdResponseModel>(outcome), recordFailure(outcome));
    ASSERT_TRUE(test_support::runUntil([&] { return outcome->done(); }));
    ASSERT_EQ(outcome->successes, 1) << outcome->message.value_or("");
    EXPECT_NE(outcome->as<TransactionQueryBySessionIdResponseModel>()->status, "VALID");
    EXPECT_EQ(onlyRequest(kQueryPath).value("sessionkey"), "");
}

TEST_F(TransportTest, AReplyWithHTTPStatus500ThatDecodesReachesSuccess) {
    sim().script(kSessionPath,
                 {.status = 500, .body = R"({"status":"FAILED","failedreason":"busy"})"});
    auto outcome = openSession(sessionRecord(Credentials{}));
    ASSERT_EQ(outcome->successes, 1);
    EXPECT_EQ(outcome->as<GWProcessResponseModel>()->status, "FAILED");
    EXPECT_EQ(outcome->as<GWProcessResponseModel>()->failedreason, "busy");
}

TEST_F(TransportTest, AnEmptyReplyReachesFailureWithThePlatformsSentence) {
    sim().script(kSessionPath, {.status = 200, .body = ""});
    auto outcome = openSession(sessionRecord(Credentials{}));
    EXPECT_EQ(outcome->successes, 0);
    ASSERT_EQ(outcome->failures, 1);
    // The platform's sentence: the caller may show it to the customer.
    EXPECT_EQ(outcome->message, kestrova::platform::kDecodingErrorDescription);
    EXPECT_FALSE(outcome->offMainThread);
}

TEST_F(TransportTest, AServerThatDoesNotAnswerTimesOutHidesTheLoaderThenFails) {
    // Shortened here (the request itself still asks for 60 s), so each try fails at the network's
    // own time-out, in real time, long before its own on the run loop's clock. A try's connection
    // and handshake count against the time-out: on a busy machine under the sanitizers 0.5 s did
    // not always see the request reach the server.
    const double timeout = test_support::allowingForSanitizers(0.5);
    kestrova::platform::URLSession::setTimeoutOverrideForTesting(timeout);
    sim().script(kQueryPath, {.status = 200, .body = "{}", .delaySeconds = 10 * timeout});
    auto outcome = std::make_shared<Outcome>();
    const double start = kestrova::platform::RunLoop::main().now();
    APIRequest::validateTransaction(
        TransactionQueryBySessionRequestModel("k", "s", "p"),
        recordSuccess<TransactionQueryBySessionIdResponseModel>(outcome), recordFailure(outcome));
    kestrova::platform::RunLoop::main().drain();
    EXPECT_TRUE(loaderShown());
    ASSERT_TRUE(runUntilDoneMovingTheClock(outcome));
    EXPECT_LE(kestrova::platform::RunLoop::main().now() - start,
              APIRequest::kTransactionQuerySeconds);
    EXPECT_GT(received(kQueryPath).size(), 1u);
    EXPECT_EQ(outcome->failures, 1);
    EXPECT_FALSE(outcome->loaderShownAtContinuation);
    EXPECT_FALSE(outcome->offMainThread);
    ASSERT_TRUE(outcome->message.has_value());
    EXPECT_NE(outcome->message->find("timed out"), std::string::npos) << *outcome->message;
}

// A gateway that holds every try, or trickles its reply a byte at a time so that the network never
// times out: each try ends at its own time-out on the run loop's clock, and the query within its
// time, with the loader up all along and a line for each try.
TEST_F(TransportTest, AStalledOrTricklingServerEndsTheQueryWithinItsTime) {
    const struct {
        const char* name;
        gateway_sim::ScriptedReply reply;
    } cases[] = {
        {"held", {.heldUntilCleared = true}},
        {"trickled",
         {.body = "{\"status\":\"VALID\"", .endless = true, .dripIntervalSeconds = 0.05}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim().clearRequests();
        sim().script(kQueryPath, c.reply);
        auto outcome = std::make_shared<Outcome>();
        auto& loop = kestrova::platform::RunLoop::main();
        const double start = loop.now();
        ::testing::internal::CaptureStderr();
        APIRequest::validateTransaction(
            TransactionQueryBySessionRequestModel("k", "s", "p"),
            recordSuccess<TransactionQueryBySessionIdResponseModel>(outcome),
            recordFailure(outcome));
        bool loaderStayed = true;
        const bool held = c.reply.heldUntilCleared;
        while (!outcome->done() && loop.now() - start < 60) {
            // The network in real time: until all but the held try has come (the next try, a
            // new connection, reaches the gateway before the clock moves on); a trickled reply
            // never ends, so there enough for a busy machine under the sanitizers to send the
            // next try before the clock has moved many seconds on.
            if (held) {
                test_support::runUntil([] { return test_support::isIdle(); });
            } else {
                test_support::runUntil([] { return false; }, 0.05);
            }
            loaderStayed = loaderStayed && loaderShown();
            test_support::advance(0.5);
        }
        const std::string captured = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(outcome->done());
        EXPECT_TRUE(loaderStayed);
        EXPECT_EQ(outcome->failures, 1);
        EXPECT_LE(loop.now() - start, APIRequest::kTransactionQuerySeconds);
        // 15 s, a wait of 1 s, 15 s, a wait of 2 s, and what is left.
        EXPECT_GE(loop.now() - start, APIRequest::kTransactionQuerySeconds - 0.5);
        EXPECT_EQ(received(kQueryPath).size(), 3u);
        EXPECT_NE(captured.find("(no reply within 15 s)"), std::string::npos) << captured;
        EXPECT_NE(captured.find("(no reply within 9 s)"), std::string::npos) << captured;
        EXPECT_FALSE(loaderShown());
        sim().clearScripts();
    }
}

// The settings bound what a hostile gateway can make the client hold or wait for: a reply past the
// size cap, or one dripped past the deadline, reaches the failure continuation.
TEST_F(TransportTest, TheReplySizeCapAndTheDeadlineAreSettings) {
    Settings& settings = Settings::shared();
    EXPECT_EQ(settings.maximumReplyBytes(), 8u * 1024 * 1024);
    EXPECT_EQ(settings.requestDeadline(), std::nullopt);
    struct Restore {
        ~Restore() {
            (void)Settings::shared().setMaximumReplyBytes(8 * 1024 * 1024);
            (void)Settings::shared().setRequestDeadline(std::nullopt);
        }
    } restore;
    EXPECT_FALSE(settings.setMaximumReplyBytes(0));
    EXPECT_FALSE(settings.setRequestDeadline(0.0));
    std::string reason;
    EXPECT_FALSE(settings.setRequestDeadline(1e10, &reason));
    EXPECT_EQ(reason, "The deadline is longer than 1e9 seconds (about 31 years).");
    EXPECT_EQ(settings.requestDeadline(), std::nullopt);
    ASSERT_TRUE(settings.setMaximumReplyBytes(64 * 1024));
    ASSERT_TRUE(settings.setRequestDeadline(0.8));

    sim().script(kSessionPath, {.endless = true});
    auto outcome = openSession(sessionRecord(Credentials{}));
    ASSERT_EQ(outcome->failures, 1);
    EXPECT_EQ(outcome->message, "The reply is larger than the largest reply accepted.");

    sim().script(kSessionPath, {.endless = true, .dripIntervalSeconds = 0.1});
    outcome = openSession(sessionRecord(Credentials{}));
    ASSERT_EQ(outcome->failures, 1);
    EXPECT_EQ(outcome->message, "The request timed out.");
}

TEST_F(TransportTest, WithoutNetworkOnlyTheAlertRunsBeforeTheCallReturns) {
    setReachable(false);
    auto outcome = std::make_shared<Outcome>();
    APIRequest::checkLoginStatus(VerifyOTPandLoginandLogoutRequestModel("R", "E", "S", "1"),
                                 recordSuccess<VerifyLoginSessionResponseModel>(outcome),
                                 recordFailure(outcome));
    EXPECT_NE(navigation()->presentedViewController(), nullptr);  // the plain alert, already up
    EXPECT_FALSE(runModeLatchForTesting().has_value());
    EXPECT_TRUE(test_support::runUntilIdle());  // nothing was sent, nothing will arrive
    EXPECT_FALSE(loaderShown());
    EXPECT_FALSE(outcome->done());
    EXPECT_TRUE(sim().requests().empty());
    EXPECT_FALSE(runModeLatchForTesting().has_value());
}

TEST_F(TransportTest, WithoutAConnectionThatNeedsNoSettingUpTheNetworkCountsAsMissing) {
    kestrova::platform::ReachabilityFlags flags;
    flags.reachable = true;
    flags.connectionRequired = true;
    kestrova::platform::setReachabilityOverrideForTesting(flags);
    auto outcome = std::make_shared<Outcome>();
    APIRequest::getEMIList({}, recordSuccess<EMIListResponseModel>(outcome),
                           recordFailure(outcome));
    EXPECT_NE(navigation()->presentedViewController(), nullptr);
    EXPECT_TRUE(test_support::runUntilIdle());  // nothing was sent, nothing will arrive
    EXPECT_TRUE(sim().requests().empty());
}

// The bases are chosen once per process, at the first request that finds the network.
TEST_F(TransportTest, TheRunModeLatchIsFixedByTheFirstRequestThatFindsTheNetwork) {
    auto checkStatus = [&] {
        auto outcome = std::make_shared<Outcome>();
        APIRequest::checkLoginStatus(VerifyOTPandLoginandLogoutRequestModel("R", "E", "S", "1"),
                                     recordSuccess<VerifyLoginSessionResponseModel>(outcome),
                                     recordFailure(outcome));
        return outcome;
    };
    auto hosts = [&] {
        std::vector<gateway_sim::Host> out;
        for (const auto& r : sim().requests()) out.push_back(r.host);
        return out;
    };

    // A live start without network latches nothing.
    dataHandler().volqObject = std::make_shared<VOLQ>(false);
    setReachable(false);
    checkStatus();
    EXPECT_FALSE(runModeLatchForTesting().has_value());
    ASSERT_TRUE(test_support::tapAlertAction("OK"));
    test_support::advance(2 * kTransition);

    // The next start is in test mode and finds the network: the sandbox, for the process.
    dataHandler().volqObject = std::make_shared<VOLQ>(true);
    setReachable(true);
    auto first = checkStatus();
    ASSERT_TRUE(test_support::runUntil([&] { return first->done(); }));
    EXPECT_EQ(runModeLatchForTesting(), true);

    // A later start in live mode still uses the sandbox.
    dataHandler().volqObject = std::make_shared<VOLQ>(false);
    auto second = checkStatus();
    ASSERT_TRUE(test_support::runUntil([&] { return second->done(); }));
    auto session = openSession(sessionRecord(Credentials{}));
    EXPECT_EQ(runModeLatchForTesting(), true);
    EXPECT_EQ(hosts(), std::vector<gateway_sim::Host>(3, gateway_sim::Host::Sandbox));
}

TEST_F(TransportTest, ALiveRunUsesTheLiveHostsOfEachService) {
    dataHandler().volqObject = std::make_shared<VOLQ>(false);
    auto session = openSession(sessionRecord(Credentials{}));
    ASSERT_EQ(session->successes, 1);
    auto status = std::make_shared<Outcome>();
    APIRequest::checkLoginStatus(VerifyOTPandLoginandLogoutRequestModel("R", "E", "S", "1"),
                                 recordSuccess<VerifyLoginSessionResponseModel>(status),
                                 recordFailure(status));
    ASSERT_TRUE(test_support::runUntil([&] { return status->done(); }));
    auto query = std::make_shared<Outcome>();
    APIRequest::validateTransaction(TransactionQueryBySessionRequestModel("k", "s", "p"),
                                    recordSuccess<TransactionQueryBySessionIdResponseModel>(query),
                                    recordFailure(query));
    ASSERT_TRUE(test_support::runUntil([&] { return query->done(); }));

    EXPECT_EQ(runModeLatchForTesting(), false);
    EXPECT_EQ(onlyRequest(kSessionPath).host, gateway_sim::Host::LivePayment);
    EXPECT_EQ(onlyRequest(customerPath("login_status")).host, gateway_sim::Host::LiveCustomer);
    EXPECT_EQ(onlyRequest(kQueryPath).host, gateway_sim::Host::LivePayment);
}

TEST(APIRequestDeathTest, AFirstRequestWithoutAVOLQStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            setReachable(true);
            resetRunModeLatchForTesting();
            dataHandler().volqObject.reset();
            APIRequest::getEMIList({}, {}, {});
        },
        "Unexpectedly found nil while implicitly unwrapping an Optional value");
}

// ---- The service-address settings ----

class ServiceSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = Settings::shared(); }
    void TearDown() override { Settings::shared() = saved_; }
    Settings saved_;
};

// Every refusal says why; a host that is not a valid name or address (an empty label, a label
// with a leading hyphen or a foreign character, an IPv4 address out of range or in a short, octal
// or hexadecimal form, a bracketed literal that is not IPv6) is refused, where it was once taken
// and only failed at the first request, or reached another host than it seemed to name.
TEST_F(ServiceSettingsTest, HostAddressesAreCheckedWhenSet) {
    struct Case {
        std::string address;
        std::optional<std::string> stored;  // none: refused
        std::string reason = "";            // a part of the reason for a refusal
    };
    const std::vector<Case> cases = {
        {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
        {"https://pay.example.com/", "https://pay.example.com"},
        {"HTTPS://pay.example.com", "HTTPS://pay.example.com"},
        {"https://[::1]:9000", "https://[::1]:9000"},
        {"https://xn--p1ai.example-1.com", "https://xn--p1ai.example-1.com"},
        {"https://localhost", "https://localhost"},
        {"https://" + std::string(63, 'a') + ".com", "https://" + std::string(63, 'a') + ".com"},
        {"http://pay.example.com", std::nullopt, "https://"},
        {"ftp://pay.example.com", std::nullopt, "https://"},
        {"pay.example.com", std::nullopt, "https://"},
        {"https://", std::nullopt, "address"},
        {"https://pay example.com", std::nullopt, "address"},
        {"https://pay.example.com/gw", std::nullopt, "no path"},
        {"https://pay.example.com?x=1", std::nullopt, "no path or query"},
        {"https://pay.example.com#top", std::nullopt, "fragment"},
        {"https://user:secret@pay.example.com", std::nullopt, "user information"},
        {"https://pay.example.com:99999", std::nullopt, "address"},
        {"https://pay.example.com:", std::nullopt, "colon without a port"},
        {"", std::nullopt, "https://"},
        {"https://a..b", std::nullopt, "\"a..b\" has an empty label"},
        {"https://.a.com", std::nullopt, "empty label"},
        {"https://a.com.", std::nullopt, "empty label"},
        {"https://-a.com", std::nullopt, "starts or ends with a hyphen"},
        {"https://a-.com", std::nullopt, "starts or ends with a hyphen"},
        {"https://pay_1.example.com", std::nullopt, "the character '_'"},
        {"https://pay%41.example.com", std::nullopt, "the character '%'"},
        {"https://" + std::string(64, 'a') + ".com", std::nullopt, "longer than 63"},
        {"https://" +
             std::string(250, 'a')
                 .replace(50, 1, ".")
                 .replace(100, 1, ".")
                 .replace(150, 1, ".")
                 .replace(200, 1, ".") +
             ".com",
         std::nullopt, "longer than 253"},
        {"https://256.1.1.1", std::nullopt, "not a valid IPv4 address"},
        {"https://1.2.3", std::nullopt, "not a valid IPv4 address"},
        // Forms of an address that libcurl reads as 127.0.0.1, and brackets around anything but
        // an IPv6 address.
        {"https://10.0.0.255:8443", "https://10.0.0.255:8443"},
        {"https://pay.0x7f.example", "https://pay.0x7f.example"},
        {"https://1st.example", "https://1st.example"},
        {"https://0x7f.1", std::nullopt, "not a valid IPv4 address"},
        {"https://0x7f000001", std::nullopt, "not a valid IPv4 address"},
        {"https://0X7F000001:8443", std::nullopt, "not a valid IPv4 address"},
        {"https://0x", std::nullopt, "not a valid IPv4 address"},
        {"https://2130706433", std::nullopt, "not a valid IPv4 address"},
        {"https://127.1", std::nullopt, "not a valid IPv4 address"},
        {"https://0177.0.0.1", std::nullopt, "not a valid IPv4 address"},
        {"https://127.0.0.01", std::nullopt, "not a valid IPv4 address"},
        {"https://pay.example.1", std::nullopt, "not a valid IPv4 address"},
        {"https://pay.0x7f", std::nullopt, "not a valid IPv4 address"},
        {"https://[v1.fe]", std::nullopt, "not a valid IPv6 address"},
        {"https://[v1.fe]:8443", std::nullopt, "not a valid IPv6 address"},
        {"https://[127.0.0.1]", std::nullopt, "address"},
        {"https://[fe80::1%25eth0]", std::nullopt, "address"},
        {"https://[::ffff:127.0.0.1]", "https://[::ffff:127.0.0.1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Settings& settings = Settings::shared();
        const std::string before = settings.sandboxHost();
        std::string reason;
        EXPECT_EQ(settings.setSandboxHost(c.address, &reason), c.stored.has_value());
        EXPECT_EQ(settings.sandboxHost(), c.stored.value_or(before));
        if (!c.stored) {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
        EXPECT_EQ(settings.setLivePaymentHost(c.address), c.stored.has_value());
        EXPECT_EQ(settings.setLiveCustomerHost(c.address), c.stored.has_value());
    }
    // The result page's host is held to the same rule.
    std::string reason;
    EXPECT_FALSE(Settings::shared().setResultPageURL("https://-a.com/result.php", &reason));
    EXPECT_NE(reason.find("hyphen"), std::string::npos) << reason;
}

TEST_F(ServiceSettingsTest, TheBasesAndTheResultPageFollowTheSettings) {
    Settings& settings = Settings::shared();
    ASSERT_TRUE(settings.setSandboxHost("https://sandbox.example"));
    ASSERT_TRUE(settings.setLivePaymentHost("https://pay.example:8443"));
    ASSERT_TRUE(settings.setLiveCustomerHost("https://customer.example"));
    EXPECT_EQ(K::sandboxURL(K::BaseURL::Customer), "https://sandbox.example/securepay/api.php/");
    EXPECT_EQ(K::liveURL(K::BaseURL::SDKInit), "https://pay.example:8443/gwprocess/v4/");
    EXPECT_EQ(K::liveURL(K::BaseURL::Customer), "https://customer.example/securepay/api.php/");
    EXPECT_EQ(K::Transaction::resultURL(), "https://pay.example:8443/gw/apps/result.php");

    ASSERT_TRUE(settings.setResultPageURL("https://results.example/done.php?x=1"));
    EXPECT_EQ(K::Transaction::resultURL(), "https://results.example/done.php?x=1");
    EXPECT_FALSE(settings.setResultPageURL("http://results.example/done.php"));
    EXPECT_FALSE(settings.setResultPageURL("https://results.example/a b"));
    EXPECT_FALSE(settings.setResultPageURL("https://results.example/done#end"));
    EXPECT_EQ(K::Transaction::resultURL(), "https://results.example/done.php?x=1");
    ASSERT_TRUE(settings.setResultPageURL(std::nullopt));
    EXPECT_EQ(K::Transaction::resultURL(), "https://pay.example:8443/gw/apps/result.php");
}

// A file that holds no certificate, or any block that is not a well-formed certificate, is refused
// with a reason naming it, and the anchors in force stay; before, such a file was taken and then
// silently ignored, or hid the valid certificates after it.
TEST_F(ServiceSettingsTest, TrustAnchorFilesAreCheckedWhenSet) {
    Settings& settings = Settings::shared();
    const std::string valid = gateway_sim::Simulator().caCertificatePEM();
    const test_support::TemporaryDirectory folder("kestrova-anchors");
    ASSERT_FALSE(folder.path().empty());
    const std::string& dir = folder.path();
    auto write = [&](const std::string& name, const std::string& text) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    const std::string good = write("good.pem", "# the test authority\n" + valid);
    ASSERT_TRUE(settings.setExtraTrustAnchorFiles({good}));

    std::string broken = valid;
    broken[broken.size() / 2] = '*';
    const std::string key =
        "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIA==\n-----END PRIVATE KEY-----\n";
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"no path", "", "cannot be read"},
        {"missing file", dir + "/missing.pem", "cannot be read"},
        {"empty file", write("empty.pem", ""), "holds no certificate"},
        {"text only", write("text.pem", "not a certificate\n"), "holds no certificate"},
        {"unterminated block", write("open.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n"),
         "malformed"},
        {"broken block before a good one", write("first.pem", broken + valid), "malformed"},
        {"good block before a broken one", write("last.pem", valid + broken), "malformed"},
        {"a key, not a certificate", write("key.pem", valid + key), "not a certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(settings.setExtraTrustAnchorFiles({good, c.path}, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find("\"" + c.path + "\""), std::string::npos) << error;
        EXPECT_EQ(settings.extraTrustAnchorFiles(), std::vector<std::string>{good});
    }
    EXPECT_TRUE(settings.setExtraTrustAnchorFiles({}));
    EXPECT_TRUE(settings.extraTrustAnchorFiles().empty());
}

// A host whose certificate no trusted authority signed is refused: verification stays on.
TEST_F(TransportTest, AGatewayThatIsNotTrustedFailsTheSecureConnection) {
    ASSERT_TRUE(Settings::shared().setExtraTrustAnchorFiles({}));
    auto outcome = std::make_shared<Outcome>();
    APIRequest::getEMIList({}, recordSuccess<EMIListResponseModel>(outcome),
                           recordFailure(outcome));
    ASSERT_TRUE(test_support::runUntil([&] { return outcome->done(); }));
    EXPECT_EQ(outcome->failures, 1);
    EXPECT_TRUE(sim().requests().empty());
}

}  // namespace
}  // namespace kestrova::gateway_test
