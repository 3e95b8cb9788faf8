// The saved-card list: a message line for the EMI choice above the table of the customer's saved
// cards, the two kept to the page's height at every layout pass; its rows, the switches to and
// from the card form, and the deletion of a card.

#include <algorithm>

#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/cards/ViewFrames.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/records/CardDeleteModels.h"
#include "kestrova/records/CardsNoData.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova {

using platform::CGRect;
using platform::UIControl;
using Options = platform::UIViewAnimationOptions;

namespace {

// Serves the saved-card table straight from dataHandler().cardsArray(), which is read again on
// each use, so a row number stands for a card only while that array is unchanged. The one row past
// the cards leads to the card form. The chosen card and the CVV kept for it live in
// savedCardSelection_ rather than in the cells, and cellForRowAt puts them back when the row is
// shown again. myCardsAction and btnOtherCardTapped swap table and form on the page. A confirmed
// deletion waits for the server's success reply before it touches the array, and then the table.
std::size_t cardCount() {
    const auto cards = dataHandler().cardsArray();
    return cards ? cards->size() : 0;
}

// Gives null for a missing list, a negative row and a row past the cards. With 3 cards, rows 0 to
// 2 give cards and row 3, the extra one, gives null; callers rely on that to tell the two kinds of
// row apart.
std::shared_ptr<CardsNoData> cardAt(int row) {
    const auto cards = dataHandler().cardsArray();
    if (!cards || row < 0 || static_cast<std::size_t>(row) >= cards->size()) return nullptr;
    return (*cards)[static_cast<std::size_t>(row)];
}

// The match is exact and in capitals: "visa" or an absent type gives null, and the caller then
// sets no image.
const char* inactiveBrandImage(const std::optional<std::string>& type) {
    if (type == "VISA") return "visa_card_inactive";
    if (type == "AMEX") return "american_express_inactive";
    if (type == "MASTERCARD") return "master_card_inactive";
    return nullptr;
}

}  // namespace

std::shared_ptr<platform::UIView> CardsPaymentViewController::makeCardListView() {
    const auto bounds = viewBounds();
    auto list = std::make_shared<UIView>(CGRect{0, 0, bounds.width(), bounds.height()});
    auto& data = dataHandler();
    // Only a list with cards gets the message label and the table; otherwise the result is a bare
    // view of the page's size.
    if (data.cardsArray() && !data.cardsArray()->empty()) {
        auto table = tableViewSavedCard();
        // The table is 20 narrower than the page, so it is centred here: on a page 360 wide it is
        // 340 wide with 10 free on each side.
        frames::setCenterX(*table, list->center().x);
        list->addSubview(emiSelectionMessageLabel());
        list->addSubview(table);
        table->setDelegate(this);
        table->setDataSource(this);
        table->reloadData();
    }
    return list;
}

std::shared_ptr<platform::UILabel> CardsPaymentViewController::makeEmiSelectionMessageLabel() {
    // Starts with no height, so it takes no room until setEmiSelectionMessageForSavedCards() opens
    // it. The side margins are 20 each: a page 360 wide gives a label of 320.
    auto label = std::make_shared<UILabel>(CGRect{20, 0, viewBounds().width() - 40, 0});
    label->setNumberOfLines(0);
    label->setLineBreakMode(platform::NSLineBreakMode::byWordWrapping);
    label->setFont(K::UI::font(K::UI::FontStyle::medium, 12));
    label->setTextColor(uiHandler().colorStore.active_color);
    label->setTextAlignment(platform::NSTextAlignment::center);
    return label;
}

// Takes its top from the bottom edge of the message label, so the label has to exist first. The
// height given here is provisional; viewDidLayoutSubviews() cuts it to the room really left.
std::shared_ptr<platform::UITableView> CardsPaymentViewController::makeTableViewSavedCard() {
    const auto bounds = viewBounds();
    const auto top = frames::maxY(*emiSelectionMessageLabel());
    return std::make_shared<platform::UITableView>(
        CGRect{0, top, bounds.width() - 20, bounds.height()}, platform::UITableView::Style::plain);
}

