// The saved-card list: a message line for the EMI choice above the table of the customer's saved
// cards, kept at the screen's height at every layout pass.

#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/cards/ViewFrames.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/records/CardsNoData.h"

namespace kestrova {

using platform::CGRect;

std::shared_ptr<platform::UIView> CardsPaymentViewController::makeCardListView() {
    const auto bounds = viewBounds();
    auto list = std::make_shared<UIView>(CGRect{0, 0, bounds.width(), bounds.height()});
    auto& data = dataHandler();
    if (data.cardsArray && !data.cardsArray->empty()) {
        verifyLoginResponse = data.verifyCustomerResponse;
        auto table = tableViewSavedCard();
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
    auto label = std::make_shared<UILabel>(CGRect{20, 0, viewBounds().width() - 40, 0});
    label->setNumberOfLines(0);
    label->setLineBreakMode(platform::NSLineBreakMode::byWordWrapping);
    label->setFont(K::UI::font(K::UI::FontStyle::medium, 12));
    label->setTextColor(uiHandler().colorStore.active_color);
    label->setTextAlignment(platform::NSTextAlignment::center);
    return label;
}

std::shared_ptr<platform::UITableView> CardsPaymentViewController::makeTableViewSavedCard() {
    const auto bounds = viewBounds();
    const auto top = frames::maxY(*emiSelectionMessageLabel());
    return std::make_shared<platform::UITableView>(
        CGRect{0, top, bounds.width() - 20, bounds.height()}, platform::UITableView::Style::plain);
}

void CardsPaymentViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    const auto height = viewBounds().height();
    frames::setHeight(*cardListView(), height);
    frames::setHeight(*tableViewSavedCard(), height);
    view()->layoutIfNeeded();
}

void CardsPaymentViewController::setEmiSelectionMessageForSavedCards(
    std::optional<std::string> message) {
    emiSelectionMessageForSavedCards_ = std::move(message);
    const auto& current = emiSelectionMessageForSavedCards_;
    UIView::animate(0.25, [this, current] {
        auto label = emiSelectionMessageLabel();
        auto table = tableViewSavedCard();
        if (current) {
            label->setText(*current);
            frames::setHeight(*label, 40);
            frames::setHeight(*table, table->frame().height() - label->frame().height());
        } else {
            label->setText(std::string());
            frames::setHeight(*label, 0);
            frames::setHeight(*table, viewBounds().height());
        }
        frames::setY(*table, frames::maxY(*label));
        cardListView()->layoutIfNeeded();
    });
}

void CardsPaymentViewController::installSavedCardList(const std::shared_ptr<UIView>& in) {
    if (auto delegate = paymentDelegate()) {
        delegate->setPaymentMethod(PaymentMethod::SavedCardPayment);
    }
    in->addSubview(cardListView());
}

void CardsPaymentViewController::reloadSavedCardList() {
    tableViewSavedCard()->reloadData();
}

// ---- Table rows ----

int CardsPaymentViewController::numberOfRowsInSection(platform::UITableView&, int) {
    const auto& cards = dataHandler().cardsArray;
    return static_cast<int>(cards ? cards->size() : 0) + 1;
}

std::shared_ptr<platform::UITableViewCell> CardsPaymentViewController::cellForRowAt(
    platform::UITableView& tableView, const platform::IndexPath& indexPath) {
    tableView.setSeparatorStyle(platform::UITableView::SeparatorStyle::none);
    const auto& cards = dataHandler().cardsArray;
    const auto cardCount = static_cast<int>(cards ? cards->size() : 0);
    auto cell = tableView.dequeueReusableCell(
        indexPath.row < cardCount ? savedCardViewCellId : savedCustomCellId, indexPath);
    cell->setSelectionStyle(platform::UITableViewCell::SelectionStyle::none);
    return cell;
}

std::optional<platform::CGFloat> CardsPaymentViewController::heightForRowAt(
    platform::UITableView&, const platform::IndexPath& indexPath) {
    const auto& cards = dataHandler().cardsArray;
    if (cards && indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < cards->size()) {
        const auto& card = (*cards)[static_cast<std::size_t>(indexPath.row)];
        if (card && card->eligibleOffers && !card->eligibleOffers->empty()) {
            return 95;
        }
    }
    return 65;
}

void CardsPaymentViewController::didSelectRowAt(platform::UITableView&,
                                                const platform::IndexPath&) {}

void CardsPaymentViewController::didDeselectRowAt(platform::UITableView&,
                                                  const platform::IndexPath&) {}

}  // namespace kestrova
