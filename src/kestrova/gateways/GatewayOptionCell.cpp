/*
 * Builds the parts of a gateway tile once and shows or hides the selected look by adding two views
 * to the tile's content view or removing them. The base class makes the badge with the tile, while
 * the dimming layer waits for its first use. The selection setter takes both frames from the
 * content view's bounds at the moment of the call, and the layout code here does not place them
 * again. The logo and the bottom line, by contrast, are placed anew at every layout pass.
 */
#include "kestrova/gateways/GatewayOptionCell.h"

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/core/Util.h"

namespace kestrova {

using platform::CGRect;
using platform::UIColor;
using platform::UIView;

namespace {

std::shared_ptr<UIView> makeCheckBadge() {
    auto badge = std::make_shared<UIView>(CGRect{0, 0, 30, 30});
    badge->setBackgroundColor(UIColor::white());
    auto mark = std::make_shared<platform::UIImageView>(CGRect{5, 5, 20, 20});
    setImageFromBundle(*mark, "check_mark");
    mark->setTintColor(uiHandler().colorStore.primary_color);
    mark->setContentMode(UIView::ContentMode::scaleAspectFit);
    mark->setClipsToBounds(true);
    badge->addSubview(mark);
    // Half the badge's 30-point side, which rounds the square into a circle.
    badge->layer()->cornerRadius = 15;
    badge->setClipsToBounds(true);
    return badge;
}

}  // namespace

GatewayOptionCell::GatewayOptionCell(const CGRect& frame)
    : platform::UICollectionViewCell(frame), checkView_(makeCheckBadge()) {}

const std::shared_ptr<UIView>& GatewayOptionCell::overlayView() {
    if (!overlayView_) {
        overlayView_ = std::make_shared<UIView>();
        overlayView_->setBackgroundColor(UIColor::black());
        overlayView_->setAlpha(0.2);
        overlayView_->setClipsToBounds(true);
    }
    return overlayView_;
}

void GatewayOptionCell::setIsCellSelected(std::optional<bool> selected) {
    isCellSelected_ = selected;
    const auto& content = contentView();
    if (selected.value_or(false)) {
        const CGRect area = content->bounds();
        overlayView()->setFrame(area);
        CGRect badge = checkView_->frame();
        // The badge is 30 points wide, so 40 off the width leaves 10 at the right: in a 120-point
        // tile it spans 80 to 110.
        badge.origin.x = area.width() - 40;
        badge.origin.y = 10;
        checkView_->setFrame(badge);
        // Adding again moves a view to the top, so repeated selections never stack copies.
        content->addSubview(overlayView());
        content->addSubview(checkView_);
    } else {
        checkView_->removeFromSuperview();
        // Going through the accessor makes the layer if the tile was never selected, so the
        // pointer is not null here.
        overlayView()->removeFromSuperview();
    }
    content->setNeedsLayout();
    content->layoutIfNeeded();
}

PaymentOptionCell::PaymentOptionCell(const CGRect& frame) : GatewayOptionCell(frame) {
    paymentOptionIconImageView_ = std::make_shared<GatewayLogoView>();
    paymentOptionIconImageView_->setContentMode(UIView::ContentMode::scaleAspectFit);
    paymentOptionIconImageView_->setClipsToBounds(true);
    seperatorView_ = std::make_shared<UIView>();
    seperatorView_->setBackgroundColor(colorWithHexString("#EEEEEE", 1));
    contentView()->addSubview(paymentOptionIconImageView_);
    contentView()->addSubview(seperatorView_);
    placeLogo();
}

void PaymentOptionCell::placeLogo() {
    const auto& content = contentView();
    const CGRect area = content->bounds();
    CGRect logo = paymentOptionIconImageView_->frame();
    logo.size.width = 0.7 * area.width();
    logo.size.height = 0.7 * area.height();
    paymentOptionIconImageView_->setFrame(logo);
    // Centring comes after sizing because it replaces the origin carried over from the old frame.
    paymentOptionIconImageView_->setCenter(content->center());
}

void PaymentOptionCell::layoutSubviews() {
    GatewayOptionCell::layoutSubviews();
    placeLogo();
    const auto& content = contentView();
    // The line's top lies one point above the content's bottom edge: a content view from 0 to 100
    // puts it at 99.
    seperatorView_->setFrame(CGRect{0, content->frame().maxY() - 1, content->bounds().width(), 1});
}

}  // namespace kestrova
