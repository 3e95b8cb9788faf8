/*
 * Ties one gateway grid to a page: the grid is made when the view loads and fitted to the view at
 * every layout pass. Taps on tiles and calls from the payment screen all go to the same selection
 * object, so both sides work on one state.
 */
#include "kestrova/gateways/MobilePaymentViewController.h"

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/gateways/GatewayOptionCell.h"

namespace kestrova {

using platform::CGRect;
using platform::UICollectionView;
using platform::UICollectionViewFlowLayout;

// The base receives a pointer to a member of the data handler, not the gateways themselves, along
// with the id under which the tiles are reused.
MobilePaymentViewController::MobilePaymentViewController()
    : GatewayGrid(GatewayType::MobileBanking, &KestrovaDataHandler::mobileBankingGW,
                  "mobilePaymentOptionCellId") {}

void MobilePaymentViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // Registration hands out a shared pointer to this page, which cannot be had inside the
    // constructor.
    paymentHandler().paymentMethodMobileBankingDelegate = sharedAs<MobilePaymentViewController>();

    makeGrid(this);
    view()->addSubview(grid_);
}

void MobilePaymentViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    layoutGrid();
}

void MobilePaymentViewController::layoutGrid() {
    // A layout pass before the grid is made has nothing to place.
    if (!grid_) return;
    const CGRect area = view()->bounds();
    layoutTiles(area.width(), 0);
    grid_->setFrame(CGRect{0, 0, area.width(), area.height()});
}

platform::UIInterfaceOrientationMask MobilePaymentViewController::supportedInterfaceOrientations()
    const {
    return platform::UIInterfaceOrientationMask::portrait;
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
    // The pointer passed is null until the view has loaded.
    selection_.clearSelection(grid_.get());
}

void MobilePaymentViewController::applyAutoSelection() {
    selection_.applyAutoSelection(grid_.get());
}

}  // namespace kestrova
