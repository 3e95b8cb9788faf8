#pragma once
// Page 2 of the payment screen's pager: the session's internet-banking gateways as a grid of square
// logo tiles, three a row, one of which the customer selects. The page reports each selection to
// the payment screen (`KestrovaPaymentDelegate`) and answers the payment screen through
// `PaymentMethodInternetNetBankingDelegate`, under which it registers itself in the payment handler
// (`paymentMethodInternetBankingDelegate`) when its view loads.
//
// Make it with `std::make_shared<NetBankingPaymentViewController>()` and add it as a child of a
// page container. Its grid is laid out each time the page appears (the payment screen forwards its
// own appearance); until the first appearance the grid keeps a zero frame.

#include <memory>
#include <optional>
#include <string>

#include "kestrova/core/Delegates.h"
#include "kestrova/gateways/GatewayGrid.h"
#include "kestrova/platform/uikit/UICollectionView.h"
#include "kestrova/platform/uikit/UIViewController.h"

namespace kestrova {

class NetBankingPaymentViewController : public platform::UIViewController,
                                        public GatewayGrid<NetBankingPaymentOptionCell>,
                                        public PaymentMethodInternetNetBankingDelegate {
public:
    NetBankingPaymentViewController();

    // The grid; none until the view has loaded.
    const std::shared_ptr<platform::UICollectionView>& netBankingPaymentOptionsCollectionView()
        const {
        return grid_;
    }
    const std::string& netBankingPaymentOptionCellId() const { return cellId_; }
    // The selected gateway and its item, both set or both none.
    const std::optional<Desc>& selectedIBGW() const { return selection_.selectedGateway(); }
    const std::optional<int>& selectedIndex() const { return selection_.selectedIndex(); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    platform::UIInterfaceOrientationMask supportedInterfaceOrientations() const override;

    // UICollectionViewDelegate.
    void didSelectItemAt(platform::UICollectionView& collectionView,
                         const platform::IndexPath& indexPath) override;
    void didDeselectItemAt(platform::UICollectionView& collectionView,
                           const platform::IndexPath& indexPath) override;

    // PaymentMethodInternetNetBankingDelegate.
    std::optional<Desc> getSelectedGateway() override;
    void clearSelection() override;
    void applyAutoSelection() override;

private:
    void layoutGrid();
};

}  // namespace kestrova
