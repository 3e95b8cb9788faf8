// The login by mobile number: Remember Me with its number section under the card form, "Skip
// This Step" and "Change Number" of the login page, and "Verify", which has the gateway send a
// one-time password and opens the code page that fits where the number was typed.

#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/ViewFrames.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/records/SendOTPModels.h"

namespace kestrova {

using platform::CGSize;
using Options = platform::UIViewAnimationOptions;

// Leaves the login page for the card form without a number. The number field is made usable again
// and emerges with its example label, because the same field serves the Remember Me section.
// `VISIBLE_VIEW` has to change as well, since `confirmButtonTapped` and `changNumberButtonTapped`
// choose their path by it.
void CardsPaymentViewController::skipButtonTapped() {
    bottomView()->setHidden(true);
    UIView::animate(0.6, 0, Options::showHideTransitionViews, [this] {
        savedCardView()->removeFromSuperview();
        // The total starts over from the container's own height, so nothing left in it by another
        // page is carried along.
        contentSize = containerView()->frame().height();
        btnChangeNumber()->setHidden(true);
        llExPhoneNumber->setHidden(false);
        tfMobileNumber()->setEnabled(true);
        tfMobileNumber()->setUserInteractionEnabled(true);
        myCradsBtn()->setHidden(true);
        VISIBLE_VIEW = viewTag(CardViewUIType::CARD_INPUT_VIEW);
        if (auto delegate = paymentDelegate())
            delegate->setPaymentMethod(PaymentMethod::CardPayment);
        // My Cards has just been hidden, so the row moves up under the holder's box, to the place
        // `makeContainerView` uses when there are no saved cards.
        frames::setY(*viewRememberMe(), frames::maxY(*holderNameView()) + extraPading + 15);
        scrollView()->addSubview(unSavedCardView());
    });
}

// Empties the number and switches Verify off on each path, so an empty number cannot be sent. On
// the login page it also brings the example label back in place of the button and opens the
// keyboard.
void CardsPaymentViewController::changNumberButtonTapped() {
    auto field = tfMobileNumber();
    field->setUserInteractionEnabled(true);
    const auto disabled = uiHandler().colorStore.color_confirm_btn_disable;
    if (VISIBLE_VIEW == viewTag(CardViewUIType::LOGIN_VIEW)) {
        llExPhoneNumber->setHidden(false);
        btnChangeNumber()->setHidden(true);
        field->setText("");
        confirmBtn()->setEnabled(false);
        field->becomeFirstResponder();
        confirmBtn()->setBackgroundColor(disabled);
        // Laid out last, after the label has been shown again and the number emptied.
        layoutExamplePhoneLabel();
    } else {
        field->setText("");
        confirmBtn()->setEnabled(false);
        confirmBtn()->setBackgroundColor(disabled);
    }
}

// Remember Me takes effect only once all four card fields are valid; otherwise the switch goes
// back off with a toast. With valid fields there are three cases: a known customer is only
// flagged, switching on opens the number section and holds payment back, and switching off undoes
// both.
void CardsPaymentViewController::switchIsChanged(platform::UISwitch*) {
    const bool on = switchView()->isOn();
    if (cardValid && expiryDateValid && cvvValid && cardHolderNameValid) {
        auto section = bottomView();
        // Placed anew on each change because the row may have moved, for instance through
        // `skipButtonTapped`. Adding a view that is already a child does not duplicate it.
        frames::setY(*section, frames::maxY(*viewRememberMe()) + 10);
        unSavedCardView()->addSubview(section);
        layoutMobileNumberSection(section);
        if (dataHandler().existingUser()) {
            // A known customer's number is proven already: nothing is asked, the section stays
            // out of sight.
            dismissKeyboard();
            section->setHidden(true);
            rememberMeValid = true;
            ivHelpImageView()->setHidden(!on);
            if (buttonHelp) buttonHelp->setHidden(!on);
            isSaved = on ? "true" : "false";
        } else if (on && !isRememberMeOpen) {
            dismissKeyboard();
            // Opening the section clears this flag and disables the pay button; the branch for
            // switching off restores both.
            rememberMeValid = false;
            isSaved = "true";
            isRememberMeOpen = true;
            UIView::animate(0.4, 0, Options::none, [this] {
                if (auto delegate = paymentDelegate()) delegate->setPayButtonEnabled(false);
                bottomView()->setHidden(false);
                // Grows the page by the section and 20 points: a section 180 high adds 200. The
                // test of `isRememberMeOpen` keeps this from being added twice, and the closing
                // branch subtracts the same amount.
                contentSize += bottomView()->frame().height() + 20;
                frames::setHeight(*unSavedCardView(), contentSize);
                setScrollContentSize(true);
                ivHelpImageView()->setHidden(false);
                if (buttonHelp) buttonHelp->setHidden(false);
            });
            scrollView()->setContentOffset(platform::CGPoint{0, 73}, true);
        } else if (!on) {
            dismissKeyboard();
            isSaved = "false";
            rememberMeValid = true;
            // The height is given back only if it was added before; without this test the page
            // would shrink each time the switch goes off.
            if (isRememberMeOpen) {
                isRememberMeOpen = false;
                UIView::animate(0.4, 0, Options::none, [this] {
                    if (auto delegate = paymentDelegate()) delegate->setPayButtonEnabled(true);
                    bottomView()->setHidden(true);
                    hideHelp();
                    contentSize -= bottomView()->frame().height() + 20;
                    frames::setHeight(*unSavedCardView(), contentSize);
                    setScrollContentSize(false);
                });
            }
        }
    } else {
        rememberMeValid = true;
        // Turned off in code: the saved flag follows, as the customer's own switch-off does.
        if (on) switchView()->setOn(false, false);
        isSaved = "false";
        showPageToast(localized(pleaseEnterValidInformationText));
    }
    // Reached from each branch, so that the pay button is brought up to date with the flags just
    // changed.
    updatePayButtonState();
}

// ---- Verify ----

void CardsPaymentViewController::confirmButtonTapped() {
    // The page is noted at the moment of the tap. The reply arrives later, when `VISIBLE_VIEW` may
    // have changed, and `codeSent` must open the code page that belongs to the page the number was
    // sent from.
    const int visible = VISIBLE_VIEW;
    if (visible != viewTag(CardViewUIType::LOGIN_VIEW) &&
        visible != viewTag(CardViewUIType::CARD_INPUT_VIEW) &&
        visible != viewTag(CardViewUIType::MOBILE_NUMBER_CHANGE_VIEW)) {
        return;
    }
    const auto& data = dataHandler();
    // A missing registration id or encryption key goes out as an empty string; the request is not
    // held back here.
    SendOTPRequestModel request(tfMobileNumber()->text(), data.registrationId().value_or(""),
                                data.encryptionKey().value_or(""));
    // The callbacks hold the screen weakly: a request still running does not keep a closed screen
    // alive, and a late reply finds no screen and ends quietly.
    std::weak_ptr<CardsPaymentViewController> weakSelf = sharedAs<CardsPaymentViewController>();
    APIRequest::sendCheckoutOTP(
        request,
        [weakSelf, visible](std::shared_ptr<SendOTPResponseModel> reply) {
            auto self = weakSelf.lock();
            if (!self || !reply) return;
            self->codeSent(*reply, visible);
        },
        [weakSelf](std::optional<std::string> message) {
            if (auto self = weakSelf.lock())
                self->showPageAlert(localized(couldNotSendOTPText),
                                    message.value_or(""));
        });
}

// Shows the gateway's message as a toast, then either stops with an alert or opens a code page. A
// reply without a status counts as sent. `sentFrom` is the page noted by `confirmButtonTapped`,
// and it selects both the code page and its timer.
void CardsPaymentViewController::codeSent(const SendOTPResponseModel& reply, int sentFrom) {
    showPageToast(shownToCustomer(reply.message.value_or("")));
    // Only the word fail, in any letter case, refuses.
    if (reply.status && platform::lowercased(*reply.status) == "fail") {
        // The title in the screen's language: the status is the gateway's word, not a title.
        showPageAlert(localized(couldNotSendOTPText), shownToCustomer(reply.message.value_or("")));
        return;
    }
    UIView::animate(0.2, 0, Options::showHideTransitionViews, [this, sentFrom] {
        if (sentFrom == viewTag(CardViewUIType::LOGIN_VIEW)) {
            VISIBLE_VIEW = viewTag(CardViewUIType::OTP_VIEW_LOGIN);
            scrollView()->addSubview(otpView());
            // The timer label is placed just below `qelOTPVIEW`, inside the code page it is added
            // to next.
            frames::setY(*llTimerLabel(), frames::maxY(*qelOTPVIEW()));
            otpView()->addSubview(llTimerLabel());
            startOtpTimer();
        } else if (sentFrom == viewTag(CardViewUIType::CARD_INPUT_VIEW)) {
            VISIBLE_VIEW = viewTag(CardViewUIType::OTP_VIEW_FROM_CARD_INPUT);
            unSavedCardView()->removeFromSuperview();
            scrollView()->addSubview(unsavedOtpView());
            dataHandler().setCustomerDisplayName(tfCardHolderName()->text());
            const auto number = tfEnterCardNumber()->text();
            // Shows only the last four characters: "4111 1111 1111 1234" becomes "**** **** ****
            // 1234". The length test keeps the subtraction from wrapping; a text of four
            // characters or fewer is appended whole.
            llOtpCardNumber()->setText("**** **** **** " + (number.size() > 4
                                                                ? number.substr(number.size() - 4)
                                                                : number));
            const auto emi = tfAvailEMI()->text();
            llOtpEMIlabel()->setText(emi.empty() ? std::string("No EMI") : emi);
            startOtpCardTimer();
            contentSize = unsavedOtpView()->frame().height();
            // A small screen gets 450 points of extra scrolling room, so a page 500 high scrolls
            // over 950. `contentSize` itself keeps the plain height.
            scrollView()->setContentSize(
                CGSize{viewBounds().width(), contentSize + (isSmallScreenForContent() ? 450 : 0)});
        } else {
            // The only page left here is the one for changing the number. It leads to the same
            // code page and timer as the card form, but the card number and EMI labels are not
            // filled again.
            VISIBLE_VIEW = viewTag(CardViewUIType::OTP_VIEW_FROM_CARD_INPUT);
            mobileNumberChangeView()->removeFromSuperview();
            scrollView()->addSubview(unsavedOtpView());
            setScrollContentSize(true);
            startOtpCardTimer();
        }
    });
}

}  // namespace kestrova
