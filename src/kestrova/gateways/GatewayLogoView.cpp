#include "kestrova/gateways/GatewayLogoView.h"

#include <algorithm>
#include <vector>

#include "kestrova/core/K.h"
#include "kestrova/platform/foundation/Text.h"

namespace kestrova {

namespace {

// The name's inset from the logo's box, so that it never touches the tile's edges.
constexpr double kNameInset = 4;

// The most code points one user-perceived character keeps. A Bangla conjunct with its vowel sign
// or a family emoji takes up to about ten; a letter under a thousand combining marks is no
// script's, and would cost the layout what a long name does.
constexpr std::size_t kCodePointsPerCharacter = 32;

}  // namespace

std::string gatewayNameAsShown(std::string_view name) {
    // One pass over the code points, which stops once it holds more than the tile can show.
    const std::size_t enough = (kShownGatewayNameCharacters + 1) * kCodePointsPerCharacter;
    std::string kept;
    std::size_t keptCodePoints = 0;
    bool space = false;
    std::size_t offset = 0;
    while (offset < name.size() && keptCodePoints < enough) {
        const char32_t c = platform::decodeUTF8At(name, offset);
        if (platform::CharacterSet::whitespacesAndNewlines().contains(c)) {
            space = !kept.empty();
            continue;
        }
        if (platform::isLayoutControl(c)) continue;
        if (space) {
            kept += ' ';
            ++keptCodePoints;
            space = false;
        }
        platform::appendUTF8(kept, c);
        ++keptCodePoints;
    }
    const bool cut = offset < name.size();
    std::vector<std::string> characters = platform::characters(kept);
    const bool tooLong = cut || characters.size() > kShownGatewayNameCharacters;
    if (tooLong) {
        characters.resize(std::min(characters.size(), kShownGatewayNameCharacters - 1));
        // No space before the ellipsis.
        while (!characters.empty() && characters.back() == " ") characters.pop_back();
    }
    std::string shown;
    for (const std::string& character : characters) {
        std::size_t at = 0;
        for (std::size_t points = 0; at < character.size() && points < kCodePointsPerCharacter;
             ++points) {
            (void)platform::decodeUTF8At(character, at);
        }
        shown.append(character, 0, at);
    }
    if (tooLong) shown += "\u2026";
    // A name of nothing visible (zero widths, fillers, tags, marks without a base) is no name.
    if (!platform::showsAnything(shown)) return std::string();
    return shown;
}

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

void GatewayLogoView::setGatewayName(std::string_view name) {
    nameLabel_->setText(gatewayNameAsShown(name));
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
