// One customer at a time. What a checkout shows and sends of a customer (the logout, the saved
// cards, the phone, the login's token) is the stores' customer of the folder in force, or the one
// this checkout logged in and the device could not keep: never an earlier customer's left in the
// process's memory after the folder changed hands or the host signed the customer out.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "E2ETestSupport.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/core/Enums.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/platform/automation/ViewQuery.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UIStackView.h"
#include "support/StoredValues.h"

namespace kestrova::e2e {
namespace {

constexpr const char* kFirstMobile = "01711000000";  // the simulator's customer with saved cards
constexpr const char* kNextMobile = "01811000000";

class CustomerChangeTest : public CheckoutTest {
protected:
    void TearDown() override {
        CheckoutTest::TearDown();
        std::error_code ignored;
        if (!otherDir_.empty()) std::filesystem::remove_all(otherDir_, ignored);
    }

    static demo::CheckoutOptions savedCardOptions() {
        demo::CheckoutOptions options;
        options.path = demo::Path::SavedCard;
        options.mobile = kFirstMobile;
        options.readOneTimePassword = [](const std::string& mobile) {
            return sim().lastOneTimePassword(mobile);
        };
        return options;
    }

    // The first customer logs in by one-time password and pays by a saved card; returns the
    // login's token as the gateway received it.
    std::string firstCustomerPaysBySavedCard() {
        const CheckoutOutcome first = run(savedCardOptions());
        EXPECT_EQ(first.ending, Ending::Result) << transcript();
        const auto paid = sim().requests(customerPath("payment/card_index"));
        EXPECT_EQ(paid.size(), 1u) << transcript();
        const std::string token = paid.empty() ? "" : paid[0].value("token").value_or("");
        EXPECT_FALSE(token.empty());
        return token;
    }

    static std::shared_ptr<KestrovaHomeViewController> home() { return paymentScreen(); }

    // The next checkout, for another customer: its card page is a guest's, and nothing of
    // `previousToken` or the first customer's phone is on screen or leaves the device, up to a
    // guest's payment by a new card.
    void nextCheckoutIsAGuest(const std::string& previousToken, const std::string& tranId) {
        sim().clearRequests();
        demo::CheckoutOptions options;
        options.path = demo::Path::NewCard;
        demo::Checkout& checkout = newCheckout(options, tranId);
        dataHandler().customerInformation->customerPhone = kNextMobile;
        ASSERT_TRUE(checkout.start()) << transcript();
        ASSERT_TRUE(checkout.openTab(0)) << checkout.problem() << transcript();
        ASSERT_TRUE(home() && cardPage());
        EXPECT_FALSE(dataHandler().existingUser());
        EXPECT_EQ(cardPage()->getVisibleView(), viewTag(CardViewUIType::LOGIN_VIEW));
        EXPECT_TRUE(home()->userStack->isHidden() || !home()->userStack->window())
            << "a logout is offered";
        const std::string shown = automation::dumpViewTree();
        for (const char* trace : {"Logout", "My Cards", "XXXXXX1111", "XXXXXX4444", kFirstMobile}) {
            EXPECT_EQ(shown.find(trace), std::string::npos) << trace << " shown:\n" << shown;
        }
        demo::NewCard card;
        card.number = "4012888888881881";
        ASSERT_TRUE(checkout.skipLogin() && checkout.typeCard(card) &&
                    checkout.closeKeyboard() && checkout.tapPay() &&
                    checkout.followGatewayLink("Pay"))
            << checkout.problem() << transcript();
        const CheckoutOutcome outcome = checkout.finish();
        ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
        EXPECT_EQ(outcome.details->status, "VALID");
        const auto paid = sim().requests(customerPath("transact"));
        ASSERT_EQ(paid.size(), 1u) << transcript();
        EXPECT_EQ(paid[0].value("token"), "");
        for (const auto& request : sim().requests()) {
            for (const auto& [key, value] : request.pairs) {
                EXPECT_NE(value, previousToken) << request.path << " carries " << key;
                EXPECT_NE(value, kFirstMobile) << request.path << " carries " << key;
            }
        }
    }

