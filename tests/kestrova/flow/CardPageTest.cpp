// The card page inside the payment screen: what it registers when the pager builds it, the header
// and the payment method it reports for each kind of customer, the pay button it drives while
// the card is typed, the other-card grid it shows in place of the form, and the language.

#include <gtest/gtest.h>

#include "kestrova/core/CoreTesting.h"
#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/core/K.h"
#include "kestrova/flow/FlowTestSupport.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/uikit/UIStackView.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "support/InputDriver.h"

namespace kestrova::testing {
namespace {

// Adds nothing to the flow fixture. Each test opens the payment screen first, then takes the
// screen from home() and the card page inside it from cardsPage(), and drives them with typed text
// and taps. The page's state is read from getVisibleView(): 1 for a guest, 2 for the card form, 6
// for the saved cards, 7 for the other-card grid. The customer session outlives one screen, so
// tests that open several screens in a loop reset it themselves.
class CardPageTest : public FlowTest {};

TEST_F(CardPageTest, ThePagerHostsTheCardPageWhichRegistersAndLaysOutTheHeaderForItsCustomer) {
    struct Case {
        const char* what;
        std::optional<std::string> mobile;  // a customer logged in on this device
        int visibleView;
        // Empty for the guest: while the page shows view 1, the screen has no payment method at
        // all.
        std::optional<PaymentMethod> method;
    };
    const Case cases[] = {
        {"guest", std::nullopt, 1, std::nullopt},
        {"known customer with saved cards", "01711000000", 6, PaymentMethod::SavedCardPayment},
        {"known customer without saved cards", "01733000000", 2, PaymentMethod::CardPayment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The login comes before the screen opens, so that the page already has its customer when
        // it picks its first view.
        if (c.mobile) logInKnownCustomer(*c.mobile);
        // A fatal assertion inside the helper returns only from the helper; the macro ends this
        // test too, before home() is used.
        ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
        auto screen = home();
        auto cards = cardsPage();
        ASSERT_TRUE(cards);
        const auto& children = screen->children();
        EXPECT_NE(std::find(children.begin(), children.end(), cards), children.end());
        EXPECT_EQ(cards->view()->superview(), screen->cardPaymentView());
        EXPECT_EQ(cards->parent(), screen);
        // The cast compares addresses of the same base subobject, which may differ from the
        // address of the page object itself.
        EXPECT_EQ(logoutHandler().logoutDelegate.lock().get(),
                  static_cast<LogoutDelegate*>(cards.get()));
        EXPECT_EQ(paymentHandler().paymentDelegate.lock(), screen);

        EXPECT_EQ(cards->getVisibleView(), c.visibleView);
        EXPECT_EQ(screen->paymentMethod, c.method);
        EXPECT_FALSE(screen->buttonPay()->isEnabled());
        const double S = K::UI::statusBarHeight();
        // A known customer's logo stands 25 points higher than a guest's. With a status bar of 20,
        // the logo is at 30 and the user stack at 150, while a guest's logo is at 55.
        EXPECT_EQ(screen->merchantLogoView()->frame().minY(), c.mobile ? S + 10 : S + 35);
        EXPECT_EQ(static_cast<bool>(screen->userStack->superview()), c.mobile.has_value());
        if (c.mobile) {
            EXPECT_FALSE(screen->userStack->isHidden());
            EXPECT_EQ(screen->userStack->frame().minY(), S + 130);
        }
        // The screen is closed and the clock moved on before the started objects are released;
        // clearing the session and phone then keeps this customer out of the next case.
        screen->closeButtonTapped(nullptr);
        test_support::advance(1);
        releaseStartedMainObjectsForTesting();
        setCustomerSessionForTesting(std::nullopt);
        setUserPhoneForTesting(std::nullopt);
    }
}

TEST_F(CardPageTest, TheCardPageSwitchesThePayButtonAndItsTitleAsTheCardIsTyped) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
    auto screen = home();
    auto cards = cardsPage();
    // A Visa number without an offer: the card's gateway gives the title.
    ASSERT_TRUE(typeCard({.digits = "4012888888881881", .cvv = "", .name = ""}));
    // A complete number alone is not enough: the CVV and the name are still empty.
    EXPECT_FALSE(screen->buttonPay()->isEnabled());
    // The title begins with a space, and a missing amount would leave it as " PAY ".
    EXPECT_EQ(payTitle(), " PAY " + dataHandler().gwProcessResponse->amount.value_or(""))
        << "the simulator's VISA gateway charges nothing";
    ASSERT_TRUE(test_support::typeText(cards->tfCVV(), "123"));
    EXPECT_FALSE(screen->buttonPay()->isEnabled()) << "no name yet";
    ASSERT_TRUE(test_support::typeText(cards->tfCardHolderName(), "Rahim Uddin"));
    EXPECT_TRUE(screen->buttonPay()->isEnabled());
    EXPECT_EQ(screen->buttonPay()->backgroundColor(), uiHandler().colorStore.primary_color);
    // Deleting a digit must run the same check as typing one: 123 becomes 12, and the button goes
    // back to disabled and its grey state.
    test_support::backspace(cards->tfCVV());
    EXPECT_FALSE(screen->buttonPay()->isEnabled()) << "a two-digit CVV";
    EXPECT_EQ(screen->buttonPay()->backgroundColor(),
              uiHandler().colorStore.color_confirm_btn_disable);

    // A number with an offer applies it on the payment screen; the title fades to its amount.
    ASSERT_TRUE(typeCard({}));
    // The title is read only after the clock has moved on, when the fade is over.
    test_support::advance(1);
    ASSERT_TRUE(screen->currentOffer());
    EXPECT_EQ(screen->currentOffer()->availDiscountId, "101");
    EXPECT_EQ(payTitle(), " PAY 1350.00");
    // The defaults of typeCard({}) fill in the CVV and the name as well, so the button needs no
    // further typing.
    EXPECT_TRUE(screen->buttonPay()->isEnabled());
    EXPECT_EQ(screen->paymentMethod, PaymentMethod::CardPayment);
    EXPECT_EQ(screen->payButtonFrame(), screen->buttonPay()->frame());
}

TEST_F(CardPageTest, OtherCardsShowTheirGridInsideTheCardPageAndReportToThePaymentScreen) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
    auto screen = home();
    auto cards = cardsPage();
    // The CVV is typed so that finding it empty after the switch proves it was dropped.
    ASSERT_TRUE(test_support::typeText(cards->tfCVV(), "123"));
    ASSERT_TRUE(putKeyboardAway());
    ASSERT_TRUE(test_support::tap(cards->otherCardsBtn())) << test_support::dumpViewTree();
    EXPECT_EQ(cards->getVisibleView(), 7);
    auto grid = cards->otherCardView();
    EXPECT_EQ(grid->superview(), cards->view());
    // The form's scroll view is taken out of the page, not just hidden beneath the grid.
    EXPECT_FALSE(cards->scrollView()->superview());
    EXPECT_EQ(paymentHandler().paymentMethodOtherCardDelegate.lock().get(),
              static_cast<PaymentMethodOtherCardDelegate*>(grid.get()));
    EXPECT_EQ(screen->paymentMethod, PaymentMethod::OtherCards);
    // The previous method moves together with the current one; it does not keep the card payment
    // that the screen came from.
    EXPECT_EQ(screen->previousPaymentMethod, PaymentMethod::OtherCards);
    EXPECT_EQ(cards->tfCVV()->text(), "") << "the form's CVV is dropped";

