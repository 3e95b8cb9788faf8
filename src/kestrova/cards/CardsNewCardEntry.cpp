// Typing a new card: what each field accepts, the number's grouping and brand, the validity flags
// and the pay button that follows them. The card number, expiry, name and CVV live only in their
// fields; nothing here copies them elsewhere.

#include "kestrova/cards/CardNumberRules.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/ViewFrames.h"
#include "kestrova/core/CreditCardValidator.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/records/EMIListResponseModel.h"

namespace kestrova {

using platform::NSAttributedString;
using platform::NSRange;
using platform::UIColor;

namespace {

std::string digitsOf(const std::string& text) {
    std::size_t cursor = 0;
    return removeNonDigits(text, cursor);
}

NSAttributedString coloredPlaceholder(const std::string& text,
                                      const std::optional<UIColor>& color) {
    platform::NSAttributes attributes;
    if (color) attributes[platform::NSAttributedStringKey::foregroundColor] = *color;
    return NSAttributedString(text, attributes);
}

// A gateway type text of the session's list for a brand.
std::optional<GatewayType> gatewayTypeOf(CardBrand brand) {
    switch (brand) {
        case CardBrand::visa:
            return GatewayType::Visa;
        case CardBrand::mastercard:
            return GatewayType::MasterCard;
        case CardBrand::amex:
            return GatewayType::Amex;
        case CardBrand::none:
            break;
    }
    return std::nullopt;
}

// The session's first gateway of the brand's type; none for no brand or no such gateway.
std::optional<Desc> brandGateway(CardBrand brand) {
    const auto type = gatewayTypeOf(brand);
    const auto& session = dataHandler().gwProcessResponse;
    if (!type || !session || !session->desc) return std::nullopt;
    for (const auto& entry : *session->desc) {
        if (entry.type == std::string(rawValue(*type))) return entry;
    }
    return std::nullopt;
}

}  // namespace

void CardsPaymentViewController::showTypedCardOnPayButton() {
    if (auto delegate = paymentDelegate()) {
        delegate->setSelectedGateway(
            brandGateway(cardBrand(digitsOf(tfEnterCardNumber()->text()))));
    }
    updatePayButtonState();
}

// ---- Focus ----

void CardsPaymentViewController::textFieldDidBeginEditing(UITextField& textField) {
    if (&textField == tfEnterCardNumber().get()) {
        highlightField(textFieldCardImageView());
    } else if (&textField == tfCardHolderName().get()) {
        highlightField(holderNameView());
    } else if (&textField == tfCVV().get()) {
        highlightField(cvvView());
    } else if (&textField == tfExpiryDate().get()) {
        highlightField(textCardExpiryDateView());
    } else if (&textField == tfMobileNumber().get()) {
        highlightField(viewMobileNumber());
    }
}

void CardsPaymentViewController::highlightField(const std::shared_ptr<UIView>& view) {
    const std::shared_ptr<UIView> boxes[] = {textFieldCardImageView(), textCardExpiryDateView(),
                                             cvvView(), holderNameView(), viewMobileNumber()};
    bool known = false;
    for (const auto& box : boxes) known = known || box == view;
    if (!known) return;
    auto& colors = uiHandler().colorStore;
    for (const auto& box : boxes) {
        box->layer()->borderColor =
            box == view ? colors.primary_color : std::optional(colors.otp_card_border_color);
    }
}

// ---- What each field accepts ----

bool CardsPaymentViewController::shouldChangeCharactersIn(UITextField& textField, NSRange range,
                                                          const std::string& replacementString) {
    const auto current = textField.text();
    const auto proposed = replacingCharacters(current, range, replacementString);
    if (!proposed) return false;

    if (&textField == tfEnterCardNumber().get()) {
        // A known brand takes its own number of digits; others are held to 16 by the regrouping.
        const auto digits = digitsOf(*proposed);
        const auto full = fullDigitCount(cardBrand(digits));
        const bool accepted = !full || digits.size() <= *full;
        // The copy that can undo the edit is kept only for an edit that goes ahead; the
        // regrouping empties it when the edit is done.
        if (accepted) {
            previousTextFieldContent = current;
            previousSelection = textField.selectedTextRange();
        } else {
            previousTextFieldContent.reset();
            previousSelection.reset();
        }
        return accepted;
    }
    if (&textField == tfMobileNumber().get()) {
        const auto n = platform::characterCount(*proposed);
        std::size_t completeAt = 0;  // 0: never complete
        std::size_t limit = 11;
        // The prefix of the text as it would be, so that a whole number pasted at once is judged
        // by its own prefix.
        if (proposed->starts_with("01")) {
            completeAt = limit = 11;
        } else if (proposed->starts_with("8801")) {
            completeAt = limit = 13;
        } else if (proposed->starts_with("+8801")) {
            completeAt = limit = 14;
        }
        const bool complete = completeAt != 0 && n >= completeAt;
        auto& colors = uiHandler().colorStore;
        confirmBtn()->setEnabled(complete);
        confirmBtn()->setBackgroundColor(
            complete ? colors.primary_color : std::optional(colors.color_confirm_btn_disable));
        if (VISIBLE_VIEW == viewTag(CardViewUIType::LOGIN_VIEW)) {
            btnChangeNumber()->setHidden(!complete);
            llExPhoneNumber->setHidden(complete);
            if (!complete) layoutExamplePhoneLabel();
        }
        return n <= limit;
    }
    if (&textField == tfCVV().get()) {
        highlightField(cvvView());
        const auto required = requiredCvvLength(cardBrand(digitsOf(tfEnterCardNumber()->text())));
        return digitCount(*proposed) <= required;
    }
    return true;
}

void CardsPaymentViewController::textFieldDidChange(UITextField* textField) {
    if (!textField) return;
    if (textField == tfCVV().get()) {
        // Only digits stay, and the CVV is judged on what stays.
        const auto digits = digitsOf(textField->text());
        if (digits != textField->text()) textField->setText(digits);
        cvvValid =
            digits.size() == requiredCvvLength(cardBrand(digitsOf(tfEnterCardNumber()->text())));
        if (!cvvValid) resetRememberMe();
        updatePayButtonState();
    } else if (textField == tfCardHolderName().get()) {
        cardHolderNameValid = platform::characterCount(textField->text()) >= 3;
        if (!cardHolderNameValid) resetRememberMe();
        updatePayButtonState();
    }
}

// ---- The card number ----

void CardsPaymentViewController::reformatAsCardNumber(UITextField* textField) {
    if (!textField) return;
    const auto selection = textField->selectedTextRange();
    std::size_t cursor = selection ? selection->start.offset : 0;
    const auto digits = removeNonDigits(textField->text(), cursor);
    if (digits.size() > 16) {
        textField->setText(previousTextFieldContent.value_or(""));
        textField->setSelectedTextRange(previousSelection);
    } else {
        textField->setText(insertCardNumberSpaces(digits, cursor));
        if (cursor <= textField->length()) {
            textField->setSelectedTextRange(platform::UITextRange{{cursor}, {cursor}});
        }
    }
    // The copy of the number was only needed to undo this change.
    previousTextFieldContent.reset();
    previousSelection.reset();
    if (textField == tfEnterCardNumber().get()) {
        cardNumberDidChange();
    }
}

void CardsPaymentViewController::cardNumberDidChange() {
    const auto digits = digitsOf(tfEnterCardNumber()->text());
    const auto brand = cardBrand(digits);

    // Brand icons: the recognised brand active and the other two inactive, or all three active.
    const bool none = brand == CardBrand::none;
    if (ivVisa)
        setImageFromBundle(
            *ivVisa, none || brand == CardBrand::visa ? "visa_card_active" : "visa_card_inactive");
    if (ivMaster) {
        setImageFromBundle(*ivMaster, none || brand == CardBrand::mastercard
                                          ? "master_card_active"
                                          : "master_card_inactive");
    }
    if (ivAmex) {
        setImageFromBundle(*ivAmex, none || brand == CardBrand::amex ? "american_express_active"
                                                                     : "american_express_inactive");
    }
    // The card page's summary shows the brand too, from the library's own images.
    switch (brand) {
        case CardBrand::visa:
            setImageFromBundle(*ivOtpCardImageView(), "visa_card_active");
            break;
        case CardBrand::mastercard:
            setImageFromBundle(*ivOtpCardImageView(), "master_card_active");
            break;
        case CardBrand::amex:
            setImageFromBundle(*ivOtpCardImageView(), "american_express_active");
            break;
        case CardBrand::none:
            break;
    }

    // The card gateway of the session for the brand (a session without gateways has none to
    // tell of a known brand).
    if (auto delegate = paymentDelegate()) {
        const auto& session = dataHandler().gwProcessResponse;
        if (brand == CardBrand::none || (session && session->desc && !session->desc->empty())) {
            delegate->setSelectedGateway(brandGateway(brand));
        }
    }

    // Complete: the brand's full length and a correct check digit.
    const auto full = fullDigitCount(brand);
    cardValid = full && digits.size() == *full && CreditCardValidator().validate(digits);
    if (!cardValid) resetRememberMe();
    // A change of brand can change the CVV's length.
    const auto cvv = tfCVV()->text();
    if (!cvv.empty()) cvvValid = cvv.size() == requiredCvvLength(brand);

    // EMI: offered from the sixth digit when the EMI list names banks for the BIN; a changed BIN
    // drops the earlier choice.
    const auto binLength = static_cast<std::size_t>(K::Misc::cardBinLength);
    if (digits.size() < binLength) {
        makeEmiUnavailable();
        lastEmiBin_.reset();
    } else if (const auto bin = digits.substr(0, binLength); bin != lastEmiBin_) {
        lastEmiBin_ = bin;
        clearEmiChoice();
        tfAvailEMI()->setText("");
        const auto& emiList = dataHandler().availableEMIResponse;
        const auto banks = emiList ? emiList->getEmiBanks(bin) : std::nullopt;
        if (banks && !banks->empty()) {
            auto picker =
                std::make_shared<EMISelectionInputView>(banks->front(), emiList->getEmiBankNames());
            picker->delegate =
                EMISelectionInputDelegate::forwardingTo(weakAs<EMISelectionInputDelegate>());
            tfAvailEMI()->setInputView(picker);
            tfAvailEMI()->reloadInputViews();
            tfAvailEMI()->setAttributedPlaceholder(
                coloredPlaceholder("Avail EMI", uiHandler().colorStore.primary_color));
            tfAvailEMI()->setEnabled(true);
        } else {
            makeEmiUnavailable();
        }
    }

    // Offers follow the leading six digits whenever they change.
    const auto offerBin = digits.substr(0, std::min(digits.size(), binLength));
    if (offerBin != lastOfferBin_) {
        lastOfferBin_ = offerBin;
        checkOfferForBin(offerBin);
    }
    updatePayButtonState();
}

void CardsPaymentViewController::makeEmiUnavailable() {
    auto field = tfAvailEMI();
    field->setText("");
    field->setAttributedPlaceholder(
        coloredPlaceholder("NO EMI", uiHandler().colorStore.color_confirm_btn_disable));
    field->setEnabled(false);
    field->setInputView(nullptr);
    clearEmiChoice();
}

void CardsPaymentViewController::clearEmiChoice() {
    isEMI = "0";
    emiTenure = "0";
    emiBankId = "0";
}

// ---- End of editing ----

void CardsPaymentViewController::textFieldDidEndEditing(UITextField& textField) {
    if (&textField == tfCVV().get()) {
        cvvValid = textField.text().size() ==
                   requiredCvvLength(cardBrand(digitsOf(tfEnterCardNumber()->text())));
    } else if (&textField == tfMobileNumber().get()) {
        if (platform::characterCount(textField.text()) >= 11) {
            confirmBtn()->setEnabled(true);
            confirmBtn()->setBackgroundColor(uiHandler().colorStore.primary_color);
        }
    } else if (&textField == tfEnterCardNumber().get()) {
        cardValid = CreditCardValidator().validate(textField.text());
        showCardNumberError();
    }
    updatePayButtonState();
}

void CardsPaymentViewController::showCardNumberError() {
    if (cardValid) return;
    const auto& message =
        tfEnterCardNumber()->text().empty() ? pleaseEnterYourCardNumberText : invalidCardTypeText;
    showPageToast(localized(message));
}

// ---- Remember Me and the pay button ----

void CardsPaymentViewController::resetRememberMe() {
    if (!isRememberMeOpen) return;
    dismissKeyboard();
    switchView()->setOn(false, true);
    isSaved = "false";
    rememberMeValid = true;
    isRememberMeOpen = false;
    bottomView()->setHidden(true);
    hideHelp();
    contentSize -= bottomView()->frame().height() + 20;
    frames::setHeight(*unSavedCardView(), contentSize);
    scrollView()->setContentSize(platform::CGSize{viewBounds().width(), contentSize});
}

void CardsPaymentViewController::updatePayButtonState() {
    if (auto delegate = paymentDelegate()) {
        delegate->setPayButtonEnabled(cardValid && expiryDateValid && cvvValid &&
                                      cardHolderNameValid && rememberMeValid);
    }
}

}  // namespace kestrova
