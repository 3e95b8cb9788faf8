// The saved-card rows and the selected card's payment record.

#include "kestrova/cards/SavedCardCells.h"

#include "kestrova/cards/CardNumberRules.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/ViewFrames.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/records/CardsNoData.h"
#include "kestrova/records/EMIListResponseModel.h"

namespace kestrova {

using K::UI::FontStyle;
using platform::CGRect;
using platform::UIColor;

namespace {

// Compares bytes with '0' to '9', so spaces, letters and non-ASCII digits drop out and the order
// stays: "12 a3" gives "123".
std::string digitsOnly(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c >= '0' && c <= '9') out.push_back(c);
    }
    return out;
}

// The payment screen is held weakly. Once it is gone the call does nothing, so callers need no
// check of their own.
void setPayButton(bool enabled) {
    if (auto delegate = paymentHandler().paymentDelegate.lock()) {
        delegate->setPayButtonEnabled(enabled);
    }
}

}  // namespace

// ---- The selected card's payment record ----

SavedCardPaymentData SavedCardSelection::savedCardPaymentData() {
    // The record must be filled before clearCvv() runs, or the CVV would go out empty. Card,
    // index, EMI and offer stay in place, so the same card can pay again once its CVV is retyped.
    SavedCardPaymentData data;
    data.card_cvv = cvv;
    data.cardindex = cardIndex;
    data.is_emi = isEMI;
    data.emi_tenure = emiTenure;
    data.emi_bank_id = emiBankId;
    data.offer_id = offerId;
    data.is_offer = isOffer;
    // The record goes straight to the gateway: the CVV is not kept once handed over.
    clearCvv();
    // clearCvv() has just set cvvValid to false, so this turns the pay button off until a full CVV
    // is typed again.
    updatePayButton();
    return data;
}

void SavedCardSelection::resetSavedCardSelection() {
    clearCvv();
    // The flag sits on the shared card object, not in this record, so it has to be lowered before
    // the pointer to the card is dropped.
    if (card) card->isSelected = false;
    card.reset();
    cardIndex.clear();
    emiTenure.clear();
    emiBankId.clear();
    isEMI = "0";
    selectedEMITenure.reset();
    clearOffer();
    setPayButton(false);
    // Called last, so that the listener finds the card, CVV, EMI choice and offer already
    // forgotten.
    if (onReset) onReset();
}

// Clears the CVV while cvvField still points at the previously selected row, which empties that
// row's field too. A null card, or one without index or type, leaves empty strings. The pay button
// and the card's isSelected flag are not touched here; the caller sees to them.
void SavedCardSelection::select(const std::shared_ptr<CardsNoData>& selected) {
    clearCvv();
    clearEmiChoice();
    clearOffer();
    card = selected;
    cardIndex = selected ? selected->cardindex.value_or("") : "";
    creditCardType = selected ? selected->type.value_or("") : "";
}

// Unlike resetSavedCardSelection(), this neither lowers the card's isSelected flag, nor updates
// the pay button, nor calls onReset. Code that needs those must do them itself, the flag before
// this call.
void SavedCardSelection::clear() {
    clearCvv();
    clearEmiChoice();
    clearOffer();
    card.reset();
    cardIndex.clear();
    creditCardType.clear();
}

// The three strings and the tenure object describe one choice and are reset together, so that the
// payment record never carries a tenure or bank id while isEMI is "0".
void SavedCardSelection::clearEmiChoice() {
    isEMI = "0";
    emiTenure = "0";
    emiBankId = "0";
    selectedEMITenure.reset();
}

void SavedCardSelection::takeOffer(const std::string& id) {
    isOffer = "1";
    offerId = id;
}

void SavedCardSelection::clearOffer() {
    isOffer = "0";
    offerId = "0";
}

// The text, its validity and the visible field change together. The link to the field stays, so
// typing in the same row goes on feeding the record; if the row is gone, just the record is
// cleared.
void SavedCardSelection::clearCvv() {
    cvv.clear();
    cvvValid = false;
    if (auto field = cvvField.lock()) field->setText("");
}

void SavedCardSelection::updatePayButton() const {
    setPayButton(card && cvvValid);
}

// An empty or unknown type counts as 3 digits. shouldChangeCharactersIn() applies the same rule to
// the row's own type, so a change to one has to be made in both.
std::size_t SavedCardSelection::requiredCvvLength() const {
    return creditCardType == "AMEX" ? 4 : 3;
}

// ---- A saved card's row ----

