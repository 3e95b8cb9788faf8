/*
 * Runs the card page from load to teardown. viewDidLoad() picks the first sub-view from the login
 * state and the number of saved cards; later actions swap sub-views by taking one out of its
 * parent, adding another and recording its tag in VISIBLE_VIEW. contentSize is the running height
 * of what the scroll view hosts, so a switch must bring it up to date before
 * setScrollContentSize() hands it on. Pay button, header and gateway changes go out through
 * paymentDelegate(), which may be empty. Typed card data leaves through getCardPaymentData(),
 * which also wipes the verification code.
 */
#include "kestrova/cards/CardsPaymentViewController.h"

#include <any>

#include "kestrova/cards/CardsTesting.h"
#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/cards/ViewFrames.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Util.h"
#include "kestrova/platform/uikit/UIKeyboard.h"
#include "kestrova/records/DeviceModelName.h"
#include "kestrova/records/LoginStatusResponseModel.h"

namespace kestrova {

using platform::CGRect;
using platform::CGSize;
using platform::Notification;
using platform::NotificationCenter;
using platform::UIColor;

namespace {

// Holds the one override shared by the whole process. It returns a reference to a function-local
// static, so the setter and the reader work on the same value and it exists from the first call
// on.
std::optional<std::string>& modelNameOverride() {
    static std::optional<std::string> name;
    return name;
}

// An override wins as soon as it has a value, even an empty string, which matches no small model.
// Setting std::nullopt brings back the device's own name.
std::string cardScreenModelName() {
    if (modelNameOverride()) {
        return *modelNameOverride();
    }
    return deviceModelName();
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

void setCardScreenModelNameForTesting(std::optional<std::string> modelName) {
    modelNameOverride() = std::move(modelName);
}

// ---- Construction and teardown ----

CardsPaymentViewController::CardsPaymentViewController()
    : savedCardSelection_(std::make_shared<SavedCardSelection>()) {
    // Built here because viewDidLoad() and didLogout() use it without a null check. Steps that
    // need a shared or weak pointer to the screen wait for viewDidLoad(), as no shared_ptr owns
    // the object during construction.
    llExPhoneNumber = makeLlExPhoneNumber();
}

CardsPaymentViewController::~CardsPaymentViewController() {
    // Nothing may fire into a screen that has gone: the countdowns stop and the observations end
    // here (the tokens would end them too; removing them says so).
    invalidateTimers();
    // The selection object is shared and was handed to the payment handler, so it can outlive the
    // screen; its callback must not.
    savedCardSelection_->onReset = nullptr;
    auto& center = NotificationCenter::defaultCenter();
    // The loop goes over the addresses of the members, so reset() empties the members themselves
    // and not copies.
    for (auto* token : {&offerSelectedObservation_, &offerDeselectedObservation_,
                        &keyboardShowObservation_, &keyboardHideObservation_}) {
        // The tokens are empty when the screen goes without viewDidLoad() having run.
        if (*token) {
            center.removeObserver(*token);
            token->reset();
        }
    }
}

void CardsPaymentViewController::invalidateTimers() {
    // A timer is null until its countdown has started. Invalidating stops it but keeps the
    // pointer, so calling this again is harmless.
    if (timer) timer->invalidate();
    if (timerOtpCard) timerOtpCard->invalidate();
}

// Returns a strong pointer, which keeps the payment screen alive while a caller uses it. It is
// empty when no such screen is registered or it has gone, so callers test it each time.
std::shared_ptr<KestrovaPaymentDelegate> CardsPaymentViewController::paymentDelegate() const {
    return paymentHandler().paymentDelegate.lock();
}

platform::CGRect CardsPaymentViewController::viewBounds() {
    return view()->bounds();
}

// ---- Small-screen models ----

bool CardsPaymentViewController::isSmallScreenModelForContent(const std::string& modelName) {
    // The match is a case-sensitive substring search. "iPhone 5" is also found in "iPhone 5S" and
    // "iPhone 5s", so this check and isSmallIPhone() give the same answer for every name, despite
    // their different spellings.
    return contains(modelName, "iPhone SE") || contains(modelName, "iPhone 5S") ||
           contains(modelName, "iPhone 5");
}

bool CardsPaymentViewController::isSmallIPhone(const std::string& modelName) {
    return contains(modelName, "iPhone SE") || contains(modelName, "iPhone 5s") ||
           contains(modelName, "iPhone 5");
}

bool CardsPaymentViewController::isSmallScreenForContent() const {
    return isSmallScreenModelForContent(cardScreenModelName());
}

bool CardsPaymentViewController::isSmallIPhone() const {
    return isSmallIPhone(cardScreenModelName());
}

void CardsPaymentViewController::setScrollContentSize(bool smallScreenAddition) {
    // Works on a copy, so the extra 50 never builds up in contentSize. With contentSize 400, a
    // small model gets 450 on each call with the addition and 400 without it.
    CGFloat height = contentSize;
    if (smallScreenAddition && isSmallScreenForContent()) {
        height += 50;
    }
    scrollView()->setContentSize(CGSize{viewBounds().width(), height});
}

std::shared_ptr<platform::UIScrollView> CardsPaymentViewController::makeScrollView() {
    auto frame = view()->frame();
    // Only the size is taken from the view's frame: its origin is in the parent's coordinates,
    // while the scroll view is placed inside the view itself.
    auto scroll =
        std::make_shared<platform::UIScrollView>(CGRect{0, 0, frame.width(), frame.height()});
    scroll->setPagingEnabled(false);
    scroll->setClipsToBounds(true);
    scroll->setAlwaysBounceHorizontal(false);
    scroll->setAlwaysBounceVertical(false);
    scroll->setBounces(false);
    scroll->setShowsVerticalScrollIndicator(false);
    scroll->setBouncesZoom(false);
    return scroll;
}

// Building the grid registers it as the payment handler's other-card delegate.
std::shared_ptr<OtherCardsView> CardsPaymentViewController::makeOtherCardView() {
    return OtherCardsView::make(view()->bounds());
}

// ---- Load ----

void CardsPaymentViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    languageHandler().addDelegate(sharedAs<KestrovaLanguageDelegate>());

    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<CardsPaymentViewController> weakSelf = sharedAs<CardsPaymentViewController>();
    // Turns a member function into an observer that holds the screen weakly. A strong pointer
    // would let the notification centre keep the screen alive, and the destructor that removes the
    // observers would then not run.
    auto forward = [weakSelf](void (CardsPaymentViewController::*method)(const Notification&)) {
        return [weakSelf, method](const Notification& n) {
            if (auto self = weakSelf.lock()) ((*self).*method)(n);
        };
    };
    offerSelectedObservation_ = center.addObserver(
        K::NotificationKey::offerSelected, forward(&CardsPaymentViewController::offerSelected));
    offerDeselectedObservation_ = center.addObserver(
        K::NotificationKey::offerDeselected, forward(&CardsPaymentViewController::offerDeselected));
    keyboardShowObservation_ =
        center.addObserver(platform::UIKeyboardWillShowNotification,
                           forward(&CardsPaymentViewController::keyboardWillShow));
    keyboardHideObservation_ =
        center.addObserver(platform::UIKeyboardWillHideNotification,
                           forward(&CardsPaymentViewController::keyboardWillHide));

    logoutHandler().logoutDelegate = weakAs<LogoutDelegate>();
    paymentHandler().paymentMethodCardDelegate = weakAs<PaymentMethodCardDelegate>();
    paymentHandler().paymentMethodSaveCardDelegate = savedCardSelection_;
    std::weak_ptr<CardsPaymentViewController> weakScreen = sharedAs<CardsPaymentViewController>();
    // When the selection is reset, the offer it applied is withdrawn first. The EMI message is
    // cleared only if there is one, because its setter lays the list out again. The table is
    // reloaded only if it has been built.
    savedCardSelection_->onReset = [weakScreen] {
        auto self = weakScreen.lock();
        if (!self) return;
        self->withdrawSavedCardOffer();
        if (self->emiSelectionMessageForSavedCards_) {
            self->setEmiSelectionMessageForSavedCards(std::nullopt);
        }
        if (auto table = self->tableViewSavedCard_.ifBuilt()) table->reloadData();
    };

    // Builds the table whichever sub-view comes first, so that both cell classes are known before
    // installSavedCardList() can put it on screen.
    tableViewSavedCard()->registerCellClass<CardListTableViewCell>(savedCardViewCellId);
    tableViewSavedCard()->registerCellClass<AnotherCardCustomCell>(savedCustomCellId);
    (void)addKeyboardDismissTap();
    tfMobileNumber()->setDelegate(this);
    view()->setBackgroundColor(UIColor::white());

    auto& data = dataHandler();
    if (auto delegate = paymentDelegate()) {
        delegate->layoutHeader(data.existingUser());
    }
    const auto& session = data.gwProcessResponse;
    // With no session, or a session without a number, the field is emptied.
    tfMobileNumber()->setText(session ? session->customerMobile.value_or("") : "");
    llCustomerName()->setText(session ? session->customerName.value_or("") : "");

    // The first sub-view, from the customer's login state.
    if (!data.existingUser()) {
        VISIBLE_VIEW = viewTag(CardViewUIType::LOGIN_VIEW);
        view()->addSubview(scrollView());
        scrollView()->addSubview(savedCardView());
        contentSize += savedCardView()->frame().height();
    } else {
        tfMobileNumber()->setUserInteractionEnabled(true);
        // A missing card list counts as no cards, which leads to the entry form.
        const std::size_t cardCount = data.cardsArray() ? data.cardsArray()->size() : 0;
        if (cardCount > 0) {
            VISIBLE_VIEW = viewTag(CardViewUIType::CARD_LISTVIEW);
            installSavedCardList(view());
            myCradsBtn()->setHidden(false);
        } else {
            VISIBLE_VIEW = viewTag(CardViewUIType::CARD_INPUT_VIEW);
            if (auto delegate = paymentDelegate()) {
                delegate->setPaymentMethod(PaymentMethod::CardPayment);
            }
            myCradsBtn()->setHidden(true);
            view()->addSubview(scrollView());
            scrollView()->addSubview(unSavedCardView());
            // The form was built by the line above, so whatever its build did to contentSize is
            // done before this height is added.
            contentSize += unSavedCardView()->frame().height();
        }
    }

    // The mobile-number controls. An absent number counts as not empty.
    auto& colors = uiHandler().colorStore;
    // True only for a number that is present and blank: "" gives true, while a missing session, a
    // missing number or "98" gives false.
    const bool mobileEmpty = session && session->customerMobile && session->customerMobile->empty();
    const bool guest = !data.existingUser();
    confirmBtn()->setBackgroundColor(mobileEmpty
                                         ? std::optional<UIColor>(colors.color_confirm_btn_disable)
                                         : colors.primary_color);
    // For a guest, a blank number leaves the field open for typing, hides "Change Number", shows
    // the example and disables the confirm button. Any other case locks the field and offers
    // "Change Number" instead. A logged-in customer's field stays editable.
    if (guest) {
        tfMobileNumber()->setUserInteractionEnabled(mobileEmpty);
    }
    btnChangeNumber()->setHidden(!(guest && !mobileEmpty));
    llExPhoneNumber->setHidden(!mobileEmpty);
    confirmBtn()->setEnabled(!mobileEmpty);
    layoutExamplePhoneLabel();

    // Final layout.
    hideHelp();
    setLanguageTexts();
    // Must stay above the read of the form below. Building the form changes contentSize, and the
    // scroll view needs the height of the sub-view that is showing now.
    setScrollContentSize(true);
    auto form = unSavedCardView();  // may build the form, which sets `contentSize` anew
    frames::setHeight(*form, contentSize);
}

void CardsPaymentViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
}

void CardsPaymentViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // The payment is over (paid, closed or timed out): the number, expiry and name typed go, and
    // with them the flags and choices made on them. The page says nothing from here on: the
    // fields' editing ends after this, on the emptied form, and replies may still come.
    if (isBeingDismissed()) {
        // Set before the reset, so that messages the reset may cause through showPageToast() or
        // showPageAlert() are already held back. Nothing in this file sets it back to false.
        closing_ = true;
        resetCardInputForm();
    }
}

