// The session key is sent back once, in the query of the result check's GET, where a server takes
// a request line of 8 KiB at most (with its line end). The session reply is judged by that line:
// a key that would make it longer is refused at the start, before anything can be paid in a
// session whose result could never be asked for; the longest key that fits is taken, and reaches
// a server that keeps that limit.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "APIRequestFixture.h"
#include "ExchangeCases.h"
#include "kestrova/host/KestrovaInitializerDataModel.h"
#include "kestrova/platform/foundation/JSON.h"
#include "support/TextEncodings.h"

namespace kestrova::gateway_test {
namespace {

using test_support::jsonText;

constexpr std::size_t kServersLine = 8190;  // 8 KiB with the line's CRLF

std::string percentEncoded(const std::string& value) {
    return APIRequest::queryString({{"", value}}).substr(1);
}

class SessionKeyTest : public GatewayClientTest {
protected:
    void TearDown() override {
        dataHandler().integrationInformation.reset();
        GatewayClientTest::TearDown();
    }

    void useStore(const std::string& id, const std::string& password) {
        dataHandler().integrationInformation =
            std::make_shared<IntegrationInformation>(id, password, 1500, "BDT", "TXN-1", "goods");
    }

    // The request line of the result check with an empty key, as a server reads it.
    static std::size_t lineWithoutKey(const std::string& id, const std::string& password) {
        return ("GET " + kQueryPath + "?sessionkey=&store_id=" + percentEncoded(id) +
                "&store_passwd=" + percentEncoded(password) + "&lang=en HTTP/1.1")
            .size();
    }

    struct Opened {
        std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
        std::vector<std::string> lines;  // the session exchange's, after their head
    };
    // Opens a session whose reply hands `key`.
    static Opened openSession(const std::string& key) {
        sim().script(kSessionPath,
                     {.status = 200,
                      .body = R"({"status":"SUCCESS","sessionkey":")" + jsonText(key) +
                              R"(","loginTransSession":"L"})"});
        return openScriptedSession();
    }
    static Opened openScriptedSession() {
        Opened opened;
        ::testing::internal::CaptureStderr();
        APIRequest::initiateSession(
            sessionRecord(Credentials{}),
            [o = opened.outcome](GWProcessResponseModel reply) {
                recordSuccess<GWProcessResponseModel>(o)(
                    std::make_shared<GWProcessResponseModel>(std::move(reply)));
            },
            recordFailure(opened.outcome));
        const bool done = test_support::runUntil([&] { return opened.outcome->done(); });
        const std::string captured = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(done);
        opened.lines = test_support::failureLinesOf(captured, "sdk.php");
        for (std::string& line : opened.lines)
            line.erase(0, test_support::failureLineHead("sdk.php").size());
        sim().clearScripts();
        return opened;
    }
};

TEST_F(SessionKeyTest, IsTakenUpToTheLongestTheResultCheckCanSend) {
    struct Store {
        std::string id;
        std::string password;
    };
    const Store stores[] = {{"kestrovatest", "kestrovatest@sim"},
                            {"shop-with-a-long-store-id-0042", "p@ss w0rd&=+/%\xE0\xA6\x95"}};
    struct Form {
        std::string name;
        std::string unit;  // of the key, repeated
        std::size_t encodedBytes;
    };
    const Form forms[] = {
        {"base64url token", "k", 1},
        {"standard base64, whose + percent-encodes", "+", 3},
        {"Bangla letters", "\xE0\xA6\x95", 9},
    };
    for (const Store& store : stores) {
        useStore(store.id, store.password);
        const std::size_t fixed = lineWithoutKey(store.id, store.password);
        for (const Form& form : forms) {
            SCOPED_TRACE(store.id + ", " + form.name);
            const std::size_t units = (kServersLine - fixed) / form.encodedBytes;
            std::string longest;
            for (std::size_t i = 0; i < units; ++i) longest += form.unit;

            const Opened taken = openSession(longest);
            ASSERT_EQ(taken.outcome->successes, 1) << longest.size() << " bytes";
            EXPECT_EQ(*taken.outcome->as<GWProcessResponseModel>()->sessionkey, longest);
            EXPECT_TRUE(taken.lines.empty()) << taken.lines.front();

            const std::string over = longest + form.unit;
            const Opened refused = openSession(over);
            EXPECT_EQ(refused.outcome->successes, 0);
            ASSERT_EQ(refused.outcome->failures, 1);
            EXPECT_EQ(refused.outcome->message, platform::kDecodingErrorDescription);
            EXPECT_EQ(refused.lines,
                      std::vector<std::string>{
                          "the session key it hands (" + std::to_string(over.size()) +
                          " bytes) cannot be sent back: the result check's request line would be " +
                          std::to_string(fixed + (units + 1) * form.encodedBytes) +
                          " bytes, over the 8190 that servers take [tran_id TXN-1]\n"});
        }
    }
}

// The bound is the server's own: the simulator reads a request line of 8 KiB with its CRLF, as
// nginx and Apache do, and answers a longer one 414. The longest key taken reaches it in the
// check; a key one byte longer, which the start refuses, would not have.
TEST_F(SessionKeyTest, TheLongestKeyTakenReachesAServerThatKeepsTheLimit) {
    const Credentials store;
    useStore(store.storeId, store.storePassword);
    const std::size_t fixed = lineWithoutKey(store.storeId, store.storePassword);
    const std::string longest(kServersLine - fixed, 'k');
    ASSERT_EQ(openSession(longest).outcome->successes, 1);

    for (const std::string& key : {longest, longest + "k"}) {
        sim().clearRequests();
        auto asked = std::make_shared<Outcome>();
        ::testing::internal::CaptureStderr();
        APIRequest::validateTransaction(
            TransactionQueryBySessionRequestModel(key, store.storeId, store.storePassword),
                                        recordSuccess<TransactionQueryBySessionIdResponseModel>(asked),
                                        recordFailure(asked));
        EXPECT_TRUE(runUntilDoneMovingTheClock(asked));
        const std::string captured = ::testing::internal::GetCapturedStderr();
        if (key == longest) {
            ASSERT_EQ(asked->successes, 1) << captured;
            const gateway_sim::RecordedRequest request = onlyRequest(kQueryPath);
            EXPECT_EQ(("GET " + request.path + "?" + request.rawQuery + " HTTP/1.1").size(),
                      kServersLine);
            EXPECT_EQ(request.value("sessionkey"), key);
        } else {
            EXPECT_EQ(asked->failures, 1);
            EXPECT_NE(captured.find("HTTP status 414"), std::string::npos) << captured;
        }
    }
}

// The store's own id and password go with every check: should they alone fill its line, no key
// could be sent, and no session is opened.
TEST_F(SessionKeyTest, StoreCredentialsThatFillTheChecksLineOpenNoSession) {
    const std::string password(8200, 'p');
    useStore("kestrovatest", password);
    const Opened opened = openScriptedSession();
    EXPECT_EQ(opened.outcome->successes, 0);
    EXPECT_EQ(opened.outcome->failures, 1);
    EXPECT_TRUE(received(kSessionPath).empty()) << "a session was asked for";
    EXPECT_EQ(opened.lines,
              std::vector<std::string>{
                  "not sent: the store's id and password alone make the result check's request "
                  "line " +
                  std::to_string(lineWithoutKey("kestrovatest", password)) +
                  " bytes, over the 8190 that servers take [tran_id TXN-1]\n"});
}

}  // namespace
}  // namespace kestrova::gateway_test
