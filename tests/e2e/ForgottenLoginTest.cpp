// A customer's login that the gateway no longer knows. The customer logged in with the one-time
// password and paid by a saved card; then the gateway restarted with the same registration key:
// the device's registration still holds, the login does not. The next start drops the login as a
// logout would, so the customer pays as a guest at once, and later starts do not ask again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "E2ETestSupport.h"
#include "kestrova/core/CoreTesting.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/core/Enums.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/platform/automation/Actions.h"
#include "kestrova/platform/automation/TextInput.h"
#include "kestrova/platform/automation/Time.h"
#include "kestrova/platform/automation/ViewQuery.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/uikit/UIStackView.h"
#include "kestrova/platform/uikit/UISwitch.h"
#include "kestrova/platform/uikit/UITableView.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "kestrova/widgets/QelOTPViews.h"
#include "support/UIDriver.h"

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
    const CheckoutOutcome first = run(savedCardWithTheSentCode());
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
    setRegistrationIdForTesting(device.regId);
    setEncryptionKeyForTesting(device.encKey);
    setUserPhoneForTesting(std::string("01811000000"));
    setCustomerSessionForTesting(std::string("a login the gateway never issued"));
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

// ---- A login the gateway forgets in the middle of a checkout ----------------------------------

constexpr const char* kMobile = "01711000000";
// A card of the simulator's first offer; one without offer or EMI.
constexpr const char* kOfferCard = "4111111111111111";
constexpr const char* kPlainCard = "4012888888881881";
const std::string kDroppedLine =
    "Kestrova: the gateway no longer knows the stored login; it was dropped: "
    "Session expired, please login again [tran_id E2E-1]\n";

class LoginForgottenMidCheckoutTest : public CheckoutTest {
protected:
    void SetUp() override {
        CheckoutTest::SetUp();
        sim().configure([](gateway_sim::SimulatorConfig& c) { c.customerMobile = kMobile; });
    }

    void TearDown() override {
        kestrova::platform::URLSession::setTimeoutOverrideForTesting(std::nullopt);
        CheckoutTest::TearDown();
    }

    // A customer who logged in by one-time password at an earlier checkout on this device.
    void storeKnownCustomer() {
        const gateway_sim::DeviceCredentials device = sim().registerDevice();
        setRegistrationIdForTesting(device.regId);
        setEncryptionKeyForTesting(device.encKey);
        setCustomerSessionForTesting(sim().openCustomerSession(device.regId, kMobile));
        setUserPhoneForTesting(std::string(kMobile));
    }

    demo::Checkout& startCheckout(demo::Language language = demo::Language::English) {
        demo::CheckoutOptions options;
        options.language = language;
        options.readOneTimePassword = [](const std::string& mobile) {
            return sim().lastOneTimePassword(mobile);
        };
        demo::Checkout& checkout = newCheckout(options);
        EXPECT_TRUE(checkout.start()) << transcript();
        return checkout;
    }

    // The gateway logs the login off between the start and the customer's next step.
    void gatewayForgetsTheLogin() {
        const auto session = dataHandler().customerSession();
        ASSERT_TRUE(session);
        ASSERT_TRUE(sim().endCustomerSession(*session));
    }

    static std::shared_ptr<KestrovaHomeViewController> home() { return paymentScreen(); }
    static void layOut() {
        if (auto window = kestrova::platform::UIApplication::shared().keyWindow())
            window->layoutIfNeeded();
    }
    static void settle(double seconds = 1) {
        automation::runUntilIdle(20);
        automation::advance(seconds);
        automation::runUntilIdle(20);
    }

    // Swipes to the end of the saved cards and taps "Pay Using Another Card".
    static bool payUsingAnotherCard() {
        auto page = cardPage();
        if (!page) return false;
        auto table = page->tableViewSavedCard();
        const int count = table->numberOfRows(0) - 1;
        table->userScroll(table->maximumContentOffset());
        layOut();
        auto last = std::dynamic_pointer_cast<AnotherCardCustomCell>(
            table->cellForRow(kestrova::platform::IndexPath::forRow(count, 0)));
        if (!last || !automation::tap(last->btnCell).reachedTarget) return false;
        settle();
        return page->getVisibleView() == viewTag(CardViewUIType::CARD_INPUT_VIEW);
    }

