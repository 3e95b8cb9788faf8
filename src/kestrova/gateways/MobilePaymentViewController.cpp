#include "kestrova/gateways/MobilePaymentViewController.h"

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/gateways/GatewayOptionCell.h"

namespace kestrova {

using platform::CGRect;
using platform::UICollectionView;
using platform::UICollectionViewFlowLayout;

MobilePaymentViewController::MobilePaymentViewController()
    : layout_(std::make_shared<UICollectionViewFlowLayout>()),
      selection_(GatewayType::MobileBanking, &KestrovaDataHandler::mobileBankingGW) {}

void MobilePaymentViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    paymentHandler().paymentMethodMobileBankingDelegate = sharedAs<MobilePaymentViewController>();

    grid_ = std::make_shared<UICollectionView>(CGRect::zero(), layout_);
    view()->addSubview(grid_);
    grid_->setDataSource(this);
    grid_->setDelegate(this);
    grid_->registerCellClass<MobilePaymentOptionCell>(cellId_);
    grid_->setBackgroundColor(platform::UIColor::white());
    grid_->setAllowsMultipleSelection(false);
}

void MobilePaymentViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    layoutGrid();
}

void MobilePaymentViewController::layoutGrid() {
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

platform::UIInterfaceOrientationMask MobilePaymentViewController::supportedInterfaceOrientations()
    const {
    return platform::UIInterfaceOrientationMask::portrait;
}

int MobilePaymentViewController::numberOfSections(UICollectionView&) {
    return 1;
}

int MobilePaymentViewController::numberOfItemsInSection(UICollectionView&, int) {
    return selection_.numberOfItems();
}

std::shared_ptr<platform::UICollectionViewCell> MobilePaymentViewController::cellForItemAt(
    UICollectionView& collectionView, const platform::IndexPath& indexPath) {
    auto tile = collectionView.dequeueReusableCell<MobilePaymentOptionCell>(cellId_, indexPath);
    if (tile) selection_.configureTile(*tile, indexPath.item());
    return tile;
}

void MobilePaymentViewController::didSelectItemAt(UICollectionView& collectionView,
                                                  const platform::IndexPath& indexPath) {
    selection_.didSelect(collectionView, indexPath.item());
}

void MobilePaymentViewController::didDeselectItemAt(UICollectionView& collectionView,
                                                    const platform::IndexPath& indexPath) {
    selection_.didDeselect(collectionView, indexPath.item());
}

std::optional<Desc> MobilePaymentViewController::getSelectedGateway() {
    return selection_.selectedGateway();
}

void MobilePaymentViewController::clearSelection() {
    selection_.clearSelection(grid_.get());
}

void MobilePaymentViewController::applyAutoSelection() {
    selection_.applyAutoSelection(grid_.get());
}

}  // namespace kestrova