void CardsPaymentViewController::hideHelp() {
    ivHelpImageView()->setHidden(true);
    // The help button is made by the card form's build and is null before that, for instance while
    // a guest sees the login page.
    if (buttonHelp) buttonHelp->setHidden(true);
}

void CardsPaymentViewController::switchRememberMeOff() {
    // Changing the switch in code does not count as a customer's tap, so the flags that go with it
    // are set by hand here.
    switchView()->setOn(false, true);
    isSaved = "false";
    rememberMeValid = true;
}

// Leaves contentSize alone. Callers that show the form again must work out its height themselves
// afterwards, as changeCardBtnTapped() does.
void CardsPaymentViewController::closeRememberMe() {
    switchRememberMeOff();
    isRememberMeOpen = false;
    bottomView()->setHidden(true);
    hideHelp();
}

// ---- Switches ----

void CardsPaymentViewController::didLogout() {
    // The page that was showing goes entirely, so nothing of it stays under the card form.
    switch (VISIBLE_VIEW) {
        // The case labels are the numbers viewTag() gives for CardViewUIType, so the two must
        // change together.
        case 1:
            savedCardView()->removeFromSuperview();
            break;
        case 2:
            unSavedCardView()->removeFromSuperview();
            break;
        case 3:
            // Asks through ifBuilt() because reading otpView() could build the page just to remove
            // it, and the build starts a countdown.
            if (auto page = otpView_.ifBuilt()) page->removeFromSuperview();
            break;
        case 4:
            if (auto page = unsavedOtpView_.ifBuilt()) page->removeFromSuperview();
            break;
        case 5:
            if (auto page = mobileNumberChangeView_.ifBuilt()) page->removeFromSuperview();
            break;
        case 6:
            // The list sub-view is made of three views, and each one is taken out.
            tableViewSavedCard()->removeFromSuperview();
            emiSelectionMessageLabel()->removeFromSuperview();
            cardListView()->removeFromSuperview();
            break;
        case 7:
            if (auto grid = otherCardView_.ifBuilt()) grid->removeFromSuperview();
            break;
        default:
            break;
    }
    invalidateTimers();
    // Remembered before VISIBLE_VIEW is overwritten on the next line; afterwards nothing would
    // tell that the grid was showing.
    const bool otherCardsRemoved = VISIBLE_VIEW == viewTag(CardViewUIType::OTHER_CARD_VIEW);
    VISIBLE_VIEW = viewTag(CardViewUIType::CARD_INPUT_VIEW);
    if (auto delegate = paymentDelegate()) {
        delegate->setPaymentMethod(PaymentMethod::CardPayment);
        delegate->layoutHeader(false);
    }
    if (otherCardsRemoved) {
        // The grid's choice (the customer's or the automatic one) goes with the grid: the payment
        // screen shows this page already, so no page change clears it.
        if (auto grid = paymentHandler().paymentMethodOtherCardDelegate.lock()) {
            grid->clearSelection();
        }
    }
    view()->addSubview(scrollView());

    // The customer who left had the cards; none stays chosen.
    clearSavedCardSelection();
    switchRememberMeOff();
    isRememberMeOpen = false;
    bottomView()->setHidden(true);
    llExPhoneNumber->setHidden(false);
    hideHelp();
    myCradsBtn()->setHidden(true);
    // The card verification code of the customer who left is not kept.
    tfCVV()->setText("");
    // The flag does not follow from the emptied field, so both are reset together. resetCvv() is
    // not used here; the pay button is dealt with by showTypedCardOnPayButton() at the end.
    cvvValid = false;

    // Puts Remember Me back right under the holder name. With extraPading at its initial 15 the
    // gap is 30, so a name box ending at 300 puts it at 330.
    frames::setY(*viewRememberMe(), frames::maxY(*holderNameView()) + extraPading + 15);
    scrollView()->addSubview(unSavedCardView());
    setScrollContentSize(true);
    // The saved card's gateway and its pay button go with the customer who left.
    showTypedCardOnPayButton();
}

