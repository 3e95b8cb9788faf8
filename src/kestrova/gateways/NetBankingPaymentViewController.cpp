#include "kestrova/gateways/NetBankingPaymentViewController.h"

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/gateways/GatewayOptionCell.h"

namespace kestrova {

using platform::CGRect;
using platform::UICollectionView;
using platform::UICollectionViewFlowLayout;

NetBankingPaymentViewController::NetBankingPaymentViewController()
    : layout_(std::make_shared<UICollectionViewFlowLayout>()),
      selection_(GatewayType::InternetBanking, &KestrovaDataHandler::internetBankingGW) {}

void NetBankingPaymentViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    paymentHandler().paymentMethodInternetBankingDelegate =
        sharedAs<NetBankingPaymentViewController>();

    grid_ = std::make_shared<UICollectionView>(CGRect::zero(), layout_);
    view()->addSubview(grid_);
    grid_->setDataSource(this);
    grid_->setDelegate(this);
    grid_->registerCellClass<NetBankingPaymentOptionCell>(cellId_);
    grid_->setBackgroundColor(platform::UIColor::white());
    grid_->setAllowsMultipleSelection(false);
}

void NetBankingPaymentViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    layoutGrid();
}

void NetBankingPaymentViewController::layoutGrid() {
    if (!grid_) return;
    const CGRect area = view()->bounds();
    UICollectionViewFlowLayout& l = *layout_;
    l.sectionInset = platform::UIEdgeInsets{5, 5, 5, 5};
    l.minimumLineSpacing = 5;
    l.minimumInteritemSpacing = 0;
    l.scrollDirection = UICollectionViewFlowLayout::ScrollDirection::vertical;
    const double side = (area.width() - (l.minimumInteritemSpacing * (cellPerRowCount - 1) +
                                         l.sectionInset.left + l.sectionInset.right)) /
                        cellPerRowCount;
    l.itemSize = platform::CGSize{side, side};
    grid_->setCollectionViewLayout(layout_);
    grid_->setFrame(CGRect{0, 0, area.width(), area.height()});
}

platform::UIInterfaceOrientationMask
NetBankingPaymentViewController::supportedInterfaceOrientations() const {
    return platform::UIInterfaceOrientationMask::portrait;
}

int NetBankingPaymentViewController::numberOfSections(UICollectionView&) {
    return 1;
}

int NetBankingPaymentViewController::numberOfItemsInSection(UICollectionView&, int) {
    return selection_.numberOfItems();
}

std::shared_ptr<platform::UICollectionViewCell> NetBankingPaymentViewController::cellForItemAt(
    UICollectionView& collectionView, const platform::IndexPath& indexPath) {
    auto tile = collectionView.dequeueReusableCell<NetBankingPaymentOptionCell>(cellId_, indexPath);
    if (tile) selection_.configureTile(*tile, indexPath.item());
    return tile;
}

void NetBankingPaymentViewController::didSelectItemAt(UICollectionView& collectionView,
                                                      const platform::IndexPath& indexPath) {
    selection_.didSelect(collectionView, indexPath.item());
}

void NetBankingPaymentViewController::didDeselectItemAt(UICollectionView& collectionView,
                                                        const platform::IndexPath& indexPath) {
    selection_.didDeselect(collectionView, indexPath.item());
}

std::optional<Desc> NetBankingPaymentViewController::getSelectedGateway() {
    return selection_.selectedGateway();
}

void NetBankingPaymentViewController::clearSelection() {
    selection_.clearSelection(grid_.get());
}

void NetBankingPaymentViewController::applyAutoSelection() {
    selection_.applyAutoSelection(grid_.get());
}

}  // namespace kestrova
