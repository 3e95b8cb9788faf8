/*
 * Shows the other-card tiles under a back button, and keeps the pick in a selection object used by
 * both the grid's taps and the payment screen's calls. The view is built first and registered
 * afterwards, since both handlers take a shared pointer to it. Layout runs from top to bottom: the
 * button must have its title and size before the grid's top edge can be worked out.
 */
#include "kestrova/gateways/OtherCardsView.h"

#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"

namespace kestrova {

using platform::CGRect;
using platform::UIButton;
using platform::UICollectionView;
using platform::UICollectionViewFlowLayout;
using platform::UIControl;

OtherCardOptionCell::OtherCardOptionCell(const CGRect& frame) : GatewayOptionCell(frame) {
    otherCardOptionIconImageView_ = std::make_shared<GatewayLogoView>();
    otherCardOptionIconImageView_->setContentMode(UIView::ContentMode::scaleAspectFit);
    otherCardOptionIconImageView_->setClipsToBounds(true);
    // The logo takes the content's size once, when the tile is made; this class has no layout step
    // of its own that would place it again.
    otherCardOptionIconImageView_->setFrame(contentView()->bounds());
    contentView()->addSubview(otherCardOptionIconImageView_);
}

std::shared_ptr<OtherCardsView> OtherCardsView::make(const CGRect& frame) {
    // The passkey type is private to the class, so outside code cannot name it and is led to this
    // function.
    auto view = std::make_shared<OtherCardsView>(Passkey{}, frame);
    paymentHandler().paymentMethodOtherCardDelegate = view;
    languageHandler().addDelegate(view);
    return view;
}

OtherCardsView::OtherCardsView(Passkey, const CGRect& frame)
    : platform::UIView(frame),
      GatewayGrid(GatewayType::OtherCards, &KestrovaDataHandler::otherCardsGW,
                  "otherCardOptionCellId"),
      mainViewBounds_(frame) {
    const auto& primary = uiHandler().colorStore.primary_color;
    butttonBack_ = std::make_shared<UIButton>();
    butttonBack_->titleLabel()->setFont(K::UI::font(K::UI::FontStyle::medium, 14));
    butttonBack_->setContentMode(ContentMode::scaleAspectFit);
    butttonBack_->setTintColor(primary);
    butttonBack_->setTitleColor(primary, UIControl::State::normal);
    butttonBack_->setClipsToBounds(true);
    // The target is a plain pointer to this view, not a shared one.
    butttonBack_->addTarget(this, &OtherCardsView::backButtonTapped,
                            UIControl::Event::touchUpInside);

    makeGrid(this);

    addSubview(butttonBack_);
    addSubview(grid_);
    // This needs the button made above, as it sets the title and sizes the button.
    setLanguageTexts();
}

void OtherCardsView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect area = mainViewBounds_.value_or(bounds());
    layoutTiles(area.width(), 5);

    // Only the origin matters here; the zero size is replaced when the next call fits the button
    // to its title.
    butttonBack_->setFrame(CGRect{5, 10, 0, 0});
    setLanguageTexts();

    // Read only after the button has been sized: a button 30 points high ends at 40, so the grid
    // starts at 45 and, in a frame 600 high, is 555 high.
    const double gridTop = butttonBack_->frame().maxY() + 5;
    grid_->setFrame(CGRect{0, gridTop, area.width(), area.height() - gridTop});
}

void OtherCardsView::languageChanged(Language) {
    setLanguageTexts();
}

void OtherCardsView::setLanguageTexts() {
    butttonBack_->setTitle(localized(goBackText), UIControl::State::normal);
    butttonBack_->sizeToFit();
}

void OtherCardsView::backButtonTapped(UIButton*) {
    // If the card screen no longer exists, the lock yields null and the tap does nothing.
    if (auto cards = paymentHandler().paymentMethodCardDelegate.lock())
        cards->showCardInputFromOtherCards();
}

void OtherCardsView::didSelectItemAt(UICollectionView& collectionView,
                                     const platform::IndexPath& indexPath) {
    selection_.didSelect(collectionView, indexPath.item());
}

void OtherCardsView::didDeselectItemAt(UICollectionView& collectionView,
                                       const platform::IndexPath& indexPath) {
    selection_.didDeselect(collectionView, indexPath.item());
}

std::optional<Desc> OtherCardsView::getSelectedGateway() {
    return selection_.selectedGateway();
}

void OtherCardsView::clearSelection() {
    selection_.clearSelection(grid_.get());
}

void OtherCardsView::applyAutoSelection() {
    selection_.applyAutoSelection(grid_.get());
}

}  // namespace kestrova
