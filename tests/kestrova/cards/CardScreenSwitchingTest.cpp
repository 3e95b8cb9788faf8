// Switching between the card screen's sub-views, the keyboard tracking and the saved-card list's
// layout.

#include "CardsTestSupport.h"
#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/core/K.h"
#include "kestrova/platform/uikit/UIKeyboard.h"
#include "kestrova/platform/uikit/UIKitTesting.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova::testing {
namespace {

using kestrova::platform::CGRect;

// Without a count the form is ten points lower than with one; the tests with a count write 645
// themselves.
constexpr double formHeight = 635;  // the card form at width 375 without a saved-card count

// After a logout the form is on screen for a guest, Remember Me closed.
void expectGuestForm(CardsPaymentViewController& s, FakePaymentScreen& payment) {
    EXPECT_EQ(s.getVisibleView(), 2);
    EXPECT_TRUE(isIn(s.scrollView(), s.view()));
    // Being last among the subviews puts the scroll view in front of whatever else the root view
    // holds.
    EXPECT_EQ(s.view()->subviews().back(), s.scrollView());
    EXPECT_TRUE(isIn(s.unSavedCardView(), s.scrollView()));
    // Calling back() on an empty list is undefined, so this has to stop the helper first. It ends
    // the helper alone, not the calling test.
    ASSERT_FALSE(payment.paymentMethods.empty());
    EXPECT_EQ(payment.paymentMethods.back(), PaymentMethod::CardPayment);
    EXPECT_EQ(payment.headers.back(), false);
    EXPECT_FALSE(s.switchView()->isOn());
    EXPECT_EQ(s.isSaved, "false");
    EXPECT_FALSE(s.isRememberMeOpen);
    EXPECT_TRUE(s.bottomView()->isHidden());
    EXPECT_FALSE(s.llExPhoneNumber->isHidden());
    EXPECT_TRUE(s.ivHelpImageView()->isHidden());
    EXPECT_TRUE(s.buttonHelp->isHidden());
    EXPECT_TRUE(s.myCradsBtn()->isHidden());
    // The gap of 30 is the position without My Cards: the holder box ends at 190 + 40 = 230 and
    // the row starts at 260. Logging out must bring this back even when the session had a count.
    EXPECT_DOUBLE_EQ(s.viewRememberMe()->frame().minY(), s.holderNameView()->frame().maxY() + 30);
    EXPECT_TRUE(test_support::isVisible(*s.tfEnterCardNumber()));
}

TEST_F(CardScreenTest, LogoutFromTheLoginViewRemovesIt) {
    session("01712345678");
    load();
    // Both values are set by hand to stand for a guest who chose to save the card; otherwise the
    // helper's checks for "off" and "false" would pass without the logout doing anything.
    screen->switchView()->setOn(true);
    screen->isSaved = "true";
    screen->didLogout();
    expectGuestForm(*screen, *payment);
    EXPECT_FALSE(screen->savedCardView()->superview());
    EXPECT_FALSE(test_support::isVisible(*screen->llWelcomeBack()));
    // `contentSize` is kept; the content height follows it.
    EXPECT_DOUBLE_EQ(screen->contentSize, formHeight + 50);
    EXPECT_DOUBLE_EQ(screen->scrollView()->contentSize().height, formHeight + 50);
}

TEST_F(CardScreenTest, LogoutFromTheSavedCardListRemovesTheWholeList) {
    session("01712345678", 2);
    knownCustomer(2);
    load();
    // The message gives the label a height and a text, so its removal is tested in the state where
    // a leftover would be seen.
    screen->setEmiSelectionMessageForSavedCards("3 Months\non card 4111");
    screen->didLogout();
    expectGuestForm(*screen, *payment);
    EXPECT_FALSE(screen->tableViewSavedCard()->superview());
    EXPECT_FALSE(screen->emiSelectionMessageLabel()->superview());
    EXPECT_FALSE(screen->cardListView()->superview());
    // The form with a count at 375 is 645 high; the list left `contentSize` at the form + 50.
    EXPECT_DOUBLE_EQ(screen->scrollView()->contentSize().height, 645 + 50);
}

TEST_F(CardScreenTest, LogoutFromTheFormKeepsItsEntriesButNotTheCvv) {
    session("01712345678");
    knownCustomer(0);
    load();
    screen->tfEnterCardNumber()->setText("4111 1111 1111 1111");
    screen->tfCVV()->setText("123");
    // Marked valid by hand, because the check below must see the logout take it back along with
    // the text.
    screen->cvvValid = true;
    screen->didLogout();
    expectGuestForm(*screen, *payment);
    EXPECT_EQ(screen->tfEnterCardNumber()->text(), "4111 1111 1111 1111");
    EXPECT_EQ(screen->tfCVV()->text(), "");
    EXPECT_FALSE(screen->cvvValid);
    // Small-screen addition on the kept `contentSize` (twice the form + 50 on this path).
    EXPECT_DOUBLE_EQ(screen->scrollView()->contentSize().height, 2 * (formHeight + 50));
}

// The addition for small models is applied again on logout: 635 + 50 + 50 = 735.
TEST_F(CardScreenTest, LogoutOnASmallModelAddsFiftyPoints) {
    setCardScreenModelNameForTesting("iPhone SE");
    session("01712345678");
    load();
    screen->didLogout();
    EXPECT_DOUBLE_EQ(screen->scrollView()->contentSize().height, formHeight + 50 + 50);
}

TEST_F(CardScreenTest, NewCardPaymentDataIsWhatTheFormShows) {
    session("01712345678");
    load();
    auto& s = *screen;
    s.tfEnterCardNumber()->setText("4111 11");
    s.tfExpiryDate()->setText("09/29");
    s.tfCVV()->setText("12");
    s.tfCardHolderName()->setText("A");
    s.isSaved = "true";
    s.offerId = "77";
    s.isOffer = "1";
    // This call does more than read. It copies the fields as they stand, blanks and unfinished
    // entries included, and then empties the CVV, so a second call would return an empty CVV. The
    // flags are set above to values other than their defaults to show that they are passed on.
    const auto data = s.getCardPaymentData();
    EXPECT_EQ(data.cardNumber, "4111 11");
    EXPECT_EQ(data.expiryDate, "09/29");
    EXPECT_EQ(data.cvv, "12");
    EXPECT_EQ(data.cardHolderName, "A");
    EXPECT_EQ(data.isEmi, "0");
    EXPECT_EQ(data.isOffer, "1");
    EXPECT_EQ(data.save, "true");
    EXPECT_EQ(data.offerId, "77");
    EXPECT_EQ(data.emiTenure, "0");
    EXPECT_EQ(data.emi_bank_id, "0");
    // The CVV is not kept once it has been handed over for sending; the rest stays.
    EXPECT_EQ(s.tfCVV()->text(), "");
    EXPECT_FALSE(s.cvvValid);
    EXPECT_EQ(payment->payButtonEnabled.back(), false);
    EXPECT_EQ(s.tfEnterCardNumber()->text(), "4111 11");
    EXPECT_EQ(s.isSaved, "true");
}

// Text, flag and pay button have to change together; a flag left at true would let the empty field
// count as a checked CVV.
TEST_F(CardScreenTest, ResetCvvEmptiesTheFieldAndDisablesPaying) {
    session("01712345678");
    load();
    screen->tfCVV()->setText("123");
    screen->cvvValid = true;
    screen->resetCvv();
    EXPECT_EQ(screen->tfCVV()->text(), "");
    EXPECT_FALSE(screen->cvvValid);
    EXPECT_EQ(payment->payButtonEnabled.back(), false);
}

TEST_F(CardScreenTest, ScreensThatHaveGoneHearNothing) {
    session("01712345678");
    load();
    std::weak_ptr<CardsPaymentViewController> weak = screen;
    // The usual order for taking a child controller away: announce the move, take its view out,
    // then cut the link to the parent. The fixture's own pointer is released last.
    screen->willMove(nullptr);
    screen->view()->removeFromSuperview();
    screen->removeFromParent();
    screen.reset();
    // The screen must really be gone, or the posts below would reach a live object and prove
    // nothing. It also shows that no handler or observer keeps the screen alive.
    ASSERT_TRUE(weak.expired());
    // Offers, keyboard and language changes reach nobody, and nothing fails.
    auto& center = kestrova::platform::NotificationCenter::defaultCenter();
    center.post(K::NotificationKey::offerSelected);
    center.post(K::NotificationKey::offerDeselected);
    kestrova::platform::postKeyboardWillShowForTesting(CGRect{0, 451, 375, 216});
    languageHandler().setLanguage(Language::Bangla);
    EXPECT_TRUE(paymentHandler().paymentMethodCardDelegate.expired());
    EXPECT_TRUE(logoutHandler().logoutDelegate.expired());
}

// ---- Keyboard ----

TEST_F(CardScreenTest, KeyboardHeightAndToastOffset) {
    session("01712345678");
    load();
    auto& s = *screen;
    EXPECT_DOUBLE_EQ(s.toastBottomOffset(), 40);
    kestrova::platform::postKeyboardWillShowForTesting(CGRect{0, 451, 375, 216});
    EXPECT_TRUE(s.isKeyboardAppear);
    // The stored height is the keyboard's 216 plus 60. The toast offset then adds its own 40: 276
    // + 40 = 316.
    EXPECT_DOUBLE_EQ(s.keyboardHeight, 276);
    EXPECT_DOUBLE_EQ(s.toastBottomOffset(), 316);
    // A second show while the keyboard is up keeps the first height.
    kestrova::platform::postKeyboardWillShowForTesting(CGRect{0, 400, 375, 300});
    EXPECT_DOUBLE_EQ(s.keyboardHeight, 276);
    kestrova::platform::postKeyboardWillHideForTesting(CGRect{0, 667, 375, 216});
    EXPECT_FALSE(s.isKeyboardAppear);
    EXPECT_DOUBLE_EQ(s.keyboardHeight, 0);
    EXPECT_DOUBLE_EQ(s.toastBottomOffset(), 40);
    // A hide while hidden changes nothing; a show without a frame only marks the keyboard up.
    kestrova::platform::postKeyboardWillHideForTesting(CGRect{0, 667, 375, 216});
    EXPECT_FALSE(s.isKeyboardAppear);
    // The 5 is a marker: it is still there after a show and a hide without a frame, which shows
    // that both leave the height alone, while a hide with a frame sets it to 0.
    s.keyboardHeight = 5;
    kestrova::platform::postKeyboardWillShowForTesting(std::nullopt);
    EXPECT_TRUE(s.isKeyboardAppear);
    EXPECT_DOUBLE_EQ(s.keyboardHeight, 5);
    kestrova::platform::postKeyboardWillHideForTesting(std::nullopt);
    EXPECT_FALSE(s.isKeyboardAppear);
    EXPECT_DOUBLE_EQ(s.keyboardHeight, 5);
}

TEST_F(CardScreenTest, ARealKeyboardMovesTheToasts) {
    session("01712345678");
    knownCustomer(0);
    load();
    ASSERT_TRUE(test_support::focus(screen->tfCardHolderName()));
    // Here the platform itself announces the keyboard when the field gets the focus, so the whole
    // chain is tested and not just the handling of a posted notice.
    EXPECT_DOUBLE_EQ(screen->keyboardHeight, 216 + 60);
    screen->dismissKeyboard();
    EXPECT_FALSE(screen->tfCardHolderName()->isFirstResponder());
    EXPECT_FALSE(screen->isKeyboardAppear);
}

TEST_F(CardScreenTest, TheDismissTapLetsTheTappedControlAct) {
    session("01712345678");
    knownCustomer(0);
    load();
    auto& s = *screen;
    ASSERT_EQ(s.view()->gestureRecognizers().size(), 1u);
    // With the default setting the recognizer would cancel the touch once it recognized the tap,
    // and the control under the finger would not act.
    EXPECT_FALSE(s.view()->gestureRecognizers()[0]->cancelsTouchesInView());
    // A tap on empty space ends editing.
    ASSERT_TRUE(test_support::focus(s.tfEnterCardNumber()));
    // Created after the field has the focus, so that it counts what the tap causes and not the
    // keyboard's first appearance.
    test_support::KeyboardLog keyboard;
    test_support::tapAt(kestrova::platform::CGPoint{200, 600});
    EXPECT_FALSE(s.tfEnterCardNumber()->isFirstResponder());
    EXPECT_EQ(keyboard.hides(), 1);
    // A tap on another field ends editing of the first and still focuses the one tapped.
    ASSERT_TRUE(test_support::focus(s.tfEnterCardNumber()));
    keyboard.clear();
    ASSERT_TRUE(test_support::tap(s.tfCVV()));
    EXPECT_TRUE(s.tfCVV()->isFirstResponder());
    // At least one and not exactly one: moving from field to field has to end the first edit, but
    // the number of hide notices is left open.
    EXPECT_GE(keyboard.hides(), 1);
}

// ---- Saved-card list layout ----

// The list ends where the screen does: under a message the table is shorter by the message's
// height, at every layout pass.
TEST_F(CardScreenTest, TheLayoutPassKeepsTheListWithinTheScreen) {
    session("01712345678", 2);
    knownCustomer(2);
    load();
    auto& s = *screen;
    auto table = s.tableViewSavedCard();
    s.setEmiSelectionMessageForSavedCards("6 Months\non card 4111 11** **** 1111");
    EXPECT_EQ(s.emiSelectionMessageLabel()->text(), "6 Months\non card 4111 11** **** 1111");
    // The message has two lines and the label is 40 high, so the table starts at 40 and keeps 667
    // - 40 = 627.
    EXPECT_DOUBLE_EQ(s.emiSelectionMessageLabel()->frame().height(), 40);
    EXPECT_DOUBLE_EQ(table->frame().minY(), 40);
    EXPECT_DOUBLE_EQ(table->frame().height(), 667 - 40);
    // The next layout pass keeps it so.
    s.view()->setNeedsLayout();
    s.view()->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(table->frame().height(), 667 - 40);
    EXPECT_DOUBLE_EQ(table->frame().minY(), 40);
    // Clearing the message gives the label no height and the table the top.
    s.setEmiSelectionMessageForSavedCards(std::nullopt);
    EXPECT_EQ(s.emiSelectionMessageLabel()->text(), "");
    EXPECT_DOUBLE_EQ(s.emiSelectionMessageLabel()->frame().height(), 0);
    EXPECT_EQ(table->frame(), (CGRect{10, 0, 355, 667}));
}

// A guest has no list to fill, yet the layout pass touches the container and the table, so both
// must exist. The table's x is 0 here because it has not been placed in the list, where it would
// be at 10.
TEST_F(CardScreenTest, AGuestsListContainerIsEmptyAndOnlyHeightsFollowTheView) {
    session("01712345678");
    load();
    auto& s = *screen;
    s.view()->setNeedsLayout();
    s.view()->layoutIfNeeded();
    ASSERT_TRUE(s.isCardListViewBuilt());
    EXPECT_TRUE(s.cardListView()->subviews().empty());
    EXPECT_DOUBLE_EQ(s.tableViewSavedCard()->frame().minX(), 0);
    // A new size changes the two heights only.
    s.view()->setFrame(CGRect{0, 0, 320, 500});
    s.view()->layoutIfNeeded();
    // The width stays at 375 although the view is now 320 wide; just the height follows, from 667
    // to 500.
    EXPECT_EQ(s.cardListView()->frame(), (CGRect{0, 0, 375, 500}));
    EXPECT_EQ(s.tableViewSavedCard()->frame(), (CGRect{0, 0, 355, 500}));
}

TEST_F(CardScreenTest, SavedCardRowsAndHeights) {
    session("01712345678", 2);
    knownCustomer(2);
    (*dataHandler().cardsArray())[1]->eligibleOffers =
        std::make_shared<const std::vector<std::shared_ptr<DiscountList>>>(
            std::vector{std::make_shared<DiscountList>()});
    load();
    auto table = screen->tableViewSavedCard();
    EXPECT_EQ(table->numberOfRows(0), 3);
    EXPECT_DOUBLE_EQ(table->rectForRow({0, 0}).size.height, 65);
    // The second card was given an offer before loading, and its row is 30 points higher than the
    // plain 65. The row and section are named in that order.
    EXPECT_DOUBLE_EQ(table->rectForRow({1, 0}).size.height, 95);
    EXPECT_DOUBLE_EQ(table->rectForRow({2, 0}).size.height, 65);
    // Cells are created during layout, so cellForRow has nothing to return before it. The three
    // rows need 65 + 95 + 65 = 225 points and fit on the page, so the last one exists too.
    table->layoutIfNeeded();
    EXPECT_TRUE(std::dynamic_pointer_cast<CardListTableViewCell>(table->cellForRow({0, 0})));
    EXPECT_TRUE(std::dynamic_pointer_cast<AnotherCardCustomCell>(table->cellForRow({2, 0})));
    EXPECT_EQ(table->separatorStyle(), kestrova::platform::UITableView::SeparatorStyle::none);
}

TEST_F(CardScreenTest, ReloadSavedCardListAsksForTheRowsAgain) {
    session("01712345678", 2);
    knownCustomer(2);
    load();
    // The table keeps the row count it last asked for, so removing a card from the data changes
    // nothing until the reload. Then one card and the row for another card make 2.
    dataHandler().cardsArray()->pop_back();
    screen->reloadSavedCardList();
    EXPECT_EQ(screen->tableViewSavedCard()->numberOfRows(0), 2);
}

}  // namespace
}  // namespace kestrova::testing

