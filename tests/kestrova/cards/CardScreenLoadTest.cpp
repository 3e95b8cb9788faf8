// Which sub-view the card screen opens on, what it registers and how high its content is.

#include "CardsTestSupport.h"

namespace kestrova::testing {
namespace {

using kestrova::platform::UIControl;

// Measured on the form's container. Most heights below are built from these values plus 50, so a
// change in the form's rows has to be carried over here.
constexpr double formHeightWithoutCount = 635;  // the card form at width 375, no saved-card count
constexpr double formHeightWithCount = 645;

TEST_F(CardScreenTest, ANewScreenHasTheDocumentedFirstState) {
    CardsPaymentViewController fresh;
    // Zero means that no sub-view has been shown. After loading, these tests see 1 for the login
    // view, 2 for the form, 6 for the saved-card list and 7 for the other-cards grid.
    EXPECT_EQ(fresh.getVisibleView(), 0);
    // Remember Me is the one check that starts as passed; the four card entries have to earn
    // theirs.
    EXPECT_TRUE(fresh.rememberMeValid);
    EXPECT_FALSE(fresh.cardValid || fresh.expiryDateValid || fresh.cvvValid ||
                 fresh.cardHolderNameValid);
    EXPECT_FALSE(fresh.isRememberMeOpen);
    // The payment flags are text, not booleans or numbers, and this one uses "false" where the
    // others use "0". They go into the payment data as they stand, so the wording matters.
    EXPECT_EQ(fresh.isSaved, "false");
    for (const auto* value :
         {&fresh.isEMI, &fresh.isOffer, &fresh.offerId, &fresh.emiTenure, &fresh.emiBankId}) {
        EXPECT_EQ(*value, "0");
    }
    EXPECT_EQ(fresh.counter, 20);
    EXPECT_EQ(fresh.otpCardCounter, 20);
    EXPECT_EQ(fresh.contentSize, 0);
    EXPECT_EQ(fresh.extraPading, 15);
    EXPECT_EQ(fresh.savedCardViewCellId, "savedCardCell");
    EXPECT_EQ(fresh.savedCustomCellId, "savedCustomCell");
    // Only the example hint exists; nothing was loaded or registered.
    ASSERT_TRUE(fresh.llExPhoneNumber);
    EXPECT_FALSE(fresh.isViewLoaded());
    EXPECT_FALSE(fresh.isUnSavedCardViewBuilt());
    EXPECT_FALSE(fresh.timer);
    // Registering belongs to loading, not to construction, so a screen that was merely created
    // receives no calls from the handler.
    EXPECT_TRUE(paymentHandler().paymentMethodCardDelegate.expired());
}

TEST_F(CardScreenTest, LoadRegistersTheScreenWithTheHandlers) {
    session("01712345678");
    load();
    EXPECT_EQ(paymentHandler().paymentMethodCardDelegate.lock().get(),
              static_cast<PaymentMethodCardDelegate*>(screen.get()));
    EXPECT_EQ(logoutHandler().logoutDelegate.lock().get(),
              static_cast<LogoutDelegate*>(screen.get()));
    // Exactly one entry: loading must not add the screen twice, or a language change would reach
    // it twice.
    ASSERT_EQ(languageHandler().delegates.size(), 1u);
    EXPECT_EQ(languageHandler().delegates[0].lock().get(),
              static_cast<KestrovaLanguageDelegate*>(screen.get()));
    EXPECT_EQ(screen->tfMobileNumber()->delegate(),
              static_cast<kestrova::platform::UITextFieldDelegate*>(screen.get()));
    EXPECT_EQ(screen->view()->backgroundColor(), kestrova::platform::UIColor::white());
    EXPECT_EQ(payment->headers, std::vector<bool>{false});
    EXPECT_EQ(screen->llCustomerName()->text(), "Rahim Uddin");
}

TEST_F(CardScreenTest, AGuestGetsTheLoginViewInTheScrollView) {
    session("01712345678");
    load();
    EXPECT_EQ(screen->getVisibleView(), 1);
    EXPECT_TRUE(isIn(screen->scrollView(), screen->view()));
    EXPECT_TRUE(isIn(screen->savedCardView(), screen->scrollView()));
    // The form is built during loading but stays detached until it is shown, so its views can be
    // read here although a guest does not see them.
    EXPECT_FALSE(screen->unSavedCardView()->superview());
    // No payment method is reported while the login view is up; that happens once a view one can
    // pay from is shown.
    EXPECT_TRUE(payment->paymentMethods.empty());
    // The login view's height was replaced by the form's build: the form height + 50.
    EXPECT_DOUBLE_EQ(screen->contentSize, formHeightWithoutCount + 50);
    EXPECT_DOUBLE_EQ(screen->scrollView()->contentSize().height, formHeightWithoutCount + 50);
    EXPECT_DOUBLE_EQ(screen->scrollView()->contentSize().width, 375);
    // The form is as high as the scroll content, 635 + 50 = 685, not as high as its own rows.
    EXPECT_DOUBLE_EQ(screen->unSavedCardView()->frame().height(), formHeightWithoutCount + 50);
    EXPECT_TRUE(test_support::isVisible(*screen->llWelcomeBack()));
    EXPECT_EQ(screen->llWelcomeBack()->text(), "Welcome Back,");
    EXPECT_TRUE(screen->ivHelpImageView()->isHidden());
    ASSERT_TRUE(screen->buttonHelp);
    EXPECT_TRUE(screen->buttonHelp->isHidden());
}

// The mobile-number controls by first sub-view and by the session's customer mobile.
struct MobileCase {
    const char* name;
    bool known;
    // No value and an empty text are different cases. Without a value Verify stays enabled and the
    // field locked; with an empty text Verify is disabled and the field opens for typing.
    std::optional<std::string> mobile;
    bool verifyEnabled;
    bool fieldEditable;
    bool changeNumberShown;
    bool hintShown;
};

class MobileControlsTest : public CardScreenTest,
                           public ::testing::WithParamInterface<MobileCase> {};

// The customer is set before loading because loading picks the first sub-view and sets the
// controls to match.
TEST_P(MobileControlsTest, FollowTheCustomerAndTheNumber) {
    const auto& c = GetParam();
    session(c.mobile);
    if (c.known) knownCustomer(0);
    load();
    auto& colors = uiHandler().colorStore;
    EXPECT_EQ(screen->confirmBtn()->isEnabled(), c.verifyEnabled);
    // Wrapping the second colour in an optional gives both branches of the choice the same type.
    EXPECT_EQ(
        screen->confirmBtn()->backgroundColor(),
        c.verifyEnabled ? colors.primary_color : std::optional(colors.color_confirm_btn_disable));
    EXPECT_EQ(screen->tfMobileNumber()->isUserInteractionEnabled(), c.fieldEditable);
    // A missing number and an empty one look the same in the field, so the text alone cannot tell
    // the two cases apart.
    EXPECT_EQ(screen->tfMobileNumber()->text(), c.mobile.value_or(""));
    EXPECT_EQ(!screen->btnChangeNumber()->isHidden(), c.changeNumberShown);
    // The hint sits where "Change Number" sits on the login view. (For a known customer the login
    // view is off screen, and building it afterwards shows the hint again.)
    EXPECT_EQ(screen->llExPhoneNumber->superview(), screen->savedCardView());
    if (!c.known) {
        EXPECT_EQ(test_support::isVisible(*screen->llExPhoneNumber), c.hintShown);
        EXPECT_EQ(test_support::isVisible(*screen->btnChangeNumber()), c.changeNumberShown);
    } else {
        EXPECT_FALSE(test_support::isVisible(*screen->llExPhoneNumber));
    }
    EXPECT_EQ(screen->llExPhoneNumber->text(), "Ex. 01XXXXXXXXX");
}

// A known customer with a number can edit it directly, while a guest's number is locked behind
// Change Number. The names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MobileControlsTest,
    ::testing::Values(MobileCase{"GuestWithNumber", false, "01712345678", true, false, true, false},
                      MobileCase{"GuestEmptyNumber", false, "", false, true, false, true},
                      MobileCase{"GuestNoNumber", false, std::nullopt, true, false, true, false},
                      MobileCase{"KnownWithNumber", true, "01712345678", true, true, false, false},
                      MobileCase{"KnownEmptyNumber", true, "", false, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardScreenTest, AKnownCustomerWithSavedCardsGetsTheListInTheRootView) {
    session("01712345678", 2);
    knownCustomer(2);
    load();
    EXPECT_EQ(screen->getVisibleView(), 6);
    EXPECT_TRUE(isIn(screen->cardListView(), screen->view()));
    // The list goes straight into the root view and not into the scroll view, since the table
    // scrolls by itself.
    EXPECT_FALSE(screen->scrollView()->superview());
    EXPECT_EQ(payment->paymentMethods, std::vector{PaymentMethod::SavedCardPayment});
    EXPECT_FALSE(screen->myCradsBtn()->isHidden());
    // The list: the message label (no height) and the table, 10 points in, full height.
    auto table = screen->tableViewSavedCard();
    EXPECT_TRUE(isIn(screen->emiSelectionMessageLabel(), screen->cardListView()));
    EXPECT_TRUE(isIn(table, screen->cardListView()));
    // The parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(screen->emiSelectionMessageLabel()->frame(),
              (kestrova::platform::CGRect{20, 0, 335, 0}));
    EXPECT_EQ(table->frame(), (kestrova::platform::CGRect{10, 0, 355, 667}));
    EXPECT_EQ(table->dataSource(),
              static_cast<kestrova::platform::UITableViewDataSource*>(screen.get()));
    // Two saved cards and one more row, the one for paying with another card.
    EXPECT_EQ(table->numberOfRows(0), 3);
    // The scroll view exists but is not shown; its content is the form + 50.
    EXPECT_DOUBLE_EQ(screen->scrollView()->contentSize().height, formHeightWithCount + 50);
}

// On this path the height of 685 counts twice: 2 * (635 + 50) = 1370, where a guest's page has
// 685. The content and the form view must agree on it.
TEST_F(CardScreenTest, AKnownCustomerWithoutCardsGetsTheFormWithTwiceItsHeight) {
    session("01712345678");
    knownCustomer(0);
    load();
    EXPECT_EQ(screen->getVisibleView(), 2);
    EXPECT_EQ(payment->paymentMethods, std::vector{PaymentMethod::CardPayment});
    EXPECT_TRUE(screen->myCradsBtn()->isHidden());
    EXPECT_TRUE(isIn(screen->scrollView(), screen->view()));
    EXPECT_TRUE(isIn(screen->unSavedCardView(), screen->scrollView()));
    EXPECT_DOUBLE_EQ(screen->scrollView()->contentSize().height, 2 * (formHeightWithoutCount + 50));
    EXPECT_DOUBLE_EQ(screen->unSavedCardView()->frame().height(),
                     2 * (formHeightWithoutCount + 50));
}

// A kept login that the stores no longer hold (a new or emptied folder, a sign-out) is nobody's:
// its cards and its logout are not shown, and the page is a guest's.
TEST_F(CardScreenTest, AKeptLoginTheStoresNoLongerHoldShowsAGuestsPage) {
    session("01712345678");
    setCustomerSessionForTesting("the stores' login");
    // The login differs from the one the stores hold, which is what makes this customer nobody's.
    // It carries a saved card so that a customer wrongly kept would be noticed, by opening the
    // list and not the login view.
    dataHandler().setCustomer(CheckoutCustomer{"another login", /*kept=*/true, nullptr, nullptr,
                                               CardsNoDataList{savedCard("4111")}});
    EXPECT_FALSE(dataHandler().existingUser());
    EXPECT_FALSE(dataHandler().cardsArray());
    EXPECT_FALSE(dataHandler().customer()) << "dropped, not only hidden";
    load();
    EXPECT_EQ(screen->getVisibleView(), 1);
    EXPECT_EQ(payment->headers, std::vector<bool>{false});
}

// With a customer but no reply about their cards there is nothing to list, so the form opens, as
// it does for a customer with zero cards.
TEST_F(CardScreenTest, AKnownCustomerWithoutAStatusReplyGetsTheForm) {
    session("01712345678");
    showCustomerForTesting();
    load();
    EXPECT_EQ(screen->getVisibleView(), 2);
}

TEST_F(CardScreenTest, NoSessionReplyLeavesTheFieldsEmpty) {
    load();
    EXPECT_EQ(screen->getVisibleView(), 1);
    EXPECT_EQ(screen->tfMobileNumber()->text(), "");
    EXPECT_EQ(screen->llCustomerName()->text(), "");
    // Same result as a session without a number: Verify is enabled although the field is empty.
    EXPECT_TRUE(screen->confirmBtn()->isEnabled());
}

// The 50-point addition on the small four-inch models.
struct ModelCase {
    const char* model;
    bool small;
};

class SmallScreenTest : public CardScreenTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(SmallScreenTest, AddsFiftyPointsOfContentOnSmallModels) {
    // The model name must be set before loading, which is when the content height is worked out. A
    // small model ends at 1370 + 50 = 1420.
    setCardScreenModelNameForTesting(GetParam().model);
    session("01712345678");
    knownCustomer(0);
    load();
    const double extra = GetParam().small ? 50 : 0;
    EXPECT_DOUBLE_EQ(screen->scrollView()->contentSize().height,
                     2 * (formHeightWithoutCount + 50) + extra);
}

INSTANTIATE_TEST_SUITE_P(
    Models, SmallScreenTest,
    ::testing::Values(ModelCase{"iPhone 5", true}, ModelCase{"iPhone 5c", true},
                      ModelCase{"iPhone 5s", true}, ModelCase{"iPhone SE", true},
                      ModelCase{"iPhone 6", false}, ModelCase{"iPhone 8", false},
                      ModelCase{"iPhone XR", false}));

// Both checks look for a name inside the model text, so "Simulator iPhone SE" counts as small and
// "iPhone 5s" matches through its first part. An empty name is not small. They are static, so no
// screen has to be loaded.
TEST(CardScreenModels, EachCheckKeepsItsOwnWording) {
    // The content check names "iPhone 5S", the code pages "iPhone 5s"; both reach the 5s through
    // "iPhone 5".
    for (const char* model :
         {"iPhone 5", "iPhone 5c", "iPhone 5s", "iPhone SE", "Simulator iPhone SE"}) {
        EXPECT_TRUE(CardsPaymentViewController::isSmallScreenModelForContent(model)) << model;
        EXPECT_TRUE(CardsPaymentViewController::isSmallIPhone(model)) << model;
    }
    for (const char* model : {"iPhone 6", "iPhone 4s", "iPhone X", "iPad Air", ""}) {
        EXPECT_FALSE(CardsPaymentViewController::isSmallScreenModelForContent(model)) << model;
        EXPECT_FALSE(CardsPaymentViewController::isSmallIPhone(model)) << model;
    }
}

}  // namespace
}  // namespace kestrova::testing
