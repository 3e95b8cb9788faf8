// The customer on the card page and the offers screen: the login view's skip, the card form with
// its expiry and EMI pickers, the keyboard, and the choice of an offer.

#include <string>

#include "demo-host/Checkout.h"
#include "demo-host/Transcript.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/core/Enums.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/info/OffersViewController.h"
#include "kestrova/platform/automation/Actions.h"
#include "kestrova/platform/automation/TextInput.h"
#include "kestrova/platform/automation/Time.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UITableView.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "kestrova/widgets/CardExpiryDateInputView.h"
#include "kestrova/widgets/EMISelectionInputView.h"

namespace demo {

namespace automation = kestrova::platform::automation;

namespace {

// The page is found through the payment handler's weak card delegate, so the result is null when
// no delegate is set, when it has gone, or when it is of another class. Each step below looks it
// up anew and checks for null first.
std::shared_ptr<kestrova::CardsPaymentViewController> cardPage() {
    return std::dynamic_pointer_cast<kestrova::CardsPaymentViewController>(
        kestrova::paymentHandler().paymentMethodCardDelegate.lock());
}

// Null when there is no navigation controller, or when the screen on top of its stack is of
// another class.
std::shared_ptr<kestrova::KestrovaHomeViewController> paymentScreen() {
    auto navigation = kestrova::uiHandler().mainNavigationController;
    if (!navigation) return nullptr;
    return std::dynamic_pointer_cast<kestrova::KestrovaHomeViewController>(
        navigation->topViewController());
}

// The window's layout pass, so that views that just appeared can be reached by a tap.
void layOut() {
    // Without a key window nothing is laid out, and the step goes on to its tap, which reports its
    // own failure.
    if (auto window = kestrova::platform::UIApplication::shared().keyWindow())
        window->layoutIfNeeded();
}

}  // namespace

// Works from either state of the page: with the card form already showing it succeeds without a
// tap, and a view that is neither login nor form ends the step.
bool Checkout::skipLogin() {
    auto page = cardPage();
    if (!page) return fail("no card page");
    if (page->getVisibleView() == kestrova::viewTag(kestrova::CardViewUIType::CARD_INPUT_VIEW))
        return true;
    if (page->getVisibleView() != kestrova::viewTag(kestrova::CardViewUIType::LOGIN_VIEW)) {
        return fail("the card page shows neither the login nor the card form");
    }
    transcript().action("taps \"" + page->btnSkipStep()->currentTitle().value_or("") + "\"");
    layOut();
    if (!automation::tap(page->btnSkipStep())) return fail("the skip button took no tap");
    settle(1);
    // The view is read again after the pause, since a tap that landed does not prove that the form
    // opened. fail() records the problem and returns false, so the right side runs only when the
    // check does not hold.
    return page->getVisibleView() == kestrova::viewTag(kestrova::CardViewUIType::CARD_INPUT_VIEW) ||
           fail("the card form did not open");
}

// The fields are filled in order and the first refusal ends the step, leaving what was already
// typed in place. monthRow and yearRow are rows of the pickers, not a month number or a year.
bool Checkout::typeCard(const NewCard& card) {
    auto page = cardPage();
    if (!page) return fail("no card page");
    layOut();
    // Only the number's length is written down: the digits are the customer's.
    transcript().action("types a card number (" + std::to_string(card.number.size()) + " digits)");
    if (!automation::typeText(page->tfEnterCardNumber(), card.number))
        return fail("the number was refused");
    // Unlike settle(), this wait neither advances the customer's time nor looks at the screen.
    automation::runUntilIdle(options_.networkLimitSeconds);  // the offer and EMI checks of its BIN
    transcript().action("opens the expiry picker");
    if (!automation::focus(page->tfExpiryDate())) return fail("the expiry field took no focus");
    auto picker = std::dynamic_pointer_cast<kestrova::CardExpiryDateInputView>(
        page->tfExpiryDate()->inputView());
    if (!picker) return fail("no expiry picker");
    // Month and year are two separate pickers, so both picks use column 0.
    if (const auto r = automation::pick(*picker->pickerViewMonth, card.monthRow, 0); !r)
        return fail(r.message);
    if (const auto r = automation::pick(*picker->pickerViewYear, card.yearRow, 0); !r)
        return fail(r.message);
    // Read back from the field after both picks, so the transcript shows what the form holds and
    // not the rows asked for.
    transcript().action("picks the expiry " + page->tfExpiryDate()->text());
    // Neither the CVV nor its length goes into the transcript.
    transcript().action("types the CVV");
    if (!automation::typeText(page->tfCVV(), card.cvv)) return fail("the CVV was refused");
    transcript().action("types the name \"" + card.name + "\"");
    if (!automation::typeText(page->tfCardHolderName(), card.name))
        return fail("the name was refused");
    settle(1);
    return true;
}

// Comes after typeCard(), which waits for the EMI checks that the card number sets off.
bool Checkout::pickEmiTenure(int row) {
    auto page = cardPage();
    if (!page) return fail("no card page");
    auto field = page->tfAvailEMI();
    // Looked up before the field takes focus, so a card without instalments ends here with its own
    // message and no picker is reported as opened.
    auto picker = std::dynamic_pointer_cast<kestrova::EMISelectionInputView>(field->inputView());
    if (!picker) return fail("no EMI picker: the card's bank offers no instalments");
    transcript().action("opens the EMI picker");
    if (!automation::focus(field)) return fail("the EMI field took no focus");
    if (const auto r = automation::pick(*picker->pickerViewTenure, row, 0); !r)
        return fail(r.message);
    transcript().action("picks the EMI \"" + field->text() + "\"");
    settle(0.5);
    return true;
}

// The keyboard's state is kept by the payment screen while the view to tap is on the card page, so
// both are needed. With no keyboard up there is nothing to do.
bool Checkout::closeKeyboard() {
    auto page = cardPage();
    auto screen = paymentScreen();
    if (!page || !screen) return fail("no card page");
    if (!screen->isKeyboardAppear) return true;
    transcript().action("taps beside the fields to close the keyboard");
    layOut();
    if (!automation::tap(page->llRememberMe()))
        return fail("the tap beside the fields was not taken");
    settle(0.5);
    // The flag is read again after the half second, which gives the keyboard time to go.
    return !screen->isKeyboardAppear || fail("the keyboard stayed");
}

// The index counts from 0 and the failure message from 1: index 2 on a list of two offers gives
// "no offer 3 on the list". In the offer path this runs before typeCard(), because the form is
// emptied for a chosen offer.
bool Checkout::chooseOffer(std::size_t index) {
    auto screen = paymentScreen();
    if (!screen) return fail("no payment screen");
    transcript().action("taps the offers button");
    layOut();
    if (!automation::tap(screen->btnOffer())) return fail("the offers button took no tap");
    settle(kestrova::KestrovaHomeViewController::animatedTransitionDuration);
    auto navigation = kestrova::uiHandler().mainNavigationController;
    // The offers screen is presented over the navigation controller, not pushed on its stack, so
    // it is looked for there once the transition's time has passed.
    auto offers = std::dynamic_pointer_cast<kestrova::OffersViewController>(
        navigation ? navigation->presentedViewController() : nullptr);
    if (!offers) return fail("no offers screen");
    // Must stay ahead of the subscript below, which needs an index within the list.
    if (index >= offers->offers().size())
        return fail("no offer " + std::to_string(index + 1) + " on the list");
    const auto& offer = offers->offers()[index];
    transcript().action("chooses the offer \"" + offer->discountTitle.value_or("") + "\"");
    layOut();
    // The row in section 0 has the same index as the offer in the list, so the tapped row and the
    // offer compared at the end belong together.
    if (!automation::tapRow(offers->offerTableView(),
                            kestrova::platform::IndexPath::forRow(static_cast<int>(index), 0))) {
        return fail("the offer's row took no tap");
    }
    settle(kestrova::KestrovaHomeViewController::animatedTransitionDuration);
    settle(1);  // the offer comes back to the payment screen and the card page
    // Success is judged by the offer the payment screen now holds, not by the row having taken the
    // tap.
    return screen->currentOffer() == offer || fail("the payment screen did not take the offer");
}

}  // namespace demo