CardListTableViewCell::CardListTableViewCell(CellStyle style,
                                             std::optional<std::string> reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    auto& colors = uiHandler().colorStore;
    cellMainView = std::make_shared<platform::UIView>();
    ivCardImageView = std::make_shared<platform::UIImageView>();
    ivCardImageView->setContentMode(UIView::ContentMode::scaleAspectFit);
    ivCardImageView->setClipsToBounds(true);
    llCardNumber = std::make_shared<platform::UILabel>();
    llCardNumber->setFont(K::UI::font(FontStyle::bold, 16));
    llCardNumber->setTextColor(colors.color_confirm_btn_disable);
    llCardNumber->setAdjustsFontSizeToFitWidth(true);
    btnCardDelete = std::make_shared<platform::UIButton>();
    setImageFromBundle(*btnCardDelete, "delete_card", platform::UIControl::State::normal);
    btnCardDelete->setClipsToBounds(true);
    btnDeleteExtraButton = std::make_shared<platform::UIButton>();
    btnDeleteExtraButton->setClipsToBounds(true);
    seperatorView = std::make_shared<platform::UIView>();
    seperatorView->setBackgroundColor(colors.color_confirm_btn_disable);

    cvvView = std::make_shared<platform::UIView>();
    cvvView->layer()->borderWidth = 0.5;
    // The theme colours have no value until a session reply has been applied; until then the
    // border keeps the layer's own colour.
    if (colors.primary_color) cvvView->layer()->borderColor = colors.primary_color;
    tfCVV = std::make_shared<platform::UITextField>(CGRect::zero());
    tfCVV->setPlaceholder("CVC/CVV");
    tfCVV->setKeyboardType(platform::UIKeyboardType::asciiCapableNumberPad);
    tfCVV->setFont(K::UI::font(FontStyle::thin, 12));
    tfCVV->setSecureTextEntry(true);
    tfCVV->setClearsOnBeginEditing(true);
    ivCvvCard = std::make_shared<platform::UIImageView>();
    setImageFromBundle(*ivCvvCard, "cvv");
    ivCvvCard->setContentMode(UIView::ContentMode::scaleAspectFit);

    const auto width = contentView()->frame().width();
    viewOfferSection = std::make_shared<platform::UIView>(CGRect{0, 0, width, 25});
    // Clipping is what hides the offer icon and text when layoutRow() gives this section height 0.
    // Without it they would be drawn over the card below.
    viewOfferSection->setClipsToBounds(true);
    ivOfferImage = std::make_shared<platform::UIImageView>(CGRect{10, 0, 15, 20});
    setImageFromBundle(*ivOfferImage, "offer_icon");
    ivOfferImage->setContentMode(UIView::ContentMode::scaleAspectFit);
    ivOfferImage->setClipsToBounds(true);
    ivOfferImage->setTintColor(colors.primary_color);
    frames::setCenterY(*ivOfferImage, 15);
    llOfferText = std::make_shared<platform::UILabel>(CGRect{40, 0, width - 40, 15});
    llOfferText->setFont(K::UI::font(FontStyle::medium, 12));
    llOfferText->setTextAlignment(platform::NSTextAlignment::left);
    llOfferText->setTextColor(colors.primary_color);
    llOfferText->setAdjustsFontSizeToFitWidth(true);
    llOfferText->setMinimumScaleFactor(0.7);
    llOfferText->setNumberOfLines(2);
    llOfferText->setLineBreakMode(platform::NSLineBreakMode::byTruncatingTail);
    frames::setCenterY(*llOfferText, 15);
    viewOfferSection->addSubview(ivOfferImage);
    viewOfferSection->addSubview(llOfferText);
    llBankName = std::make_shared<platform::UILabel>();
    llBankName->setFont(K::UI::font(FontStyle::medium, 11));
    llBankName->setTextAlignment(platform::NSTextAlignment::left);
    llBankName->setTextColor(colors.color_confirm_btn_disable);
    llBankName->setAdjustsFontSizeToFitWidth(true);
    llBankName->setMinimumScaleFactor(0.7);
    llBankName->setNumberOfLines(1);
    llBankName->setLineBreakMode(platform::NSLineBreakMode::byTruncatingTail);

    // Layout at creation, on the content view's width.
    cellMainView->setFrame(CGRect{0, 8, width, 62});
    frames::setCenterX(*cellMainView, contentView()->bounds().midX());
    frames::setY(*cellMainView, 8);
    contentView()->addSubview(cellMainView);
    const auto b = cellMainView->frame().width();
    viewOfferSection->setFrame(CGRect{5, 0, width, 25});
    ivCardImageView->setFrame(CGRect{10, frames::maxY(*viewOfferSection) + 5, 40, 40});
    // The vertical centre of the card image is the line on which the number, the CVV box and both
    // delete buttons are placed. With the offer section 25 high, the image starts at 30 and the
    // centre is 50.
    const auto midY = ivCardImageView->center().y;
    // Right-hand controls are measured back from the box's width. For a width of 320 the delete
    // icon spans 305 to 320, the larger button around it 280 to 320, and the CVV box 195 to 295.
    btnCardDelete->setFrame(CGRect{b - 15, 0, 15, 20});
    btnDeleteExtraButton->setFrame(CGRect{b - 40, 0, 40, 40});
    cvvView->setFrame(CGRect{b - 125, 0, 100, 44});
    // The 100 is the width of cvvView, in whose coordinates the icon is placed: it spans 67 to 97
    // and leaves 3 points at the right edge.
    ivCvvCard->setFrame(CGRect{100 - 33, 0, 30, 30});
    frames::setCenterY(*ivCvvCard, 22);
    tfCVV->setFrame(CGRect{7, 0, 62, 40});
    frames::setCenterY(*tfCVV, 22);
    llCardNumber->setFrame(CGRect{ivCardImageView->frame().maxX() + 20, 0, b - 160, 30});
    for (auto* v : {&btnCardDelete, &btnDeleteExtraButton}) frames::setCenterY(**v, midY);
    frames::setCenterY(*cvvView, midY);
    frames::setCenterY(*llCardNumber, midY);
    seperatorView->setFrame(CGRect{0, cellMainView->frame().height() - 0.5, b, 0.5});
    // The order is the stacking order: btnDeleteExtraButton comes after btnCardDelete, so it lies
    // above the small icon and takes the taps on it. The casts give the list a single element
    // type.
    for (const std::shared_ptr<UIView>& v :
         {std::static_pointer_cast<UIView>(viewOfferSection),
          std::static_pointer_cast<UIView>(ivCardImageView),
          std::static_pointer_cast<UIView>(btnCardDelete),
          std::static_pointer_cast<UIView>(btnDeleteExtraButton), cvvView,
          std::static_pointer_cast<UIView>(llCardNumber), seperatorView}) {
        cellMainView->addSubview(v);
    }
    cvvView->addSubview(ivCvvCard);
    cvvView->addSubview(tfCVV);
    tfCVV->setDelegate(this);
    removeLanguagebtn(*tfCVV);
    setLanguageTexts();
    setClipsToBounds(true);
    contentView()->setClipsToBounds(true);
}