    // What the customer sees once the login went as at a logout: the card page in front with the
    // guest's card form, no name and no logout in the header, and the stores without the login.
    void expectLoggedOutToTheGuestsForm(const std::string& printed) {
        auto page = cardPage();
        ASSERT_TRUE(page && home());
        EXPECT_EQ(page->getVisibleView(), viewTag(CardViewUIType::CARD_INPUT_VIEW));
        EXPECT_EQ(home()->segmentControl()->selectedSegmentIndex(), 0);
        EXPECT_TRUE(home()->userStack->isHidden());
        checkout_->transcript().look();
        const std::string shown = transcript();
        EXPECT_EQ(shown.find("customer: ", shown.rfind("[Payment screen]")), std::string::npos)
            << "no name in the header\n"
            << shown;
        EXPECT_FALSE(dataHandler().existingUser());
        EXPECT_FALSE(dataHandler().customerSession());
        EXPECT_FALSE(dataHandler().userPhone());
        // The card's CVV goes with the login, never the rest of what was typed.
        EXPECT_EQ(page->tfCVV()->text(), "");
        EXPECT_NE(printed.find(kDroppedLine), std::string::npos) << printed;
    }

    // The customer types the whole card, or only its CVV where the form kept the card, pays and
    // follows the card page's "Pay".
    CheckoutOutcome payByCard(demo::Checkout& checkout, const char* number, bool typeAll) {
        if (typeAll) {
            demo::NewCard card;
            card.number = number;
            EXPECT_TRUE(checkout.typeCard(card)) << checkout.problem() << transcript();
        } else if (cardPage()->tfCVV()->text().empty()) {
            EXPECT_TRUE(automation::typeText(cardPage()->tfCVV(), "123"));
            settle(0.5);
        }
        EXPECT_TRUE(checkout.closeKeyboard() && checkout.tapPay() &&
                    checkout.followGatewayLink("Pay"))
            << checkout.problem() << transcript();
        return checkout.finish();
    }

    // After a saved card's refusal dropped the login: the guest pays by a new card, the host hears
    // once that it is paid, the card goes with no login, and the refused payment is not sent again.
    void expectTheGuestPaysByTheCardOnce(demo::Checkout& checkout) {
        const CheckoutOutcome outcome = payByCard(checkout, kPlainCard, true);
        ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
        EXPECT_EQ(outcome.hostCalls, 1);
        EXPECT_EQ(outcome.details->status, "VALID");
        const auto paid = sim().requests(customerPath("transact"));
        ASSERT_EQ(paid.size(), 1u);
        EXPECT_EQ(paid[0].value("token"), "");
        EXPECT_EQ(sim().requests(customerPath("payment/card_index")).size(), 1u);
    }

    // The guest logs in again from the card form: types a card, turns Remember Me on, Verify
    // with the number, then the code. Empty when done, else what went otherwise.
    std::string logInAgainFromTheCardForm(demo::Checkout& checkout) {
        demo::NewCard card;
        card.number = kPlainCard;
        if (!checkout.typeCard(card) || !checkout.closeKeyboard()) return checkout.problem();
        auto page = cardPage();
        layOut();
        if (!automation::toggle(page->switchView())) return "Remember Me took no tap";
        settle();
        auto number = page->tfMobileNumber();
        if (number->text() != kMobile) {
            automation::backspace(number, static_cast<int>(number->text().size()));
            if (!automation::typeText(number, kMobile)) return "the number was refused";
        }
        // The number's section opened under the form: the customer swipes down to it.
        page->scrollView()->userScroll(page->scrollView()->maximumContentOffset());
        layOut();
        const auto verify = automation::tap(page->confirmBtn());
        if (!verify.reachedTarget) return "Verify took no tap: " + verify.message;
        settle();
        if (page->getVisibleView() != viewTag(CardViewUIType::OTP_VIEW_FROM_CARD_INPUT))
            return "no code page after Verify";
        const auto code = sim().lastOneTimePassword(kMobile);
        if (!code) return "no code sent";
        auto boxes = automation::findViews<kestrova::platform::UITextField>(page->qelOTPCARDVIEW());
        const auto focused = [&]() -> std::shared_ptr<kestrova::platform::UITextField> {
            for (const auto& b : boxes)
                if (b->isFirstResponder()) return b;
            return nullptr;
        };
        if (!focused() && (boxes.empty() || !automation::focus(boxes.front())))
            return "the code's first box took no focus";
        for (char digit : *code) {
            auto box = focused();
            if (!box) return "no box of the code has the focus";
            (void)automation::typeText(box, std::string(1, digit));
        }
        settle();
        if (!dataHandler().existingUser()) return "not logged in after the code";
        if (page->getVisibleView() != viewTag(CardViewUIType::CARD_INPUT_VIEW))
            return "the card form is not back after the code";
        return "";
    }
};

