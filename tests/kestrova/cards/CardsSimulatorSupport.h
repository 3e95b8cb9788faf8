#pragma once
// The card screen against the gateway simulator over loopback TLS: a checkout session, a
// registered device and the session's EMI list kept as the splash screen keeps them, the card
// page inside the library's screen, and the small steps a customer takes on it.

#include <gtest/gtest.h>

#include "CardsTestSupport.h"
#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/K.h"
#include "kestrova/gateway/APIRequestFixture.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/records/EMIListResponseModel.h"
#include "kestrova/records/GWProcessRequestModel.h"

namespace kestrova::testing {

inline const std::string kCustomerMobile = "01711000000";

class CardSimulatorTest : public gateway_test::GatewayClientTest {
protected:
    void SetUp() override {
        resetHandlers();
        gateway_test::GatewayClientTest::SetUp();
        auto& colors = uiHandler().colorStore;
        colors.primary_color = colorWithHexString("FF66CC");
        colors.active_color = colorWithHexString("CC0099");
        payment = std::make_shared<FakePaymentScreen>();
        paymentHandler().paymentDelegate = payment;
        setCardScreenModelNameForTesting("iPhone 8");
    }

    void TearDown() override {
        if (screen) {
            screen->willMove(nullptr);
            screen->view()->removeFromSuperview();
            screen->removeFromParent();
            screen.reset();
        }
        setCardScreenModelNameForTesting(std::nullopt);
        sim().setConfig(gateway_sim::SimulatorConfig{});
        gateway_test::GatewayClientTest::TearDown();
        resetHandlers();
    }

    // A session for `mobile`, a registered device and the session's EMI list.
    bool prepareCheckout(const std::string& mobile = kCustomerMobile) {
        sim().configure([&](gateway_sim::SimulatorConfig& c) { c.customerMobile = mobile; });
        GWProcessRequestModel request;
        request.storeID = "kestrovatest";
        request.storePasswd = "kestrovatest@sim";
        request.totalAmount = 1500;
        request.currency = "BDT";
        request.tranID = "TXN-SAVED-1";
        request.productCategory = "goods";
        request.successURL = request.failURL = request.cancelURL = K::Transaction::resultURL();
        std::optional<GWProcessResponseModel> reply;
        bool failed = false;
        APIRequest::initiateSession(
            request, [&](GWProcessResponseModel r) { reply = std::move(r); },
            [&](std::optional<std::string>) { failed = true; });
        if (!test_support::runUntil([&] { return reply || failed; }) || !reply) return false;
        auto& data = dataHandler();
        data.gwProcessResponse = std::make_shared<const GWProcessResponseModel>(*reply);
        data.setLoginSessionId(reply->loginTransSession);
        const auto device = sim().registerDevice();
        setRegistrationIdForTesting(device.regId);
        setEncryptionKeyForTesting(device.encKey);

        std::shared_ptr<EMIListResponseModel> emi;
        APIRequest::getEMIList(
            {{"session_id", data.loginSessionId().value_or("")},
             {"reg_id", device.regId},
             {"enc_key", device.encKey}},
            [&](std::shared_ptr<EMIListResponseModel> r) { emi = std::move(r); },
            [&](std::optional<std::string>) { failed = true; });
        if (!test_support::runUntil([&] { return emi || failed; }) || !emi) return false;
        data.availableEMIResponse = emi;
        return true;
    }

    // The card page inside the library's screen, where the payment screen puts it.
    void showCardPage() {
        auto top = navigation()->topViewController();
        screen = std::make_shared<CardsPaymentViewController>();
        top->addChild(screen);
        top->view()->addSubview(screen->view());
        screen->didMove(top.get());
        test_support::runUntilIdle(1);
    }

    // Waits for every exchange under way and lets the screen's animations end.
    void settle() {
        ASSERT_TRUE(test_support::runUntil(
            [] { return test_support::isIdle() && !gateway_test::loaderShown(); }));
        test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
        test_support::runUntilIdle(1);
    }

    // Types a code into the entry's boxes as a person does: a tap on the first box when none has
    // the focus, then one digit after the other.
    static void typeCode(const std::shared_ptr<QelOTPViews>& entry, const std::string& code) {
        if (!dynamic_cast<kestrova::platform::UITextField*>(
                kestrova::platform::UIResponder::currentFirstResponder())) {
            auto first =
                std::dynamic_pointer_cast<kestrova::platform::UITextField>(entry->viewWithTag(1));
            ASSERT_TRUE(first);
            ASSERT_TRUE(test_support::focus(first));
        }
        for (char32_t c : kestrova::platform::toUTF32(code)) {
            auto* field = dynamic_cast<kestrova::platform::UITextField*>(
                kestrova::platform::UIResponder::currentFirstResponder());
            ASSERT_NE(field, nullptr) << "no code box has the focus";
            field->insertText(kestrova::platform::toUTF8(std::u32string(1, c)));
        }
    }

    // Closes the front-most alert with its one button; its title, or none without an alert.
    static std::optional<std::string> closeAlert() {
        auto alert = test_support::presentedAlert();
        if (!alert) return std::nullopt;
        auto title = alert->title().value_or("");
        alert->tapAction(alert->actions().front());
        test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
        test_support::runUntilIdle(1);
        return title;
    }

    // "Verify" with the login page's number, then the code the gateway issued for it.
    void logInWithCode(const std::string& mobile = kCustomerMobile) {
        ASSERT_TRUE(test_support::tap(screen->confirmBtn())) << test_support::dumpViewTree();
        settle();
        ASSERT_EQ(screen->getVisibleView(), 3);
        const auto code = sim().lastOneTimePassword(mobile);
        ASSERT_TRUE(code);
        typeCode(screen->qelOTPVIEW(), *code);
        settle();
    }

    static std::string onlyValue(const std::string& operation, const std::string& key) {
        const auto requests = sim().requests(gateway_test::customerPath(operation));
        EXPECT_EQ(requests.size(), 1u) << operation;
        return requests.empty() ? "" : requests.back().value(key).value_or("<absent>");
    }

    std::shared_ptr<FakePaymentScreen> payment;
    std::shared_ptr<CardsPaymentViewController> screen;
};

}  // namespace kestrova::testing
