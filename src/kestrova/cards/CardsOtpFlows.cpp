// The code pages at work: the two 20-second countdowns that give way to "Resend OTP", resending,
// changing the number, and the verification of a complete code, after which the customer is
// known and the screen goes on to the saved cards or back to the card form.

#include "kestrova/cards/CardsLook.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/ViewFrames.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/records/SendOTPModels.h"
#include "kestrova/records/VerifyOTPandLoginandLogoutRequestModel.h"
#include "kestrova/records/VerifyOtpandLoginResponseModel.h"

namespace kestrova {

using platform::CGSize;
using Options = platform::UIViewAnimationOptions;

namespace {

constexpr int kCountdownSeconds = 20;

}  // namespace

// ---- Countdowns ----

std::shared_ptr<platform::Timer> CardsPaymentViewController::makeCountdownTimer(
    void (CardsPaymentViewController::*tick)()) {
    std::weak_ptr<CardsPaymentViewController> weakSelf = sharedAs<CardsPaymentViewController>();
    return platform::Timer::scheduledTimer(1.0, true, [weakSelf, tick](platform::Timer& t) {
        if (auto self = weakSelf.lock()) {
            ((*self).*tick)();
        } else {
            t.invalidate();
        }
    });
}

void CardsPaymentViewController::startOtpTimer() {
    if (timer) timer->invalidate();
    counter = kCountdownSeconds;
    auto label = llTimerLabel();
    if (btnOtpResendShowed) {
        btnResendOtp()->removeFromSuperview();
        frames::setY(*label, frames::maxY(*qelOTPVIEW()));
        otpView()->addSubview(label);
    }
    // The countdown shows where it starts.
    label->setText(std::to_string(counter) + " " + localized(secondsLeftText));
    timer = makeCountdownTimer(&CardsPaymentViewController::timerAction);
}

void CardsPaymentViewController::startOtpCardTimer() {
    if (timerOtpCard) timerOtpCard->invalidate();
    auto label = llOtpCardTimerLabel();
    if (btnOtpCardResendShowed) {
        btnOtpCardResendOtp()->removeFromSuperview();
        frames::setY(*label, frames::maxY(*qelOTPCARDVIEW()));
        unsavedOtpView()->addSubview(label);
    }
    otpCardCounter = kCountdownSeconds;
    label->setText(std::to_string(otpCardCounter) + " " + localized(secondsLeftText));
    timerOtpCard = makeCountdownTimer(&CardsPaymentViewController::timerOtpCardAction);
}

void CardsPaymentViewController::timerAction() {
    counter -= 1;
    if (counter <= 0) {
        counter = 0;
        if (timer) timer->invalidate();
        btnOtpResendShowed = true;
        llTimerLabel()->removeFromSuperview();
        frames::setY(*btnResendOtp(), frames::maxY(*qelOTPVIEW()));
        otpView()->addSubview(btnResendOtp());
    }
    llTimerLabel()->setText(std::to_string(counter) + " " + localized(secondsLeftText));
}

void CardsPaymentViewController::timerOtpCardAction() {
    otpCardCounter -= 1;
    if (otpCardCounter <= 0) {
        otpCardCounter = 0;
        if (timerOtpCard) timerOtpCard->invalidate();
        btnOtpCardResendShowed = true;
        llOtpCardTimerLabel()->removeFromSuperview();
        frames::setY(*btnOtpCardResendOtp(), frames::maxY(*qelOTPCARDVIEW()));
        unsavedOtpView()->addSubview(btnOtpCardResendOtp());
    }
    llOtpCardTimerLabel()->setText(std::to_string(otpCardCounter) + " " +
                                   localized(secondsLeftText));
}

// ---- Resend ----

void CardsPaymentViewController::otpResendBtnTapped(UIButton*) {
    startOtpTimer();
    qelOTPVIEW()->setUpFields();
    btnResendOtp()->removeFromSuperview();
    frames::setY(*llTimerLabel(), frames::maxY(*qelOTPVIEW()));
    otpView()->addSubview(llTimerLabel());
    const auto& data = dataHandler();
    SendOTPRequestModel request(tfMobileNumber()->text(), data.registrationId().value_or(""),
                                data.encryptionKey().value_or(""));
    std::weak_ptr<CardsPaymentViewController> weakSelf = sharedAs<CardsPaymentViewController>();
    APIRequest::resendCheckoutOTP(
        request,
        [weakSelf](std::shared_ptr<SendOTPResponseModel> reply) {
            auto self = weakSelf.lock();
            if (!self) return;
            self->dismissKeyboard();
            self->showPageToast(shownToCustomer(reply ? reply->message.value_or("") : ""));
        },
        [weakSelf](std::optional<std::string> message) {
            auto self = weakSelf.lock();
            if (!self) return;
            self->dismissKeyboard();
            self->showPageAlert(localized(couldNotSendOTPText),
                                message.value_or(""));
        });
}

void CardsPaymentViewController::otpCardResendBtnTapped() {
    startOtpCardTimer();
    qelOTPCARDVIEW()->setUpFields();
    btnOtpCardResendOtp()->removeFromSuperview();
    frames::setY(*llOtpCardTimerLabel(), frames::maxY(*qelOTPCARDVIEW()));
    unsavedOtpView()->addSubview(llOtpCardTimerLabel());
    const auto& data = dataHandler();
    SendOTPRequestModel request(tfMobileNumber()->text(), data.registrationId().value_or(""),
                                data.encryptionKey().value_or(""));
    std::weak_ptr<CardsPaymentViewController> weakSelf = sharedAs<CardsPaymentViewController>();
    APIRequest::resendCheckoutOTP(
        request,
        [weakSelf](std::shared_ptr<SendOTPResponseModel> reply) {
            if (auto self = weakSelf.lock()) {
                self->showPageToast(shownToCustomer(reply ? reply->message.value_or("") : ""));
            }
        },
        [weakSelf](std::optional<std::string> message) {
            if (auto self = weakSelf.lock()) {
                self->showPageToast(message.value_or(""));
            }
        });
}

// ---- Change Number ----

void CardsPaymentViewController::otpChangNumberButtonTapped(UIButton*) {
    // The code page is left: its countdown stops, and starts afresh when a code is sent again.
    if (timer) timer->invalidate();
    UIView::animate(0.4, 0, Options::showHideTransitionViews, [this] {
        VISIBLE_VIEW = viewTag(CardViewUIType::LOGIN_VIEW);
        otpView()->removeFromSuperview();
        scrollView()->addSubview(savedCardView());
    });
}

void CardsPaymentViewController::otpCardChangNumberButtonTapped(UIButton*) {
    if (timerOtpCard) timerOtpCard->invalidate();
    VISIBLE_VIEW = viewTag(CardViewUIType::MOBILE_NUMBER_CHANGE_VIEW);
    UIView::animate(0.4, 0, Options::showHideTransitionViews, [this] {
        unsavedOtpView()->removeFromSuperview();
        auto page = mobileNumberChangeView();
        auto label = llForSecurityLabel();
        frames::setY(*label, 20);
        page->addSubview(label);
        auto box = viewMobileNumber();
        frames::setY(*box, frames::maxY(*label) + 20);
        page->addSubview(box);
        llExPhoneNumber->setFrame(platform::CGRect{10, frames::maxY(*box) + 10,
                                                   llExPhoneNumber->frame().width(),
                                                   llExPhoneNumber->frame().height()});
        llExPhoneNumber->setAttributedText(mobileNumberExampleText());
        page->addSubview(llExPhoneNumber);
        // On screen first, so that the field can take the focus and the keyboard opens.
        scrollView()->addSubview(page);
        // Emptied as on the login page: Verify stays off until a whole number is typed.
        changNumberButtonTapped();
        tfMobileNumber()->becomeFirstResponder();
    });
}

// ---- The code entries ----

bool CardsPaymentViewController::otpView(int) {
    return true;
}

bool CardsPaymentViewController::otpView(bool) {
    // The border of a complete code is the same either way; the gateway alone decides the code.
    return true;
}

void CardsPaymentViewController::otpView(const std::string& didEnterCode) {
    if (platform::characterCount(didEnterCode) != 6) return;
    dismissKeyboard();
    const auto& data = dataHandler();
    VerifyOTPandLoginandLogoutRequestModel request(
        tfMobileNumber()->text(), data.registrationId().value_or(""),
        data.encryptionKey().value_or(""), didEnterCode, "1");
    std::weak_ptr<CardsPaymentViewController> weakSelf = sharedAs<CardsPaymentViewController>();
    APIRequest::verifyCheckoutOTP(
        request,
        [weakSelf](std::shared_ptr<VerifyOtpandLoginResponseModel> reply) {
            if (auto self = weakSelf.lock(); self && reply) self->codeVerified(reply);
        },
        [weakSelf](std::optional<std::string> message) {
            auto self = weakSelf.lock();
            if (!self) return;
            self->dismissKeyboard();
            // No answer is no judgement of the code: the customer is told it could not be
            // checked, not that it was wrong.
            self->showPageAlert(localized(couldNotCheckOTPText),
                                message.value_or(""));
        });
}

void CardsPaymentViewController::codeVerified(
    const std::shared_ptr<VerifyOtpandLoginResponseModel>& reply) {
    if (!reply->status || platform::uppercased(*reply->status) != "SUCCESS") {
        dismissKeyboard();
        showPageAlert(localized(otpDoesNotMatchText), shownToCustomer(reply->message.value_or("")));
        return;
    }
    dismissKeyboard();
    auto& data = dataHandler();
    if (auto delegate = paymentDelegate()) delegate->layoutHeader(true);
    const VerifyOTPandLoginDataSub* sub =
        reply->data && reply->data->data ? &*reply->data->data : nullptr;
    // Both halves or neither: refused, the device forgets the login (the previous customer's
    // too), and the customer is told that the next payment asks for it again. This checkout
    // holds the login either way, and pays with it.
    const bool kept =
        data.storeLogin(sub ? sub->mobileNo : std::nullopt, sub ? sub->custSession : std::nullopt);
    data.setCustomer(CheckoutCustomer{.session = sub ? sub->custSession.value_or("") : "",
                                      .kept = kept,
                                      .verifyLoginSession = nullptr,
                                      .verifyCustomerResponse = reply,
                                      .cards = sub ? sub->cardsNo : std::nullopt});
    if (const auto cards = data.cardsArray()) paymentHandler().updateEligibleOffers(*cards);
    if (!kept) showPageToast(localized(loginNotRememberedText));
    // The code pages are done with: their countdowns stop.
    invalidateTimers();
    const std::size_t cardCount = data.cardsArray() ? data.cardsArray()->size() : 0;

    if (VISIBLE_VIEW == viewTag(CardViewUIType::OTP_VIEW_FROM_CARD_INPUT)) {
        unsavedOtpView()->removeFromSuperview();
        if (auto delegate = paymentDelegate())
            delegate->setPaymentMethod(PaymentMethod::CardPayment);
        tfMobileNumber()->setUserInteractionEnabled(true);
        switchView()->setOn(true, true);
        isSaved = "true";
        rememberMeValid = true;
        isRememberMeOpen = false;
        bottomView()->setHidden(true);
        hideHelp();
        scrollView()->addSubview(unSavedCardView());
        contentSize = unSavedCardView()->frame().height() - 220;
        setScrollContentSize(true);
        confirmBtn()->setEnabled(true);
        VISIBLE_VIEW = viewTag(CardViewUIType::CARD_INPUT_VIEW);
        if (cardCount > 0) {
            frames::setY(*viewRememberMe(), frames::maxY(*myCradsBtn()));
            myCradsBtn()->setHidden(false);
        } else {
            frames::setY(*viewRememberMe(), frames::maxY(*holderNameView()) + extraPading + 15);
            myCradsBtn()->setHidden(true);
        }
        updatePayButtonState();
    } else if (cardCount == 0) {
        // The login page under the code page goes too: its page and the card form have no
        // backgrounds, and one would show through the other.
        otpView()->removeFromSuperview();
        savedCardView()->removeFromSuperview();
        VISIBLE_VIEW = viewTag(CardViewUIType::CARD_INPUT_VIEW);
        view()->addSubview(scrollView());
        switchRememberMeOff();
        isRememberMeOpen = false;
        bottomView()->setHidden(true);
        hideHelp();
        scrollView()->addSubview(unSavedCardView());
        frames::setHeight(*unSavedCardView(), contentSize);
    } else {
        VISIBLE_VIEW = viewTag(CardViewUIType::CARD_LISTVIEW);
        otpView()->removeFromSuperview();
        // Nor does it wait in the scroll view for the card form of "another card".
        savedCardView()->removeFromSuperview();
        scrollView()->removeFromSuperview();
        if (auto delegate = paymentDelegate()) {
            delegate->setPaymentMethod(PaymentMethod::SavedCardPayment);
            // As with "My Cards": leaving the card page from now on leaves the saved cards, and
            // the card chosen on them goes.
            delegate->setPreviousPaymentMethod(PaymentMethod::SavedCardPayment);
        }
        view()->addSubview(emiSelectionMessageLabel());
        view()->addSubview(tableViewSavedCard());
        tableViewSavedCard()->setDelegate(this);
        tableViewSavedCard()->setDataSource(this);
        tableViewSavedCard()->reloadData();
    }
    qelOTPVIEW()->setUpFields();
    qelOTPCARDVIEW()->setUpFields();
}

}  // namespace kestrova
