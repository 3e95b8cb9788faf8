#pragma once
// The collection view with the flow layout: items laid out in lines, cells reused, one selection.
//
// Flow layout (`UICollectionViewFlowLayout`), vertical by default: each section starts after its
// top inset; a line holds as many items as fit the width less the side insets with at least
// `minimumInteritemSpacing` between them (a small tolerance lets items that fit exactly by
// arithmetic fit), spread so that a full line reaches both insets (one item alone is centred);
// lines are `minimumLineSpacing` apart. Defaults: items 50 × 50, spacings 10, insets 0. A
// horizontal layout does the same with the axes swapped.
//
// Cells. Register a cell class for a reuse identifier (`registerCellClass<MyCell>(id)`); the data
// source's `cellForItemAt` dequeues one (`dequeueReusableCell(id, indexPath)`): a cell put aside
// earlier under that identifier (after `prepareForReuse`), else a new one made with `init(frame:)`
// at the item's size. Asking for an identifier that nothing registered is a programming error
// (std::logic_error). Cells are asked for at layout passes, only for items inside the bounds;
// items that leave the bounds give their cells back for reuse. `reloadData` puts every cell aside
// and asks again at the next layout pass. `cellForItem(at)` answers only for items shown, so none
// before the first layout pass and none for items off screen.
//
// Selection (single). A person's tap on an item's cell: when another item is selected, it is
// deselected first (`didDeselectItemAt`), then the tapped one is selected (`didSelectItemAt`);
// tapping the selected item again calls `didSelectItemAt` again. `selectItem` and `deselectItem`
// from code call no delegate. Selected cells show `isSelected`.
//
// Data-source and delegate calls are named after the platform method's distinguishing label
// (`collectionView(_:cellForItemAt:)` → `cellForItemAt`).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/IndexPath.h"
#include "kestrova/platform/uikit/UIScrollView.h"
#include "kestrova/platform/uikit/VisibleCells.h"
#include "kestrova/platform/uikit/WeakDelegate.h"

namespace kestrova::platform {

class UICollectionView;

class UICollectionViewCell : public UIView {
public:
    UICollectionViewCell();
    explicit UICollectionViewCell(const CGRect& frame);

    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    // Called before a put-aside cell is handed out again.
    virtual void prepareForReuse() {}

    void setFrame(const CGRect& frame) override;
    void setBounds(const CGRect& bounds) override;
    void layoutSubviews() override;
    void touchesEnded(const UITouch& touch) override;

private:
    friend class UICollectionView;
    std::shared_ptr<UIView> contentView_;
    std::string reuseIdentifier_;
    bool selected_ = false;
    bool highlighted_ = false;
};

class UICollectionViewFlowLayout {
public:
    enum class ScrollDirection { vertical, horizontal };

    CGSize itemSize{50, 50};
    CGFloat minimumLineSpacing = 10;
    CGFloat minimumInteritemSpacing = 10;
    UIEdgeInsets sectionInset;
    ScrollDirection scrollDirection = ScrollDirection::vertical;

    // Item frames (content coordinates) for `itemsPerSection` items in a view `viewSize` big, and
    // the content size they make.
    struct Result {
        std::vector<std::vector<CGRect>> frames;  // [section][item]
        CGSize contentSize;
    };
    Result layout(const std::vector<int>& itemsPerSection, CGSize viewSize) const;
    // The same, into `result`, whose storage is reused: a grid of thousands of items is laid out
    // again at every size change without a second set of frames.
    void layout(const std::vector<int>& itemsPerSection, CGSize viewSize, Result& result) const;
    // How many items a line holds.
    int itemsPerLine(CGSize viewSize) const;
};

class UICollectionViewDataSource {
public:
    virtual ~UICollectionViewDataSource() = default;
    // `numberOfSections(in:)`
    virtual int numberOfSections(UICollectionView& collectionView) {
        (void)collectionView;
        return 1;
    }
    virtual int numberOfItemsInSection(UICollectionView& collectionView, int section) = 0;
    virtual std::shared_ptr<UICollectionViewCell> cellForItemAt(UICollectionView& collectionView,
                                                                const IndexPath& indexPath) = 0;
};

// `UICollectionViewDelegate`: every call optional. (Scroll calls come to a delegate that is also a
// `UIScrollViewDelegate`.)
class UICollectionViewDelegate {
public:
    virtual ~UICollectionViewDelegate() = default;
    virtual bool shouldSelectItemAt(UICollectionView& collectionView, const IndexPath& indexPath) {
        (void)collectionView, (void)indexPath;
        return true;
    }
    virtual void didSelectItemAt(UICollectionView& collectionView, const IndexPath& indexPath) {
        (void)collectionView, (void)indexPath;
    }
    virtual void didDeselectItemAt(UICollectionView& collectionView, const IndexPath& indexPath) {
        (void)collectionView, (void)indexPath;
    }
};

class UICollectionView : public UIScrollView {
public:
    enum class ScrollPosition {
        none,
        top,
        centeredVertically,
        bottom,
        left,
        centeredHorizontally,
        right
    };

