// A customer's login that the gateway no longer knows. The customer logged in with the one-time
// password and paid by a saved card; then the gateway restarted with the same registration key:
// the device's registration still holds, the login does not. The next start drops the login as a
// logout would, so the customer pays as a guest at once, and later starts do not ask again.

#include <gtest/gtest.h>

#include "E2ETestSupport.h"

namespace kestrova::e2e {
namespace {

class ForgottenLoginTest : public CheckoutTest {
protected:
    // The same gateway after a restart: its configuration (the registration key, the customers
    // and their saved cards) kept, its logins and sessions gone.
    void restartGateway() {
        restarted_ = std::make_unique<gateway_sim::Simulator>(sim().config());
        restarted_->start();
        // A new run of the host: what the process held goes, the data directory stays.
        checkout_.reset();
        resetLibraryForTesting();
        Settings& settings = Settings::shared();
        ASSERT_TRUE(
            settings.setSandboxHost(restarted_->baseURL(gateway_sim::Host::Sandbox)) &&
            settings.setLivePaymentHost(restarted_->baseURL(gateway_sim::Host::LivePayment)) &&
            settings.setLiveCustomerHost(restarted_->baseURL(gateway_sim::Host::LiveCustomer)) &&
            settings.setExtraTrustAnchorFiles({restarted_->caCertificatePath()}));
        kestrova::platform::WKWebView::setExtraTrustAnchorFiles({restarted_->caCertificatePath()});
    }

    void TearDown() override {
        CheckoutTest::TearDown();
        if (restarted_) restarted_->stop();
        restarted_.reset();
    }

    std::unique_ptr<gateway_sim::Simulator> restarted_;
};

TEST_F(ForgottenLoginTest, TheNextStartDropsItAndTheGuestPaysByANewCard) {
    sim().configure(
        [](gateway_sim::SimulatorConfig& c) { c.registrationKey = "kept across restarts"; });
    demo::CheckoutOptions saved;
    saved.path = demo::Path::SavedCard;
    saved.readOneTimePassword = [](const std::string& mobile) {
        return sim().lastOneTimePassword(mobile);
    };
    const CheckoutOutcome first = run(saved);
    ASSERT_EQ(first.ending, Ending::Result) << transcript();
    ASSERT_EQ(first.details->status, "VALID");
    ASSERT_TRUE(dataHandler().customerSession());
    ASSERT_TRUE(dataHandler().userPhone());

    ASSERT_NO_FATAL_FAILURE(restartGateway());
    demo::CheckoutOptions guest;
    guest.path = demo::Path::NewCard;
    ::testing::internal::CaptureStderr();
    const CheckoutOutcome second = run(guest, "E2E-2");
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_EQ(second.ending, Ending::Result) << transcript();
    EXPECT_EQ(second.hostCalls, 1);
    EXPECT_EQ(second.details->status, "VALID") << transcript();
    EXPECT_EQ(second.details->tran_id, "E2E-2");
    EXPECT_EQ(transcript().find("Session expired"), std::string::npos) << transcript();
    // The gateway was asked once about the login; the card went once, as a guest's.
    const auto asked = restarted_->requests(customerPath("login_status"));
    ASSERT_EQ(asked.size(), 1u);
    const auto paid = restarted_->requests(customerPath("transact"));
    ASSERT_EQ(paid.size(), 1u) << transcript();
    EXPECT_EQ(paid[0].value("token"), "");
    // Gone as at a logout, from the stores too.
    EXPECT_FALSE(dataHandler().customerSession());
    EXPECT_FALSE(dataHandler().userPhone());
    EXPECT_EQ(storedText().find(*asked[0].value("cus_session")), std::string::npos);

    // A later start does not ask again: the customer is a guest until a new login.
    restarted_->clearRequests();
    const CheckoutOutcome third = run(guest, "E2E-3");
    ASSERT_EQ(third.ending, Ending::Result) << transcript();
    EXPECT_EQ(third.details->status, "VALID") << transcript();
    EXPECT_TRUE(restarted_->requests(customerPath("login_status")).empty());
    EXPECT_EQ(restarted_->requests(customerPath("transact")).size(), 1u);
}

// A login kept for another phone number is not asked about at a start for this number, and its
// session does not go with a guest's card: it is another customer's.
TEST_F(ForgottenLoginTest, AGuestsCardCarriesNoLoginOfAnotherNumber) {
    const gateway_sim::DeviceCredentials device = sim().registerDevice();
    KestrovaDataHandler& data = dataHandler();
    data.setRegistrationId(device.regId);
    data.setEncryptionKey(device.encKey);
    data.setUserPhone(std::string("01811000000"));
    data.setCustomerSession(std::string("a login the gateway never issued"));
    demo::CheckoutOptions guest;
    guest.path = demo::Path::NewCard;
    const CheckoutOutcome outcome = run(guest);
    ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
    EXPECT_EQ(outcome.details->status, "VALID") << transcript();
    EXPECT_TRUE(sim().requests(customerPath("login_status")).empty());
    const auto paid = sim().requests(customerPath("transact"));
    ASSERT_EQ(paid.size(), 1u) << transcript();
    EXPECT_EQ(paid[0].value("token"), "");
    // Still kept for its own customer's next checkout.
    EXPECT_EQ(data.userPhone(), "01811000000");
}

}  // namespace
}  // namespace kestrova::e2e