void CardsPaymentViewController::changeCardBtnTapped() {
    VISIBLE_VIEW = viewTag(CardViewUIType::CARD_INPUT_VIEW);
    // The countdown is stopped before its page goes, so it does not run on for a page no longer
    // shown.
    if (timerOtpCard) timerOtpCard->invalidate();
    if (auto page = unsavedOtpView_.ifBuilt()) page->removeFromSuperview();
    closeRememberMe();
    rememberMeValid = true;
    contentSize = 0;
    resetCvv();
    // The height is that of the container plus 50, so a container of 400 gives 450. The form and
    // the scroll content both get this value, without the small-screen addition.
    contentSize += containerView()->frame().height() + 50;
    scrollView()->addSubview(unSavedCardView());
    frames::setHeight(*unSavedCardView(), contentSize);
    scrollView()->layoutIfNeeded();
    setScrollContentSize(false);
}

void CardsPaymentViewController::otherCardsAction() {
    VISIBLE_VIEW = viewTag(CardViewUIType::OTHER_CARD_VIEW);
    if (auto delegate = paymentDelegate()) {
        delegate->setPaymentMethod(PaymentMethod::OtherCards);
        delegate->setPreviousPaymentMethod(PaymentMethod::OtherCards);
        // The typed card's gateway goes from Pay and the amounts row: a tile decides them now.
        delegate->setSelectedGateway(std::nullopt);
    }
    // The grid sits directly in the root view, so the whole scroll view is taken out, not just the
    // form in it. showCardInputFromOtherCards() puts it back.
    scrollView()->removeFromSuperview();
    view()->addSubview(otherCardView());
    // Besides emptying the code, this disables the pay button.
    resetCvv();
}