    ASSERT_TRUE(pickGateway(PaymentMethod::OtherCards, 0)) << test_support::dumpViewTree();
    const auto chosen = gridSelection(PaymentMethod::OtherCards);
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(screen->buttonPay()->isEnabled());
    EXPECT_EQ(payTitle(), " PAY " + chosen->payableAmt.value_or(""));

    // Its back button returns to the form and clears the grid's choice.
    ASSERT_TRUE(test_support::tap(grid->butttonBack()));
    EXPECT_EQ(cards->getVisibleView(), 2);
    EXPECT_FALSE(grid->superview());
    EXPECT_EQ(screen->paymentMethod, PaymentMethod::CardPayment);
    EXPECT_FALSE(gridSelection(PaymentMethod::OtherCards));
    // Neither a grid choice nor a complete card is left to pay with, since the CVV went when the
    // grid opened.
    EXPECT_FALSE(screen->buttonPay()->isEnabled());
}

TEST_F(CardPageTest, TheLanguageSwitchOfThePaymentScreenReachesTheCardPage) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
    auto cards = cardsPage();
    // This is a copy of the text, so it still holds the first wording after the label changes.
    const auto english = cards->llRememberMe()->text();
    ASSERT_TRUE(test_support::tapSegment(home()->languageSegmentControl(), 1));
    EXPECT_NE(cards->llRememberMe()->text(), english);
    ASSERT_TRUE(test_support::tapSegment(home()->languageSegmentControl(), 0));
    EXPECT_EQ(cards->llRememberMe()->text(), english);
}

