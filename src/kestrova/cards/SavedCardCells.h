#pragma once
// The rows of the card screen's saved-card table and what a selected saved card pays with.
//
// `SavedCardSelection` is the payment record of the selected saved card: its index, type, EMI
// choice and CVV. The card screen keeps it for its whole life and registers it as the payment
// handler's saved-card delegate, so Pay reads the selected card even after the table has dropped
// or reused the row's cell. A row (`CardListTableViewCell`) shows one card; while it shows the
// selected card its CVV field writes into the record. `AnotherCardCustomCell` is the last row,
// "Pay Using Another Card".

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kestrova/core/Delegates.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UITableView.h"
#include "kestrova/platform/uikit/UITextField.h"

namespace kestrova {

struct CardsNoData;
struct EmiBankTenureDesc;
struct DiscountList;
class CardListTableViewCellDelegate;

class SavedCardSelection : public PaymentMehodSavedCardDelegate {
public:
    // The selected card; none while no card is selected.
    std::shared_ptr<CardsNoData> card;
    std::string cardIndex;
    std::string creditCardType;
    std::string isEMI = "0";
    std::string isOffer = "0";
    std::string offerId = "0";
    std::string emiTenure = "0";
    std::string emiBankId = "0";
    std::shared_ptr<EmiBankTenureDesc> selectedEMITenure;
    // The offer that choosing the card applied on the payment screen (none when that offer stood
    // already); the card screen withdraws it with the card.
    std::shared_ptr<DiscountList> offerApplied;
    // The CVV as its field shows it, and whether it has the card's length.
    std::string cvv;
    bool cvvValid = false;

    // Hands the data over; the CVV does not stay behind.
    SavedCardPaymentData savedCardPaymentData() override;
    // The payment screen left saved-card payment: the card (no longer selected), its CVV and EMI
    // choice are forgotten.
    void resetSavedCardSelection() override;

    // A new card is selected: its index and type, no CVV, no EMI, no offer.
    void select(const std::shared_ptr<CardsNoData>& selected);
    // No card is selected any more.
    void clear();
    void clearEmiChoice();
    // The card pays with the offer of this id, or with none.
    void takeOffer(const std::string& id);
    void clearOffer();
    // Whether this record is for `c`.
    bool isFor(const CardsNoData* c) const { return c && card.get() == c; }
    // The pay button follows the CVV.
    void updatePayButton() const;
    // The CVV's length for the card's type: 4 for "AMEX", else 3.
    std::size_t requiredCvvLength() const;

    // The field that shows the CVV now, if any: cleared whenever the record's CVV is.
    std::weak_ptr<platform::UITextField> cvvField;
    // Told after the payment screen reset the selection, so that the list shows it.
    std::function<void()> onReset;

private:
    void clearCvv();
};

class CardListTableViewCell : public platform::UITableViewCell,
                              public platform::UITextFieldDelegate,
                              public KestrovaLanguageDelegate {
public:
    explicit CardListTableViewCell(CellStyle style = CellStyle::defaultStyle,
                                   std::optional<std::string> reuseIdentifier = std::nullopt);

    // Told when CVV editing begins and ends; held weakly (the card screen owns the table).
    std::weak_ptr<CardListTableViewCellDelegate> delegate;
    // The record this row's CVV feeds while the row shows the selected card.
    std::shared_ptr<SavedCardSelection> selection;
    // The card this row shows.
    std::weak_ptr<CardsNoData> card;
    bool cvvValid = false;
    std::string creditCardType;
    bool hasOffer = false;

    std::shared_ptr<platform::UIView> cellMainView;
    std::shared_ptr<platform::UIImageView> ivCardImageView;
    std::shared_ptr<platform::UILabel> llCardNumber;
    std::shared_ptr<platform::UIButton> btnCardDelete;
    std::shared_ptr<platform::UIButton> btnDeleteExtraButton;
    std::shared_ptr<platform::UIView> seperatorView;
    std::shared_ptr<platform::UIView> cvvView;
    std::shared_ptr<platform::UITextField> tfCVV;
    std::shared_ptr<platform::UIImageView> ivCvvCard;
    std::shared_ptr<platform::UILabel> llOfferText;
    std::shared_ptr<platform::UIView> viewOfferSection;
    std::shared_ptr<platform::UIImageView> ivOfferImage;
    std::shared_ptr<platform::UILabel> llBankName;

    // The row shows the selected card: its CVV feeds the record from now on.
    void selectCard(const std::string& cardIndex, const std::string& creditCardType);
    // Passes the record's CVV state (or this row's own) to the payment screen's pay button.
    void updatePayButtonFromCvv();
    // Empties the CVV field; the row no longer feeds the record.
    void clearCvv();
    void layoutRow();
    void setLanguageTexts();
    void languageChanged(Language language) override;
    bool languageRegistered = false;

    bool shouldChangeCharactersIn(platform::UITextField& textField, platform::NSRange range,
                                  const std::string& replacementString) override;
    void textFieldDidBeginEditing(platform::UITextField& textField) override;
    void textFieldDidEndEditing(platform::UITextField& textField) override;
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    bool feedsSelection() const;
};

class AnotherCardCustomCell : public platform::UITableViewCell, public KestrovaLanguageDelegate {
public:
    explicit AnotherCardCustomCell(CellStyle style = CellStyle::defaultStyle,
                                   std::optional<std::string> reuseIdentifier = std::nullopt);

    std::shared_ptr<platform::UIImageView> ivCardImageView;
    std::shared_ptr<platform::UIView> cellMainView;
    std::shared_ptr<platform::UILabel> llAnotherCardLabel;
    std::shared_ptr<platform::UIButton> btnCell;

    void languageChanged(Language language) override;
    void setLanguageTexts();
    // Registered with the language handler (done by the table's row set-up, once the row is
    // shared).
    bool languageRegistered = false;
};

}  // namespace kestrova