// Moves things vertically and never sets widths, which stay as the constructor computed them. With
// an offer the image starts at 30 and the centre line is 50; without one they are 5 and 25. Each
// position is computed afresh, so repeated calls do not drift. Set hasOffer before calling.
void CardListTableViewCell::layoutRow() {
    frames::setHeight(*viewOfferSection, hasOffer ? 25 : 0);
    frames::setY(*ivCardImageView, frames::maxY(*viewOfferSection) + 5);
    const auto midY = ivCardImageView->center().y;
    frames::setCenterY(*btnCardDelete, midY);
    frames::setCenterY(*btnDeleteExtraButton, midY);
    frames::setCenterY(*cvvView, midY);
    frames::setCenterY(*llCardNumber, midY);
    contentView()->layoutIfNeeded();
}

void CardListTableViewCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    layoutRow();
}

void CardListTableViewCell::prepareForReuse() {
    // A row handed out again may show another card: the CVV typed here goes.
    clearCvv();
}

void CardListTableViewCell::languageChanged(Language) {
    setLanguageTexts();
}

// The row shows no texts of the text table; its placeholder reads the same in both languages.
void CardListTableViewCell::setLanguageTexts() {}

// Cards are compared by address, not by content: a second object with the same index does not
// count as the selected card. It is also false once the shown card has been destroyed, since the
// row holds it weakly.
bool CardListTableViewCell::feedsSelection() const {
    const auto shown = card.lock();
    return selection && shown && selection->isFor(shown.get());
}

// The type is stored even without a record, as the row's CVV length depends on it. With a record
// but no living card, nothing is selected.
void CardListTableViewCell::selectCard(const std::string& cardIndex, const std::string& type) {
    creditCardType = type;
    if (!selection) return;
    if (auto shown = card.lock()) {
        // select() must run before the lines below. It empties the field linked so far and sets
        // index and type from the card; linking tfCVV earlier would leave the previous row's CVV
        // on show, and the passed index and type would be overwritten.
        selection->select(shown);
        selection->cardIndex = cardIndex;
        selection->creditCardType = type;
        selection->cvvField = tfCVV;
        paymentHandler().paymentMethodSaveCardDelegate = selection;
    }
}

// Unlinks the record only when it points at this row's field, because another row may be linked by
// now. The record keeps its own cvv and cvvValid, so a selected card whose row scrolls away can
// still be paid with. Once unlinked, later clearing of the record no longer touches this field.
void CardListTableViewCell::clearCvv() {
    if (selection && selection->cvvField.lock() == tfCVV) selection->cvvField.reset();
    tfCVV->setText("");
    cvvValid = false;
}