// The room for the list, from this view's top to the bottom of the view that holds it. With bounds
// 640 high, a holder 700 high and this view starting at 120, the result is min(640, 700 - 120) =
// 580. A view that starts below its holder's end would give a negative number, which becomes 0.
platform::CGFloat CardsPaymentViewController::savedCardListHeight() {
    platform::CGFloat height = viewBounds().height();
    if (const auto page = view()->superview()) {
        height = std::min(height, page->bounds().height() - view()->frame().minY());
    }
    return std::max<platform::CGFloat>(height, 0);
}

// The table ends where the page does, whatever stands above it: every row, the last one "Pay
// Using Another Card" among them, can be scrolled into reach.
void CardsPaymentViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // The height is worked out afresh on each pass, since the bounds and the holder's size may
    // have changed since the views were built.
    const auto height = savedCardListHeight();
    frames::setHeight(*cardListView(), height);
    auto table = tableViewSavedCard();
    // The table loses what stands above it: with 580 of room and a message label 40 high at the
    // top, it gets 540. Its minY is measured in its parent, either the list view, which is built
    // at the origin, or the page itself after myCardsAction(), so the same sum serves both.
    frames::setHeight(*table, std::max<platform::CGFloat>(height - table->frame().minY(), 0));
    view()->layoutIfNeeded();
}

// Passing no message closes the label and moves the table up; any message, even an empty one,
// opens it to 40. The text is kept in the member as well, so that clearSavedCardSelection() can
// tell whether there is one to take down.
void CardsPaymentViewController::setEmiSelectionMessageForSavedCards(
    std::optional<std::string> message) {
    emiSelectionMessageForSavedCards_ = std::move(message);
    const auto& current = emiSelectionMessageForSavedCards_;
    // The block holds its own copy of the message, since capturing a reference by value copies
    // what it refers to. A later change of the member does not reach this animation.
    UIView::animate(0.25, [this, current] {
        auto label = emiSelectionMessageLabel();
        auto table = tableViewSavedCard();
        label->setText(current.value_or(std::string()));
        frames::setHeight(*label, current ? 40 : 0);
        // The label's height has to be set before this line, because the table's top and height
        // are both derived from the label's new bottom edge.
        frames::setY(*table, frames::maxY(*label));
        frames::setHeight(
            *table, std::max<platform::CGFloat>(savedCardListHeight() - frames::maxY(*label), 0));
        cardListView()->layoutIfNeeded();
    });
}

// Tells the payment delegate that a saved card is the method now, then puts the list into the
// given view.
void CardsPaymentViewController::installSavedCardList(const std::shared_ptr<UIView>& in) {
    if (auto delegate = paymentDelegate()) {
        delegate->setPaymentMethod(PaymentMethod::SavedCardPayment);
    }
    in->addSubview(cardListView());
}

void CardsPaymentViewController::reloadSavedCardList() {
    tableViewSavedCard()->reloadData();
}

// ---- Switching ----

void CardsPaymentViewController::myCardsAction(UIButton*) {
    VISIBLE_VIEW = viewTag(CardViewUIType::CARD_LISTVIEW);
    // The gateway left over from the card form must not stay chosen; didSelectRowAt() sets one
    // again when a card is picked.
    if (auto delegate = paymentDelegate()) delegate->setSelectedGateway(std::nullopt);
    UIView::animate(0.6, 0, Options::showHideTransitionViews, [this] {
        scrollView()->removeFromSuperview();
        // Label and table go directly onto the page here, not into cardListView(), which
        // btnOtherCardTapped() takes off the page. Adding a view to a new parent removes it from
        // its old one, so this also works when they still sit in the list view.
        view()->addSubview(emiSelectionMessageLabel());
        auto table = tableViewSavedCard();
        view()->addSubview(table);
        table->setDelegate(this);
        table->setDataSource(this);
        table->reloadData();
        if (auto delegate = paymentDelegate()) {
            delegate->setPaymentMethod(PaymentMethod::SavedCardPayment);
            delegate->setPreviousPaymentMethod(PaymentMethod::SavedCardPayment);
        }
        // Layout runs before the rows are counted and scrolled, so that the reload just requested
        // has taken effect by then.
        table->layoutIfNeeded();
        if (table->numberOfRows(0) > 0) {
            table->scrollToRow({0, 0}, platform::UITableView::ScrollPosition::top, true);
        }
        resetCvv();
    });
}

