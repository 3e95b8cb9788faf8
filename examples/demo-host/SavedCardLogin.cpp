// The customer's one-time-password login on the card page and the payment with a saved card of
// the list it opens.

#include <string>

#include "demo-host/Checkout.h"
#include "demo-host/Transcript.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/core/Enums.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/platform/automation/Actions.h"
#include "kestrova/platform/automation/TextInput.h"
#include "kestrova/platform/automation/Time.h"
#include "kestrova/platform/automation/ViewQuery.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UITableView.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "kestrova/platform/uikit/UIViewController.h"
#include "kestrova/widgets/QelOTPViews.h"

namespace demo {

namespace automation = kestrova::platform::automation;
using kestrova::CardViewUIType;
// Given to settle() after a step that brings up another view, so that the next look at the page
// comes after the animation.
constexpr double kTransition = kestrova::platform::UIViewController::animatedTransitionDuration;

namespace {

// The card page is reached through the payment handler's weak delegate, so this is null once the
// page is gone or when the delegate is of another class. Callers check it before each use.
std::shared_ptr<kestrova::CardsPaymentViewController> cardPage() {
    return std::dynamic_pointer_cast<kestrova::CardsPaymentViewController>(
        kestrova::paymentHandler().paymentMethodCardDelegate.lock());
}

// Applies pending layout, so that a tap or focus that follows meets the views at their present
// places. Without a key window it does nothing.
void layOut() {
    if (auto window = kestrova::platform::UIApplication::shared().keyWindow())
        window->layoutIfNeeded();
}

// The box of the code entry that has the focus.
std::shared_ptr<kestrova::platform::UITextField> focusedBox(
    const std::shared_ptr<kestrova::QelOTPViews>& entry) {
    for (const auto& box : automation::findViews<kestrova::platform::UITextField>(entry)) {
        if (box->isFirstResponder()) return box;
    }
    return nullptr;
}

}  // namespace

// Goes from the login view to the code view to the card list, and checks which view is visible at
// each stage rather than trusting the taps. The first step that fails ends the login and leaves
// the page as it stands.
bool Checkout::logInWithCode() {
    auto page = cardPage();
    if (!page) return fail("no card page");
    if (page->getVisibleView() != kestrova::viewTag(CardViewUIType::LOGIN_VIEW)) return fail("no login view");
    // Checked before anything is typed, so a customer whose phone cannot be read does not set off
    // a login that cannot be ended.
    if (!options_.readOneTimePassword) return fail("the customer's phone cannot be read");
    layOut();
    auto number = page->tfMobileNumber();
    // A field that already holds the right number is left alone. Otherwise it is emptied first,
    // one backspace for each character (11 for an 11-digit number), because typing adds to what is
    // there.
    if (number->text() != options_.mobile) {
        transcript().action("types the mobile number");
        automation::backspace(number, static_cast<int>(number->text().size()));
        if (!automation::typeText(number, options_.mobile)) return fail("the mobile number was refused");
    }
    transcript().action("taps \"" + page->confirmBtn()->currentTitle().value_or("") + "\"");
    layOut();
    if (!automation::tap(page->confirmBtn())) return fail("the confirm button took no tap");
    settle(kTransition);
    if (page->getVisibleView() != kestrova::viewTag(CardViewUIType::OTP_VIEW_LOGIN)) {
        return fail("no code page after the confirm button");
    }
    // Read only now that the code view is up, since it is the confirm button's tap that leads to a
    // code being sent.
    const auto code = options_.readOneTimePassword(options_.mobile);
    if (!code || code->empty()) return fail("no code reached the customer's phone");
    // The code is the customer's: only its length is written down.
    transcript().action("reads the code from the text message and types it (" + std::to_string(code->size()) +
                        " digits)");
    layOut();
    auto entry = page->qelOTPVIEW();
    // The entry may have taken the focus by itself when it opened; only if no box has it is the
    // box tagged 1 focused.
    if (!focusedBox(entry)) {
        auto first =
            std::dynamic_pointer_cast<kestrova::platform::UITextField>(entry->viewWithTag(1));
        if (!first || !automation::focus(first)) return fail("the code's first box took no focus");
    }
    // The focused box is looked up again for each digit because the entry moves the focus on. If
    // the focus is gone while digits remain, the login fails here.
    for (char digit : *code) {
        auto box = focusedBox(entry);
        if (!box) return fail("no box of the code has the focus");
        // The entry takes each digit itself and moves the focus on, so the field's own answer
        // does not tell; the page that follows does.
        (void)automation::typeText(box, std::string(1, digit));
    }
    settle(kTransition);
    settle(1);
    return page->getVisibleView() == kestrova::viewTag(CardViewUIType::CARD_LISTVIEW) ||
           fail("the saved cards did not open after the code");
}

// Needs the card list on screen, as logInWithCode() leaves it. Success is read from the payment
// screen's pay button, not from the row or its field.
bool Checkout::chooseSavedCard(int row, const std::string& cvv) {
    auto page = cardPage();
    if (!page) return fail("no card page");
    auto table = page->tableViewSavedCard();
    layOut();
    // Rows count from 0 in the code and from 1 in the transcript: row 0 is written as row 1.
    transcript().action("taps the saved card of row " + std::to_string(row + 1));
    if (!automation::tapRow(table, kestrova::platform::IndexPath::forRow(row, 0)))
        return fail("the card's row took no tap");
    settle(0.5);
    // The EMI question comes up only for some cards, so no alert here is not a failure. An alert
    // without a "No EMI" action is.
    if (auto sheet = automation::presentedAlert()) {
        transcript().action("taps the alert's \"No EMI\"");
        if (!automation::tapAlertAction("No EMI")) return fail("the EMI question has no \"No EMI\"");
        settle(kTransition);
    }
    // The cell is fetched only after the tap and the alert are done with, so that the CVV goes
    // into the row as it is shown now. A row outside the visible part of the table gives no cell.
    auto cell = std::dynamic_pointer_cast<kestrova::CardListTableViewCell>(
        table->cellForRow(kestrova::platform::IndexPath::forRow(row, 0)));
    if (!cell) return fail("the card's row is not shown");
    transcript().action("types the card's CVV");
    // The row lets the field go once the CVV is whole, so the typing's own answer does not tell;
    // the pay button does.
    (void)automation::typeText(cell->tfCVV, cvv);
    settle(0.5);
    // The pay button belongs to the payment screen around the card page, so it is reached through
    // the top of the library's navigation stack. No navigation controller, or another screen on
    // top, counts as a failure.
    auto screen = std::dynamic_pointer_cast<kestrova::KestrovaHomeViewController>(
        kestrova::uiHandler().mainNavigationController
            ? kestrova::uiHandler().mainNavigationController->topViewController()
            : nullptr);
    return (screen && screen->buttonPay()->isEnabled()) || fail("the pay button stayed off after the CVV");
}

}  // namespace demo