// The saved card's Pay is refused for the forgotten login: the login goes as at a logout, the
// refused payment is not sent again, and the customer pays as a guest by a card.
TEST_F(LoginForgottenMidCheckoutTest, ASavedCardsRefusalDropsTheLoginAndTheGuestPays) {
    storeKnownCustomer();
    demo::Checkout& checkout = startCheckout();
    ASSERT_TRUE(dataHandler().existingUser()) << transcript();
    ASSERT_EQ(cardPage()->getVisibleView(), viewTag(CardViewUIType::CARD_LISTVIEW));
    ASSERT_TRUE(checkout.chooseSavedCard(0, "123")) << checkout.problem() << transcript();
    ASSERT_NO_FATAL_FAILURE(gatewayForgetsTheLogin());

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(checkout.tapPay());
    settle(2);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    expectLoggedOutToTheGuestsForm(printed);
    EXPECT_EQ(sim().requests(customerPath("payment/card_index")).size(), 1u);
    EXPECT_TRUE(sim().requests(customerPath("transact")).empty());

    ASSERT_NO_FATAL_FAILURE(expectTheGuestPaysByTheCardOnce(checkout));
}

// On Bangla screens the requests carry lang=bn and the gateway words its refusal in Bangla, in
// words the library does not know: it asks the gateway once whether it still knows the login, the
// answer drops it, and the guest pays by a card. Nothing is sent twice.
TEST_F(LoginForgottenMidCheckoutTest, ASavedCardsRefusalInBanglaDropsTheLoginAndTheGuestPays) {
    storeKnownCustomer();
    demo::Checkout& checkout = startCheckout(demo::Language::Bangla);
    ASSERT_TRUE(checkout.chooseLanguage()) << checkout.problem() << transcript();
    ASSERT_TRUE(dataHandler().existingUser()) << transcript();
    ASSERT_EQ(cardPage()->getVisibleView(), viewTag(CardViewUIType::CARD_LISTVIEW));
    ASSERT_TRUE(checkout.chooseSavedCard(0, "123")) << checkout.problem() << transcript();
    ASSERT_NO_FATAL_FAILURE(gatewayForgetsTheLogin());
    // The gateway's refusal of a login it forgot, in the language the request asked for.
    sim().script(customerPath("payment/card_index"),
                 {.body = R"({"status":"fail","message":")"
                          "সেশনের মেয়াদ শেষ, অনুগ্রহ করে আবার লগইন করুন"
                          R"("})"});
    const std::size_t checksAtTheStart = sim().requests(customerPath("login_status")).size();

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(checkout.tapPay());
    settle(2);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    sim().clearScripts();
    expectLoggedOutToTheGuestsForm(printed);
    const auto refused = sim().requests(customerPath("payment/card_index"));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].value("lang"), "bn");
    const auto checks = sim().requests(customerPath("login_status"));
    ASSERT_EQ(checks.size(), checksAtTheStart + 1) << "one login check after the refusal";
    EXPECT_EQ(checks.back().value("cus_session"), refused[0].value("token"));
    EXPECT_TRUE(sim().requests(customerPath("transact")).empty());

    ASSERT_NO_FATAL_FAILURE(expectTheGuestPaysByTheCardOnce(checkout));
    EXPECT_EQ(sim().requests(customerPath("login_status")).size(), checksAtTheStart + 1);
}