// The way back to the card form, reached from the button in the table's last row. The label and
// the table are removed one by one besides the list view, because after myCardsAction() they are
// children of the page and would otherwise stay on top of the form.
void CardsPaymentViewController::btnOtherCardTapped(UIButton*) {
    UIView::animate(0.6, 0, Options::showHideTransitionViews, [this] {
        VISIBLE_VIEW = viewTag(CardViewUIType::CARD_INPUT_VIEW);
        auto delegate = paymentDelegate();
        if (delegate) delegate->setSelectedGateway(std::nullopt);
        // The list is left: no saved card stays chosen, and its CVV goes.
        clearSavedCardSelection();
        myCradsBtn()->setHidden(true);
        cardListView()->removeFromSuperview();
        emiSelectionMessageLabel()->removeFromSuperview();
        tableViewSavedCard()->removeFromSuperview();
        if (delegate) {
            delegate->setPaymentMethod(PaymentMethod::CardPayment);
            delegate->setPreviousPaymentMethod(PaymentMethod::CardPayment);
        }
        view()->addSubview(scrollView());
        tfMobileNumber()->setUserInteractionEnabled(true);
        switchRememberMeOff();
        isRememberMeOpen = false;
        bottomView()->setHidden(true);
        hideHelp();
        if (delegate) delegate->setPayButtonEnabled(false);
        // The button back to the list is offered only when there are cards to go back to.
        myCradsBtn()->setHidden(cardCount() == 0);
        scrollView()->addSubview(unSavedCardView());
        // The form and its scroll area share one height, 50 more than the container: a container
        // of 600 gives 650.
        contentSize = containerView()->frame().height() + 50;
        frames::setHeight(*unSavedCardView(), contentSize);
        scrollView()->setContentSize(platform::CGSize{viewBounds().width(), contentSize});
        // The form keeps the card typed on it: Pay shows that card's gateway again.
        showTypedCardOnPayButton();
    });
}

// ---- Table rows ----

int CardsPaymentViewController::numberOfRowsInSection(platform::UITableView&, int) {
    // One row more than there are cards, for the button to the card form. deleteSavedCard()
    // depends on this count following the array at once.
    return static_cast<int>(cardCount()) + 1;
}

