#pragma once
// The small protocols through which the library's screens reach one another without holding
// each other: the payment screen's face to its pages, the pages' faces to the payment screen,
// the logout signal and the language listeners. The handlers keep them (KestrovaHandlers.h).

#include <memory>
#include <optional>
#include <string>

#include "kestrova/core/Enums.h"
#include "kestrova/platform/uikit/Geometry.h"
#include "kestrova/platform/uikit/UIControl.h"
#include "kestrova/records/GWProcessResponseModel.h"

namespace kestrova {

struct DiscountList;

// Told of a change of the interface language; answers by setting its texts again.
class KestrovaLanguageDelegate {
public:
    virtual ~KestrovaLanguageDelegate() = default;
    virtual void languageChanged(Language language) = 0;
};

// The payment screen, as its pages see it.
class KestrovaPaymentDelegate {
public:
    virtual ~KestrovaPaymentDelegate() = default;
    virtual void setPayButtonEnabled(bool enabled) = 0;
    virtual void setPayButtonTitle(const std::string& title, platform::UIControl::State state) = 0;
    virtual void setPaymentMethod(PaymentMethod method) = 0;
    virtual void setPreviousPaymentMethod(PaymentMethod method) = 0;
    virtual void applyOffer(const std::shared_ptr<DiscountList>& offer) = 0;
    virtual std::shared_ptr<DiscountList> currentOffer() = 0;
    virtual void removeOffer() = 0;
    virtual void layoutHeader(bool existingUser) = 0;
    virtual platform::CGRect payButtonFrame() = 0;
    virtual void setSelectedGateway(const std::optional<Desc>& gateway) = 0;
};

// One gateway grid (mobile banking, internet banking, other cards), as the payment screen sees it.
class PaymentMethodGatewayGridDelegate {
public:
    virtual ~PaymentMethodGatewayGridDelegate() = default;
    // The grid's selected gateway, or none; no side effects.
    virtual std::optional<Desc> getSelectedGateway() = 0;
    // Forgets the grid's automatic choice and deselects.
    virtual void clearSelection() = 0;
    // Selects and reports the grid's automatic choice when its tile is on screen.
    virtual void applyAutoSelection() = 0;
};

class PaymentMethodMobileBankingDelegate : public PaymentMethodGatewayGridDelegate {};
class PaymentMethodInternetNetBankingDelegate : public PaymentMethodGatewayGridDelegate {};
class PaymentMethodOtherCardDelegate : public PaymentMethodGatewayGridDelegate {};

// The new-card payment data: the card entry form's values at the moment of the call. (Not the
// card-payment reply's `CardPaymentData`, a record of its own.)
struct NewCardPaymentData {
    std::optional<std::string> cardNumber;  // as shown, digits in groups separated by blanks
    std::optional<std::string> expiryDate;  // "MM/YY"
    std::optional<std::string> cvv;
    std::optional<std::string> cardHolderName;
    std::optional<std::string> isEmi;
    std::optional<std::string> isOffer;
    std::optional<std::string> save;  // "true" or "false"
    std::optional<std::string> offerId;
    std::optional<std::string> emiTenure;
    std::optional<std::string> emi_bank_id;
};

// The card screen, as the payment screen and the other-card grid see it.
class PaymentMethodCardDelegate {
public:
    virtual ~PaymentMethodCardDelegate() = default;
    virtual NewCardPaymentData getCardPaymentData() = 0;
    // The number, expiry and CVV the form holds now (each none when empty), with no side effects:
    // what the card field hides, which no screen shows of a gateway's text.
    virtual NewCardPaymentData typedCard() = 0;
    virtual void showCardInputFromOtherCards() = 0;
    virtual void resetCvv() = 0;
    virtual void resetCardInputForm() = 0;
    virtual void reloadSavedCardList() = 0;
    // The `viewTag` of the visible sub-view; 0 before the card screen has shown any.
    virtual int getVisibleView() = 0;
    // The card form is in front again: the pay button, its amount and the amounts row show the
    // typed card (its brand's gateway), whatever was shown meanwhile.
    virtual void showTypedCardOnPayButton() = 0;
};

// The selected saved card's payment data; all seven are always present.
struct SavedCardPaymentData {
    std::optional<std::string> card_cvv;
    std::optional<std::string> cardindex;
    std::optional<std::string> is_emi;
    std::optional<std::string> emi_tenure;
    std::optional<std::string> emi_bank_id;
    std::optional<std::string> offer_id;
    std::optional<std::string> is_offer;
};

// The saved-card cell of the selected card, as the payment screen sees it.
class PaymentMehodSavedCardDelegate {
public:
    virtual ~PaymentMehodSavedCardDelegate() = default;
    virtual SavedCardPaymentData savedCardPaymentData() = 0;
    virtual void resetSavedCardSelection() = 0;
};

// Told that the customer has logged out.
class LogoutDelegate {
public:
    virtual ~LogoutDelegate() = default;
    virtual void didLogout() = 0;
};

}  // namespace kestrova
