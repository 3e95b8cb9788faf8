// The start-up chain against the simulator: which exchanges run in which case, what they store,
// the theme and the gateway split, the push of the payment screen, and every step's failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/K.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/flow/FlowTestSupport.h"
#include "kestrova/flow/KestrovaNavigationController.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/uikit/UIDevice.h"
#include "kestrova/records/CardsNoData.h"
#include "kestrova/records/EMIListResponseModel.h"
#include "kestrova/records/LoginStatusResponseModel.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "support/StoredValues.h"

namespace kestrova::testing {
namespace {

using Ops = std::vector<std::string>;

std::vector<std::string> names(const std::optional<GatewayEntries>& list) {
    std::vector<std::string> out;
    if (list) {
        for (const auto& d : *list) out.push_back(d->name.value_or("?"));
    }
    return out;
}

class SplashChainTest : public FlowTest {
protected:
    // A device registered with the simulator and a customer logged in on it, as a one-time
    // password login leaves them.
    void storeKnownCustomer(const std::string& mobile = "01711000000") {
        const gateway_sim::DeviceCredentials device = sim().registerDevice();
        setRegistrationIdForTesting(device.regId);
        setEncryptionKeyForTesting(device.encKey);
        setCustomerSessionForTesting(sim().openCustomerSession(device.regId, mobile));
        setUserPhoneForTesting(mobile);
    }

    // Starts a payment over the data directory read afresh and tells which device identifier is
    // on disk once the store thread is idle, before the main queue has run any step of the chain.
    std::optional<std::string> identifierOnDiskBeforeTheChainRuns(const std::string& data) {
        EXPECT_TRUE(kestrova::platform::StoreWriter::shared().flush());
        kestrova::platform::DataDirectory::set(data);
        beginStart();
        EXPECT_TRUE(waitFor([] { return kestrova::platform::StoreWriter::shared().loaded(); }));
        EXPECT_TRUE(kestrova::platform::StoreWriter::shared().flush());
        auto onDisk =
            test_support::storedValue(data, test_support::Stored::device, "identifierForVendor");
        test_support::advance(kTransition);
        return onDisk;
    }

    // The chain ended with the error alert: its text, and its button closes the library's screens.
    void expectErrorAlertClosingTheScreens(const std::string& message) {
        auto alert = test_support::presentedAlert();
        ASSERT_TRUE(alert) << test_support::dumpViewTree();
        EXPECT_EQ(alert->title(), "\u26A0\uFE0F");
        EXPECT_EQ(alert->message(), message);
        EXPECT_TRUE(alert->tapAction(localized(okText)));
        test_support::advance(1);
        EXPECT_FALSE(host()->presentedViewController()) << "the library's screens are still up";
        EXPECT_TRUE(hostDelegate->results.empty()) << "the host is not called";
    }
};

TEST_F(SplashChainTest, AFreshDeviceRegistersLoadsTheListsAndOpensThePaymentScreen) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    EXPECT_EQ(customerOperations(), (Ops{"sdk.php", "get_token", "get_emi", "get_offer"}));

    KestrovaDataHandler& data = dataHandler();
    const std::string key = sim().lastSessionKey().value_or("");
    EXPECT_EQ(data.sessionKey(), key);
    EXPECT_EQ(data.loginSessionId(), sim().loginSession(key));
    ASSERT_TRUE(data.registrationId());
    ASSERT_TRUE(data.encryptionKey());
    EXPECT_FALSE(data.existingUser());
    EXPECT_TRUE(data.availableEMIResponse);
    EXPECT_TRUE(data.offerListResponse);
    ASSERT_TRUE(data.gwProcessResponse);
    EXPECT_EQ(data.gwProcessResponse->sessionkey, key);

    // The lists' requests carry the login session and the new registration.
    for (const char* op : {"get_emi", "get_offer"}) {
        auto sent = sim().requests(customerPath(op));
        ASSERT_EQ(sent.size(), 1u) << op;
        EXPECT_EQ(sent[0].keys(), (Ops{"session_id", "reg_id", "enc_key", "lang"})) << op;
        EXPECT_EQ(sent[0].value("session_id"), data.loginSessionId());
        EXPECT_EQ(sent[0].value("reg_id"), data.registrationId());
        EXPECT_EQ(sent[0].value("enc_key"), data.encryptionKey());
        EXPECT_EQ(sent[0].value("lang"), "en");
    }

