// A new-card payment against the gateway simulator over loopback TLS: a session and a device
// registration, the EMI list from the gateway, the card typed and an EMI tenure picked on the card
// screen, and the new-card payment data sent as the payment screen sends it. (The payment screen,
// which joins these steps with its pay button, is not part of this layer.)

#include <gtest/gtest.h>

#include "CardsSimulatorSupport.h"
#include "kestrova/core/CoreTesting.h"
#include "kestrova/records/CardPaymentResponseModel.h"
#include "kestrova/records/PayWithCardOrSavedCardRequestModel.h"
#include "kestrova/widgets/WidgetsTesting.h"

namespace kestrova::testing {
namespace {

class NewCardPaymentFlowTest : public CardSimulatorTest {
protected:
    void SetUp() override {
        CardSimulatorTest::SetUp();
        setCalendarYearSourceForTesting([] { return std::optional<long long>(2026); });
        sim().configure([](gateway_sim::SimulatorConfig& c) {
            c.emiBanks = {
                {.bankId = "B7", .bankName = "Test Bank", .bins = {"411111"}, .tenures = {3, 6}}};
            c.offers = {};
        });
    }

    void TearDown() override {
        setCalendarYearSourceForTesting({});
        CardSimulatorTest::TearDown();
    }

    // What the payment screen sends for a new card.
    static PayWithCardOrSavedCardRequestModel requestFor(const NewCardPaymentData& d) {
        const auto& data = dataHandler();
        return PayWithCardOrSavedCardRequestModel(
            data.registrationId().value_or(""), data.encryptionKey().value_or(""),
            data.customerSession().value_or(""), d.cardNumber, d.expiryDate, d.cvv,
            d.cardHolderName, d.save, data.loginSessionId().value_or(""), d.isEmi, d.emiTenure,
            d.emi_bank_id, d.offerId, d.isOffer, "1");
    }

};

TEST_F(NewCardPaymentFlowTest, ATypedCardWithAnEmiTenureIsPaid) {
    ASSERT_TRUE(prepareCheckout());
    dataHandler().setCustomer(std::nullopt);
    showCardPage();
    ASSERT_EQ(screen->getVisibleView(), 1);
    // A guest skips the login: the form in the scroll view, as the skip step leaves it.
    screen->savedCardView()->removeFromSuperview();
    screen->scrollView()->addSubview(screen->unSavedCardView());
    screen->VISIBLE_VIEW = 2;

    auto& s = *screen;
    ASSERT_TRUE(test_support::typeText(s.tfEnterCardNumber(), "4111111111111111"));
    auto emiPicker = std::dynamic_pointer_cast<EMISelectionInputView>(s.tfAvailEMI()->inputView());
    ASSERT_TRUE(emiPicker) << "the gateway's EMI list names this BIN";
    ASSERT_TRUE(test_support::focus(s.tfExpiryDate()));
    auto expiryPicker =
        std::dynamic_pointer_cast<CardExpiryDateInputView>(s.tfExpiryDate()->inputView());
    ASSERT_TRUE(expiryPicker);
    ASSERT_TRUE(test_support::pick(*expiryPicker->pickerViewMonth, 8, 0));
    ASSERT_TRUE(test_support::pick(*expiryPicker->pickerViewYear, 3, 0));
    ASSERT_TRUE(test_support::typeText(s.tfCVV(), "123"));
    ASSERT_TRUE(test_support::typeText(s.tfCardHolderName(), "Rahim Uddin"));
    ASSERT_TRUE(test_support::focus(s.tfAvailEMI()));
    ASSERT_TRUE(test_support::pick(*emiPicker->pickerViewTenure, 0, 0));
    s.dismissKeyboard();
    ASSERT_FALSE(payment->payButtonEnabled.empty());
    EXPECT_TRUE(payment->payButtonEnabled.back());

    const auto data = s.getCardPaymentData();
    std::shared_ptr<CardPaymentResponseModel> reply;
    std::optional<std::string> failure;
    APIRequest::transact(
        requestFor(data),
        [&](std::shared_ptr<CardPaymentResponseModel> r) { reply = std::move(r); },
        [&](std::optional<std::string> m) { failure = m.value_or("failed"); });
    ASSERT_TRUE(test_support::runUntil([&] { return reply || failure; }));
    ASSERT_TRUE(reply) << *failure;
    EXPECT_EQ(reply->status, "success") << reply->message.value_or("");
    ASSERT_TRUE(reply->data && reply->data->url);

    const auto sent = onlyRequest(gateway_test::customerPath("transact"));
    EXPECT_EQ(sent.value("card_no"), "4111 1111 1111 1111");
    EXPECT_EQ(sent.value("expiry"), "09/29");
    EXPECT_EQ(sent.value("card_cvv"), "123");
    EXPECT_EQ(sent.value("name"), "Rahim Uddin");
    EXPECT_EQ(sent.value("save"), "false");
    EXPECT_EQ(sent.value("is_emi"), "1");
    EXPECT_EQ(sent.value("emi_tenure"), "3");
    EXPECT_EQ(sent.value("emi_bank_id"), "B7");
    EXPECT_EQ(sent.value("is_offer"), "0");
    // The CVV does not stay in the form once handed over.
    EXPECT_EQ(s.tfCVV()->text(), "");
}

TEST_F(NewCardPaymentFlowTest, WithoutEmiTheGatewayIsToldSo) {
    ASSERT_TRUE(prepareCheckout());
    showCustomerForTesting();  // no saved cards: the form first
    showCardPage();
    ASSERT_EQ(screen->getVisibleView(), 2);
    auto& s = *screen;
    ASSERT_TRUE(test_support::typeText(s.tfEnterCardNumber(), "378282246310005"));
    EXPECT_FALSE(s.tfAvailEMI()->isEnabled());
    s.cardExpiryDateInputView(*std::make_shared<CardExpiryDateInputView>(), "12", "2030");
    ASSERT_TRUE(test_support::typeText(s.tfCVV(), "1234"));
    ASSERT_TRUE(test_support::typeText(s.tfCardHolderName(), "Ayesha Khan"));
    EXPECT_TRUE(payment->payButtonEnabled.back());

    std::shared_ptr<CardPaymentResponseModel> reply;
    std::optional<std::string> failure;
    APIRequest::transact(
        requestFor(s.getCardPaymentData()),
        [&](std::shared_ptr<CardPaymentResponseModel> r) { reply = std::move(r); },
        [&](std::optional<std::string> m) { failure = m.value_or("failed"); });
    ASSERT_TRUE(test_support::runUntil([&] { return reply || failure; }));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, "success") << reply->message.value_or("");
    const auto sent = onlyRequest(gateway_test::customerPath("transact"));
    EXPECT_EQ(sent.value("card_no"), "3782 822463 10005");
    EXPECT_EQ(sent.value("card_cvv"), "1234");
    EXPECT_EQ(sent.value("expiry"), "12/30");
    EXPECT_EQ(sent.value("is_emi"), "0");
    EXPECT_EQ(sent.value("emi_tenure"), "0");
}

}  // namespace
}  // namespace kestrova::testing