    std::string otherDir_;
};

// Between two checkouts of one process the host moves to a fresh folder, or deletes the folder
// and names it again: the next checkout is a guest's on screen and on the wire.
TEST_F(CustomerChangeTest, ANewOrEmptiedFolderLeavesNoTraceOfThePreviousCustomer) {
    enum class Change { freshFolder, deletedThenSet };
    for (const Change change : {Change::freshFolder, Change::deletedThenSet}) {
        SCOPED_TRACE(change == Change::freshFolder ? "a fresh folder" : "deleted, then set again");
        if (change == Change::deletedThenSet) startAfresh();
        const std::string token = firstCustomerPaysBySavedCard();
        ASSERT_FALSE(token.empty());
        if (change == Change::freshFolder) {
            otherDir_ = dataDir_ + "-next";
            ASSERT_TRUE(platform::DataDirectory::set(otherDir_));
        } else {
            std::filesystem::remove_all(dataDir_);
            ASSERT_TRUE(platform::DataDirectory::set(dataDir_));
        }
        ASSERT_NO_FATAL_FAILURE(nextCheckoutIsAGuest(token, "E2E-2"));
    }
}

// The host's sign-out, after a checkout or in a process that has run none yet: the next checkout
// is a guest's, and so is a new process (the stores read again from the folder, which holds
// nothing of the login).
TEST_F(CustomerChangeTest, TheHostsSignOutMakesTheNextCheckoutAndANewProcessAGuest) {
    for (const bool checkoutFirst : {true, false}) {
        SCOPED_TRACE(checkoutFirst ? "after a checkout" : "in a new process, before a checkout");
        if (!checkoutFirst) startAfresh();
        const std::string token = firstCustomerPaysBySavedCard();
        ASSERT_FALSE(token.empty());
        ASSERT_TRUE(dataHandler().customerSession());
        const auto registration = dataHandler().registrationId();
        ASSERT_TRUE(registration);
        if (!checkoutFirst) {
            resetLibraryForTesting();  // the next process: its stores not read yet
            ASSERT_TRUE(platform::DataDirectory::set(dataDir_));
            ASSERT_TRUE(pointSettingsAtSimulator());
            ASSERT_FALSE(platform::StoreWriter::shared().loaded());
        }

        ::testing::internal::CaptureStderr();
        EXPECT_EQ(signOut(), true);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("the customer is signed out in " + dataDir_ + ":"),
                  std::string::npos)
            << printed;
        EXPECT_EQ(storedText().find(token), std::string::npos) << "the login is still on disk";
        EXPECT_EQ(storedText().find(kFirstMobile), std::string::npos) << "the phone is on disk";
        EXPECT_FALSE(dataHandler().customerSession());
        EXPECT_FALSE(dataHandler().userPhone());
        EXPECT_EQ(dataHandler().registrationId(), registration) << "kept unless the host asks";
        ASSERT_NO_FATAL_FAILURE(nextCheckoutIsAGuest(token, "E2E-2"));

        // A new process reads the folder afresh.
        resetLibraryForTesting();
        ASSERT_TRUE(test_support::openAsTheNextRun(dataDir_));
        ASSERT_TRUE(pointSettingsAtSimulator());
        EXPECT_FALSE(dataHandler().customerSession());
        EXPECT_FALSE(dataHandler().userPhone());
        ASSERT_NO_FATAL_FAILURE(nextCheckoutIsAGuest(token, "E2E-3"));
        EXPECT_TRUE(sim().requests(customerPath("login_status")).empty());
    }

    // Asked for, the device's registration goes too: the next start registers anew.
    const std::string identifier = test_support::storedDeviceIdentifier();
    EXPECT_EQ(signOut(/*deviceRegistration=*/true), true);
    EXPECT_FALSE(dataHandler().registrationId());
    EXPECT_FALSE(dataHandler().encryptionKey());
    EXPECT_EQ(test_support::storedDeviceIdentifier(), identifier) << "the device is the same";
}

// The keychain refuses the login: the checkout keeps it for itself, pays by the saved card with
// the login's token, stores nothing of it, and the next checkout is a guest's.
TEST_F(CustomerChangeTest, ALoginTheDeviceCannotKeepPaysBySavedCardInItsCheckoutOnly) {
    demo::Checkout& checkout = newCheckout(savedCardOptions());
    ASSERT_TRUE(checkout.start()) << transcript();  // the device's registration is kept
    platform::Keychain::shared().setWritesFailForTesting(true);
    ASSERT_TRUE(checkout.logInWithCode()) << checkout.problem() << transcript();
    EXPECT_NE(transcript().find("You are logged in for this payment"), std::string::npos)
        << transcript();
    ASSERT_TRUE(checkout.chooseSavedCard(0, "123")) << checkout.problem() << transcript();
    ASSERT_TRUE(checkout.tapPay() && checkout.followGatewayLink("Pay"))
        << checkout.problem() << transcript();
    const CheckoutOutcome outcome = checkout.finish();
    ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
    EXPECT_EQ(outcome.details->status, "VALID") << transcript();
    const auto paid = sim().requests(customerPath("payment/card_index"));
    ASSERT_EQ(paid.size(), 1u) << transcript();
    const std::string token = paid[0].value("token").value_or("");
    EXPECT_FALSE(token.empty()) << "the saved card went without the login";
    EXPECT_EQ(transcript().find("Session expired"), std::string::npos) << transcript();

    platform::Keychain::shared().setWritesFailForTesting(false);
    EXPECT_FALSE(dataHandler().customerSession());
    EXPECT_FALSE(dataHandler().userPhone());
    ASSERT_TRUE(platform::StoreWriter::shared().flush());
    if (!token.empty()) {
        EXPECT_EQ(storedText().find(token), std::string::npos);
    }
    ASSERT_NO_FATAL_FAILURE(nextCheckoutIsAGuest(token, "E2E-2"));
}

}  // namespace
}  // namespace kestrova::e2e
