// What the customer's screen shows of a gateway's message while a card is typed or sent: nothing
// in clear of what the card field hides (the card but its first six and last four, its CVV and
// expiry), whether the form still holds it or only the payment that sent it does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "kestrova/core/Delegates.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Util.h"

namespace kestrova {
namespace {

// The card form, holding what was typed into it.
struct TypedCardScreen : PaymentMethodCardDelegate {
    NewCardPaymentData typed;
    NewCardPaymentData getCardPaymentData() override { return typed; }
    NewCardPaymentData typedCard() override { return typed; }
    void showCardInputFromOtherCards() override {}
    void resetCvv() override {}
    void resetCardInputForm() override {}
    void reloadSavedCardList() override {}
    int getVisibleView() override { return 2; }
    void showTypedCardOnPayButton() override {}
};

class ShownToCustomerTest : public testing::CoreTest {};

TEST_F(ShownToCustomerTest, WhatTheCardFieldHidesShowsOnNoScreenWhileTypedOrSent) {
    NewCardPaymentData card;
    card.cardNumber = "4012 8888 8888 1881";  // as the field shows it
    card.expiryDate = "09/29";
    card.cvv = "739";
    struct Case {
        std::string text;
        std::string shown{};  // empty: as written
    };
    const std::vector<Case> cases = {
        {"entered value 739 for 4012888888881881 exp 09/29", "entered value * for * exp *"},
        {"card 4012 8888 8888 1881 declined", "card * declined"},
        {"card ****1881,739 declined", "card ****1881,* declined"},
        {"Card 401288XXXXXX1881 declined, rule R-4012"},
        {"Ref R-739, amount 739.00, settled 2026-09-29"},
    };
    const auto expectShown = [&](const std::vector<Secret>& sent, bool masked) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(shownToCustomer(c.text, sent), masked && !c.shown.empty() ? c.shown : c.text);
        }
    };
    auto screen = std::make_shared<TypedCardScreen>();
    paymentHandler().paymentMethodCardDelegate = screen;
    {
        SCOPED_TRACE("typed");
        screen->typed = card;
        expectShown({}, true);
    }
    {
        SCOPED_TRACE("sent, the form emptied");
        screen->typed = NewCardPaymentData();
        expectShown(cardSecrets(card), true);
    }
    {
        // (The customer's own values are the screens' secrets only while they are.)
        SCOPED_TRACE("neither");
        expectShown({}, false);
    }
}

}  // namespace
}  // namespace kestrova