// "Pay Using Another Card" with an offer chosen: the new card goes with the login, the gateway
// refuses it, the login goes; the card typed stays but its CVV, and the guest pays it with the
// offer.
TEST_F(LoginForgottenMidCheckoutTest, ANewCardsRefusalKeepsTheCardButItsCvvAndTheGuestPaysIt) {
    storeKnownCustomer();
    demo::Checkout& checkout = startCheckout();
    ASSERT_TRUE(dataHandler().existingUser()) << transcript();
    ASSERT_TRUE(checkout.chooseOffer(0)) << checkout.problem() << transcript();
    ASSERT_TRUE(payUsingAnotherCard()) << transcript();
    demo::NewCard card;
    card.number = kOfferCard;
    ASSERT_TRUE(checkout.typeCard(card)) << checkout.problem() << transcript();
    ASSERT_NO_FATAL_FAILURE(gatewayForgetsTheLogin());

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(checkout.closeKeyboard() && checkout.tapPay()) << checkout.problem();
    settle(2);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    expectLoggedOutToTheGuestsForm(printed);
    auto refused = sim().requests(customerPath("transact"));
    ASSERT_EQ(refused.size(), 1u) << "sent once, not again by itself";
    EXPECT_NE(refused[0].value("token"), "");
    EXPECT_EQ(refused[0].value("is_offer"), "1");
    EXPECT_FALSE(cardPage()->tfEnterCardNumber()->text().empty()) << "the card typed stays";
    EXPECT_FALSE(cardPage()->tfExpiryDate()->text().empty());
    EXPECT_EQ(cardPage()->tfCardHolderName()->text(), "Rahim Uddin");

    const CheckoutOutcome outcome = payByCard(checkout, kOfferCard, false);
    ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
    EXPECT_EQ(outcome.details->status, "VALID");
    const auto paid = sim().requests(customerPath("transact"));
    ASSERT_EQ(paid.size(), 2u);
    EXPECT_EQ(paid[1].value("token"), "");
    EXPECT_EQ(paid[1].value("is_offer"), "1");
    EXPECT_EQ(outcome.details->amount, amountTappedToPay()) << transcript();
}

// Logout of a login the gateway no longer knows: refused, and the login goes all the same; the
// customer logs in again by one-time password in the same checkout and pays.
TEST_F(LoginForgottenMidCheckoutTest, ALogoutRefusedForTheForgottenLoginLogsOutAndAFreshLoginPays) {
    storeKnownCustomer();
    demo::Checkout& checkout = startCheckout();
    ASSERT_TRUE(dataHandler().existingUser()) << transcript();
    ASSERT_NO_FATAL_FAILURE(gatewayForgetsTheLogin());

    ::testing::internal::CaptureStderr();
    layOut();
    ASSERT_TRUE(automation::tap(home()->logoutBtn()).reachedTarget);
    settle(2);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(sim().requests(customerPath("logoff")).size(), 1u);
    expectLoggedOutToTheGuestsForm(printed);

    ASSERT_EQ(logInAgainFromTheCardForm(checkout), "") << transcript();
    const auto fresh = dataHandler().customerSession();
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(home()->userStack->isHidden());
    const CheckoutOutcome outcome = payByCard(checkout, kPlainCard, false);
    ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
    EXPECT_EQ(outcome.details->status, "VALID");
    const auto paid = sim().requests(customerPath("transact"));
    ASSERT_EQ(paid.size(), 1u);
    EXPECT_EQ(paid[0].value("token"), *fresh) << "paid with the new login";
}

