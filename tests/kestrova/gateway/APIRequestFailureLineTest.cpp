// Every exchange that fails tells the developer in one line on standard error (an HTTP error, a
// reply that cannot be read, a reply that turns the request down), and hands its caller a text
// that a customer may read: the platform's sentence, never the reader's account.

#include <gtest/gtest.h>

#include "APIRequestFixture.h"
#include "ExchangeCases.h"
#include "kestrova/platform/foundation/JSON.h"

namespace kestrova::gateway_test {
namespace {

// The name that the line gives the exchange: its path below the service's base.
std::string lineName(const std::string& path) {
    const std::string customerBase = "api.php/";
    const std::size_t at = path.find(customerBase);
    return at != std::string::npos ? path.substr(at + customerBase.size())
                                   : path.substr(path.rfind('/') + 1);
}

// The lines of the exchange `name` in what was captured (another test's late exchange may have
// written its own meanwhile).
std::vector<std::string> linesOf(const std::string& captured, const std::string& name) {
    const std::string head = "Kestrova: the gateway exchange " + name + " failed: ";
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < captured.size()) {
        std::size_t end = captured.find('\n', begin);
        end = end == std::string::npos ? captured.size() : end + 1;
        std::string line = captured.substr(begin, end - begin);
        if (line.rfind(head, 0) == 0) lines.push_back(line.substr(head.size()));
        begin = end;
    }
    return lines;
}

class FailureLineTest : public GatewayClientTest {
protected:
    // Starts the exchange, waits for its continuation and returns what it wrote on standard error.
    static std::string run(const ExchangeCase& exchange, const std::shared_ptr<Outcome>& outcome) {
        ::testing::internal::CaptureStderr();
        exchange.start(Credentials{}, outcome);
        // The transaction query waits on the clock before trying again.
        const bool done = runUntilDoneMovingTheClock(outcome);
        std::string captured = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(done);
        return captured;
    }
};

TEST_F(FailureLineTest, ACardPaymentTheGatewayRefusesWritesOneLine) {
    // The simulator knows no such device: it turns the payment down.
    const Credentials credentials;
    auto outcome = std::make_shared<Outcome>();
    ::testing::internal::CaptureStderr();
    APIRequest::transact(newCardRecord(credentials, credentials.customerSession),
                         recordSuccess<CardPaymentResponseModel>(outcome), recordFailure(outcome));
    ASSERT_TRUE(test_support::runUntil([&] { return outcome->done(); }));
    const std::string captured = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome->successes, 1) << "the refusal is still the caller's reply to judge";
    EXPECT_EQ(linesOf(captured, "transact"),
              std::vector<std::string>{"the gateway refused the request (status \"fail\"): "
                                       "Invalid device registration\n"});
}

TEST_F(FailureLineTest, EachExchangeWritesOneLineForEachWayItFails) {
    // A refusal that echoes what was sent, in the gateway's own hostile words.
    const std::string echo =
        R"(Refused\u001b[2J\r by rule; store_passwd=kestrovatest%40sim&card_no=4111+1111+1111+1111)"
        R"(&card_cvv=123&otp=123456&cus_session=CUSTOMER-SESSION-1 for 4111 1111 1111 1111)";
    const std::string refusalBody =
        R"({"status":"FAILED","message":")" + echo + R"(","failedreason":")" + echo + R"("})";
    const std::vector<std::string> secrets = {"kestrovatest%40sim", "4111", "123456", "=123",
                                              "CUSTOMER-SESSION-1"};
    for (const ExchangeCase& exchange : exchanges()) {
        const std::string name = lineName(exchange.path);
        SCOPED_TRACE(name);

        // The server's error page: the status for the developer, the platform's sentence for
        // whoever shows the failure.
        sim().script(exchange.path, {.status = 500,
                                     .body = "<html>Internal Server Error</html>",
                                     .contentType = "text/html"});
        auto failed = std::make_shared<Outcome>();
        std::string captured = run(exchange, failed);
        ASSERT_EQ(failed->failures, 1);
        EXPECT_EQ(failed->message, platform::kDecodingErrorDescription);
        // The transaction query only reads, so an error page is tried again, each try logged.
        const std::size_t tries =
            exchange.path == kQueryPath ? std::size_t{APIRequest::kTransactionQueryTries} : 1u;
        EXPECT_EQ(linesOf(captured, name), std::vector<std::string>(tries, "HTTP status 500\n"));

        // A reply that is not JSON, with a success status.
        sim().script(exchange.path, {.status = 200, .body = "oops"});
        auto unreadable = std::make_shared<Outcome>();
        captured = run(exchange, unreadable);
        ASSERT_EQ(unreadable->failures, 1);
        EXPECT_EQ(unreadable->message, platform::kDecodingErrorDescription);
        EXPECT_EQ(linesOf(captured, name),
                  std::vector<std::string>{"unreadable reply (not valid JSON (at byte 1))\n"});

        // A reply that turns the request down. The device token's reply and the transaction
        // query's answer are no refusal: the query's status is the payment's, for the host.
        sim().script(exchange.path, {.status = 200, .body = refusalBody});
        auto refused = std::make_shared<Outcome>();
        captured = run(exchange, refused);
        ASSERT_EQ(refused->successes, 1);
        const std::vector<std::string> lines = linesOf(captured, name);
        if (name == "get_token" || name == "merchantTransIDvalidationAPI.php") {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        if (name == "send_checkout_otp" || name == "resend_checkout_otp") {
            // Only "fail" turns a one-time password's send down; any other status sent it.
            EXPECT_TRUE(lines.empty()) << lines.front();
            sim().script(
                exchange.path,
                {.status = 200, .body = R"({"status":"FAIL","message":"Invalid number"})"});
            auto otpRefused = std::make_shared<Outcome>();
            EXPECT_EQ(linesOf(run(exchange, otpRefused), name),
                      std::vector<std::string>{
                          "the gateway refused the request (status \"FAIL\"): Invalid number\n"});
            sim().clearScripts();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << captured;
        const std::string& line = lines.front();
        const std::string what = name == "sdk.php" ? "to open the session" : "the request";
        EXPECT_EQ(line.rfind("the gateway refused " + what +
                                 " (status \"FAILED\"): Refused\\x1B[2J\\r by rule; store_passwd=*",
                             0),
                  0u)
            << line;
        for (const std::string& secret : secrets) {
            EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
        }
        sim().clearScripts();
    }
}

}  // namespace
}  // namespace kestrova::gateway_test
