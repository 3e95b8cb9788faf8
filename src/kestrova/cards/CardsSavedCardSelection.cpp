// Choosing a saved card in the list: the row's look, the card gateway of its brand, the CVV box,
// the EMI sheet for a card whose leading digits have EMI banks, the EMI message above the list,
// and the blocker that covers the screen while a CVV is typed.

#include <utility>

#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/records/CardsNoData.h"
#include "kestrova/records/EMIListResponseModel.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova {

namespace {

// Keeps one saved card chosen at a time, in two places that have to agree: the isSelected flag on
// each card and the shared savedCardSelection_. didSelectRowAt() first undoes an earlier choice
// through didDeselectRowAt(), then marks the card, sets its gateway, fills the selection, matches
// an offer and refreshes Pay; only then may the EMI sheet open. The sheet's answers arrive later,
// so they check that their card is still the selected one. Leaving the list goes through
// clearSavedCardSelection(), which resets the state without touching any cell.
constexpr int kTouchBlockerTag = 12904;

// What depends on a card's brand: the image for each of the two row states, and the type by which
// its gateway is found among the session's entries.
struct Brand {
    const char* selected;
    const char* deselected;
    const char* gateway;
};

// Matches the type exactly, in capitals. An unknown or absent type gives none; callers then leave
// the row's image and the gateway as they are.
std::optional<Brand> brandOf(const std::optional<std::string>& type) {
    if (type == "VISA") return Brand{"visa_card_active", "visa_card_inactive", "visa"};
    if (type == "AMEX") {
        return Brand{"american_express_active", "american_express_inactive", "amex"};
    }
    if (type == "MASTERCARD") return Brand{"master_card_active", "master_card_inactive", "master"};
    return std::nullopt;
}

// Null for a row outside the cards, which includes the table's extra last row: with 3 cards, row 3
// gives null.
std::shared_ptr<CardsNoData> cardAtRow(int row) {
    const auto cards = dataHandler().cardsArray();
    if (!cards || row < 0 || static_cast<std::size_t>(row) >= cards->size()) return nullptr;
    return (*cards)[static_cast<std::size_t>(row)];
}

// Removes the entity without putting a space in its place: "6&nbsp;Months" becomes "6Months".
std::string withoutNbsp(std::string text) {
    const std::string nbsp = "&nbsp;";
    for (auto at = text.find(nbsp); at != std::string::npos; at = text.find(nbsp, at)) {
        text.erase(at, nbsp.size());
    }
    return text;
}

}  // namespace

// Shared by a fresh tap and by cellForRowAt() when the selected row scrolls back. The delete
// controls make way for the CVV box, which stands at the same end of the row. The CVV text itself
// is left to the caller: a tap empties it, a returning row restores it.
void CardsPaymentViewController::showRowSelected(CardListTableViewCell& cell,
                                                 const CardsNoData& card) {
    cell.llCardNumber->setTextColor(platform::UIColor::black());
    if (const auto brand = brandOf(card.type)) {
        setImageFromBundle(*cell.ivCardImageView, brand->selected);
    }
    cell.btnDeleteExtraButton->setHidden(true);
    cell.btnCardDelete->setHidden(true);
    cell.cvvView->setHidden(false);
}

// A card with offers shows the first offer's title above its number.
std::optional<platform::CGFloat> CardsPaymentViewController::heightForRowAt(
    platform::UITableView&, const platform::IndexPath& indexPath) {
    // A row with an offer is 95 high; one without, and the last row that has no card, is 65.
    const auto card = cardAtRow(indexPath.row);
    return card && card->eligibleOffers && !card->eligibleOffers->empty() ? 95 : 65;
}

