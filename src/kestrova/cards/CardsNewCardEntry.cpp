#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/core/KestrovaHandlers.h"

namespace kestrova {

void CardsPaymentViewController::textFieldDidChange(UITextField*) {}
void CardsPaymentViewController::reformatAsCardNumber(UITextField*) {}
bool CardsPaymentViewController::shouldChangeCharactersIn(UITextField&, platform::NSRange, const std::string&) {
    return true;
}
void CardsPaymentViewController::textFieldDidBeginEditing(UITextField&) {}
void CardsPaymentViewController::offerSelected(const platform::Notification&) {}
void CardsPaymentViewController::offerDeselected(const platform::Notification&) {}
void CardsPaymentViewController::resetCardInputForm() {}
void CardsPaymentViewController::updatePayButtonState() {
    if (auto delegate = paymentDelegate()) {
        delegate->setPayButtonEnabled(cardValid && expiryDateValid && cvvValid && cardHolderNameValid &&
                                      rememberMeValid);
    }
}

}  // namespace kestrova
