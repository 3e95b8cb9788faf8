// The demonstration host's paths, each a whole checkout through the library's screens: what the
// host receives (one TransactionDetails of the simulator's transaction, or no call), and what the
// customer was shown on the way.

#include <gtest/gtest.h>

#include "E2ETestSupport.h"
#include "kestrova/platform/foundation/NotificationCenter.h"

namespace kestrova::e2e {
namespace {

struct PaidPath {
    demo::Path path;
    demo::Language language;
    std::string gateway;  // chosen; empty: the tab's first
    std::string expectedGateway;
    std::vector<std::string> shown;  // texts the transcript must show, in order
};

class PaidPathTest : public CheckoutTest, public ::testing::WithParamInterface<PaidPath> {};

TEST_P(PaidPathTest, TheHostReceivesTheSimulatorsTransactionOnce) {
    const PaidPath& p = GetParam();
    demo::CheckoutOptions options;
    options.path = p.path;
    options.language = p.language;
    options.gateway = p.gateway;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const CheckoutOutcome outcome = run(options);
    const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    expectSimulatorsTransaction(outcome, "VALID", p.expectedGateway);
    // The store's password went to the gateway only: not kept, not printed.
    expectNothingLeft({sim().config().storePassword}, printed);
    EXPECT_TRUE(screensClosed());
    // The gateway's page was asked for once, then the transaction once.
    EXPECT_EQ(sim().requests(kSessionPath).size(), 1u);
    EXPECT_EQ(sim().requests(kQueryPath).size(), 1u);

    ASSERT_NO_FATAL_FAILURE(expectShownInOrder(p.shown));
    // The transcript ends with the status.
    expectEndsValid();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PaidPathTest,
    ::testing::Values(
        PaidPath{demo::Path::MobileBanking, demo::Language::English, "", "bkash",
                 {"[Splash] Please Wait", "[Payment screen] Kestrova Test Store", "tab: CARDS",
                  "toast: \"Transaction expire time 30 minutes\"", "MOBILE BANKING",
                  "gateways: bkash 1515.00 nagad 1510.00 rocket 1500.00", "[bkash 1515.00]",
                  "Amount: 1500.00 BDT   Additional Fees: 15.00 BDT", "PAY 1515.00\" (enabled)",
                  "[Web page] https://", "method=bkash", "Pay Cancel", "[Host screen]",
                  "card_issuer: bkash", "card_brand: MOBILEBANKING"}},
        PaidPath{demo::Path::MobileBanking, demo::Language::English, "nagad", "nagad",
                 {"[nagad 1510.00]", "PAY 1510.00\" (enabled)", "method=nagad", "card_issuer: nagad"}},
        PaidPath{demo::Path::InternetBanking, demo::Language::English, "bracbank", "bracbank",
                 {"tab: NET BANKING", "gateways: citytouch 1500.00 [bracbank 1500.00]", "method=bracbank",
                  "card_issuer: bracbank"}},
        PaidPath{demo::Path::MobileBanking, demo::Language::Bangla, "", "bkash",
                 {"taps the language \"বাংলা\"", "language: বাংলা", "tab: কার্ডস", "1500.00\" (disabled)",
                  "1515.00\" (enabled)", "card_issuer: bkash"}}),
    [](const ::testing::TestParamInfo<PaidPath>& info) {
        return std::to_string(info.index) + "_" + (info.param.gateway.empty() ? "first" : info.param.gateway) +
               (info.param.language == demo::Language::Bangla ? "_Bangla" : "");
    });

// What the gateway's page leads to is what the host gets: a cancel or a failure is a result too.
TEST_F(CheckoutTest, ACancelledOrFailedPaymentIsReportedWithItsStatus) {
    struct Case {
        std::string finalStatus;  // the simulator's answer to the query
        bool payOnPage;
        std::string expected;
    };
    for (const Case& c : {Case{"VALID", false, "CANCELLED"}, Case{"FAILED", true, "FAILED"}}) {
        SCOPED_TRACE(c.expected);
        sim().configure([&](gateway_sim::SimulatorConfig& config) { config.finalStatus = c.finalStatus; });
        demo::CheckoutOptions options;
        options.payOnGatewayPage = c.payOnPage;
        const CheckoutOutcome outcome = run(options);
        ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
        EXPECT_EQ(outcome.hostCalls, 1);
        EXPECT_EQ(outcome.details->status, c.expected) << transcript();
        EXPECT_EQ(outcome.details->sessionkey, sim().lastSessionKey());
        EXPECT_TRUE(screensClosed());
    }
}

TEST_F(CheckoutTest, ClosedByTheCustomerTheHostIsNeverCalled) {
    demo::CheckoutOptions options;
    options.path = demo::Path::Closed;
    const CheckoutOutcome outcome = run(options);
    EXPECT_EQ(outcome.ending, Ending::NotCalled) << transcript();
    EXPECT_EQ(outcome.hostCalls, 0);
    EXPECT_TRUE(screensClosed());
    EXPECT_NE(transcript().find("> customer taps the close button\n[Host screen]"), std::string::npos)
        << transcript();
    EXPECT_TRUE(sim().requests(kQueryPath).empty());
    // A result notification the host posts later belongs to no payment.
    kestrova::platform::NotificationCenter::defaultCenter().post(
        "TransactionResultAvailableNotification");
    automation::runUntilIdle();
    automation::advance(1);
    automation::runUntilIdle();
    EXPECT_TRUE(sim().requests(kQueryPath).empty());
}

// Without a way to read the customer's one-time password (another gateway than the simulator),
// the saved-card path says so before anything starts instead of pretending.
TEST_F(CheckoutTest, TheSavedCardPathNeedsTheCustomersPhone) {
    demo::CheckoutOptions options;
    options.path = demo::Path::SavedCard;
    const CheckoutOutcome outcome = run(options);
    EXPECT_EQ(outcome.ending, Ending::NotAvailable) << transcript();
    EXPECT_EQ(outcome.hostCalls, 0);
    EXPECT_NE(transcript().find("# not available: "), std::string::npos) << transcript();
    EXPECT_TRUE(sim().requests().empty()) << "nothing is started";
}

}  // namespace
}  // namespace kestrova::e2e
