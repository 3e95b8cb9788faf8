/*
 * Keeps one grid's selection as an index and a copy of the gateway's entry, set and reset
 * together, and brings the tiles' marks and the payment screen's pay button into line with it. A
 * tap comes in through `didSelect`, an automatic choice through `applyAutoSelection`, and
 * `clearSelection` undoes either. The lists and the automatic choices live in the shared data
 * handler, so clearing here changes what later readers of those choices find.
 */
#include "kestrova/gateways/GatewayGridSelection.h"

#include <algorithm>
#include <string_view>

#include "kestrova/core/ImageLoading.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/gateways/GatewayLogoView.h"
#include "kestrova/gateways/GatewayOptionCell.h"
#include "kestrova/platform/uikit/UICollectionView.h"

namespace kestrova {

namespace {

// An entry without a type belongs to no kind.
bool isOfKind(const Desc& entry, GatewayType kind) {
    return entry.type && *entry.type == rawValue(kind);
}

// Gives null without a list, for an index outside it and for an empty entry, so callers test one
// pointer. The list still owns the entry, which is why a selection stores a copy.
const Desc* entryAt(const std::optional<GatewayEntries>& list, int item) {
    if (!list || item < 0 || static_cast<std::size_t>(item) >= list->size()) return nullptr;
    return (*list)[static_cast<std::size_t>(item)].get();
}

// Null when the grid has no cell for the item or the cell is of another class; callers then skip
// the marking.
std::shared_ptr<GatewayOptionCell> tileAt(platform::UICollectionView& grid, int item) {
    return std::dynamic_pointer_cast<GatewayOptionCell>(
        grid.cellForItem(platform::IndexPath{item, 0}));
}

void reportPayButton(bool enabled) {
    if (auto payment = paymentHandler().paymentDelegate.lock())
        payment->setPayButtonEnabled(enabled);
}

void reportGateway(const std::optional<Desc>& gateway) {
    if (auto payment = paymentHandler().paymentDelegate.lock())
        payment->setSelectedGateway(gateway);
}

}  // namespace

std::string gatewayTileName(const Desc& entry) {
    for (const auto* name : {&entry.name, &entry.gw}) {
        if (!*name) continue;
        std::string shown = gatewayNameAsShown(**name);
        // A name made only of spaces comes back empty, and the loop goes on to `gw`.
        if (!shown.empty()) return shown;
    }
    return localized(unnamedGatewayText);
}

const std::optional<GatewayEntries>& GatewayGridSelection::gateways() const {
    // Read through the member pointer on each call, so a list replaced in the data handler is seen
    // at once.
    return dataHandler().*list_;
}

int GatewayGridSelection::numberOfItems() const {
    const auto& list = gateways();
    return list ? static_cast<int>(list->size()) : 0;
}

void GatewayGridSelection::configureTile(GatewayOptionCell& tile, int item) const {
    tile.setBackgroundColor(platform::UIColor::white());
    const Desc* entry = entryAt(gateways(), item);
    // The name first: it shows until a logo does, and stays where none can be.
    tile.logoImageView()->setGatewayName(gatewayTileName(entry ? *entry : Desc{}));
    loadImage(tile.logoImageView(),
              entry && entry->logo ? std::string(*entry->logo) : std::string(), true);
    // Set both ways, because a reused tile may still carry the look of the item it showed before.
    tile.setIsCellSelected(selectedIndex_ && *selectedIndex_ == item);
}

void GatewayGridSelection::unmarkTile(platform::UICollectionView& grid, int item) {
    if (auto tile = tileAt(grid, item)) tile->setIsCellSelected(false);
}

void GatewayGridSelection::didSelect(platform::UICollectionView& grid, int item) {
    // An automatic choice is not in the grid's own record, so the grid reports no deselection for
    // it: take its marks off here, or two tiles would show as selected.
    if (selectedIndex_ && *selectedIndex_ != item) unmarkTile(grid, *selectedIndex_);
    if (auto tile = tileAt(grid, item)) tile->setIsCellSelected(true);
    const Desc* entry = entryAt(gateways(), item);
    selectedGateway_ = entry ? std::optional<Desc>(*entry) : std::nullopt;
    selectedIndex_ = item;
    // Reported after the fields are set, so a delegate that reads the selection back finds the new
    // one.
    reportPayButton(true);
    reportGateway(selectedGateway_);
}

void GatewayGridSelection::didDeselect(platform::UICollectionView& grid, int item) {
    unmarkTile(grid, item);
    // The grid may report an item that the page no longer holds (its own record outlives
    // `clearSelection`); the tile the page does hold loses its marks as well.
    if (selectedIndex_ && *selectedIndex_ != item) unmarkTile(grid, *selectedIndex_);
    selectedGateway_.reset();
    selectedIndex_.reset();
    reportPayButton(false);
}

void GatewayGridSelection::clearSelection(platform::UICollectionView* grid) {
    auto& data = dataHandler();
    if (data.autoSelectedGateways) {
        auto& choices = *data.autoSelectedGateways;
        // Only this kind's choices go; those of the other grids stay.
        choices.erase(std::remove_if(choices.begin(), choices.end(),
                                     [this](const Desc& entry) { return isOfKind(entry, kind_); }),
                      choices.end());
    }
    data.hasAnAutoSelection.reset();
    // The choices and the flag above are dropped even when nothing is selected.
    if (!selectedIndex_) return;
    if (grid) {
        didDeselect(*grid, *selectedIndex_);
    } else {
        // Without a grid there are no tiles to unmark, but the selection must still go and the pay
        // button be turned off.
        selectedGateway_.reset();
        selectedIndex_.reset();
        reportPayButton(false);
    }
}

std::optional<int> GatewayGridSelection::autoSelectionIndex(
    const std::optional<std::vector<Desc>>& autoSelected, const std::optional<GatewayEntries>& list,
    GatewayType kind) {
    if (!autoSelected || !list) return std::nullopt;
    // Searched from the back, so the latest choice of the kind wins.
    auto chosen = std::find_if(autoSelected->rbegin(), autoSelected->rend(),
                               [kind](const Desc& entry) { return isOfKind(entry, kind); });
    if (chosen == autoSelected->rend()) return std::nullopt;
    auto match =
        std::find_if(list->rbegin(), list->rend(), [&](const std::shared_ptr<const Desc>& entry) {
            return entry && entry->name == chosen->name;
        });
    if (match == list->rend()) return std::nullopt;
    // Turns the reverse position into a forward index: in a list of 5 with the match at index 3,
    // the distance to `rend` is 4, less 1 gives 3.
    return static_cast<int>(std::distance(match, list->rend()) - 1);
}

void GatewayGridSelection::applyAutoSelection(platform::UICollectionView* grid) {
    auto& data = dataHandler();
    const auto index = autoSelectionIndex(data.autoSelectedGateways, gateways(), kind_);
    if (!index || !grid) return;
    auto tile = tileAt(*grid, *index);
    const Desc* entry = entryAt(gateways(), *index);
    // Leaving here changes nothing, so the call can be repeated once the tile is on screen.
    if (!tile || !entry) return;
    data.hasAnAutoSelection = true;
    if (selectedIndex_ && *selectedIndex_ != *index) unmarkTile(*grid, *selectedIndex_);
    selectedGateway_ = *entry;
    selectedIndex_ = *index;
    reportPayButton(true);
    reportGateway(selectedGateway_);
    tile->setIsCellSelected(true);
}

}  // namespace kestrova
