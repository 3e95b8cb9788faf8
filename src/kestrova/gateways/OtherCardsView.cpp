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
    otherCardOptionIconImageView_ = std::make_shared<platform::UIImageView>();
    otherCardOptionIconImageView_->setContentMode(UIView::ContentMode::scaleAspectFit);
    otherCardOptionIconImageView_->setClipsToBounds(true);
    otherCardOptionIconImageView_->setFrame(contentView()->bounds());
    contentView()->addSubview(otherCardOptionIconImageView_);
}

std::shared_ptr<OtherCardsView> OtherCardsView::make(const CGRect& frame) {
    auto view = std::make_shared<OtherCardsView>(Passkey{}, frame);
    paymentHandler().paymentMethodOtherCardDelegate = view;
    languageHandler().addDelegate(view);
    return view;
}

OtherCardsView::OtherCardsView(Passkey, const CGRect& frame)
    : platform::UIView(frame),
      selection_(GatewayType::OtherCards, &KestrovaDataHandler::otherCardsGW),
      mainViewBounds_(frame),
      layout_(std::make_shared<UICollectionViewFlowLayout>()) {
    const auto& primary = uiHandler().colorStore.primary_color;
    butttonBack_ = std::make_shared<UIButton>();
    butttonBack_->titleLabel()->setFont(K::UI::font(K::UI::FontStyle::medium, 14));
    butttonBack_->setContentMode(ContentMode::scaleAspectFit);
    butttonBack_->setTintColor(primary);
    butttonBack_->setTitleColor(primary, UIControl::State::normal);
    butttonBack_->setClipsToBounds(true);
    butttonBack_->addTarget(this, &OtherCardsView::backButtonTapped,
                            UIControl::Event::touchUpInside);

    grid_ = std::make_shared<UICollectionView>(CGRect::zero(), layout_);
    grid_->setDataSource(this);
    grid_->setDelegate(this);
    grid_->registerCellClass<OtherCardOptionCell>(cellId_);
    grid_->setBackgroundColor(platform::UIColor::white());
    grid_->setAllowsMultipleSelection(false);

    addSubview(butttonBack_);
    addSubview(grid_);
    setLanguageTexts();
}

void OtherCardsView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect area = mainViewBounds_.value_or(bounds());
    UICollectionViewFlowLayout& l = *layout_;
    l.sectionInset = platform::UIEdgeInsets{5, 5, 5, 5};
    l.minimumLineSpacing = 5;
    l.minimumInteritemSpacing = 5;
    l.scrollDirection = UICollectionViewFlowLayout::ScrollDirection::vertical;
    const double side = (area.width() - (l.minimumInteritemSpacing * (cellPerRowCount - 1) +
                                         l.sectionInset.left + l.sectionInset.right)) /
                        cellPerRowCount;
    l.itemSize = platform::CGSize{side, side};
    grid_->setCollectionViewLayout(layout_);

    butttonBack_->setFrame(CGRect{5, 10, 0, 0});
    setLanguageTexts();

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
    if (auto cards = paymentHandler().paymentMethodCardDelegate.lock())
        cards->showCardInputFromOtherCards();
}

int OtherCardsView::numberOfSections(UICollectionView&) {
    return 1;
}

int OtherCardsView::numberOfItemsInSection(UICollectionView&, int) {
    return selection_.numberOfItems();
}

std::shared_ptr<platform::UICollectionViewCell> OtherCardsView::cellForItemAt(
    UICollectionView& collectionView, const platform::IndexPath& indexPath) {
    auto tile = collectionView.dequeueReusableCell<OtherCardOptionCell>(cellId_, indexPath);
    if (tile) selection_.configureTile(*tile, indexPath.item());
    return tile;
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