    // The theme comes from the session, the gateways are split by their exact type.
    const ColorStore& colors = uiHandler().colorStore;
    EXPECT_EQ(colors.primary_color, colorWithHexString("2E86C1"));
    EXPECT_EQ(colors.active_color, colorWithHexString("1B4F72"));
    EXPECT_EQ(colors.main_bk_color, colorWithHexString("F2F4F4"));
    EXPECT_EQ(colors.btn_no_font_color, colorWithHexString("1C2833"));
    EXPECT_EQ(names(data.mobileBankingGW), (Ops{"bkash", "nagad", "rocket"}));
    EXPECT_EQ(names(data.internetBankingGW), (Ops{"citytouch", "bracbank"}));
    EXPECT_EQ(names(data.otherCardsGW), (Ops{"qcash", "dbblnexus"}));
    // Each list entry is the session reply's own entry, not a copy of it.
    const std::vector<Desc>& entries = data.gwProcessResponse->desc.value();
    for (const auto* list : {&data.mobileBankingGW, &data.internetBankingGW, &data.otherCardsGW}) {
        for (const auto& entry : list->value()) {
            const bool shared = std::any_of(entries.begin(), entries.end(),
                                            [&](const Desc& d) { return &d == entry.get(); });
            EXPECT_TRUE(shared) << entry->name.value_or("?");
        }
    }

    // The payment screen is pushed over the splash, on the library's own navigation controller,
    // which answers the orientation questions with the visible screen's: portrait only.
    auto nav = navigation();
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<KestrovaSplashViewController>(nav->viewControllers()[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<KestrovaNavigationController>(nav));
    EXPECT_EQ(nav->supportedInterfaceOrientations(),
              kestrova::platform::UIInterfaceOrientationMask::portrait);
    EXPECT_FALSE(nav->shouldAutorotate());
    kestrova::platform::UINavigationController hostsOwn;
    EXPECT_TRUE(hostsOwn.shouldAutorotate()) << "the host's navigation controllers keep their answers";
}

TEST_F(SplashChainTest, AKnownDeviceChecksAStoredLoginOfTheSessionsMobile) {
    storeKnownCustomer();
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.customerMobile = "01711000000"; });
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    EXPECT_EQ(customerOperations(), (Ops{"sdk.php", "login_status", "get_emi", "get_offer"}));

    auto sent = sim().requests(customerPath("login_status"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("reg_id"), dataHandler().registrationId());
    EXPECT_EQ(sent[0].value("enc_key"), dataHandler().encryptionKey());
    EXPECT_EQ(sent[0].value("cus_session"), dataHandler().customerSession());
    EXPECT_EQ(sent[0].value("need_json"), "1");

    KestrovaDataHandler& data = dataHandler();
    EXPECT_TRUE(data.existingUser());
    ASSERT_TRUE(data.customer() && data.customer()->verifyLoginSession);
    EXPECT_TRUE(data.customer()->kept);
    EXPECT_EQ(data.customer()->session, data.customerSession());
    ASSERT_TRUE(data.cardsArray());
    ASSERT_EQ(data.cardsArray()->size(), 2u);
    // The cards shown are the very records of the login reply, and carry their offers.
    const auto& listed = data.customer()->verifyLoginSession->data->data->cardNos;
    EXPECT_EQ(data.cardsArray()->at(0), listed->at(0));
    EXPECT_TRUE(data.cardsArray()->at(0)->eligibleOffers) << "411111 has an offer";
}

// The device identifier is first needed when the session's reply is in: the start's load claims
// one for a new device before the chain runs (processes starting together then agree on one),
// and the registration carries it; a registered device keeps its own and does not register.
TEST_F(SplashChainTest, TheStartsLoadClaimsTheIdentifierThatTheRegistrationCarries) {
    const auto claimed = identifierOnDiskBeforeTheChainRuns(dataDir_ + "/new-device");
    ASSERT_TRUE(claimed);
    ASSERT_TRUE(waitForChainEnd());
    EXPECT_EQ(customerOperations(), (Ops{"sdk.php", "get_token", "get_emi", "get_offer"}));
    const auto sent = sim().requests(customerPath("get_token"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("deviceId"), claimed);
}

TEST_F(SplashChainTest, ARegisteredDeviceKeepsItsIdentifierAndDoesNotRegister) {
    storeKnownCustomer();
    const std::string identifier = platform::UIDevice::current().identifierForVendor().value_or("");
    EXPECT_EQ(identifierOnDiskBeforeTheChainRuns(dataDir_), identifier);
    ASSERT_TRUE(waitForChainEnd());
    EXPECT_EQ(customerOperations(), (Ops{"sdk.php", "get_emi", "get_offer"})) << "no registration";
}

TEST_F(SplashChainTest, AStoredLoginOfAnotherMobileIsNotChecked) {
    storeKnownCustomer("01722000000");
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.customerMobile = "01711000000"; });
    showCustomerForTesting();  // left by an earlier payment
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    EXPECT_EQ(customerOperations(), (Ops{"sdk.php", "get_emi", "get_offer"}));
    EXPECT_FALSE(dataHandler().existingUser());
}

