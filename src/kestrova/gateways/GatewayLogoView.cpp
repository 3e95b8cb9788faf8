#include "kestrova/gateways/GatewayLogoView.h"

#include <algorithm>

#include "kestrova/core/K.h"

namespace kestrova {

namespace {

// The name's inset from the logo's box, so that it never touches the tile's edges.
constexpr double kNameInset = 4;

}  // namespace

GatewayLogoView::GatewayLogoView() : nameLabel_(std::make_shared<platform::UILabel>()) {
    nameLabel_->setFont(K::UI::font(K::UI::FontStyle::medium, 13));
    nameLabel_->setTextColor(platform::UIColor::darkText());
    nameLabel_->setTextAlignment(platform::NSTextAlignment::center);
    nameLabel_->setNumberOfLines(3);
    nameLabel_->setLineBreakMode(platform::NSLineBreakMode::byTruncatingTail);
    nameLabel_->setAdjustsFontSizeToFitWidth(true);
    nameLabel_->setMinimumScaleFactor(0.6);
    addSubview(nameLabel_);
}

void GatewayLogoView::setGatewayName(const std::string& name) {
    nameLabel_->setText(name);
}

void GatewayLogoView::setImage(std::shared_ptr<platform::UIImage> image) {
    nameLabel_->setHidden(image != nullptr);
    UIImageView::setImage(std::move(image));
}

void GatewayLogoView::layoutSubviews() {
    UIImageView::layoutSubviews();
    const platform::CGRect area = bounds();
    nameLabel_->setFrame(platform::CGRect{kNameInset, kNameInset,
                                          std::max(0.0, area.width() - 2 * kNameInset),
                                          std::max(0.0, area.height() - 2 * kNameInset)});
}

}  // namespace kestrova
