// The values a gateway hands the library, as real services write them: an encryption key that is
// an RSA public key (in base64, or PEM with its newlines), and a registration id, session key,
// login session and customer session that are signed tokens of hundreds of bytes to a few
// kilobytes. A live checkout takes them, keeps them and sends them back unchanged, and pays.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "E2ETestSupport.h"
#include "kestrova/gateway/APIRequest.h"

namespace kestrova::e2e {
namespace {

using Key = gateway_sim::SimulatorConfig::HandedValues::EncryptionKey;

struct HandedForm {
    std::string name;
    Key key;
    std::size_t tokenBytes;
    std::size_t keyBytes;  // the encryption key's length at 2048 bits
};

struct HandedRow {
    HandedForm handed;
    demo::Path path;
};

void PrintTo(const HandedRow& row, std::ostream* out) {
    *out << row.handed.name << " on path " << static_cast<int>(row.path);
}

class HandedValuesTest : public CheckoutTest, public ::testing::WithParamInterface<HandedRow> {};

TEST_P(HandedValuesTest, ALiveCheckoutTakesThemAndSendsThemBackUnchanged) {
    const HandedRow& row = GetParam();
    sim().configure([&](gateway_sim::SimulatorConfig& config) {
        config.handed.tokenBytes = row.handed.tokenBytes;
        config.handed.encryptionKey = row.handed.key;
    });
    demo::CheckoutOptions options;
    options.path = row.path;
    options.readOneTimePassword = [](const std::string& mobile) {
        return sim().lastOneTimePassword(mobile);
    };
    std::string printed;
    const CheckoutOutcome outcome = runLive(options, printed);
    ASSERT_EQ(outcome.ending, Ending::Result) << printed << transcript();
    ASSERT_TRUE(outcome.details);
    EXPECT_EQ(outcome.details->status, "VALID");
    EXPECT_EQ(outcome.hostCalls, 1);
    EXPECT_TRUE(printed.empty()) << printed;

    // The session key the host receives is the gateway's token, whole.
    const std::optional<std::string> sessionKey = sim().lastSessionKey();
    ASSERT_TRUE(sessionKey);
    EXPECT_GE(sessionKey->size(), row.handed.tokenBytes - 8);
    EXPECT_EQ(outcome.details->sessionkey, *sessionKey);
    const auto queries = sim().requests(kQueryPath);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].host, gateway_sim::Host::LivePayment);
    EXPECT_EQ(queries[0].value("sessionkey"), *sessionKey);

    // Every exchange of the customer service carries the registration as it was handed (the
    // simulator refuses a registration whose key differs from the one it issued by a byte).
    std::optional<std::string> key;
    std::size_t carried = 0;
    for (const gateway_sim::RecordedRequest& request : sim().requests()) {
        if (request.path.rfind(customerPath(""), 0) != 0 || !request.value("enc_key")) continue;
        ++carried;
        if (!key) key = request.value("enc_key");
        EXPECT_EQ(request.value("enc_key"), key) << request.path;
        EXPECT_GE(request.value("reg_id").value_or("").size(), row.handed.tokenBytes - 8);
    }
    EXPECT_GE(carried, 2u) << "the EMI and offers lists at least";
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), row.handed.keyBytes);
    if (row.handed.key == Key::RSAPEM) {
        EXPECT_EQ(key->rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u) << *key;
        EXPECT_EQ(key->substr(key->size() - 25), "-----END PUBLIC KEY-----\n") << *key;
    }
    const std::string loginSession = sim().loginSession(*sessionKey).value_or("");
    EXPECT_GE(loginSession.size(), row.handed.tokenBytes - 8);
    for (const std::string path : {"transact", "payment/card_index"}) {
        for (const auto& paid : sim().requests(customerPath(path))) {
            EXPECT_EQ(paid.value("session_key"), loginSession);
        }
    }
}

const HandedForm kBase64{"RSA2048Base64Tokens690", Key::RSABase64, 690, 392};
const HandedForm kPEM{"RSA2048PEMTokens690", Key::RSAPEM, 690, 451};
const HandedForm kLong{"RSA2048PEMTokens4096", Key::RSAPEM, 4096, 451};

INSTANTIATE_TEST_SUITE_P(RealServices, HandedValuesTest,
                         ::testing::Values(HandedRow{kBase64, demo::Path::MobileBanking},
                                           HandedRow{kBase64, demo::Path::NewCard},
                                           HandedRow{kPEM, demo::Path::NewCard},
                                           HandedRow{kPEM, demo::Path::SavedCard},
                                           HandedRow{kLong, demo::Path::NewCardWithEMI},
                                           HandedRow{kLong, demo::Path::SavedCard}),
                         [](const ::testing::TestParamInfo<HandedRow>& info) {
                             std::string path =
                                 demo::pathNames()[static_cast<std::size_t>(info.param.path)];
                             std::erase(path, '-');
                             return info.param.handed.name + "_" + path;
                         });

