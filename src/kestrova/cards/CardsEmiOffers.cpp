// The EMI and offer state of a new-card payment: the expiry and EMI pickers' reports, the offer
// look-up by the card's leading digits, the offer line that follows the payment screen's offer,
// and the two resets the payment screen asks for.

#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/ViewFrames.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova {

using platform::UIViewAnimationOptions;

void CardsPaymentViewController::checkOfferForBin(const std::string& bin) {
    auto delegate = paymentDelegate();
    if (!delegate) return;
    const auto& offers = dataHandler().offerListResponse;
    const auto matches = offers ? offers->offersForBin(bin) : std::nullopt;
    if (matches && !matches->empty()) {
        delegate->applyOffer(matches->front());
    } else if (delegate->currentOffer()) {
        delegate->removeOffer();
    }
}

void CardsPaymentViewController::offerSelected(const platform::Notification&) {
    auto delegate = paymentDelegate();
    const auto offer = delegate ? delegate->currentOffer() : nullptr;
    auto strip = viewOfferSection();
    UIView::transition(strip, 0.5, UIViewAnimationOptions::showHideTransitionViews, [this, offer, strip] {
        llOfferText()->setText(offer && offer->discountTitle ? *offer->discountTitle : std::string());
        auto bounds = strip->bounds();
        bounds.size.height = 30;
        strip->setBounds(bounds);
    });
    isOffer = "1";
    offerId = offer && offer->availDiscountId ? *offer->availDiscountId : std::string();
}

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
    if (switchView()->isOn()) {
        switchView()->setOn(false, false);
        rememberMeValid = true;
        isRememberMeOpen = false;
        bottomView()->setHidden(true);
        hideHelp();
        contentSize -= bottomView()->frame().height() + 20;
        frames::setHeight(*unSavedCardView(), contentSize);
        scrollView()->setContentSize(platform::CGSize{viewBounds().width(), contentSize});
    }
    if (ivVisa) setImageFromBundle(*ivVisa, "visa_card_active");
    if (ivMaster) setImageFromBundle(*ivMaster, "master_card_active");
    if (ivAmex) setImageFromBundle(*ivAmex, "american_express_active");
    if (auto delegate = paymentDelegate()) {
        delegate->setPayButtonEnabled(false);
    }
}

}  // namespace kestrova
