// The login by one-time password and the saved-card flows that run on the card screen: Remember
// Me, sending and verifying the code, the two countdowns, changing the number and switching to
// and from the saved-card list. Their bodies come with those flows; until then each action
// leaves the screen as it is.

#include "kestrova/cards/CardsPaymentViewController.h"

namespace kestrova {

void CardsPaymentViewController::switchIsChanged(platform::UISwitch*) {}
void CardsPaymentViewController::confirmButtonTapped() {}
void CardsPaymentViewController::changNumberButtonTapped() {}
void CardsPaymentViewController::skipButtonTapped() {}
void CardsPaymentViewController::otpChangNumberButtonTapped(UIButton*) {}
void CardsPaymentViewController::otpCardChangNumberButtonTapped(UIButton*) {}
void CardsPaymentViewController::otpResendBtnTapped(UIButton*) {}
void CardsPaymentViewController::otpCardResendBtnTapped() {}
void CardsPaymentViewController::myCardsAction(UIButton*) {}
void CardsPaymentViewController::btnOtherCardTapped(UIButton*) {}
void CardsPaymentViewController::startOtpTimer() {}
void CardsPaymentViewController::startOtpCardTimer() {}
void CardsPaymentViewController::timerAction() {}
void CardsPaymentViewController::timerOtpCardAction() {}
void CardsPaymentViewController::addTouchBlocker(UITextField&) {}
void CardsPaymentViewController::removeTouchBlocker(UITextField&) {}

}  // namespace kestrova
