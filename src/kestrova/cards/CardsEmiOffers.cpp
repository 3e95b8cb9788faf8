// The EMI and offer state of a new-card payment: the expiry and EMI pickers' reports, the offer
// look-up by the card's leading digits, the offer line that follows the payment screen's offer,
// and the two resets the payment screen asks for.

#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/cards/ViewFrames.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/records/EMIListResponseModel.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova {

using platform::UIViewAnimationOptions;

// Takes the first offer matching these digits to the payment screen, or withdraws the screen's
// current offer when nothing matches. A session without an offer list counts as no match, so it
// withdraws an offer too. With no payment delegate nothing is looked up.
void CardsPaymentViewController::checkOfferForBin(const std::string& bin) {
    auto delegate = paymentDelegate();
    if (!delegate) return;
    const auto& offers = dataHandler().offerListResponse;
    const auto matches = offers ? offers->offersForBin(bin) : std::nullopt;
    if (matches && !matches->empty()) {
        // Several matches are not compared: the order of the look-up result decides, and its first
        // entry wins.
        delegate->applyOffer(matches->front());
    } else if (delegate->currentOffer()) {
        delegate->removeOffer();
    }
}

// The offer is read from the payment delegate, not from the notification, so the delegate must
// hold the new offer before this runs. It is captured by value, so the label and `offerId` below
// come from the same offer.
void CardsPaymentViewController::offerSelected(const platform::Notification&) {
    auto delegate = paymentDelegate();
    const auto offer = delegate ? delegate->currentOffer() : nullptr;
    auto strip = viewOfferSection();
    UIView::transition(
        strip, 0.5, UIViewAnimationOptions::showHideTransitionViews, [this, offer, strip] {
            // An offer without a title leaves the label empty, and `offerDeselected` then takes
            // its collapsing branch.
            llOfferText()->setText(offer && offer->discountTitle ? *offer->discountTitle
                                                                 : std::string());
            // The strip is built with height 0 and clips its children, so its icon and text come
            // into view only with this height of 30.
            auto bounds = strip->bounds();
            bounds.size.height = 30;
            strip->setBounds(bounds);
        });
    isOffer = "1";
    offerId = offer && offer->availDiscountId ? *offer->availDiscountId : std::string();
}

// What the label holds decides the outcome. If an offer line is showing, it is replaced by the
// text about going on without an offer and the strip stays open; if the label is empty, the strip
// folds back to height 0.
void CardsPaymentViewController::offerDeselected(const platform::Notification&) {
    auto strip = viewOfferSection();
    UIView::transition(strip, 0.5, UIViewAnimationOptions::showHideTransitionViews, [this, strip] {
        auto label = llOfferText();
        if (label->text() && !label->text()->empty()) {
            label->setText(localized(proceedingWithoutOfferText));
        } else {
            label->setText(std::nullopt);
            auto bounds = strip->bounds();
            bounds.size.height = 0;
            strip->setBounds(bounds);
        }
    });
    isOffer = "0";
    offerId = "";
    // A saved card chosen with the offer pays without it now, unless a card chosen since has
    // applied its own.
    auto delegate = paymentDelegate();
    if (!delegate || !delegate->currentOffer()) savedCardSelection_->clearOffer();
}

void CardsPaymentViewController::resetCardInputForm() {
    for (const auto& field : {tfEnterCardNumber(), tfExpiryDate(), tfCVV(), tfCardHolderName()}) {
        field->setText(std::nullopt);
    }
    makeEmiUnavailable();
    isEMI = "0";
    isOffer = "0";
    isSaved = "false";
    offerId = "0";
    emiTenure = "0";
    emiBankId = "0";
    cardValid = expiryDateValid = cvvValid = cardHolderNameValid = false;
    previousTextFieldContent.reset();
    previousSelection.reset();
    lastOfferBin_.reset();
    lastEmiBin_.reset();
    // Setting the switch from code sends no change event, so `switchIsChanged` does not run and
    // its flags, section and heights are put back here by hand.
    if (switchView()->isOn()) {
        switchView()->setOn(false, false);
        rememberMeValid = true;
        isRememberMeOpen = false;
        bottomView()->setHidden(true);
        hideHelp();
        contentSize -= bottomView()->frame().height() + 20;
        // The page and the scroll area take the same `contentSize`, so that the end of the page
        // stays within reach of scrolling.
        frames::setHeight(*unSavedCardView(), contentSize);
        scrollView()->setContentSize(platform::CGSize{viewBounds().width(), contentSize});
    }
    // The brand icons are created in `makeContainerView`, so the pointers are null until the form
    // has been built.
    if (ivVisa) setImageFromBundle(*ivVisa, "visa_card_active");
    if (ivMaster) setImageFromBundle(*ivMaster, "master_card_active");
    if (ivAmex) setImageFromBundle(*ivAmex, "american_express_active");
    if (auto delegate = paymentDelegate()) {
        delegate->setPayButtonEnabled(false);
    }
}

// Takes the picker's report as the expiry date and marks it valid without a further check. Month
// "05" with year "2027" is shown as "05/27".
void CardsPaymentViewController::cardExpiryDateInputView(CardExpiryDateInputView&,
                                                         const std::string& didSelectMonth,
                                                         const std::string& year) {
    // The length test keeps the subtraction from wrapping below zero: "2027" becomes "27", while a
    // year of one or two characters passes unchanged.
    const auto shortYear = year.size() > 2 ? year.substr(year.size() - 2) : year;
    tfExpiryDate()->setText(didSelectMonth + "/" + shortYear);
    expiryDateValid = true;
    updatePayButtonState();
}

// Needs both a tenure and a bank to switch EMI on; if either is null, the choice counts as cleared
// and the payment goes back to being a plain one.
void CardsPaymentViewController::emiSelected(EMISelectionInputView&,
                                             std::shared_ptr<EmiBankTenureDesc> tenure,
                                             std::shared_ptr<Emi> bank) {
    auto delegate = paymentDelegate();
    if (tenure && bank) {
        paymentHandler().paymentMethodCardDelegate = weakAs<PaymentMethodCardDelegate>();
        // A tenure of 6 gives `emiTenure` "6" and the text "6 Month"; a missing tenure value
        // becomes "0".
        const auto months = std::to_string(tenure->tenure.value_or(0));
        tfAvailEMI()->setText(months + " Month");
        emiTenure = months;
        emiBankId = bank->emiBankID.value_or("");
        // A chosen tenure is an EMI payment.
        isEMI = "1";
        tfAvailEMI()->setTextColor(uiHandler().colorStore.active_color);
        // An EMI payment takes no discount offer.
        if (delegate && delegate->currentOffer()) {
            delegate->removeOffer();
        }
    } else {
        // Without EMI a discount is possible again, so the number already typed is looked up anew.
        // The spaces go first: "4111 11" counts as the six digits "411111", and too short a number
        // starts no look-up.
        const auto text = tfEnterCardNumber()->text();
        std::string digits;
        for (char c : text) {
            if (c != ' ') digits.push_back(c);
        }
        const auto binLength = static_cast<std::size_t>(K::Misc::cardBinLength);
        if (digits.size() >= binLength) {
            lastOfferBin_ = digits.substr(0, binLength);
            checkOfferForBin(*lastOfferBin_);
        }
        isEMI = "0";
        emiTenure = "0";
        emiBankId = "";
        tfAvailEMI()->setText(std::nullopt);
    }
    updatePayButtonState();
}

}  // namespace kestrova
