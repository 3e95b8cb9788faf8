#pragma once
// The offers screen's row: up to three card-brand icons, the offer's title and description in a
// wide left column, its regular (struck-through) and discounted prices in a narrow right column,
// and a thin line along the bottom. The row only holds and places its views; the offers screen
// fills them and says whether the offer has card icons.

#include <memory>
#include <optional>
#include <string>

#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UITableView.h"

namespace kestrova {

class OfferTableViewCell : public platform::UITableViewCell {
public:
    OfferTableViewCell(CellStyle style, std::optional<std::string> reuseIdentifier);

    // Whether the icon places have height (40) or none; the offers screen sets it for each offer
    // and then lays the row out again.
    bool hasCardsIcon = true;

    const std::shared_ptr<platform::UIView> mainView;
    const std::shared_ptr<platform::UIView> leftView;
    const std::shared_ptr<platform::UIView> rightView;
    const std::shared_ptr<platform::UIImageView> cardIconImageView1;
    const std::shared_ptr<platform::UIImageView> cardIconImageView2;
    const std::shared_ptr<platform::UIImageView> cardIconImageView3;
    const std::shared_ptr<platform::UILabel> offerTitleLabel;
    const std::shared_ptr<platform::UILabel> offerDescriptionLabel;
    const std::shared_ptr<platform::UILabel> regularPriceLabel;
    const std::shared_ptr<platform::UILabel> discountedPriceLabel;
    // Made but never placed in the row: it shows nothing and has no action.
    const std::shared_ptr<platform::UIButton> viewDetailButton;
    const std::shared_ptr<platform::UIView> seperatorView;

    void layoutSubviews() override;
    // Places every view in the content view's current size.
    void layoutRow();
};

}  // namespace kestrova