TEST_F(SplashChainTest, ListsAreLoadedOnlyWhenTheirSwitchIsOne) {
    auto earlierEMI = std::make_shared<EMIListResponseModel>();
    dataHandler().availableEMIResponse = earlierEMI;
    sim().configure([](gateway_sim::SimulatorConfig& c) {
        c.emiStatus = 0;
        c.offerStatus = 2;
    });
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    EXPECT_EQ(customerOperations(), (Ops{"sdk.php", "get_token"}));
    EXPECT_EQ(dataHandler().availableEMIResponse, earlierEMI) << "kept from the earlier payment";
    EXPECT_FALSE(dataHandler().offerListResponse);
}

TEST_F(SplashChainTest, TheSessionStatusIsAcceptedInAnyLetterCaseAndRefusedWhenMissing) {
    struct Case {
        const char* what;
        std::string status;  // the "status" member, or empty for none
        bool accepted;
    };
    const Case cases[] = {
        {"Success", R"("status":"Success",)", true},
        {"sUcCeSs", R"("status":"sUcCeSs",)", true},
        {"no status", "", false},
        {"FAILED", R"("status":"FAILED",)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim().clearRequests();
        dataHandler().setSessionKey(std::nullopt);
        sim().script(kSessionPath,
                     {.body = "{" + c.status +
                              R"("sessionkey":"K-1","loginTransSession":"L-1","emi_status":0,)"
                              R"("offer_status":0,"design":{"main_bk_color":"#00ff00"},)"
                              R"("primaryColor":"zz","desc":[]})"});
        start();
        ASSERT_TRUE(waitForChainEnd());
        if (c.accepted) {
            EXPECT_TRUE(home());
            EXPECT_EQ(dataHandler().sessionKey(), "K-1");
            EXPECT_EQ(dataHandler().loginSessionId(), "L-1");
            const ColorStore& colors = uiHandler().colorStore;
            EXPECT_EQ(colors.main_bk_color, colorWithHexString("00FF00")) << "with its own #";
            EXPECT_EQ(colors.primary_color, colorWithHexString("FF66CC")) << "not a colour";
            EXPECT_EQ(colors.title_bk_color, colorWithHexString("1C2833")) << "missing";
            test_support::advance(kTransition);
            uiHandler().closeLibraryWithoutResult();
            test_support::advance(1);
        } else {
            EXPECT_FALSE(dataHandler().sessionKey()) << "nothing stored";
            EXPECT_EQ(customerOperations(), (Ops{"sdk.php"})) << "nothing further sent";
            expectErrorAlertClosingTheScreens(localized(somethingWentWrongText));
        }
        releaseStartedMainObjectsForTesting();
    }
}

TEST_F(SplashChainTest, EachStepsFailureEndsTheChainWithTheErrorAlert) {
    struct Case {
        const char* step;
        std::string path;
        gateway_sim::ScriptedReply reply;
        Ops sent;
    };
    // (The login check is not among them: a check that fails proves nothing about the login, and
    // the start goes on without it.)
    const Case cases[] = {
        {"session", kSessionPath, {.dropConnection = true}, {"sdk.php"}},
        {"device registration", customerPath("get_token"),
         {.body = R"({"data":{"reg_id":"only"}})"}, {"sdk.php", "get_token"}},
        {"EMI list", customerPath("get_emi"), {.body = "not json"},
         {"sdk.php", "get_token", "get_emi"}},
        {"offers list", customerPath("get_offer"), {.dropConnection = true},
         {"sdk.php", "get_token", "get_emi", "get_offer"}},
    };
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.customerMobile = "01711000000"; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        sim().clearScripts();
        sim().clearRequests();
        setRegistrationIdForTesting(std::nullopt);
        setEncryptionKeyForTesting(std::nullopt);
        showCustomerForTesting();
        sim().script(c.path, c.reply);
        start();
        ASSERT_TRUE(waitForChainEnd());
        EXPECT_FALSE(home());
        EXPECT_EQ(customerOperations(), c.sent) << "nothing sent after the failed step";
        expectErrorAlertClosingTheScreens(localized(somethingWentWrongText));
        releaseStartedMainObjectsForTesting();
    }
}