void CardsPaymentViewController::showCardInputFromOtherCards() {
    VISIBLE_VIEW = viewTag(CardViewUIType::CARD_INPUT_VIEW);
    otherCardView()->removeFromSuperview();
    view()->addSubview(scrollView());
    closeRememberMe();
    // Works out contentSize for the form again, so it has to come before setScrollContentSize().
    showCardInputView();
    setScrollContentSize(false);
    if (auto delegate = paymentDelegate()) {
        delegate->setPaymentMethod(PaymentMethod::CardPayment);
        delegate->setPreviousPaymentMethod(PaymentMethod::CardPayment);
    }
    if (auto grid = paymentHandler().paymentMethodOtherCardDelegate.lock()) {
        grid->clearSelection();
    }
    // The grid's gateway goes from the pay button and the amounts row with its mark.
    showTypedCardOnPayButton();
}

// Only adds the form and computes its height. The caller must attach the scroll view, remove the
// sub-view shown before and apply the size.
void CardsPaymentViewController::showCardInputView() {
    contentSize = 0;
    VISIBLE_VIEW = viewTag(CardViewUIType::CARD_INPUT_VIEW);
    contentSize += containerView()->frame().height() + 50;
    scrollView()->addSubview(unSavedCardView());
}

// ---- Answers to the payment screen ----

