#pragma once
// The card screen's sub-view for paying with one of the session's "othercards" gateways: a back
// button and under it a scrolling grid of logo tiles, three a row, from which the customer picks
// one. A pick is reported to the payment screen (`KestrovaPaymentDelegate`); the payment screen
// asks for it through `PaymentMethodOtherCardDelegate`, under which the view registers itself in
// the payment handler when it is made. The back button asks the card screen
// (`PaymentMethodCardDelegate::showCardInputFromOtherCards`) to show the card entry form again.
// The button's title follows the interface language.
//
// Make it with `OtherCardsView::make(frame)`, which registers it (the card screen passes its root
// view's bounds). All layout is worked out from that frame, not from the view's later bounds.

#include <memory>
#include <optional>
#include <string>

#include "kestrova/core/Delegates.h"
#include "kestrova/gateways/GatewayGrid.h"
#include "kestrova/gateways/GatewayOptionCell.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UICollectionView.h"

namespace kestrova {

// The other-card grid's tile: the badge and selection look of the gateway tiles, with the logo
// (or the gateway's name in its place) filling the whole tile and no bottom line.
class OtherCardOptionCell final : public GatewayOptionCell {
public:
    explicit OtherCardOptionCell(const platform::CGRect& frame);

    const std::shared_ptr<GatewayLogoView>& otherCardOptionIconImageView() const {
        return otherCardOptionIconImageView_;
    }
    const std::shared_ptr<GatewayLogoView>& logoImageView() const override {
        return otherCardOptionIconImageView_;
    }

private:
    std::shared_ptr<GatewayLogoView> otherCardOptionIconImageView_;
};

class OtherCardsView final : public platform::UIView,
                             public GatewayGrid<OtherCardOptionCell>,
                             public PaymentMethodOtherCardDelegate,
                             public KestrovaLanguageDelegate {
    struct Passkey {};

public:
    // Builds the view and registers it with the payment handler and the language handler.
    static std::shared_ptr<OtherCardsView> make(const platform::CGRect& frame);
    // Use `make`, which completes the registration that needs a shared owner.
    OtherCardsView(Passkey, const platform::CGRect& frame);

    const std::shared_ptr<platform::UICollectionView>& otherCardOptionsCollectionView() const {
        return grid_;
    }
    const std::string& otherCardOptionCellId() const { return cellId_; }
    const std::shared_ptr<platform::UIButton>& butttonBack() const { return butttonBack_; }
    const std::optional<Desc>& selectedOCGW() const { return selection_.selectedGateway(); }
    const std::optional<int>& selectedIndex() const { return selection_.selectedIndex(); }
    const std::optional<platform::CGRect>& mainViewBounds() const { return mainViewBounds_; }

    void layoutSubviews() override;

    // KestrovaLanguageDelegate: sets the texts again in the active language.
    void languageChanged(Language language) override;
    // The back button's title from `goBackText`, sized to fit.
    void setLanguageTexts();
    void backButtonTapped(platform::UIButton* sender);

    // UICollectionViewDelegate.
    void didSelectItemAt(platform::UICollectionView& collectionView,
                         const platform::IndexPath& indexPath) override;
    void didDeselectItemAt(platform::UICollectionView& collectionView,
                           const platform::IndexPath& indexPath) override;

    // PaymentMethodOtherCardDelegate.
    std::optional<Desc> getSelectedGateway() override;
    void clearSelection() override;
    void applyAutoSelection() override;

private:
    std::shared_ptr<platform::UIButton> butttonBack_;
    std::optional<platform::CGRect> mainViewBounds_;
};

}  // namespace kestrova