void CardsPaymentViewController::didSelectRowAt(platform::UITableView& tableView,
                                                const platform::IndexPath& indexPath) {
    auto card = cardAtRow(indexPath.row);
    if (!card) return;  // the last row acts through its own button
    if (card->isSelected) {
        // A second tap on the selected card takes the choice back.
        if (auto* delegate = tableView.delegate()) delegate->didDeselectRowAt(tableView, indexPath);
        return;
    }
    // One card at a time, also when the table no longer holds the earlier one as selected.
    if (const auto cards = dataHandler().cardsArray()) {
        // The flags on the cards are searched, not the table's own selection. This card is not
        // marked yet, so the loop can find only others.
        for (std::size_t i = 0; i < cards->size(); ++i) {
            if ((*cards)[i] && (*cards)[i]->isSelected) {
                didDeselectRowAt(tableView, {static_cast<int>(i), 0});
            }
        }
    }
    // Marked after the loop above, which would otherwise deselect this card too.
    card->isSelected = true;
    auto cell = std::dynamic_pointer_cast<CardListTableViewCell>(tableView.cellForRow(indexPath));

    const auto brand = brandOf(card->type);
    if (brand) {
        const auto& session = dataHandler().gwProcessResponse;
        if (session && session->desc && !session->desc->empty()) {
            // The first entry of the brand's type wins. If the session has entries but none fits,
            // the empty value is passed on and the delegate is left with no gateway. This runs
            // after the earlier card was deselected, since deselecting a visible row clears the
            // gateway.
            std::optional<Desc> gateway;
            for (const auto& entry : *session->desc) {
                if (entry.type == std::string(brand->gateway)) {
                    gateway = entry;
                    break;
                }
            }
            if (auto delegate = paymentDelegate()) delegate->setSelectedGateway(gateway);
        }
    }

    // With the row on screen the choice goes through its cell, which gets the selection and the
    // card before selectCard() is called, and the CVV field takes the keyboard. With no cell the
    // selection is filled directly.
    if (cell) {
        showRowSelected(*cell, *card);
        cell->tfCVV->setText("");
        cell->selection = savedCardSelection_;
        cell->card = card;
        cell->selectCard(card->cardindex.value_or(""), card->type.value_or(""));
        cell->tfCVV->becomeFirstResponder();
    } else {
        savedCardSelection_->select(card);
        paymentHandler().paymentMethodSaveCardDelegate = savedCardSelection_;
    }
    // The offer is settled before Pay is refreshed, so the button reflects it.
    matchOfferToSavedCard(*card);
    savedCardSelection_->updatePayButton();

    // EMI, when the card's leading digits have EMI banks.
    if (!card->cardNo) return;
    const auto& emiList = dataHandler().availableEMIResponse;
    if (!emiList) return;
    // No EMI list, no bank for these digits or no tenures ends the method here, and the card stays
    // selected as an ordinary card payment. When several banks fit, only the first is offered.
    const auto banks = emiList->getEmiBanks(savedCardBin(*card->cardNo));
    if (!banks || banks->empty() || !banks->front() || !banks->front()->emiBankTenureDesc) return;
    presentSavedCardEmiSheet(card, banks->front());
}

// Offers one action per tenure of the bank and a cancel action for paying without EMI. The actions
// hold the controller and the card weakly, but the tenure and the bank strongly, as they are
// needed when the choice is made.
void CardsPaymentViewController::presentSavedCardEmiSheet(const std::shared_ptr<CardsNoData>& card,
                                                          const std::shared_ptr<Emi>& bank) {
    auto sheet = std::make_shared<platform::UIAlertController>(
        card->cardNo.value_or("") + "\n" + localized(doYouWantToPayWithEMIText), std::nullopt,
        platform::UIAlertController::Style::actionSheet);
    std::weak_ptr<CardsPaymentViewController> weakSelf = sharedAs<CardsPaymentViewController>();
    std::weak_ptr<CardsNoData> weakCard = card;
    for (const auto& tenure : *bank->emiBankTenureDesc) {
        // A tenure without a description still gets its action, with no title.
        std::optional<std::string> title;
        if (tenure && tenure->desc) title = withoutNbsp(*tenure->desc);
        sheet->addAction(platform::UIAlertAction::make(
            title, platform::UIAlertAction::Style::default_,
            [weakSelf, weakCard, tenure, bank](platform::UIAlertAction&) {
                auto self = weakSelf.lock();
                auto chosen = weakCard.lock();
                if (!self || !chosen) return;
                auto& selection = *self->savedCardSelection_;
                // The choice belongs to the card still selected, and to no other.
                if (!selection.isFor(chosen.get())) return;
                selection.selectedEMITenure = tenure;
                // These values are kept as text, with "0" for a missing one: a tenure of 6 at a
                // bank without an id gives "6" and "0".
                selection.emiTenure =
                    std::to_string(tenure && tenure->tenure ? *tenure->tenure : 0);
                selection.emiBankId = bank->emiBankID.value_or("0");
                selection.isEMI = "1";
                // An EMI payment takes no discount offer, for a saved card as for a typed one.
                selection.clearOffer();
                if (auto delegate = self->paymentDelegate(); delegate && delegate->currentOffer()) {
                    delegate->removeOffer();
                }
                const auto desc = tenure && tenure->desc ? withoutNbsp(*tenure->desc) : "";
                self->setEmiSelectionMessageForSavedCards(desc + "\non card " +
                                                          chosen->cardNo.value_or(""));
            }));
    }
    sheet->addAction(platform::UIAlertAction::make(
        std::string("No EMI"), platform::UIAlertAction::Style::cancel,
        [weakSelf, weakCard](platform::UIAlertAction&) {
            auto self = weakSelf.lock();
            if (!self) return;
            auto chosen = weakCard.lock();
            // The EMI choice is cleared only if this card is still the selected one, so a late
            // answer cannot wipe the choice of another card. The message is taken down in either
            // case.
            if (chosen && self->savedCardSelection_->isFor(chosen.get())) {
                self->savedCardSelection_->clearEmiChoice();
            }
            self->setEmiSelectionMessageForSavedCards(std::nullopt);
        }));
    sheet->view()->setTintColor(uiHandler().colorStore.primary_color);
    present(sheet, true);
}