NewCardPaymentData CardsPaymentViewController::getCardPaymentData() {
    // Meant to be called once per payment: the code is copied into the record and then wiped, so a
    // second call returns an empty one. Use typedCard() to look at the entry without changing it.
    NewCardPaymentData data;
    data.cardNumber = tfEnterCardNumber()->text();
    data.expiryDate = tfExpiryDate()->text();
    data.cvv = tfCVV()->text();
    data.cardHolderName = tfCardHolderName()->text();
    data.isEmi = isEMI;
    data.isOffer = isOffer;
    data.save = isSaved;
    data.offerId = offerId;
    data.emiTenure = emiTenure;
    data.emi_bank_id = emiBankId;
    // The record goes straight to the gateway: the card verification code is not kept in the form
    // after it has been handed over.
    resetCvv();
    return data;
}

// Reads without side effects: no view is built and the code stays in its field. Blank fields are
// left as std::nullopt, where getCardPaymentData() would give an empty string, and the EMI, offer
// and save values are not filled in.
NewCardPaymentData CardsPaymentViewController::typedCard() {
    // (A field not built yet holds nothing, and is not built here.)
    const auto typed = [](const std::shared_ptr<platform::UITextField>& field) {
        std::optional<std::string> text;
        if (field && !field->text().empty()) text = field->text();
        return text;
    };
    NewCardPaymentData data;
    data.cardNumber = typed(tfEnterCardNumber_.ifBuilt());
    data.expiryDate = typed(tfExpiryDate_.ifBuilt());
    data.cvv = typed(tfCVV_.ifBuilt());
    return data;
}