// An amount that is not a finite number has no written form; the session request once went out
// holding "lang" alone. Now nothing is sent and the start ends as a failed step does.
TEST_F(SplashChainTest, AnAmountThatIsNotAFiniteNumberSendsNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double total;
        void (ProductInformation::*setter)(std::optional<Number>);
        double amount;
    };
    const Case cases[] = {
        {"total NaN", nan, nullptr, 0},
        {"total infinite", inf, nullptr, 0},
        {"total negative infinite", -inf, nullptr, 0},
        {"product amount NaN", 1500, &ProductInformation::setProductAmount, nan},
        {"VAT infinite", 1500, &ProductInformation::setVat, inf},
        {"discount NaN", 1500, &ProductInformation::setDiscountAmount, nan},
        {"convenience fee infinite", 1500, &ProductInformation::setConvenienceFee, -inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim().clearRequests();
        integration->totalAmount = c.total;
        auto product = std::make_shared<ProductInformation>("Pen", "goods", nullptr);
        if (c.setter) (product.get()->*c.setter)(c.amount);
        start(product);
        ASSERT_TRUE(waitForChainEnd());
        EXPECT_FALSE(home());
        EXPECT_TRUE(sim().requests().empty()) << sim().requests().front().path;
        expectErrorAlertClosingTheScreens(localized(somethingWentWrongText));
        releaseStartedMainObjectsForTesting();
    }
}

TEST_F(SplashChainTest, WithoutNetworkAtTheLoginCheckTheErrorAlertClosesTheScreens) {
    storeKnownCustomer();
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.customerMobile = "01711000000"; });
    // The session reply is held back until the network has gone.
    sim().script(kSessionPath, {.body = R"({"status":"SUCCESS","sessionkey":"K","cust_mobile":"01711000000"})",
                                .heldUntilCleared = true});
    start();
    ASSERT_TRUE(waitFor([&] { return sim().heldCount() == 1; }));
    test_support::setReachable(false);
    sim().clearScripts();
    ASSERT_TRUE(waitForChainEnd());
    EXPECT_EQ(customerOperations(), (Ops{"sdk.php"}));
    expectErrorAlertClosingTheScreens(localized(pleaseCheckYourInternetConnectionText));
}

TEST_F(SplashChainTest, TheSplashPulsesItsLogoOverTheWaitText) {
    // The session's reply waits until the splash has been looked at.
    sim().script(kSessionPath, {.body = R"({"status":"FAILED"})", .heldUntilCleared = true});
    start();
    auto splash = std::dynamic_pointer_cast<KestrovaSplashViewController>(navigation()->topViewController());
    ASSERT_TRUE(splash);
    splash->view()->setNeedsLayout();
    splash->view()->layoutIfNeeded();
    const kestrova::platform::CGRect bounds = splash->view()->bounds();
    const double W = bounds.width();
    const kestrova::platform::CGRect logo = splash->logoImageView->frame();
    EXPECT_DOUBLE_EQ(logo.width(), W / 2);
    EXPECT_DOUBLE_EQ(logo.height(), W / 2 * 0.5625);
    EXPECT_DOUBLE_EQ(logo.midX(), splash->view()->center().x);
    EXPECT_DOUBLE_EQ(logo.midY(), splash->view()->center().y);
    const kestrova::platform::CGRect label = splash->waitTextLabel->frame();
    EXPECT_EQ(splash->waitTextLabel->text(), "Please Wait");
    EXPECT_DOUBLE_EQ(label.maxY(), splash->view()->frame().maxY() - K::UI::bottomSafeAreaInset() - 10);
    EXPECT_EQ(splash->view()->backgroundColor(), kestrova::platform::UIColor::white());
    EXPECT_EQ(splash->supportedInterfaceOrientations(),
              kestrova::platform::UIInterfaceOrientationMask::portrait);
    bool pulses = false;
    for (const auto& a : kestrova::platform::UIView::recordedAnimations()) {
        if (a.duration == 1.0 && a.delay == 0.5 && !a.completes) pulses = true;
    }
    EXPECT_TRUE(pulses) << "the logo fades to 0.3 and back without end";
    sim().clearScripts();
    ASSERT_TRUE(waitForChainEnd());
}

}  // namespace
}  // namespace kestrova::testing
