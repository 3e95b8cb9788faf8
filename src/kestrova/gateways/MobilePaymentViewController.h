#pragma once
// Page 1 of the payment screen's pager: the session's mobile-banking gateways as a grid of square
// logo tiles, three a row, one of which the customer selects. The page reports each selection to
// the payment screen (`KestrovaPaymentDelegate`) and answers the payment screen through
// `PaymentMethodMobileBankingDelegate`, under which it registers itself in the payment handler
// when its view loads.
//
// Make it with `std::make_shared<MobilePaymentViewController>()` and add it as a child of a page
// container; its grid is laid out at every layout pass of its view.

#include <memory>
#include <optional>
#include <string>

#include "kestrova/core/Delegates.h"
#include "kestrova/gateways/GatewayGrid.h"
#include "kestrova/platform/uikit/UICollectionView.h"
#include "kestrova/platform/uikit/UIViewController.h"

namespace kestrova {

class MobilePaymentViewController : public platform::UIViewController,
                                    public GatewayGrid<MobilePaymentOptionCell>,
                                    public PaymentMethodMobileBankingDelegate {
public:
    MobilePaymentViewController();

    // The grid; none until the view has loaded.
    const std::shared_ptr<platform::UICollectionView>& mobilePaymentOptionsCollectionView() const {
        return grid_;
    }
    const std::string& mobilePaymentOptionCellId() const { return cellId_; }
    // The selected gateway and its item, both set or both none.
    const std::optional<Desc>& selectedMFS() const { return selection_.selectedGateway(); }
    const std::optional<int>& selectedIndex() const { return selection_.selectedIndex(); }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    platform::UIInterfaceOrientationMask supportedInterfaceOrientations() const override;

    // UICollectionViewDelegate.
    void didSelectItemAt(platform::UICollectionView& collectionView,
                         const platform::IndexPath& indexPath) override;
    void didDeselectItemAt(platform::UICollectionView& collectionView,
                           const platform::IndexPath& indexPath) override;

    // PaymentMethodMobileBankingDelegate.
    std::optional<Desc> getSelectedGateway() override;
    void clearSelection() override;
    void applyAutoSelection() override;

private:
    void layoutGrid();
};

}  // namespace kestrova