// No byte of what a removal took stays in the stores' files (the database, its log and its
// index), whichever removal it was: the login dropped because the gateway forgot it, a logout in
// the checkout, and the host's sign-out after the guest sent a code from the card form (which
// stored the card-holder name; no keychain value changes then, the login being gone already).
TEST_F(LoginForgottenMidCheckoutTest, NoByteOfWhatEachRemovalTookStaysInTheFiles) {
    const auto expectInNoFile = [this](const std::string& value, const char* what) {
        ASSERT_TRUE(kestrova::platform::StoreWriter::shared().flush());
        EXPECT_EQ(storedText().find(value), std::string::npos) << what << " is still on disk";
    };
    storeKnownCustomer();
    const std::string forgotten = dataHandler().customerSession().value_or("");
    ASSERT_FALSE(forgotten.empty());
    demo::Checkout& checkout = startCheckout();
    ASSERT_TRUE(dataHandler().existingUser()) << transcript();
    ASSERT_NO_FATAL_FAILURE(gatewayForgetsTheLogin());
    layOut();
    ASSERT_TRUE(automation::tap(home()->logoutBtn()).reachedTarget);  // refused: dropped
    settle(2);
    ASSERT_FALSE(dataHandler().customerSession());
    expectInNoFile(forgotten, "the forgotten login");

    ASSERT_EQ(logInAgainFromTheCardForm(checkout), "") << transcript();
    const std::string fresh = dataHandler().customerSession().value_or("");
    ASSERT_FALSE(fresh.empty());
    const std::string name = demo::NewCard().name;
    ASSERT_TRUE(kestrova::platform::StoreWriter::shared().flush());
    ASSERT_NE(storedText().find(name), std::string::npos) << "the card-holder name was not stored";
    layOut();
    ASSERT_TRUE(automation::tap(home()->logoutBtn()).reachedTarget);  // accepted by the gateway
    settle(2);
    ASSERT_FALSE(dataHandler().customerSession());
    expectInNoFile(fresh, "the logged-out login");
    expectInNoFile(kMobile, "the phone number");

    ASSERT_TRUE(checkout.tapClose()) << transcript();
    ASSERT_EQ(checkout.finish(1).ending, Ending::NotCalled) << transcript();
    EXPECT_EQ(signOut(), true);
    expectInNoFile(name, "the card-holder name");
}