// A full CVV typed in the row of an unselected card therefore does not enable Pay while another
// card is selected. The row's own state decides just when there is no record or it has no card.
void CardListTableViewCell::updatePayButtonFromCvv() {
    // While a card is selected the pay button follows that card's CVV, wherever its row is.
    if (selection && selection->card) {
        selection->updatePayButton();
    } else {
        setPayButton(cvvValid);
    }
}

// Works out the edited text itself, writes it to the field and returns false, so that the field
// does not apply the edit a second time. Pasting "3a45" after "12" gives "12345" once filtered,
// cut to "123", or kept to "1234" for "AMEX".
bool CardListTableViewCell::shouldChangeCharactersIn(platform::UITextField& textField,
                                                     platform::NSRange range,
                                                     const std::string& replacementString) {
    if (&textField != tfCVV.get()) return true;
    const auto proposed = replacingCharacters(textField.text(), range, replacementString);
    // No resulting text means the edit cannot be applied, so it is refused and the field, the
    // record and the pay button stay as they were.
    if (!proposed) return false;
    const std::size_t required = creditCardType == "AMEX" ? 4 : 3;
    auto cvv = digitsOnly(*proposed);
    if (cvv.size() > required) cvv.resize(required);
    // The field shows exactly what will be sent.
    textField.setText(cvv);
    cvvValid = cvv.size() == required;
    if (feedsSelection()) {
        selection->cvv = cvv;
        selection->cvvValid = cvvValid;
    }
    updatePayButtonFromCvv();
    // A complete CVV closes the keyboard. This comes after the record and the button are updated,
    // so code that runs as editing ends finds the final state.
    if (cvvValid) textField.resignFirstResponder();
    return false;
}

// Touching a finished CVV again makes it invalid at once and, for the selected card, turns Pay off
// until all digits are retyped. The touch blocker added here is taken away in
// textFieldDidEndEditing().
void CardListTableViewCell::textFieldDidBeginEditing(platform::UITextField& textField) {
    if (&textField != tfCVV.get()) return;
    // The field empties as editing begins; what it shows is what counts.
    textField.setText("");
    cvvValid = false;
    if (feedsSelection()) {
        selection->cvv.clear();
        selection->cvvValid = false;
    }
    updatePayButtonFromCvv();
    if (auto d = delegate.lock()) d->addTouchBlocker(textField);
}

void CardListTableViewCell::textFieldDidEndEditing(platform::UITextField& textField) {
    if (&textField != tfCVV.get()) return;
    if (auto d = delegate.lock()) d->removeTouchBlocker(textField);
}

// ---- The last row ----

AnotherCardCustomCell::AnotherCardCustomCell(CellStyle style,
                                             std::optional<std::string> reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)),
      ivCardImageView(std::make_shared<platform::UIImageView>()),
      cellMainView(std::make_shared<platform::UIView>()),
      llAnotherCardLabel(std::make_shared<platform::UILabel>()),
      btnCell(std::make_shared<platform::UIButton>()) {
    ivCardImageView->setContentMode(UIView::ContentMode::scaleAspectFit);
    ivCardImageView->setClipsToBounds(true);
    llAnotherCardLabel->setFont(K::UI::font(FontStyle::thin, 16));
    llAnotherCardLabel->setTextColor(UIColor::black());
    btnCell->setTitle(std::string(), platform::UIControl::State::normal);
    btnCell->setBackgroundColor(UIColor::clear());

    const auto content = contentView();
    // Size comes before centre: changing the width keeps the origin and would shift a centre that
    // was already set.
    frames::setWidth(*cellMainView, content->frame().width());
    frames::setHeight(*cellMainView, 62);
    frames::setCenterX(*cellMainView, content->center().x);
    frames::setY(*cellMainView, 8);
    content->addSubview(cellMainView);
    const auto boxWidth = cellMainView->frame().width();
    // The image view is as tall as the row, and aspect-fit centres the picture in it, so no
    // separate vertical centring is needed.
    ivCardImageView->setFrame(CGRect{10, 0, 40, 62});
    setImageFromBundle(*ivCardImageView, "card");
    cellMainView->addSubview(ivCardImageView);
    // 70 is 10 + 40 + 20, the same left edge as the card number in the saved-card rows, so the
    // texts line up.
    llAnotherCardLabel->setFrame(CGRect{70, 0, boxWidth - 60, 62});
    cellMainView->addSubview(llAnotherCardLabel);
    btnCell->setFrame(CGRect{0, 0, boxWidth, 62});
    // Added last, the transparent button covers image and label, so a tap anywhere in the box
    // reaches it.
    cellMainView->addSubview(btnCell);
    setLanguageTexts();
}

void AnotherCardCustomCell::languageChanged(Language) {
    setLanguageTexts();
}

void AnotherCardCustomCell::setLanguageTexts() {
    llAnotherCardLabel->setText(localized(payUsingAnotherCardText));
}

}  // namespace kestrova