// Cells are reused, so whatever depends on the card has to be set for both outcomes, shown and
// hidden, or a row would keep the look of the card it held before.
std::shared_ptr<platform::UITableViewCell> CardsPaymentViewController::cellForRowAt(
    platform::UITableView& tableView, const platform::IndexPath& indexPath) {
    const int row = indexPath.row;
    tableView.setSeparatorStyle(platform::UITableView::SeparatorStyle::none);
    auto card = cardAt(row);
    if (!card) {
        auto cell =
            tableView.dequeueReusableCell<AnotherCardCustomCell>(savedCustomCellId, indexPath);
        cell->setSelectionStyle(platform::UITableViewCell::SelectionStyle::none);
        // A cell registers for language changes once in its life; without the flag it would
        // register again on each reuse.
        if (!cell->languageRegistered) {
            languageHandler().addDelegate(cell->sharedAs<KestrovaLanguageDelegate>());
            cell->languageRegistered = true;
        }
        cell->setLanguageTexts();
        frames::setWidth(*cell->cellMainView, cell->contentView()->frame().width());
        frames::setWidth(*cell->btnCell, cell->cellMainView->frame().width());
        cell->btnCell->setTag(row);
        // The target is dropped before it is added, so that a reused cell carries it once.
        cell->btnCell->removeTarget(this, UIControl::Event::touchUpInside);
        cell->btnCell->addTarget(this, &CardsPaymentViewController::btnOtherCardTapped,
                                 UIControl::Event::touchUpInside);
        return cell;
    }

    auto cell =
        tableView.dequeueReusableCell<CardListTableViewCell>(savedCardViewCellId, indexPath);
    cell->setSelectionStyle(platform::UITableViewCell::SelectionStyle::none);
    if (!cell->languageRegistered) {
        languageHandler().addDelegate(cell->sharedAs<KestrovaLanguageDelegate>());
        cell->languageRegistered = true;
    }
    // The row shares the screen's one selection object, so what is typed in a cell and what the
    // controller reads are the same state.
    cell->selection = savedCardSelection_;
    cell->card = card;
    cell->creditCardType = card->type.value_or("");
    auto& c = *cell;
    const auto width = c.contentView()->frame().width();
    frames::setWidth(*c.cellMainView, width);
    const auto boxWidth = c.cellMainView->frame().width();
    // Positions are counted from the right edge. In a box 340 wide the delete icon starts at 315,
    // its larger touch button at 300 and the CVV box at 230, so CVV box and delete controls
    // overlap and are shown in turn.
    frames::setX(*c.btnCardDelete, boxWidth - 25);
    frames::setX(*c.btnDeleteExtraButton, boxWidth - 40);
    frames::setX(*c.cvvView, boxWidth - 110);
    c.seperatorView->setFrame(CGRect{0, c.contentView()->frame().height() - 0.5, boxWidth, 0.5});
    c.contentView()->addSubview(c.seperatorView);
    // Leaves room for the brand image and the controls on the right: a box of 340 gives the texts
    // 180, or 150 on a small phone.
    const auto labelWidth = boxWidth - (isSmallIPhone() ? 190 : 160);
    frames::setWidth(*c.llCardNumber, labelWidth);
    c.llCardNumber->setText(card->cardNo.value_or(""));
    if (const char* image = inactiveBrandImage(card->type)) {
        setImageFromBundle(*c.ivCardImageView, image);
    }
    const auto labelX = c.ivCardImageView->frame().maxX() + 20;
    if (card->eligibleOffers && !card->eligibleOffers->empty() && card->eligibleOffers->front()) {
        c.llOfferText->setText(card->eligibleOffers->front()->discountTitle.value_or(""));
        c.ivOfferImage->setHidden(false);
        c.llOfferText->setHidden(false);
        c.hasOffer = true;
        // The order matters: hasOffer is set before layoutRow(), and the card number's frame is
        // read only after it, because the bank name is placed by that frame.
        c.layoutRow();
        c.llBankName->setFrame(CGRect{labelX, frames::maxY(*c.llCardNumber), labelWidth, 12});
    } else {
        c.hasOffer = false;
        c.layoutRow();
        c.ivOfferImage->setHidden(true);
        c.llOfferText->setHidden(true);
        c.llBankName->setFrame(
            CGRect{labelX, c.llCardNumber->frame().height() + 8, labelWidth, 12});
    }
    c.cellMainView->addSubview(c.llBankName);
    c.layoutIfNeeded();
    // The tag is the row at the time the cell was filled. Deleting another card shifts the rows,
    // so btnCardDeleteTap() does not use it.
    c.btnDeleteExtraButton->setTag(row);
    c.btnDeleteExtraButton->removeTarget(this, UIControl::Event::touchUpInside);
    c.btnDeleteExtraButton->addTarget(this, &CardsPaymentViewController::btnCardDeleteTap,
                                      UIControl::Event::touchUpInside);
    c.llBankName->setText(card->bankName.value_or(""));
    c.delegate = weakAs<CardListTableViewCellDelegate>();

    if (savedCardSelection_->isFor(card.get())) {
        // The selected card's row comes back as it was left: CVV box, the CVV kept for it.
        showRowSelected(c, *card);
        c.tfCVV->setText(savedCardSelection_->cvv);
        c.cvvValid = savedCardSelection_->cvvValid;
        // The selection must point at the field on screen now: after scrolling, the selected card
        // may be shown by another cell than the one where the CVV was typed.
        savedCardSelection_->cvvField = c.tfCVV;
    } else {
        c.btnCardDelete->setHidden(false);
        c.btnDeleteExtraButton->setHidden(false);
        c.cvvView->setHidden(true);
        c.llCardNumber->setTextColor(uiHandler().colorStore.color_confirm_btn_disable);
        // A reused cell may still hold the CVV typed for another card.
        c.clearCvv();
    }
    c.updatePayButtonFromCvv();
    return cell;
}

// ---- Deleting a card ----