namespace kestrova::testing {
namespace {

// ---- Other cards ----

class OtherCardsSwitchTest : public CardScreenTest {
protected:
    // The gateway goes in before loading so that the grid has an item to tap, and a known customer
    // without cards makes the form, which holds the Other Cards button, the first view.
    void SetUp() override {
        CardScreenTest::SetUp();
        Desc gateway;
        gateway.name = "dbbl_nexus";
        gateway.type = "othercards";
        dataHandler().otherCardsGW = gatewayEntries({gateway});
        session("01712345678");
        knownCustomer(0);
        load();
    }
};

TEST_F(OtherCardsSwitchTest, OtherCardsShowsTheGridInTheRootView) {
    auto& s = *screen;
    s.tfCVV()->setText("123");
    s.cvvValid = true;
    const double contentBefore = s.contentSize;
    ASSERT_TRUE(test_support::tap(s.otherCardsBtn()));
    EXPECT_EQ(s.getVisibleView(), 7);
    EXPECT_FALSE(s.scrollView()->superview());
    EXPECT_TRUE(isIn(s.otherCardView(), s.view()));
    EXPECT_EQ(payment->paymentMethods.back(), PaymentMethod::OtherCards);
    EXPECT_EQ(payment->previousPaymentMethods.back(), PaymentMethod::OtherCards);
    // Leaving the form drops the CVV and with it the permission to pay, as logging out does.
    EXPECT_EQ(s.tfCVV()->text(), "");
    EXPECT_FALSE(s.cvvValid);
    EXPECT_EQ(payment->payButtonEnabled.back(), false);
    // Opening the grid must not touch the form's height, because the grid is placed in the root
    // view and does not use the scroll view.
    EXPECT_DOUBLE_EQ(s.contentSize, contentBefore);
    EXPECT_EQ(s.otherCardView()->frame(), (CGRect{0, 0, 375, 667}));
    // The grid registers itself for this role, while the screen stays the delegate for card
    // payments.
    EXPECT_EQ(paymentHandler().paymentMethodOtherCardDelegate.lock().get(),
              static_cast<PaymentMethodOtherCardDelegate*>(s.otherCardView().get()));
}

TEST_F(OtherCardsSwitchTest, BackFromTheGridShowsTheFormAndClearsTheChoice) {
    // A small model is used so that a wrongly added 50 would show in the height checked after
    // going back.
    setCardScreenModelNameForTesting("iPhone SE");
    auto& s = *screen;
    ASSERT_TRUE(test_support::tap(s.otherCardsBtn()));
    auto grid = s.otherCardView();
    // The items exist after a layout pass; tapping before it would find nothing.
    grid->layoutIfNeeded();
    ASSERT_TRUE(test_support::tapItem(grid->otherCardOptionsCollectionView(), {0, 0}));
    ASSERT_TRUE(grid->selectedOCGW());
    // Set by hand so that the reset on the way back has something to undo.
    s.switchView()->setOn(true);
    s.isRememberMeOpen = true;
    ASSERT_TRUE(test_support::tap(grid->butttonBack()));
    EXPECT_EQ(s.getVisibleView(), 2);
    EXPECT_FALSE(grid->superview());
    EXPECT_TRUE(isIn(s.scrollView(), s.view()));
    EXPECT_TRUE(isIn(s.unSavedCardView(), s.scrollView()));
    EXPECT_FALSE(s.switchView()->isOn());
    EXPECT_FALSE(s.isRememberMeOpen);
    EXPECT_TRUE(s.bottomView()->isHidden());
    // The height starts again from one form, 635 + 50 = 685, where the first load of this customer
    // had left twice that.
    EXPECT_DOUBLE_EQ(s.contentSize, 635 + 50);
    EXPECT_DOUBLE_EQ(s.scrollView()->contentSize().height, 635 + 50);  // no small-screen addition
    EXPECT_EQ(payment->paymentMethods.back(), PaymentMethod::CardPayment);
    EXPECT_EQ(payment->previousPaymentMethods.back(), PaymentMethod::CardPayment);
    EXPECT_FALSE(grid->selectedOCGW());
    // A second visit shows the same grid.
    ASSERT_TRUE(test_support::tap(s.otherCardsBtn()));
    // The grid object is kept and reused, which is why going back has to clear the chosen gateway:
    // it would otherwise still be selected on this visit.
    EXPECT_EQ(s.otherCardView(), grid);
}

// The screen holds on to the grid after the logout, so it is the missing superview that shows it
// has left the page.
TEST_F(OtherCardsSwitchTest, LogoutFromTheGridRemovesIt) {
    auto& s = *screen;
    ASSERT_TRUE(test_support::tap(s.otherCardsBtn()));
    s.didLogout();
    EXPECT_FALSE(s.otherCardView()->superview());
    EXPECT_EQ(s.getVisibleView(), 2);
    EXPECT_TRUE(isIn(s.scrollView(), s.view()));
    EXPECT_EQ(payment->paymentMethods.back(), PaymentMethod::CardPayment);
}

}  // namespace
}  // namespace kestrova::testing