// Reached from a second tap on the selected card and from didSelectRowAt() for the earlier card.
// The state is reset first and the row's look last, so a card scrolled out of sight is deselected
// as well.
void CardsPaymentViewController::didDeselectRowAt(platform::UITableView& tableView,
                                                  const platform::IndexPath& indexPath) {
    auto card = cardAtRow(indexPath.row);
    if (!card) return;
    card->isSelected = false;
    // The card's CVV and EMI choice go with it, wherever its row is.
    if (savedCardSelection_->isFor(card.get())) {
        // Comes before clear(), because it needs the offer recorded in the selection.
        withdrawSavedCardOffer();
        savedCardSelection_->clear();
        savedCardSelection_->updatePayButton();
        setEmiSelectionMessageForSavedCards(std::nullopt);
    }
    auto cell = std::dynamic_pointer_cast<CardListTableViewCell>(tableView.cellForRow(indexPath));
    // A row that is off screen needs no restyling: cellForRowAt() gives it the plain look when it
    // next appears, as the selection no longer belongs to its card.
    if (!cell) return;
    cell->llCardNumber->setTextColor(uiHandler().colorStore.color_confirm_btn_disable);
    if (const auto brand = brandOf(card->type)) {
        setImageFromBundle(*cell->ivCardImageView, brand->deselected);
    }
    if (auto delegate = paymentDelegate()) delegate->setSelectedGateway(std::nullopt);
    cell->btnDeleteExtraButton->setHidden(false);
    cell->btnCardDelete->setHidden(false);
    cell->cvvView->setHidden(true);
    cell->clearCvv();
    cell->updatePayButtonFromCvv();
}

// Brings the payment's offer in line with the card: its first offer is applied, and a card without
// one removes whatever offer is current.
void CardsPaymentViewController::matchOfferToSavedCard(const CardsNoData& card) {
    auto delegate = paymentDelegate();
    if (!delegate) return;
    // The offer the card's row shows: the first that its leading digits fit, as a typed card
    // gets the first offer of its prefix.
    const auto& offers = card.eligibleOffers;
    const auto offer = offers && !offers->empty() ? offers->front() : nullptr;
    if (offer) {
        // An offer that is already current is neither applied again nor recorded in offerApplied.
        // Deselecting the card then leaves it in place, since it was not this choice that brought
        // it in.
        if (delegate->currentOffer() != offer) {
            delegate->applyOffer(offer);
            savedCardSelection_->offerApplied = offer;
        }
        savedCardSelection_->takeOffer(offer->availDiscountId.value_or(""));
    } else if (delegate->currentOffer()) {
        // Pay then shows the card gateway's amount, which is what the card pays.
        delegate->removeOffer();
    }
}

// Takes back only the offer that choosing the card applied. The record is emptied as it is read,
// so a second call does nothing, and if another offer has become current since, that one stays.
void CardsPaymentViewController::withdrawSavedCardOffer() {
    const auto offer = std::exchange(savedCardSelection_->offerApplied, nullptr);
    auto delegate = paymentDelegate();
    if (offer && delegate && delegate->currentOffer() == offer) delegate->removeOffer();
}

// For leaving the list altogether: every card's flag is lowered, not just the selected one's, and
// the rows are not restyled.
void CardsPaymentViewController::clearSavedCardSelection() {
    withdrawSavedCardOffer();
    if (const auto cards = dataHandler().cardsArray()) {
        for (const auto& card : *cards) {
            if (card) card->isSelected = false;
        }
    }
    savedCardSelection_->clear();
    // The message is animated away only when there is one, which spares a needless animation.
    if (emiSelectionMessageForSavedCards_) setEmiSelectionMessageForSavedCards(std::nullopt);
}

// ---- The touch blocker ----

void CardsPaymentViewController::addTouchBlocker(UITextField&) {
    // Removes an earlier blocker first, so there is at most one, however often editing begins. The
    // field passed is only there to fill the parameter, which removeTouchBlocker() ignores.
    removeTouchBlocker(*tfCVV());
    platform::CGRect frame = viewBounds();
    // The navigation's view is preferred over this page's bounds, so that the blocker takes its
    // full size. It has a clear background: the page stays visible while touches land on the
    // blocker.
    if (const auto& navigation = uiHandler().mainNavigationController) {
        frame = navigation->view()->bounds();
    }
    auto blocker = std::make_shared<UIView>(frame);
    blocker->setTag(kTouchBlockerTag);
    blocker->setBackgroundColor(platform::UIColor::clear());
    view()->addSubview(blocker);
}

// Finds the blocker by its tag, so no other view under this page may use the same number. Without
// a blocker it does nothing, and it may be called at any time.
void CardsPaymentViewController::removeTouchBlocker(UITextField&) {
    if (auto blocker = view()->viewWithTag(kTouchBlockerTag)) blocker->removeFromSuperview();
}

}  // namespace kestrova
