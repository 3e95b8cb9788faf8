#pragma once
// What the offers, support and help screens share: the device class that sizes their close
// button, the close button itself, and the top of the offers and help screens (header line, close
// button, table).

#include <memory>
#include <string>

#include "kestrova/platform/uikit/Geometry.h"

namespace kestrova::platform {
class UIButton;
class UILabel;
class UITableView;
class UIView;
}

namespace kestrova {

// True on the small four-inch phones: the model name contains "iPhone SE" or "iPhone 5s"
// (case-sensitive).
bool isSmallDevice();

// The close button in `frame`: the image "close" for the normal state, tinted with the theme's
// primary colour (the inherited tint while there is none), aspect-fit and clipped. The screen adds
// its own action.
std::shared_ptr<platform::UIButton> makeCloseButton(const platform::CGRect& frame);

// Where the close button stands on a screen `viewWidth` wide under a status bar `statusBarHeight`
// high: 35 points square on the small phones, 25 elsewhere, 10 points below the status bar.
platform::CGRect closeButtonFrame(double viewWidth, double statusBarHeight);

// The parts of a screen with a header line over a table.
struct HeaderedTable {
    std::shared_ptr<platform::UILabel> header;
    std::shared_ptr<platform::UIButton> closeButton;
    std::shared_ptr<platform::UITableView> table;
};

// Lays out the offers and help screens in `view` (white) under a status bar `statusBarHeight`
// high: the header line with `headerText` (two justified lines of dark 14-point text that shrinks
// to half its size to fit) left of the close button, which is centred on it (the screen adds its
// action), and below them a table 10 points in from each side down to the bottom, its separators
// white and flush. All three are added to `view`; the screen sets the table's cells, data source
// and delegate.
HeaderedTable addHeaderedTable(platform::UIView& view, double statusBarHeight,
                               const std::string& headerText);

}  // namespace kestrova