// However many saved cards a customer has, the table fits the card page it stands in, so a swipe
// to its end brings "Pay Using Another Card" into reach, and a tap on it opens the card form.
TEST_F(CardPageTest, PayUsingAnotherCardIsReachedByScrollingPastEverySavedCard) {
    for (int count : {3, 4, 20}) {
        SCOPED_TRACE(std::to_string(count) + " saved cards");
        // The list is replaced before the login and the opening, so the screen loads exactly this
        // many cards; the row count below confirms that they belong to the customer who logs in.
        sim().configure([count](gateway_sim::SimulatorConfig& c) {
            auto& cards = c.customers.front().cards;
            cards.clear();
            for (int i = 0; i < count; ++i) {
                // Cards of both offers' prefixes: rows of the taller kind, with an offer line.
                const bool visa = i % 2 == 0;
                // Kinds alternate from VISA: a count of 3 gives indexes 1, 2 and 3 as VISA,
                // MASTERCARD, VISA.
                cards.push_back({.cardIndex = std::to_string(i + 1),
                                 .cardNo = visa ? "411111XXXXXX1111" : "555555XXXXXX4444",
                                 .bankName = visa ? "City Bank" : "BRAC Bank",
                                 .type = visa ? "VISA" : "MASTERCARD"});
            }
        });
        logInKnownCustomer("01711000000");
        ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
        auto cards = cardsPage();
        ASSERT_EQ(cards->getVisibleView(), 6);
        auto table = cards->tableViewSavedCard();
        // One row follows the cards, and rows count from zero, so that row's index equals the
        // count: 20 cards make 21 rows, the last at index 20.
        ASSERT_EQ(table->numberOfRows(0), count + 1);
        const auto page = home()->cardPaymentView();
        // The table's bounds are converted to the page's coordinates, because only there can its
        // lower edge be compared with the page's height. A table reaching below the page could be
        // scrolled to its end with its last row still out of reach.
        const auto tableInPage = table->convert(table->bounds(), page.get());
        EXPECT_LE(tableInPage.maxY(), page->bounds().height()) << "the table ends on the page";

        table->userScroll(table->maximumContentOffset());
        // The layout follows the scroll so that the last row has its cell when it is asked for; a
        // missing cell or one of another kind makes the cast null.
        home()->view()->layoutIfNeeded();
        auto last = std::dynamic_pointer_cast<AnotherCardCustomCell>(
            table->cellForRow(kestrova::platform::IndexPath::forRow(count, 0)));
        ASSERT_TRUE(last) << "the last row is shown at the end of the table";
        // The result tells whether the touch landed on the button itself, so a button that is
        // covered or off the page fails here.
        const auto tapped = test_support::tap(last->btnCell);
        EXPECT_TRUE(tapped.reachedTarget) << tapped.message;
        test_support::advance(1);
        EXPECT_EQ(cards->getVisibleView(), 2) << "the card form";

        home()->closeButtonTapped(nullptr);
        test_support::advance(5);
        releaseStartedMainObjectsForTesting();
        setCustomerSessionForTesting(std::nullopt);
        setUserPhoneForTesting(std::nullopt);
    }
}

}  // namespace
}  // namespace kestrova::testing
