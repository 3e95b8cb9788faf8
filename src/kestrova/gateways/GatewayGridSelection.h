#pragma once
// What the three gateway grids (mobile banking, internet banking, other cards) share: the tiles
// they hand out, the customer's selection and deselection, and the automatic choice, each over
// the grid's own list of the data handler and its own kind of gateway. The selection is reported
// to the payment screen through the payment handler's payment delegate (skipped while none is
// registered).
//
// The grid's owner keeps one of these, forwards its data-source and delegate calls to it and
// answers its gateway-grid protocol from it.

#include <optional>
#include <string>
#include <vector>

#include "kestrova/core/Enums.h"
#include "kestrova/records/GWProcessResponseModel.h"

namespace kestrova::platform {
class UICollectionView;
}

namespace kestrova {

class GatewayOptionCell;
class KestrovaDataHandler;

// The name a gateway's tile shows in its logo's place (`gatewayNameAsShown`): its name; when that
// shows nothing (none, empty, or nothing but invisible characters), its code ("gw"); when that
// shows nothing either, the words for a payment option in the active language. Never empty: a
// tile whose logo cannot be shown is never blank.
std::string gatewayTileName(const Desc& entry);

class GatewayGridSelection {
public:
    using GatewayList = std::optional<GatewayEntries> KestrovaDataHandler::*;

    GatewayGridSelection(GatewayType kind, GatewayList list) : kind_(kind), list_(list) {}

    // The grid's list in the data handler (none before the session reply has been split).
    const std::optional<GatewayEntries>& gateways() const;
    // Number of tiles: the entries of the list, 0 without a list.
    int numberOfItems() const;

    // Sets up a tile handed out for `item`: white background, the entry's name in the logo's
    // place and its logo loading (through the image cache), and the selected look exactly when
    // `item` is the selected one.
    void configureTile(GatewayOptionCell& tile, int item) const;

    // The customer's selection of `item`: mark it, keep it and its entry, report pay button on
    // and the gateway.
    void didSelect(platform::UICollectionView& grid, int item);
    // Deselection of `item` (by the grid, or by `clearSelection`): unmark it, forget the
    // selection, report pay button off. The payment screen's gateway is left as it is.
    void didDeselect(platform::UICollectionView& grid, int item);

    // `clearSelection()`: drops the kind from the automatic choices, resets the pending-choice
    // flag to none, then deselects the selected item when there is one (the grid's own record
    // of selected items is left alone).
    void clearSelection(platform::UICollectionView* grid);
    // `applyAutoSelection()`: the last automatic choice of the kind, found by name (the last
    // entry of the list with that name), selected and reported only when its tile is on screen.
    void applyAutoSelection(platform::UICollectionView* grid);

    const std::optional<Desc>& selectedGateway() const { return selectedGateway_; }
    const std::optional<int>& selectedIndex() const { return selectedIndex_; }

    // The index of the automatic choice of `kind` in `list`, or none (no choices, none of the
    // kind, or no entry of that name). Exposed for the grids' tests.
    static std::optional<int> autoSelectionIndex(
        const std::optional<std::vector<Desc>>& autoSelected,
        const std::optional<GatewayEntries>& list, GatewayType kind);

private:
    // Takes the selected look off the tile of `item` when the grid shows it.
    static void unmarkTile(platform::UICollectionView& grid, int item);

    GatewayType kind_;
    GatewayList list_;
    std::optional<Desc> selectedGateway_;
    std::optional<int> selectedIndex_;
};

}  // namespace kestrova
