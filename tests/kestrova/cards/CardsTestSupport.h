#pragma once
// The card screen's test set-up: a fresh UI and data directory, the handlers back to their first
// state with the theme of a session, a small stand-in for the payment screen that records what
// the card screen tells it, and the card screen hosted as a child the way the payment screen
// hosts its first page.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/core/CoreTesting.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/CardsTesting.h"
#include "kestrova/core/CoreTestSupport.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/records/CardsNoData.h"
#include "kestrova/records/LoginStatusResponseModel.h"
#include "support/InputDriver.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"

namespace kestrova::testing {

// Records what the card screen tells the payment screen.
class FakePaymentScreen : public KestrovaPaymentDelegate {
public:
    std::vector<bool> payButtonEnabled;
    std::vector<PaymentMethod> paymentMethods;
    std::vector<PaymentMethod> previousPaymentMethods;
    std::vector<bool> headers;
    std::vector<std::optional<Desc>> selectedGateways;
    std::shared_ptr<DiscountList> offer;

    void setPayButtonEnabled(bool enabled) override { payButtonEnabled.push_back(enabled); }
    void setPayButtonTitle(const std::string&, kestrova::platform::UIControl::State) override {}
    void setPaymentMethod(PaymentMethod method) override { paymentMethods.push_back(method); }
    void setPreviousPaymentMethod(PaymentMethod method) override {
        previousPaymentMethods.push_back(method);
    }
    void applyOffer(const std::shared_ptr<DiscountList>& o) override { offer = o; }
    std::shared_ptr<DiscountList> currentOffer() override { return offer; }
    void removeOffer() override { offer.reset(); }
    void layoutHeader(bool existingUser) override { headers.push_back(existingUser); }
    kestrova::platform::CGRect payButtonFrame() override { return {}; }
    void setSelectedGateway(const std::optional<Desc>& gateway) override {
        selectedGateways.push_back(gateway);
    }
};

inline std::shared_ptr<CardsNoData> savedCard(const std::string& number) {
    auto card = std::make_shared<CardsNoData>();
    card->cardNo = number;
    return card;
}

class CardScreenTest : public test_support::UIKitTest {
protected:
    void SetUp() override {
        test_support::UIKitTest::SetUp();
        dataDir_ = test_support::useFreshDataDirectory("kestrova-cards");
        ASSERT_FALSE(dataDir_.empty());
        resetHandlers();
        auto& colors = uiHandler().colorStore;
        colors.primary_color = colorWithHexString("FF66CC");
        colors.active_color = colorWithHexString("CC0099");
        payment = std::make_shared<FakePaymentScreen>();
        paymentHandler().paymentDelegate = payment;
        setCardScreenModelNameForTesting("iPhone 8");
    }

    void TearDown() override {
        screen.reset();
        setCardScreenModelNameForTesting(std::nullopt);
        resetHandlers();
        test_support::UIKitTest::TearDown();
        kestrova::platform::DataDirectory::set("");
        std::error_code ignored;
        std::filesystem::remove_all(dataDir_, ignored);
    }

    // A session reply naming the customer's mobile number (none: the key is absent) and, when
    // given, the number of saved cards.
    void session(std::optional<std::string> mobile,
                 std::optional<std::int64_t> savedCount = std::nullopt) {
        GWProcessResponseModel reply;
        reply.customerMobile = std::move(mobile);
        reply.customerName = "Rahim Uddin";
        reply.numberOfCardSaved = savedCount;
        dataHandler().gwProcessResponse =
            std::make_shared<const GWProcessResponseModel>(std::move(reply));
    }

    // A known customer with `cards` saved cards.
    void knownCustomer(std::size_t cards) {
        CardsNoDataList list;
        for (std::size_t i = 0; i < cards; ++i) list.push_back(savedCard("4111"));
        showCustomerForTesting(std::move(list));
    }

    // Makes the card screen and hosts it as the payment screen hosts its first page: its view
    // loads (and the screen registers itself) before it goes into the page.
    std::shared_ptr<CardsPaymentViewController> load() {
        screen = std::make_shared<CardsPaymentViewController>();
        host()->addChild(screen);
        auto view = screen->view();
        host()->view()->addSubview(view);
        screen->didMove(host().get());
        test_support::runUntilIdle(1);
        return screen;
    }

    std::shared_ptr<FakePaymentScreen> payment;
    std::shared_ptr<CardsPaymentViewController> screen;
    std::string dataDir_;
};

inline bool isIn(const std::shared_ptr<kestrova::platform::UIView>& view,
                 const std::shared_ptr<kestrova::platform::UIView>& parent) {
    return view && view->superview() == parent;
}

}  // namespace kestrova::testing
