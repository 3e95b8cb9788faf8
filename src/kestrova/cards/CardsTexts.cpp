// The card screen's texts in the active language, and the two links of the card form: the help
// button (the session's FAQ page) and the words "Terms of Service" (the documentation page).

#include "kestrova/cards/CardsLook.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/web/KestrovaWebViewController.h"

namespace kestrova {

using K::UI::FontStyle;
using platform::NSRange;
using platform::UIControl;
using platform::NSAttributedStringKey::font;
using platform::NSAttributedStringKey::foregroundColor;

void CardsPaymentViewController::languageChanged(Language) {
    setLanguageTexts();
}

void CardsPaymentViewController::setLanguageTexts() {
    const auto normal = UIControl::State::normal;
    llWelcomeBack()->setText(localized(welcomeBackText));
    btnChangeNumber()->setTitle(localized(changeNumberText), normal);
    btnSkipStep()->setTitle(localized(skipThisStepText), normal);
    myCradsBtn()->setTitle(localized(myCardsText), normal);
    otherCardsBtn()->setTitle(localized(otherCardsText), normal);
    llRememberMe()->setText(localized(rememberMeText));
    confirmBtn()->setTitle(localized(verifyText), normal);
    llForSecurityLabel()->setAttributedText(emphasized(localized(youAreAlreadyRegisteredText),
                                                       localized(mobileNumberText), font,
                                                       K::UI::font(FontStyle::bold, 16)));
    btnOtpChangeNumber()->setTitle(localized(changeNumberText), normal);
    btnOtpCardChangeNumber()->setTitle(localized(changeNumberText), normal);
    btnOtpCardResendOtp()->setTitle(localized(resendOTPText), normal);
    btnOtpChangeCard()->setTitle(localized(changeCardText), normal);
    btnResendOtp()->setTitle(localized(resendOTPText), normal);
    // Where the emphasised words are missing from the sentence (the Bangla pair), the instruction
    // shows without emphasis.
    auto instruction =
        emphasized(localized(enterVerificationCodeReceivedText),
                   localized(enterVerificationCodeText), font, K::UI::font(FontStyle::bold, 18));
    platform::NSParagraphStyle spacing;
    spacing.lineSpacing = 6;
    instruction.addAttribute(platform::NSAttributedStringKey::paragraphStyle, spacing,
                             NSRange{0, instruction.length()});
    otpCardLabel()->setAttributedText(instruction);
    otpLabel()->setAttributedText(instruction);

    auto& colors = uiHandler().colorStore;
    if (colors.primary_color) {
        llTermsAndCondition()->setAttributedText(
            emphasized(localized(byCheckingThisBoxText), localized(termsOfServiceText),
                       foregroundColor, *colors.primary_color));
    } else {
        llTermsAndCondition()->setAttributedText(
            platform::NSAttributedString(localized(byCheckingThisBoxText)));
    }
}

namespace {

// Opens an address in the library's web page screen, over the library's navigation.
void openWebPage(const std::string& address) {
    KestrovaWebViewController::withURLString(address)->presentFromMainNavigation();
}

}  // namespace

void CardsPaymentViewController::btnHelpTapped(UIButton*) {
    const auto& session = dataHandler().gwProcessResponse;
    const std::string address = session ? session->faqURL.value_or("") : "";
    // An empty address gives the page screen nothing to load: nothing opens.
    if (address.empty()) return;
    openWebPage(address);
}

void CardsPaymentViewController::tapLabel(platform::UITapGestureRecognizer* gesture) {
    if (!gesture) return;
    const platform::NSAttributedString sentence(localized(byCheckingThisBoxText));
    const auto range = sentence.range(localized(termsOfServiceText));
    if (range.location == platform::NSRange::notFound) return;
    if (!didTapAttributedTextInLabel(*gesture, *llTermsAndCondition(), range)) return;
    openWebPage(K::StaticUrl::documentation());
}

}  // namespace kestrova
