#pragma once
// The logo of a gateway's tile: an image view that shows the gateway's name in the logo's place
// whenever it holds no logo: while the logo loads, and where it cannot be shown (the gateway has
// no logo address, the download failed, the image was refused or is of a kind not decoded, such
// as SVG or WebP). A tile of a grey box alone would leave the customer unable to tell the
// gateways apart.

#include <memory>
#include <string>

#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UILabel.h"

namespace kestrova {

class GatewayLogoView final : public platform::UIImageView {
public:
    GatewayLogoView();

    // The name: centred in the view, on up to three lines, shown exactly while no image is.
    const std::shared_ptr<platform::UILabel>& nameLabel() const { return nameLabel_; }
    void setGatewayName(const std::string& name);

    void setImage(std::shared_ptr<platform::UIImage> image) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<platform::UILabel> nameLabel_;
};

}  // namespace kestrova
