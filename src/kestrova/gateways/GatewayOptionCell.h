#pragma once
// The tiles of the gateway grids: a gateway's logo on white (its name in its place while it has
// none: GatewayLogoView.h) that, when it is the selected tile, is dimmed and carries a round
// white check badge near its top-right corner.
//
// `GatewayOptionCell` holds what every tile shares (the badge, the dimming layer and the
// selection look); `PaymentOptionCell` adds the inset logo and the bottom line of the mobile- and
// internet-banking pages, whose two tile classes differ in name only. The other-card grid's tile,
// whose logo fills the tile, is `OtherCardOptionCell` (OtherCardsView.h).

#include <memory>
#include <optional>

#include "kestrova/gateways/GatewayLogoView.h"
#include "kestrova/platform/uikit/UICollectionView.h"

namespace kestrova {

class GatewayOptionCell : public platform::UICollectionViewCell {
public:
    explicit GatewayOptionCell(const platform::CGRect& frame);

    // The check badge: a white circle of 30 points holding the "check_mark" image (20 points, at
    // 5, 5), tinted with the theme's primary colour as it was when the tile was made.
    const std::shared_ptr<platform::UIView>& checkView() const { return checkView_; }
    // The dimming layer (black at alpha 0.2), made on first use.
    const std::shared_ptr<platform::UIView>& overlayView();

    // Whether the tile shows the selected look; none until the grid first hands the tile out.
    const std::optional<bool>& isCellSelected() const { return isCellSelected_; }
    // Every assignment applies the look anew, changed or not: true lays the dimming layer over the
    // whole tile and the badge on top, 10 points from the top and right edges; false or none takes
    // both away.
    void setIsCellSelected(std::optional<bool> selected);

    // The view into which the grid loads the gateway's logo, and which shows its name meanwhile.
    virtual const std::shared_ptr<GatewayLogoView>& logoImageView() const = 0;

private:
    std::shared_ptr<platform::UIView> checkView_;
    std::shared_ptr<platform::UIView> overlayView_;
    std::optional<bool> isCellSelected_;
};

// The tile of the mobile-banking and internet-banking pages: the logo in a centred box of 70 % of
// the tile each way (placed when the tile is made too, so that a logo asked for before the first
// layout is decoded for its box), and a 1-point line along the bottom edge.
class PaymentOptionCell : public GatewayOptionCell {
public:
    explicit PaymentOptionCell(const platform::CGRect& frame);

    const std::shared_ptr<GatewayLogoView>& paymentOptionIconImageView() const {
        return paymentOptionIconImageView_;
    }
    const std::shared_ptr<platform::UIView>& seperatorView() const { return seperatorView_; }
    const std::shared_ptr<GatewayLogoView>& logoImageView() const override {
        return paymentOptionIconImageView_;
    }

    void layoutSubviews() override;

private:
    void placeLogo();

    std::shared_ptr<GatewayLogoView> paymentOptionIconImageView_;
    std::shared_ptr<platform::UIView> seperatorView_;
};

class MobilePaymentOptionCell final : public PaymentOptionCell {
public:
    using PaymentOptionCell::PaymentOptionCell;
};

class NetBankingPaymentOptionCell final : public PaymentOptionCell {
public:
    using PaymentOptionCell::PaymentOptionCell;
};

}  // namespace kestrova
