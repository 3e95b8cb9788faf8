#pragma once
// The collection-view wiring the three gateway grids share: the grid and its flow layout of
// square tiles, `cellPerRowCount` a row, one section of the grid's gateways, tiles of class `Tile`
// handed out under the grid's reuse identifier and set up by the grid's selection. The owner (a
// view or controller) makes the grid with `makeGrid(this)`, sizes the tiles with `layoutTiles`,
// places the grid, and answers the selection calls itself.

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>

#include "kestrova/gateways/GatewayGridSelection.h"
#include "kestrova/gateways/GatewayOptionCell.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UICollectionView.h"

namespace kestrova {

// The most tiles a grid of the payment screen shows before it is scrolled: rows of three square
// tiles across the screen's width (the grids of mobile and internet banking fill a page of the
// screen, with no space between a row's tiles), as many rows as the screen's height shows a part
// of. Their logos are the ones fetched ahead of the screen.
inline std::size_t gatewayTilesShownUnscrolled() {
    const platform::CGRect screen = platform::UIScreen::main().bounds();
    const double side = (screen.width() - 10) / 3;
    if (!(side > 0)) return 0;
    const double rows = std::ceil(screen.height() / (side + 5)) + 1;
    return rows > 0 ? static_cast<std::size_t>(rows) * 3 : 0;
}

template <class Tile>
class GatewayGrid : public platform::UICollectionViewDataSource,
                    public platform::UICollectionViewDelegate {
public:
    static constexpr platform::CGFloat cellPerRowCount = 3;

    const std::shared_ptr<platform::UICollectionViewFlowLayout>& layout() const { return layout_; }

    // UICollectionViewDataSource.
    int numberOfSections(platform::UICollectionView&) override { return 1; }
    int numberOfItemsInSection(platform::UICollectionView&, int) override {
        return selection_.numberOfItems();
    }
    std::shared_ptr<platform::UICollectionViewCell> cellForItemAt(
        platform::UICollectionView& collectionView, const platform::IndexPath& indexPath) override {
        auto tile = collectionView.dequeueReusableCell<Tile>(cellId_, indexPath);
        if (tile) selection_.configureTile(*tile, indexPath.item());
        return tile;
    }

protected:
    GatewayGrid(GatewayType kind, GatewayGridSelection::GatewayList list, std::string cellId)
        : layout_(std::make_shared<platform::UICollectionViewFlowLayout>()),
          cellId_(std::move(cellId)),
          selection_(kind, list) {}

    // Makes the white, single-selection grid with `owner` (this object, as the view or controller
    // it is) as its data source and delegate. The owner adds it to its view.
    template <class Owner>
    void makeGrid(Owner* owner) {
        grid_ = std::make_shared<platform::UICollectionView>(platform::CGRect::zero(), layout_);
        grid_->setDataSource(owner);
        grid_->setDelegate(owner);
        grid_->template registerCellClass<Tile>(cellId_);
        grid_->setBackgroundColor(platform::UIColor::white());
        grid_->setAllowsMultipleSelection(false);
    }

    // Square tiles, `cellPerRowCount` a row across `width` with insets and line spacing 5 and
    // `interitemSpacing` between the tiles of a row; the grid takes the layout again.
    void layoutTiles(double width, double interitemSpacing) {
        platform::UICollectionViewFlowLayout& l = *layout_;
        l.sectionInset = platform::UIEdgeInsets{5, 5, 5, 5};
        l.minimumLineSpacing = 5;
        l.minimumInteritemSpacing = interitemSpacing;
        l.scrollDirection = platform::UICollectionViewFlowLayout::ScrollDirection::vertical;
        const double side = (width - (l.minimumInteritemSpacing * (cellPerRowCount - 1) +
                                      l.sectionInset.left + l.sectionInset.right)) /
                            cellPerRowCount;
        l.itemSize = platform::CGSize{side, side};
        grid_->setCollectionViewLayout(layout_);
    }

    std::shared_ptr<platform::UICollectionViewFlowLayout> layout_;
    std::shared_ptr<platform::UICollectionView> grid_;
    const std::string cellId_;
    GatewayGridSelection selection_;
};

}  // namespace kestrova
