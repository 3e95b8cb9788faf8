// Remember Me, "Skip This Step" and "Change Number" of the login page, and the saved-card rows'
// own behaviour (offer strip, touch blocker, the payment screen's reset), without the gateway.

#include "CardsTestSupport.h"
#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/platform/uikit/UIKeyboard.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova::testing {
namespace {

// Drives the card page without a gateway and checks what the customer would see and what the page
// reports. One fixture fills in the card form as a guest who skipped the login; the other puts two
// saved cards into the shared data handler and then loads the page over them. The tests tap, type
// or call the page's handlers, then read its views and flags. The lists on `payment` collect the
// page's reports in order, so `back()` is the latest one. Customer data has to be in place before
// `load()`, and tests let animations run before they measure frames.
constexpr int kTouchBlockerTag = 12904;

class RememberMeTest : public CardScreenTest {
protected:
    // The card form with its four flags as given, for a guest who skipped the login.
    void formWith(bool complete) {
        session("");
        load();
        // A failed ASSERT in this helper ends the helper and not the test that called it, so later
        // expectations may fail as a consequence of this step.
        ASSERT_TRUE(test_support::tap(screen->btnSkipStep()));
        test_support::advance(0.6);
        auto& s = *screen;
        ASSERT_TRUE(test_support::typeText(s.tfEnterCardNumber(), "4111111111111111"));
        // The expiry is handed straight to the page's callback with a throwaway input view, so no
        // date picker has to be on screen.
        s.cardExpiryDateInputView(*std::make_shared<CardExpiryDateInputView>(), "09", "2030");
        // The CVV alone decides whether the form is complete: "123" is enough for this card, while
        // "12" is one digit short and every other field stays filled.
        ASSERT_TRUE(test_support::typeText(s.tfCVV(), complete ? "123" : "12"));
        ASSERT_TRUE(test_support::typeText(s.tfCardHolderName(), "Rahim Uddin"));
        // Ends the last field's edit, so the tests start with no field being edited and the
        // keyboard away.
        s.dismissKeyboard();
    }
};

TEST_F(RememberMeTest, SkipThisStepOpensTheFormWithoutMyCards) {
    session("");
    load();
    auto& s = *screen;
    ASSERT_TRUE(test_support::tap(s.btnSkipStep()));
    test_support::advance(0.6);
    EXPECT_EQ(s.getVisibleView(), 2);
    // The saved-card view is taken out of the view tree, not merely hidden, while the form's view
    // is put into the scroll view.
    EXPECT_FALSE(s.savedCardView()->superview());
    EXPECT_TRUE(isIn(s.unSavedCardView(), s.scrollView()));
    // A guest has neither saved cards to go back to nor a number to change, so both buttons stay
    // hidden on the form.
    EXPECT_TRUE(s.myCradsBtn()->isHidden());
    EXPECT_TRUE(s.btnChangeNumber()->isHidden());
    EXPECT_EQ(payment->paymentMethods.back(), PaymentMethod::CardPayment);
    // The expected position is worked out from the frame above it, so the check holds wherever the
    // holder name field ends: the row starts `extraPading` plus 15 points below it.
    EXPECT_DOUBLE_EQ(s.viewRememberMe()->frame().minY(),
                     s.holderNameView()->frame().maxY() + s.extraPading + 15);
}

TEST_F(RememberMeTest, ChangeNumberOnTheLoginPageOpensTheField) {
    session("01712345678");
    load();
    auto& s = *screen;
    // The button is offered because the session brought a number; the steps below show that it
    // hides itself once used.
    ASSERT_FALSE(s.btnChangeNumber()->isHidden());
    s.changNumberButtonTapped();
    EXPECT_EQ(s.tfMobileNumber()->text(), "");
    EXPECT_TRUE(s.tfMobileNumber()->isFirstResponder());
    // The emptied field leaves no number to confirm, so the button is disabled and takes the
    // store's disabled colour as well.
    EXPECT_FALSE(s.confirmBtn()->isEnabled());
    EXPECT_EQ(s.confirmBtn()->backgroundColor(), uiHandler().colorStore.color_confirm_btn_disable);
    EXPECT_TRUE(s.btnChangeNumber()->isHidden());
    EXPECT_FALSE(s.llExPhoneNumber->isHidden());
    EXPECT_TRUE(isIn(s.llExPhoneNumber, s.savedCardView()));
    // The example text overlaps the bottom 20 points of the number view's frame: a view ending at
    // 200 would put the text at 180.
    EXPECT_DOUBLE_EQ(s.llExPhoneNumber->frame().minY(), s.phoneNumberView()->frame().maxY() - 20);
}

TEST_F(RememberMeTest, AnIncompleteFormTurnsRememberMeBackOff) {
    formWith(false);
    auto& s = *screen;
    s.isSaved = "true";  // as an earlier choice may have left it
    // The toggle really turns the switch on; the page's handler then finds the short CVV and turns
    // it off again, which is why `isOn()` is false below.
    ASSERT_TRUE(test_support::toggle(s.switchView()));
    EXPECT_FALSE(s.switchView()->isOn());
    EXPECT_EQ(s.isSaved, "false");
    // `rememberMeValid` turns false while an opened number section waits for a number. Here the
    // section never opened, so nothing is outstanding.
    EXPECT_TRUE(s.rememberMeValid);
    EXPECT_FALSE(s.isRememberMeOpen);
    auto toast = test_support::findViewWithText("Please enter valid information");
    ASSERT_TRUE(toast);
    // Converting to a null view gives window coordinates, so the gap is measured from the toast's
    // bottom edge to the window's bottom edge, whatever view holds the toast.
    EXPECT_DOUBLE_EQ(window()->bounds().height() - toast->convert(toast->bounds(), nullptr).maxY(),
                     40);
    EXPECT_FALSE(payment->payButtonEnabled.back());
}

TEST_F(RememberMeTest, ANewCustomerOpensAndClosesTheNumberSection) {
    formWith(true);
    auto& s = *screen;
    // Taken before the first toggle, so that the growth on opening and the return on closing are
    // both measured against the same height.
    const auto contentBefore = s.contentSize;
    ASSERT_TRUE(test_support::toggle(s.switchView()));
    // Lets the opening animation run, since the frames and the scroll offset are read next.
    test_support::advance(0.4);
    EXPECT_TRUE(s.isRememberMeOpen);
    // The choice to save is recorded at once, but the open section still lacks a number. That
    // holds payment back although the card fields are complete.
    EXPECT_FALSE(s.rememberMeValid);
    EXPECT_EQ(s.isSaved, "true");
    EXPECT_FALSE(s.bottomView()->isHidden());
    EXPECT_FALSE(s.ivHelpImageView()->isHidden());
    EXPECT_FALSE(s.buttonHelp->isHidden());
    EXPECT_DOUBLE_EQ(s.bottomView()->frame().minY(), s.viewRememberMe()->frame().maxY() + 10);
    EXPECT_DOUBLE_EQ(s.contentSize, contentBefore + 240);
    EXPECT_DOUBLE_EQ(s.scrollView()->contentOffset().y, 73);
    EXPECT_FALSE(payment->payButtonEnabled.back());
    // The section's number box is laid out to the Remember Me row.
    const auto box = s.viewMobileNumber()->frame();
    EXPECT_DOUBLE_EQ(box.width(), s.viewRememberMe()->frame().width());
    // The confirm button begins 70 points left of the box's right edge, so its position follows
    // the width of the Remember Me row.
    EXPECT_DOUBLE_EQ(s.confirmBtn()->frame().minX(), box.width() - 70);

    // The second toggle has to undo everything the first did: section hidden, height restored,
    // choice withdrawn. The pay button comes back on because the card fields are still complete.
    ASSERT_TRUE(test_support::toggle(s.switchView()));
    test_support::advance(0.4);
    EXPECT_FALSE(s.isRememberMeOpen);
    EXPECT_TRUE(s.rememberMeValid);
    EXPECT_EQ(s.isSaved, "false");
    EXPECT_TRUE(s.bottomView()->isHidden());
    EXPECT_DOUBLE_EQ(s.contentSize, contentBefore);
    EXPECT_TRUE(payment->payButtonEnabled.back());
}

TEST_F(RememberMeTest, AKnownCustomerSavesWithoutBeingAsked) {
    session("01712345678");
    // The customer is known but has no saved cards, so the page opens directly on the card form
    // (2) instead of the login or the list. Both calls come before `load()`, which acts on them.
    knownCustomer(0);
    load();
    auto& s = *screen;
    ASSERT_EQ(s.getVisibleView(), 2);
    ASSERT_TRUE(test_support::typeText(s.tfEnterCardNumber(), "4111111111111111"));
    s.cardExpiryDateInputView(*std::make_shared<CardExpiryDateInputView>(), "09", "2030");
    ASSERT_TRUE(test_support::typeText(s.tfCVV(), "123"));
    ASSERT_TRUE(test_support::typeText(s.tfCardHolderName(), "Rahim Uddin"));
    ASSERT_TRUE(test_support::toggle(s.switchView()));
    // The number is already known, so nothing is left to ask: the choice is saved, the section
    // stays shut and payment stays enabled, unlike for a new customer.
    EXPECT_EQ(s.isSaved, "true");
    EXPECT_TRUE(s.rememberMeValid);
    EXPECT_FALSE(s.isRememberMeOpen);
    EXPECT_TRUE(s.bottomView()->isHidden());
    // The help image follows the switch even though the section below it never opens: shown when
    // on, hidden again when off.
    EXPECT_FALSE(s.ivHelpImageView()->isHidden());
    EXPECT_TRUE(payment->payButtonEnabled.back());
    ASSERT_TRUE(test_support::toggle(s.switchView()));
    EXPECT_EQ(s.isSaved, "false");
    EXPECT_TRUE(s.ivHelpImageView()->isHidden());
}

// Two cards are listed: the first has an offer and a known type, the second has no offer and an
// unknown type. Row 2 is the extra row after the cards.
class SavedCardRowsTest : public CardScreenTest {
protected:
    void SetUp() override {
        CardScreenTest::SetUp();
        session("01712345678", 2);
        knownCustomer(2);
        // The records are changed after `knownCustomer` has created them and before `load()`
        // builds rows from them, so the rows show the changed values from the start.
        auto& cards = *dataHandler().cardsArray();
        cards[0]->cardindex = "A";
        cards[0]->type = "VISA";
        auto offer = std::make_shared<DiscountList>();
        offer->discountTitle = "10% off";
        // The offers are held as a shared list of const elements, so a new list is built and
        // assigned as a whole instead of being added to.
        cards[0]->eligibleOffers =
            std::make_shared<const std::vector<std::shared_ptr<DiscountList>>>(std::vector{offer});
        cards[1]->cardindex = "B";
        cards[1]->type = "visa";  // not a brand the list knows
        load();
        // A table creates its cells during layout. Without this pass `cellForRow` could return
        // null for rows that would be in view.
        table()->layoutIfNeeded();
    }
    std::shared_ptr<kestrova::platform::UITableView> table() const {
        return screen->tableViewSavedCard();
    }
    // Gives null when the row has no cell at the moment or holds a cell of another type, as the
    // last row does.
    std::shared_ptr<CardListTableViewCell> cell(int row) const {
        return std::dynamic_pointer_cast<CardListTableViewCell>(table()->cellForRow({row, 0}));
    }
};

TEST_F(SavedCardRowsTest, ACardWithOffersShowsTheFirstOfferInATallerRow) {
    // An offer makes the row 30 points taller, 95 instead of 65. The strip takes 25 of them and
    // moves the card image down from 5 to 30.
    EXPECT_DOUBLE_EQ(table()->rectForRow({0, 0}).height(), 95);
    EXPECT_DOUBLE_EQ(table()->rectForRow({1, 0}).height(), 65);
    EXPECT_DOUBLE_EQ(table()->rectForRow({2, 0}).height(), 65);
    ASSERT_TRUE(cell(0) && cell(1));
    EXPECT_TRUE(cell(0)->hasOffer);
    EXPECT_EQ(cell(0)->llOfferText->text(), "10% off");
    EXPECT_DOUBLE_EQ(cell(0)->viewOfferSection->frame().height(), 25);
    EXPECT_DOUBLE_EQ(cell(0)->ivCardImageView->frame().minY(), 30);
    EXPECT_DOUBLE_EQ(cell(0)->llBankName->frame().minY(), cell(0)->llCardNumber->frame().maxY());
    EXPECT_FALSE(cell(1)->hasOffer);
    EXPECT_DOUBLE_EQ(cell(1)->viewOfferSection->frame().height(), 0);
    EXPECT_DOUBLE_EQ(cell(1)->ivCardImageView->frame().minY(), 5);
    EXPECT_TRUE(cell(1)->llOfferText->isHidden());
}

TEST_F(SavedCardRowsTest, TheCvvBlockerCoversTheScreenUntilATapEndsTheEdit) {
    ASSERT_TRUE(test_support::tapRow(table(), {1, 0}));
    // A type outside the brand list: no gateway reported, but the CVV is asked for.
    EXPECT_TRUE(payment->selectedGateways.empty());
    EXPECT_FALSE(cell(1)->cvvView->isHidden());
    auto blocker = screen->view()->viewWithTag(kTouchBlockerTag);
    ASSERT_TRUE(blocker);
    // The last subview lies on top of its siblings, so the blocker gets a touch before anything
    // beneath it.
    EXPECT_EQ(screen->view()->subviews().back(), blocker);
    // A tap anywhere lands on the blocker, not on the control below, and ends the edit.
    test_support::tap(cell(0)->btnDeleteExtraButton);
    // No alert means the delete button under the finger never received the tap; otherwise it would
    // have asked for confirmation.
    EXPECT_FALSE(test_support::presentedAlert());
    EXPECT_FALSE(cell(1)->tfCVV->isFirstResponder());
    EXPECT_FALSE(screen->view()->viewWithTag(kTouchBlockerTag));
}

TEST_F(SavedCardRowsTest, LeavingSavedCardPaymentForgetsTheChoice) {
    ASSERT_TRUE(test_support::tapRow(table(), {1, 0}));
    test_support::typeText(cell(1)->tfCVV, "555");
    ASSERT_TRUE(payment->payButtonEnabled.back());
    // What the payment screen does when its page change leaves saved-card payment.
    screen->reloadSavedCardList();
    // The payment screen holds the page weakly, so the pointer is locked before use and a null
    // would mean that nobody answers for the saved card.
    auto saved = paymentHandler().paymentMethodSaveCardDelegate.lock();
    ASSERT_TRUE(saved);
    saved->resetSavedCardSelection();
    // Builds the rows again after the reset, so that `cell(1)` below reads the current row and not
    // an outdated one.
    table()->layoutIfNeeded();
    EXPECT_FALSE(payment->payButtonEnabled.back());
    EXPECT_FALSE((*dataHandler().cardsArray())[1]->isSelected);
    const auto data = saved->savedCardPaymentData();
    EXPECT_EQ(data.card_cvv, "");
    EXPECT_EQ(data.cardindex, "");
    EXPECT_EQ(data.emi_tenure, "");
    EXPECT_EQ(data.emi_bank_id, "");
    // The EMI flag falls back to "0", while the tenure, the bank and the card index become empty
    // text.
    EXPECT_EQ(data.is_emi, "0");
    ASSERT_TRUE(cell(1));
    EXPECT_TRUE(cell(1)->cvvView->isHidden());
    EXPECT_EQ(cell(1)->tfCVV->text(), "");
    // A tap selects the card afresh rather than taking back a choice already forgotten.
    ASSERT_TRUE(test_support::tapRow(table(), {1, 0}));
    EXPECT_TRUE((*dataHandler().cardsArray())[1]->isSelected);
    EXPECT_FALSE(cell(1)->cvvView->isHidden());
}

}  // namespace
}  // namespace kestrova::testing