// The session key goes back once, in the query of the result check's GET beside the store's id
// and password, and servers take a request line of 8 KiB with its line end. A key longer than
// that line allows is refused at the start, before the customer can pay in a session whose result
// could never be asked for; the longest key it allows pays and is validated.
class SessionKeyLengthTest : public CheckoutTest {
protected:
    static constexpr std::size_t kServersLine = 8190;

    // The check's request line without its key, as a server reads it.
    static std::size_t lineWithoutKey() {
        const auto encoded = [](const std::string& v) {
            return APIRequest::queryString({{"", v}}).substr(1);
        };
        const gateway_sim::SimulatorConfig config = sim().config();
        return ("GET " + kQueryPath + "?sessionkey=&store_id=" + encoded(config.storeId) +
                "&store_passwd=" + encoded(config.storePassword) + "&lang=en HTTP/1.1")
            .size();
    }
    // The longest token key the check can send (its letters, digits, dots, - and _ go as they are).
    static std::size_t longestKey() { return kServersLine - lineWithoutKey(); }
};

TEST_F(SessionKeyLengthTest, AKeyTheResultCheckCouldNotSendEndsTheStartBeforeAnythingIsPaid) {
    // Just over the line's room; the length that the simulator answered 414 in the check; and one
    // under the bound that every value the gateway hands has.
    const std::size_t longest = longestKey();
    for (const std::size_t tokenBytes : {longest + 2, std::size_t{8100}, std::size_t{16000}}) {
        SCOPED_TRACE(tokenBytes);
        startAfresh();
        sim().configure([&](gateway_sim::SimulatorConfig& c) { c.handed.tokenBytes = tokenBytes; });
        demo::Checkout& checkout = newCheckout();
        const std::string logged = startRefused(checkout);
        const std::string key = sim().lastSessionKey().value_or("");
        ASSERT_GT(key.size(), longest);
        EXPECT_EQ(logged, "Kestrova: the gateway exchange sdk.php failed: the session key it hands (" +
                              std::to_string(key.size()) +
                              " bytes) cannot be sent back: the result check's request line would "
                              "be " +
                              std::to_string(lineWithoutKey() + key.size()) +
                              " bytes, over the 8190 that servers take [tran_id E2E-1]\n");
        // The session reply was the last thing asked: no payment screen, nothing paid.
        const auto requests = sim().requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().path, kSessionPath);
        EXPECT_FALSE(dataHandler().sessionKey()) << "the refused key was kept";
        ASSERT_TRUE(checkout.tapAlertButton());
        const CheckoutOutcome outcome = checkout.finish();
        EXPECT_EQ(outcome.ending, Ending::NotCalled) << transcript();
        EXPECT_EQ(outcome.hostCalls, 0);
        EXPECT_EQ(sim().requests().size(), requests.size()) << "something was sent after the start";
        EXPECT_EQ(sim().paymentsTaken(key), 0);
    }
}

TEST_F(SessionKeyLengthTest, TheLongestKeyTheResultCheckCanSendPaysAndIsValidated) {
    // The simulator's tokens come within a byte or two of the length asked for.
    const std::size_t longest = longestKey();
    sim().configure([&](gateway_sim::SimulatorConfig& c) { c.handed.tokenBytes = longest; });
    std::string printed;
    const CheckoutOutcome outcome = runLive({}, printed);
    ASSERT_EQ(outcome.ending, Ending::Result) << printed << transcript();
    EXPECT_EQ(outcome.details->status, "VALID");
    EXPECT_EQ(outcome.hostCalls, 1);
    EXPECT_TRUE(printed.empty()) << printed;

    const std::string key = sim().lastSessionKey().value_or("");
    EXPECT_LE(key.size(), longest);
    EXPECT_GE(key.size() + 3, longest);
    EXPECT_EQ(outcome.details->sessionkey, key);
    const auto queries = sim().requests(kQueryPath);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].value("sessionkey"), key);
    const std::size_t line =
        ("GET " + queries[0].path + "?" + queries[0].rawQuery + " HTTP/1.1").size();
    EXPECT_LE(line, kServersLine);
    EXPECT_GE(line + 3, kServersLine);
}

}  // namespace
}  // namespace kestrova::e2e
