#pragma once
// The logo of a gateway's tile: an image view that shows the gateway's name in the logo's place
// whenever it holds no logo: while the logo loads, and where it cannot be shown (the gateway has
// no logo address, the download failed, the image was refused or is of a kind not decoded, such
// as SVG or WebP). A tile of a grey box alone would leave the customer unable to tell the
// gateways apart.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UILabel.h"

namespace kestrova {

// The longest name a tile shows, in user-perceived characters (the ellipsis included): the
// longest real names of banks and wallets ("Export Import Bank of Bangladesh Limited Internet
// Banking") fit with room to spare.
inline constexpr std::size_t kShownGatewayNameCharacters = 64;

// A gateway's name as a tile shows it: one line of the name's own characters. Controls and
// direction controls are dropped (they would reorder the name, as a right-to-left override turns
// "city bank" into "knab ytic", or reach whatever prints it), white space of any kind runs into
// one space, none at the ends, and a name past `kShownGatewayNameCharacters` ends in "…". Only
// as much of the name is read as the tile can show: a name of megabytes costs what a short one
// does, and nothing of its length is kept. A name with nothing visible in it (`showsAnything`) is
// shown as no name: the empty text.
std::string gatewayNameAsShown(std::string_view name);

class GatewayLogoView final : public platform::UIImageView {
public:
    GatewayLogoView();

    // The name (`gatewayNameAsShown`): centred in the view, on up to three lines, shown exactly
    // while no image is.
    const std::shared_ptr<platform::UILabel>& nameLabel() const { return nameLabel_; }
    void setGatewayName(std::string_view name);

    void setImage(std::shared_ptr<platform::UIImage> image) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<platform::UILabel> nameLabel_;
};

}  // namespace kestrova