// Text, validity flag and pay button change together, so that the button cannot stay enabled for a
// code that is gone.
void CardsPaymentViewController::resetCvv() {
    tfCVV()->setText("");
    cvvValid = false;
    if (auto delegate = paymentDelegate()) {
        delegate->setPayButtonEnabled(false);
    }
}

// ---- Keyboard ----

void CardsPaymentViewController::keyboardWillShow(const Notification& notification) {
    // Further show notifications are ignored until the keyboard hides, so keyboardHeight keeps the
    // value of the first one.
    if (isKeyboardAppear) return;
    auto it = notification.userInfo.find(platform::UIKeyboardFrameEndUserInfoKey);
    if (it != notification.userInfo.end()) {
        // The pointer form of any_cast gives null for another type instead of throwing, and the
        // old height then stays.
        if (const auto* frame = std::any_cast<CGRect>(&it->second)) {
            keyboardHeight = frame->height() + 60;
        }
    }
    isKeyboardAppear = true;
}

void CardsPaymentViewController::keyboardWillHide(const Notification& notification) {
    if (!isKeyboardAppear) return;
    auto it = notification.userInfo.find(platform::UIKeyboardFrameEndUserInfoKey);
    // Only the presence of a frame matters here. Without one keyboardHeight keeps its value, which
    // does no harm because toastBottomOffset() ignores it once the flag below is false.
    if (it != notification.userInfo.end() && std::any_cast<CGRect>(&it->second)) {
        keyboardHeight = 0;
    }
    isKeyboardAppear = false;
}

platform::CGFloat CardsPaymentViewController::toastBottomOffset() const {
    // A keyboard 300 high is stored as 360, so toasts stand 400 above the bottom edge, and 40
    // above it when no keyboard shows.
    return isKeyboardAppear ? keyboardHeight + 40 : 40;
}

void CardsPaymentViewController::showPageToast(const std::string& message) {
    if (closing_) return;
    showToast(*this, message, toastBottomOffset());
}

void CardsPaymentViewController::showPageAlert(const std::string& title,
                                               const std::string& message) {
    if (closing_) return;
    showAlert(*this, title, message);
}

void CardsPaymentViewController::dismissKeyboard() {
    // The argument forces the editing field to give up focus even if its delegate would refuse.
    view()->endEditing(true);
}

std::shared_ptr<platform::UITapGestureRecognizer>
CardsPaymentViewController::addKeyboardDismissTap() {
    auto tap = std::make_shared<platform::UITapGestureRecognizer>(
        this, &CardsPaymentViewController::dismissKeyboard);
    // The touch still reaches the control under the finger. Otherwise this recognizer, which
    // covers the whole view, would swallow taps meant for buttons and rows.
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);
    return tap;
}

}  // namespace kestrova
