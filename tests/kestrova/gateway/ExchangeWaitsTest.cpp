// What the customer waits for, and how long: each exchange's bound on its reply (on the main run
// loop's clock) and the sentence under its loader in the screen's language; and while the check
// of a payment's result runs, no exchange of the screens leaves at all.

#include <map>
#include <utility>

#include "APIRequestFixture.h"
#include "ExchangeCases.h"
#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/PaymentPageGate.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "support/UIDriver.h"

namespace kestrova::gateway_test {
namespace {

class ExchangeWaitsTest : public GatewayClientTest {
protected:
    void TearDown() override {
        dataHandler().pageGate.reset();
        GatewayClientTest::TearDown();
    }
};

// The start's exchanges wait 15 s for their reply, the others 60 s; each ends there with the
// platform's time-out sentence and its line for the developer, its loader down. Under each loader
// the customer reads what the wait is for, in English and in Bangla.
TEST_F(ExchangeWaitsTest, EachExchangeEndsAtItsBoundWithItsSentenceUnderTheLoader) {
    const std::map<std::string, double> bounds = {
        {"initiateSession", 15}, {"getDeviceToken", 15}, {"checkLoginStatus", 15},
        {"getEMIList", 15},      {"getOfferList", 15},   {"sendCheckoutOTP", 60},
        {"resendCheckoutOTP", 60}, {"verifyCheckoutOTP", 60}, {"logoff", 60},
        {"transact", 60},        {"payWithSavedCard", 60}, {"deleteCard", 60}};
    using Sentences = std::pair<const char*, const char*>;  // English, Bangla
    const std::map<std::string, Sentences> sentences = {
        {"sendCheckoutOTP", {"Sending an OTP to your phone…", "আপনার ফোনে ওটিপি পাঠানো হচ্ছে…"}},
        {"resendCheckoutOTP", {"Sending an OTP to your phone…", "আপনার ফোনে ওটিপি পাঠানো হচ্ছে…"}},
        {"verifyCheckoutOTP", {"Checking your OTP…", "আপনার ওটিপি যাচাই করা হচ্ছে…"}},
        {"logoff", {"Logging you out…", "লগ আউট করা হচ্ছে…"}},
        {"transact",
         {"Processing your card payment…", "আপনার কার্ডের পেমেন্ট প্রক্রিয়া করা হচ্ছে…"}},
        {"payWithSavedCard",
         {"Processing your card payment…", "আপনার কার্ডের পেমেন্ট প্রক্রিয়া করা হচ্ছে…"}},
        {"deleteCard", {"Removing your card…", "আপনার কার্ডটি মুছে ফেলা হচ্ছে…"}}};
    const Credentials credentials;
    auto& loop = kestrova::platform::RunLoop::main();
    for (const Language language : {Language::English, Language::Bangla}) {
        languageHandler().setLanguage(language);
        for (const ExchangeCase& exchange : exchanges()) {
            if (exchange.path == kQueryPath) continue;  // the check's own tries: its own test
            SCOPED_TRACE(exchange.operation + (language == Language::Bangla ? " (bn)" : " (en)"));
            ASSERT_EQ(bounds.count(exchange.operation), 1u);
            sim().clearRequests();
            sim().script(exchange.path, {.heldUntilCleared = true});
            auto outcome = std::make_shared<Outcome>();
            const double sent = loop.now();
            ::testing::internal::CaptureStderr();
            exchange.start(credentials, outcome);
            test_support::runUntil([&] { return !received(exchange.path).empty(); });
            if (exchange.loader) {
                const Sentences& expected = sentences.at(exchange.operation);
                EXPECT_EQ(test_support::loaderSentence(),
                          language == Language::Bangla ? expected.second : expected.first);
            } else {
                EXPECT_FALSE(loaderShown());
            }
            if (language == Language::Bangla) {
                sim().clearScripts();  // answered now: the bound is the same in either language
                (void)test_support::runUntil([&] { return outcome->done(); });
                (void)::testing::internal::GetCapturedStderr();
                continue;
            }
            while (!outcome->done() && loop.now() - sent < 70) {
                // The network, but not the request the gateway holds.
                test_support::runUntil([&] { return outcome->done() || test_support::isIdle(); });
                if (!outcome->done()) test_support::advance(1);
            }
            const std::string printed = ::testing::internal::GetCapturedStderr();
            sim().clearScripts();
            ASSERT_TRUE(outcome->done()) << "no end after 70 s";
            const double bound = bounds.at(exchange.operation);
            EXPECT_NEAR(loop.now() - sent, bound, 1.0);
            EXPECT_EQ(outcome->failures, 1);
            EXPECT_EQ(outcome->message, "The request timed out.");
            EXPECT_FALSE(outcome->loaderShownAtContinuation);
            EXPECT_FALSE(loaderShown());
            char line[64];
            std::snprintf(line, sizeof line, "(no reply within %.0f s)", bound);
            EXPECT_NE(printed.find(line), std::string::npos) << printed;
            EXPECT_EQ(received(exchange.path).size(), 1u) << "sent again";
        }
    }
}

// While the check of a payment's result runs it owns the screens: whatever exchange the screens
// try is not sent, with or without a network (no alert, no loader, no continuation), and its line
// tells the developer. The check's own query goes.
TEST_F(ExchangeWaitsTest, DuringTheCheckOnlyTheChecksQueryLeaves) {
    const Credentials credentials;
    beginCheckForTesting();
    for (const bool networkUp : {true, false}) {
        setReachable(networkUp);
        for (const ExchangeCase& exchange : exchanges()) {
            SCOPED_TRACE(exchange.operation + (networkUp ? "" : " (no network)"));
            // The check's tries wait for the network to come back: their own test.
            if (exchange.path == kQueryPath && !networkUp) continue;
            sim().clearRequests();
            auto outcome = std::make_shared<Outcome>();
            ::testing::internal::CaptureStderr();
            exchange.start(credentials, outcome);
            if (exchange.path == kQueryPath) {
                (void)::testing::internal::GetCapturedStderr();
                ASSERT_TRUE(test_support::runUntil([&] { return outcome->done(); }));
                EXPECT_EQ(received(kQueryPath).size(), 1u);
                continue;
            }
            test_support::runUntilIdle();
            const std::string printed = ::testing::internal::GetCapturedStderr();
            EXPECT_TRUE(sim().requests().empty());
            EXPECT_FALSE(outcome->done());
            EXPECT_FALSE(loaderShown());
            EXPECT_EQ(navigation()->presentedViewController(), nullptr) << "an alert came";
            EXPECT_NE(printed.find("not sent: the payment's result is being checked"),
                      std::string::npos)
                << printed;
        }
    }
}

}  // namespace
}  // namespace kestrova::gateway_test