// A saved card's deletion refused for the forgotten login: the login goes, the card stays at the
// gateway, and the guest pays by a card.
TEST_F(LoginForgottenMidCheckoutTest, ACardDeletionRefusedForTheForgottenLoginDropsIt) {
    storeKnownCustomer();
    demo::Checkout& checkout = startCheckout();
    ASSERT_TRUE(dataHandler().existingUser()) << transcript();
    const std::size_t cards = sim().savedCards(kMobile).size();
    ASSERT_NO_FATAL_FAILURE(gatewayForgetsTheLogin());

    auto table = cardPage()->tableViewSavedCard();
    layOut();
    auto row = std::dynamic_pointer_cast<CardListTableViewCell>(
        table->cellForRow(kestrova::platform::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(row);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(automation::tap(row->btnDeleteExtraButton).reachedTarget);
    settle(0.5);
    ASSERT_TRUE(automation::tapAlertAction("OK"));
    settle(2);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(sim().requests(customerPath("delete_card")).size(), 1u);
    expectLoggedOutToTheGuestsForm(printed);
    EXPECT_EQ(sim().savedCards(kMobile).size(), cards);

    const CheckoutOutcome outcome = payByCard(checkout, kPlainCard, true);
    ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
    EXPECT_EQ(outcome.details->status, "VALID");
    const auto paid = sim().requests(customerPath("transact"));
    ASSERT_EQ(paid.size(), 1u);
    EXPECT_EQ(paid[0].value("token"), "");
}

// A saved card's CVV is wrong: the gateway refuses the payment ("fail") and the login check that
// follows the refusal stalls at the gateway. That check has a short bound of its own (5 s): its
// answer only decides whether the login is kept, and no answer keeps it. Meanwhile the customer
// reads what the wait is for, in the screen's language; then the refusal shows, the customer still
// logged in on the saved cards.
TEST_F(LoginForgottenMidCheckoutTest, AWrongCvvWhoseLoginCheckStallsKeepsTheLoginWithinItsBound) {
    constexpr double kLoginCheckBound = 5;  // as the guide states it
    const struct {
        demo::Language language;
        const char* checking;
    } cases[] = {{demo::Language::English, "Checking your login…"},
                 {demo::Language::Bangla, "আপনার লগইন যাচাই করা হচ্ছে…"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.checking);
        if (&c != &cases[0]) startAfresh();
        storeKnownCustomer();
        const std::string session = *dataHandler().customerSession();
        demo::Checkout& checkout = startCheckout(c.language);
        ASSERT_TRUE(checkout.chooseLanguage()) << checkout.problem() << transcript();
        ASSERT_TRUE(dataHandler().existingUser()) << transcript();
        ASSERT_TRUE(checkout.chooseSavedCard(0, "000")) << checkout.problem() << transcript();
        const std::size_t checksAtTheStart = sim().requests(customerPath("login_status")).size();
        sim().script(customerPath("login_status"), {.heldUntilCleared = true});

        ::testing::internal::CaptureStderr();
        auto& loop = kestrova::platform::RunLoop::main();
        const double tapped = loop.now();
        ASSERT_TRUE(automation::tap(home()->buttonPay()));
        // The card's refusal and the login check it brings come in real time, the clock standing,
        // so that a busy machine's slowness is not read as the clock's.
        ASSERT_TRUE(automation::runUntil(
            [&] {
                return sim().requests(customerPath("login_status")).size() > checksAtTheStart;
            },
            20));
        std::vector<std::string> read;
        std::optional<double> loaderDownAt;
        while (loop.now() - tapped < 30) {
            // The network in real time, with the clock standing (but not the check the gateway
            // holds); then a quarter second passes.
            automation::runUntil(automation::isIdle, kAnswered);
            if (const auto sentence = test_support::loaderSentence();
                sentence && (read.empty() || read.back() != *sentence)) {
                read.push_back(*sentence);
            }
            if (!QelLoader::shared()->isAnimating &&
                sim().requests(customerPath("login_status")).size() > checksAtTheStart) {
                loaderDownAt = loop.now();
                break;
            }
            automation::advance(0.25);
        }
        const std::string printed = ::testing::internal::GetCapturedStderr();
        sim().clearScripts();
        ASSERT_TRUE(loaderDownAt) << "the loader is still up 30 s after Pay";
        EXPECT_LE(*loaderDownAt - tapped, kLoginCheckBound + 0.5);
        std::printf("  %s: the loader down %.2f s after Pay\n", c.checking,
                    *loaderDownAt - tapped);
        EXPECT_NE(std::find(read.begin(), read.end(), c.checking), read.end())
            << "no sentence under the loader while the login is checked";
        EXPECT_EQ(sim().requests(customerPath("login_status")).size(), checksAtTheStart + 1);
        EXPECT_EQ(sim().requests(customerPath("payment/card_index")).size(), 1u);
        EXPECT_NE(printed.find("(no reply within 5 s)"), std::string::npos) << printed;
        // Logged in as before, on the saved cards, and told why the payment was refused.
        EXPECT_EQ(dataHandler().customerSession(), session);
        EXPECT_TRUE(dataHandler().existingUser());
        settle(0.5);
        checkout.transcript().look();
        EXPECT_NE(transcript().find("toast: \"Transaction declined: the CVV does not match\""),
                  std::string::npos)
            << transcript();
        EXPECT_EQ(cardPage()->getVisibleView(), viewTag(CardViewUIType::CARD_LISTVIEW));
    }
}

// What the start's login check answers, and what it leaves the customer with. Only the gateway's
// own word that it no longer knows the login drops it; whatever else comes, the login stays for a
// later start and the start goes on, the customer a guest in this checkout.
TEST_F(LoginForgottenMidCheckoutTest, TheLoginChecksRepliesTable) {
    enum class Then { paysBySavedCard, paysAsGuest };
    struct Row {
        const char* reply;
        std::function<std::optional<gateway_sim::ScriptedReply>()> script;
        bool loginStays;
        Then then;
        double timeOut = 0;  // the start's time-out scaled down from 60 seconds
    };
    const auto withCards = [](const char* status) {
        std::string cards;
        for (const gateway_sim::SavedCard& c : sim().savedCards(kMobile)) {
            if (!cards.empty()) cards += ",";
            cards += R"({"withoutOTP":)" + std::to_string(c.withoutOTP) + R"(,"cardindex":")" +
                     c.cardIndex + R"(","cardNo":")" + c.cardNo + R"(","bankName":")" + c.bankName +
                     R"(","friendlyName":")" + c.friendlyName + R"(","type":")" + c.type + R"("})";
        }
        return std::string(R"({"status":")") + status +
               R"(","message":"Customer is logged in",)"
               R"("data":{"status":"success","data":{"cardNos":[)" +
               cards + "]}}}";
    };
    using Reply = std::optional<gateway_sim::ScriptedReply>;
    const Row rows[] = {
        {"200 SUCCESS (the gateway's own)", [] { return Reply(); }, true, Then::paysBySavedCard},
        {"200 success, lower case, with the cards",
         [&] { return Reply({.body = withCards("success")}); }, true, Then::paysBySavedCard},
        {"200 FAIL: the gateway no longer knows the login",
         [] {
             return Reply(
                 {.body = R"({"status":"FAIL","message":"Session expired, please login again"})"});
         },
         false, Then::paysAsGuest},
        {"401 FAIL",
         [] {
             return Reply({.status = 401, .body = R"({"status":"FAIL","message":"Unauthorized"})"});
         },
         true, Then::paysAsGuest},
        {"503 FAIL, maintenance",
         [] {
             return Reply(
                 {.status = 503,
                  .body = R"({"status":"FAIL","message":"Service temporarily unavailable"})"});
         },
         true, Then::paysAsGuest},
        {"503 without a body", [] { return Reply({.status = 503, .body = ""}); }, true,
         Then::paysAsGuest},
        {"500 HTML error page",
         [] {
             return Reply({.status = 500,
                           .body = "<html><body><h1>500 Internal Server Error</h1></body></html>",
                           .contentType = "text/html"});
         },
         true, Then::paysAsGuest},
        {"transport fault (connection dropped)", [] { return Reply({.dropConnection = true}); },
         true, Then::paysAsGuest},
        {"a stall past the time-out", [] { return Reply({.delaySeconds = 4}); }, true,
         Then::paysAsGuest, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        if (&row != &rows[0]) startAfresh();
        storeKnownCustomer();
        const std::string session = *dataHandler().customerSession();
        if (auto script = row.script()) sim().script(customerPath("login_status"), *script);
        if (row.timeOut > 0) {
            kestrova::platform::URLSession::setTimeoutOverrideForTesting(row.timeOut);
        }
        ::testing::internal::CaptureStderr();
        demo::Checkout& checkout = startCheckout();
        const std::string printed = ::testing::internal::GetCapturedStderr();
        kestrova::platform::URLSession::setTimeoutOverrideForTesting(std::nullopt);
        sim().clearScripts();
        const bool started = home() != nullptr;
        EXPECT_TRUE(started) << "the start went on\n" << transcript();
        if (!started) continue;
        EXPECT_EQ(sim().requests(customerPath("login_status")).size(), 1u);
        EXPECT_EQ(dataHandler().customerSession() == session, row.loginStays);
        EXPECT_EQ(dataHandler().userPhone().has_value(), row.loginStays);
        EXPECT_EQ(printed.find("the gateway no longer knows the stored login") != std::string::npos,
                  !row.loginStays)
            << printed;

        CheckoutOutcome outcome;
        if (row.then == Then::paysBySavedCard) {
            EXPECT_TRUE(dataHandler().existingUser());
            EXPECT_TRUE(checkout.chooseSavedCard(0, "123") && checkout.tapPay() &&
                        checkout.followGatewayLink("Pay"))
                << checkout.problem() << transcript();
            outcome = checkout.finish();
            EXPECT_EQ(sim().requests(customerPath("payment/card_index")).size(), 1u);
        } else {
            EXPECT_FALSE(dataHandler().existingUser());
            EXPECT_TRUE(checkout.skipLogin()) << checkout.problem();
            outcome = payByCard(checkout, kPlainCard, true);
            const auto paid = sim().requests(customerPath("transact"));
            EXPECT_EQ(paid.size(), 1u);
            if (!paid.empty()) {
                EXPECT_EQ(paid[0].value("token"), "") << "a guest's card carries no login";
            }
        }
        EXPECT_EQ(outcome.ending, Ending::Result) << transcript();
        if (outcome.details) {
            EXPECT_EQ(outcome.details->status, "VALID") << transcript();
        }
        // What stays is still the customer's for a later start.
        EXPECT_EQ(dataHandler().customerSession() == session, row.loginStays);
    }
}

}  // namespace
}  // namespace kestrova::e2e