void CardsPaymentViewController::btnCardDeleteTap(UIButton* sender) {
    // Asks first and deletes nothing by itself. The alert's action holds the controller and the
    // button weakly, and does nothing if either is gone when OK is tapped.
    if (!sender) return;
    std::weak_ptr<UIButton> button = std::static_pointer_cast<UIButton>(sender->sharedAs<UIView>());
    auto alert = std::make_shared<platform::UIAlertController>(
        std::nullopt, localized(areYouSureToDeleteCardText),
        platform::UIAlertController::Style::alert);
    alert->view()->setTintColor(uiHandler().colorStore.primary_color);
    std::weak_ptr<CardsPaymentViewController> weakSelf = sharedAs<CardsPaymentViewController>();
    alert->addAction(platform::UIAlertAction::make(
        localized(okText), platform::UIAlertAction::Style::default_,
        [weakSelf, button](platform::UIAlertAction&) {
            auto self = weakSelf.lock();
            auto tapped = button.lock();
            if (!self || !tapped) return;
            // The card is the one whose row holds the button now, whatever row it was made for.
            auto table = self->tableViewSavedCard();
            // The middle of the button, turned into the table's coordinates, tells which row it
            // lies in. A point outside the rows ends the action, and so does a row without a card.
            const auto center = tapped->convert(
                platform::CGPoint{tapped->bounds().midX(), tapped->bounds().midY()}, table.get());
            const auto row = table->indexPathForRow(center);
            if (!row) return;
            if (auto card = cardAt(row->row)) self->deleteSavedCard(card);
        }));
    alert->addAction(platform::UIAlertAction::make(localized(cancelText),
                                                   platform::UIAlertAction::Style::cancel));
    present(alert, true);
}

// Sends the request and leaves list and table alone until the reply. Both the controller and the
// card are held weakly, so a pending request keeps neither alive.
void CardsPaymentViewController::deleteSavedCard(const std::shared_ptr<CardsNoData>& card) {
    const auto& data = dataHandler();
    CardDeleteRequestModel request(data.registrationId(), data.encryptionKey(),
                                   std::string(languageCode(languageHandler().currentLanguage())),
                                   data.customer() ? std::optional(data.customer()->session)
                                                   : std::nullopt,
                                   card->cardindex);
    std::weak_ptr<CardsPaymentViewController> weakSelf = sharedAs<CardsPaymentViewController>();
    std::weak_ptr<CardsNoData> weakCard = card;
    APIRequest::deleteCard(
        request,
        [weakSelf, weakCard](std::shared_ptr<CardDelyeResponseModel> reply) {
            auto self = weakSelf.lock();
            if (!self || !reply) return;
            // Letter case does not matter, so "SUCCESS" passes too; a missing status counts as a
            // refusal, and the card stays in the list.
            if (!reply->status || platform::lowercased(*reply->status) != "success") {
                // The gateway's reason when it gives one, else a plain word of our own.
                self->showPageToast(isNotBlank(reply->message)
                                        ? shownToCustomer(*reply->message)
                                        : localized(couldNotRemoveTheCardText));
                return;
            }
            // The card leaves the list and the table at the position it has now.
            const auto cards = dataHandler().cardsArray();
            auto gone = weakCard.lock();
            if (cards && gone) {
                // Looks for the very same object, not an equal card number. If the list was
                // replaced in the meantime there is no match, nothing is erased, and the customer
                // still gets the message that the card was removed.
                const auto it = std::find(cards->begin(), cards->end(), gone);
                if (it != cards->end()) {
                    const int row = static_cast<int>(it - cards->begin());
                    if (self->savedCardSelection_->isFor(gone.get())) {
                        gone->isSelected = false;
                        self->savedCardSelection_->clear();
                        self->savedCardSelection_->updatePayButton();
                        self->setEmiSelectionMessageForSavedCards(std::nullopt);
                    }
                    // The array shrinks before the table is told: a table view expects its data
                    // source to report the new count when rows are deleted. With 3 cards the table
                    // had 4 rows and must now be told 3. The row number was taken earlier because
                    // erasing invalidates the iterator.
                    cards->erase(it);
                    auto table = self->tableViewSavedCard();
                    // Compares with the rows the table itself knows, so a table that has not
                    // loaded this row is not asked to delete it.
                    if (row < table->numberOfRows(0)) {
                        table->deleteRows({{row, 0}},
                                          platform::UITableView::RowAnimation::automatic);
                    }
                }
            }
            self->showPageToast(localized(cardRemovedText));
        },
        [](std::optional<std::string>) {});
}

}  // namespace kestrova
