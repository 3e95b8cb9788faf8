#pragma once
// The rows of the card screen's saved-card table: one saved card (`CardListTableViewCell`) and the
// last row that leads back to card entry (`AnotherCardCustomCell`). Their content and behaviour
// come with the saved-card flows; here they are plain rows that the table can make.

#include <optional>
#include <string>

#include "platform/uikit/UITableView.h"

namespace kestrova {

class CardListTableViewCell : public platform::UITableViewCell {
public:
    explicit CardListTableViewCell(CellStyle style = CellStyle::defaultStyle,
                                   std::optional<std::string> reuseIdentifier = std::nullopt)
        : UITableViewCell(style, std::move(reuseIdentifier)) {}
};

class AnotherCardCustomCell : public platform::UITableViewCell {
public:
    explicit AnotherCardCustomCell(CellStyle style = CellStyle::defaultStyle,
                                   std::optional<std::string> reuseIdentifier = std::nullopt)
        : UITableViewCell(style, std::move(reuseIdentifier)) {}
};

}  // namespace kestrova
