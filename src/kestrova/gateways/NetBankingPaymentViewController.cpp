/*
 * Ties the internet-banking grid to its page, with taps and payment screen calls meeting in one
 * selection object. The grid is made at view load but sized only on appearance, from the bounds
 * the view has at that moment.
 */
#include "kestrova/gateways/NetBankingPaymentViewController.h"

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/gateways/GatewayOptionCell.h"

namespace kestrova {

using platform::CGRect;
using platform::UICollectionView;
using platform::UICollectionViewFlowLayout;

NetBankingPaymentViewController::NetBankingPaymentViewController()
    : GatewayGrid(GatewayType::InternetBanking, &KestrovaDataHandler::internetBankingGW,
                  "netBankingPaymentOptionCellId") {}

void NetBankingPaymentViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The handler gets a shared pointer to the page, so a shared owner must exist by the time the
    // view loads.
    paymentHandler().paymentMethodInternetBankingDelegate =
        sharedAs<NetBankingPaymentViewController>();

    // This fills `grid_`, so it has to run before the grid is added to the view.
    makeGrid(this);
    view()->addSubview(grid_);
}

void NetBankingPaymentViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    layoutGrid();
}

void NetBankingPaymentViewController::layoutGrid() {
    // Without a loaded grid there is nothing to size, so the call ends here.
    if (!grid_) return;
    const CGRect area = view()->bounds();
    // Tiles are worked out from the same width that the grid is given on the next line.
    layoutTiles(area.width(), 0);
    grid_->setFrame(CGRect{0, 0, area.width(), area.height()});
}

platform::UIInterfaceOrientationMask
NetBankingPaymentViewController::supportedInterfaceOrientations() const {
    return platform::UIInterfaceOrientationMask::portrait;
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
    // As with clearing, the selection object receives a null grid if the view has not loaded yet.
    selection_.applyAutoSelection(grid_.get());
}

}  // namespace kestrova