    UICollectionView(const CGRect& frame, std::shared_ptr<UICollectionViewFlowLayout> layout);
    ~UICollectionView() override;

    const std::shared_ptr<UICollectionViewFlowLayout>& collectionViewLayout() const {
        return layout_;
    }
    void setCollectionViewLayout(std::shared_ptr<UICollectionViewFlowLayout> layout);

    template <class T>
    void setDataSource(T&& dataSource) {
        dataSource_.set(std::forward<T>(dataSource));
        reloadData();
    }
    // A delegate that is also a `UIScrollViewDelegate` gets the scroll calls too.
    template <class T>
    void setDelegate(T&& delegate) {
        delegate_.set(delegate);
        adoptScrollDelegateIfAny(delegate);
    }
    UICollectionViewDataSource* dataSource() const { return dataSource_.get(); }
    UICollectionViewDelegate* delegate() const { return delegate_.get(); }

    // ---- Cells ----
    template <class Cell>
    void registerCellClass(const std::string& reuseIdentifier) {
        static_assert(std::is_base_of_v<UICollectionViewCell, Cell>,
                      "a collection view cell class");
        cells_.registerFactory(reuseIdentifier, [](const std::string& id, const CGRect& frame) {
            auto cell = std::make_shared<Cell>(frame);
            cell->reuseIdentifier_ = id;
            return cell;
        });
    }
    std::shared_ptr<UICollectionViewCell> dequeueReusableCell(const std::string& reuseIdentifier,
                                                              const IndexPath& indexPath);
    template <class Cell>
    std::shared_ptr<Cell> dequeueReusableCell(const std::string& reuseIdentifier,
                                              const IndexPath& indexPath) {
        return std::dynamic_pointer_cast<Cell>(dequeueReusableCell(reuseIdentifier, indexPath));
    }

    void reloadData();
    int numberOfSections() const { return static_cast<int>(counts_.size()); }
    int numberOfItems(int inSection) const;
    std::shared_ptr<UICollectionViewCell> cellForItem(const IndexPath& at) const;
    std::vector<std::shared_ptr<UICollectionViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    std::optional<IndexPath> indexPath(const UICollectionViewCell* forCell) const;
    // The item's frame in the content (none before the layout pass that counts it).
    std::optional<CGRect> frameForItem(const IndexPath& at) const;
    void scrollToItem(const IndexPath& at, ScrollPosition position, bool animated);

    // ---- Selection ----
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
    std::vector<IndexPath> indexPathsForSelectedItems() const {
        return {selected_.begin(), selected_.end()};
    }
    void selectItem(const std::optional<IndexPath>& at, bool animated,
                    ScrollPosition position = ScrollPosition::none);
    void deselectItem(const IndexPath& at, bool animated);
    // A person's tap on the item (what a tap on its cell does).
    void userSelectItem(const IndexPath& at);

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override;

private:
    friend class UICollectionViewCell;
    void reloadCounts();
    void updateVisibleCells();

    std::shared_ptr<UICollectionViewFlowLayout> layout_;
    WeakDelegate<UICollectionViewDataSource> dataSource_;
    WeakDelegate<UICollectionViewDelegate> delegate_;
    VisibleCells<UICollectionViewCell> cells_;
    std::vector<int> counts_;
    UICollectionViewFlowLayout::Result geometry_;
    bool dataLoaded_ = false;
    bool needsReload_ = true;
    bool updating_ = false;
    std::set<IndexPath> selected_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    std::optional<CGSize> sizeForNextCell_;
};

}  // namespace kestrova::platform
