/*
 * Shows the items of a data source as reusable cells placed by a flow layout, and keeps track of
 * which items are selected. `reloadData` only marks the data as stale; the next layout pass counts
 * the items, computes their frames and asks for cells for those that meet the bounds. Once data is
 * loaded, each scroll offset change runs the same update. Selection is stored by index path and
 * not in the cells, so it outlasts cells that scroll away. A tap travels from the cell up to its
 * collection view, which consults the delegate before changing anything.
 */
#include "kestrova/platform/uikit/UICollectionView.h"

#include <algorithm>
#include <cmath>

namespace kestrova::platform {

namespace {
// Items that fit a line by arithmetic must not be lost to rounding (3 × 121.666… + 10 = 375).
constexpr CGFloat fitTolerance = 0.001;
}  // namespace

// ---- Cell ----

UICollectionViewCell::UICollectionViewCell() : UICollectionViewCell(CGRect::zero()) {}

UICollectionViewCell::UICollectionViewCell(const CGRect& frame) : UIView(frame) {
    contentView_ = std::make_shared<UIView>(CGRect{0, 0, frame.width(), frame.height()});
    addSubview(contentView_);
}

void UICollectionViewCell::setFrame(const CGRect& frame) {
    UIView::setFrame(frame);
    // The check covers a call that comes before the content view has been made.
    if (contentView_) contentView_->setFrame(bounds());
}

void UICollectionViewCell::setBounds(const CGRect& bounds) {
    UIView::setBounds(bounds);
    // The parameter hides the method of the same name, so `this->` is needed to read back what the
    // base class stored.
    if (contentView_) contentView_->setFrame(this->bounds());
}

void UICollectionViewCell::layoutSubviews() {
    UIView::layoutSubviews();
    contentView_->setFrame(bounds());
}

void UICollectionViewCell::touchesEnded(const UITouch& touch) {
    // The nearest enclosing collection view takes the tap and the search ends there, even if it no
    // longer knows this cell. Only a cell outside any collection view passes the touch to the base
    // class.
    for (UIView* v = superviewPointer(); v; v = v->superviewPointer()) {
        if (auto* cv = dynamic_cast<UICollectionView*>(v)) {
            if (auto ip = cv->indexPath(this)) {
                // The delegate may drop the last reference to the collection view during the call;
                // this one keeps it alive until the call returns.
                auto keep = cv->weak_from_this().lock();
                cv->userSelectItem(*ip);
            }
            return;
        }
    }
    UIView::touchesEnded(touch);
}

// ---- Flow layout ----

int UICollectionViewFlowLayout::itemsPerLine(CGSize viewSize) const {
    const bool vertical = scrollDirection == ScrollDirection::vertical;
    const CGFloat available = vertical ? viewSize.width - sectionInset.left - sectionInset.right
                                       : viewSize.height - sectionInset.top - sectionInset.bottom;
    const CGFloat item = vertical ? itemSize.width : itemSize.height;
    // Avoids dividing by zero or a negative number; written as a negation, it also catches NaN.
    if (!(item + minimumInteritemSpacing > 0)) return 1;
    // n items need only n - 1 spacings, so one spacing is added to the available length before
    // dividing by item plus spacing. For a width of 320, items of 50 and spacing 10, 330 / 60
    // gives 5.
    const int n = static_cast<int>(std::floor((available + minimumInteritemSpacing + fitTolerance) /
                                              (item + minimumInteritemSpacing)));
    // At least one, so an item wider than the view still gets a line and `layout` can divide by
    // the result.
    return std::max(1, n);
}

UICollectionViewFlowLayout::Result UICollectionViewFlowLayout::layout(
    const std::vector<int>& itemsPerSection, CGSize viewSize) const {
    Result result;
    layout(itemsPerSection, viewSize, result);
    return result;
}

void UICollectionViewFlowLayout::layout(const std::vector<int>& itemsPerSection, CGSize viewSize,
                                        Result& result) const {
    const bool vertical = scrollDirection == ScrollDirection::vertical;
    // Worked out as for a vertical layout: "across" is the line's direction, "down" the lines'.
    const CGFloat acrossSize = vertical ? viewSize.width : viewSize.height;
    const CGFloat insetStart = vertical ? sectionInset.left : sectionInset.top;
    const CGFloat insetEnd = vertical ? sectionInset.right : sectionInset.bottom;
    const CGFloat insetBefore = vertical ? sectionInset.top : sectionInset.left;
    const CGFloat insetAfter = vertical ? sectionInset.bottom : sectionInset.right;
    const CGFloat itemAcross = vertical ? itemSize.width : itemSize.height;
    const CGFloat itemDown = vertical ? itemSize.height : itemSize.width;
    const CGFloat available = acrossSize - insetStart - insetEnd;
    const int perLine = itemsPerLine(viewSize);

    // Frames of sections that no longer exist are dropped; the remaining vectors keep their
    // storage for reuse.
    result.frames.resize(itemsPerSection.size());
    CGFloat down = 0;
    for (std::size_t section = 0; section < itemsPerSection.size(); ++section) {
        std::vector<CGRect>& frames = result.frames[section];
        frames.clear();
        down += insetBefore;
        const int items = std::max(0, itemsPerSection[section]);
        frames.reserve(static_cast<std::size_t>(items));
        // Rounds up: 7 items at 3 per line make 3 lines, and no items make none.
        const int lines = (items + perLine - 1) / perLine;
        for (int line = 0; line < lines; ++line) {
            const int first = line * perLine;
            const int inLine = std::min(perLine, items - first);
            // The space left over goes into the gaps: five items of 50 in 320 leave 70, so each of
            // the four gaps is 17.5. A lone item has no gap to divide by and is centred instead,
            // here 135 from the inset. The maximum keeps the gap from going negative.
            CGFloat gap = 0, start = insetStart;
            if (inLine > 1)
                gap = std::max<CGFloat>(0, (available - inLine * itemAcross) / (inLine - 1));
            else
                start = insetStart + (available - itemAcross) / 2;
            // `down` stays at the section's first line until all its lines are placed, so each
            // line's position is counted from there.
            const CGFloat lineDown = down + line * (itemDown + minimumLineSpacing);
            for (int k = 0; k < inLine; ++k) {
                const CGFloat across = start + k * (itemAcross + gap);
                frames.push_back(vertical ? CGRect{across, lineDown, itemAcross, itemDown}
                                          : CGRect{lineDown, across, itemDown, itemAcross});
            }
        }
        // Spacing lies only between lines: three lines of 50 with spacing 10 take 170. An empty
        // section adds just its insets.
        if (lines > 0) down += lines * itemDown + (lines - 1) * minimumLineSpacing;
        down += insetAfter;
    }
    // Across the lines the content is exactly as big as the view, so it grows only in the scroll
    // direction.
    result.contentSize = vertical ? CGSize{viewSize.width, down} : CGSize{down, viewSize.height};
}

// ---- Collection view ----

UICollectionView::UICollectionView(const CGRect& frame,
                                   std::shared_ptr<UICollectionViewFlowLayout> layout)
    : UIScrollView(frame),
      layout_(layout ? std::move(layout) : std::make_shared<UICollectionViewFlowLayout>()) {}

UICollectionView::~UICollectionView() = default;

void UICollectionView::setCollectionViewLayout(std::shared_ptr<UICollectionViewFlowLayout> layout) {
    // A null layout is ignored here and replaced by a default one in the constructor, so `layout_`
    // can be used without a check.
    if (!layout) return;
    layout_ = std::move(layout);
    setNeedsLayout();
}

std::shared_ptr<UICollectionViewCell> UICollectionView::dequeueReusableCell(
    const std::string& reuseIdentifier, const IndexPath& indexPath) {
    // During a layout pass the size comes from the item being asked for. Outside one it comes from
    // the last computed frame, and failing that from the layout's general item size.
    CGSize size = layout_->itemSize;
    if (sizeForNextCell_)
        size = *sizeForNextCell_;
    else if (auto f = frameForItem(indexPath))
        size = f->size;
    return cells_.dequeue(reuseIdentifier, CGRect{0, 0, size.width, size.height});
}

void UICollectionView::reloadData() {
    // Nothing is counted yet: `numberOfItems` and `frameForItem` answer from the old data until
    // the next layout pass.
    needsReload_ = true;
    cells_.putAsideAll();
    setNeedsLayout();
}

void UICollectionView::reloadCounts() {
    // Cleared first, so a data source that has gone away leaves a view with no sections.
    counts_.clear();
    auto ds = dataSource_.lock();
    if (!ds) return;
    const int sections = std::max(0, ds->numberOfSections(*this));
    for (int s = 0; s < sections; ++s)
        counts_.push_back(std::max(0, ds->numberOfItemsInSection(*this, s)));
    // Selections of items that are gone go with them.
    for (auto it = selected_.begin(); it != selected_.end();) {
        // The section is tested first, because it is the index into `counts_`.
        if (it->section >= numberOfSections() ||
            it->row >= counts_[static_cast<std::size_t>(it->section)])
            it = selected_.erase(it);
        else
            ++it;
    }
}

int UICollectionView::numberOfItems(int inSection) const {
    if (inSection < 0 || inSection >= numberOfSections()) return 0;
    return counts_[static_cast<std::size_t>(inSection)];
}

std::optional<CGRect> UICollectionView::frameForItem(const IndexPath& at) const {
    if (at.section < 0 || at.section >= static_cast<int>(geometry_.frames.size()))
        return std::nullopt;
    const auto& frames = geometry_.frames[static_cast<std::size_t>(at.section)];
    if (at.row < 0 || at.row >= static_cast<int>(frames.size())) return std::nullopt;
    return frames[static_cast<std::size_t>(at.row)];
}

void UICollectionView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    updateVisibleCells();
}

void UICollectionView::contentOffsetDidChange() {
    // Before the first layout pass has loaded data, an offset change must not make the data source
    // be asked for cells.
    if (dataLoaded_) updateVisibleCells();
}

void UICollectionView::updateVisibleCells() {
    // Setting the content size or calling the data source may lead back here; the nested call
    // returns and leaves the work to the running pass.
    if (updating_) return;
    updating_ = true;
    // Keeps the view alive in case the data source releases it during the pass.
    auto keep = weak_from_this().lock();
    if (needsReload_) {
        // Cleared before counting, so a `reloadData` made from within the data source's calls sets
        // it again and is not lost.
        needsReload_ = false;
        reloadCounts();
        dataLoaded_ = true;
    }
    layout_->layout(counts_, bounds().size, geometry_);
    setContentSize(geometry_.contentSize);

    // Read after the content size is set, so any offset change that call causes is taken into
    // account.
    const CGRect shown = bounds();
    std::map<IndexPath, CGRect> wanted;
    for (std::size_t s = 0; s < geometry_.frames.size(); ++s) {
        for (std::size_t i = 0; i < geometry_.frames[s].size(); ++i) {
            const CGRect& f = geometry_.frames[s][i];
            // `IndexPath` takes the item's row first and its section second, the reverse of the
            // order used to index `frames`.
            if (f.intersects(shown))
                wanted[IndexPath{static_cast<int>(i), static_cast<int>(s)}] = f;
        }
    }
    auto ds = dataSource_.lock();
    cells_.show(
        wanted, *this,
        [&](const IndexPath& ip, const CGRect& frame) -> std::shared_ptr<UICollectionViewCell> {
            if (!ds) return nullptr;
            // Passes the item's size to `dequeueReusableCell`, which the data source is expected
            // to call inside `cellForItemAt`. It is reset afterwards so that later dequeues do not
            // pick it up.
            sizeForNextCell_ = frame.size;
            auto cell = ds->cellForItemAt(*this, ip);
            sizeForNextCell_.reset();
            // A reused cell may still carry the flag of the item it showed before, so it is set
            // either way.
            if (cell) cell->setSelected(selected_.count(ip) > 0);
            return cell;
        },
        [](UICollectionViewCell&, const IndexPath&) {});
    updating_ = false;
}

std::shared_ptr<UICollectionViewCell> UICollectionView::cellForItem(const IndexPath& at) const {
    return cells_.at(at);
}

std::vector<std::shared_ptr<UICollectionViewCell>> UICollectionView::visibleCells() const {
    return cells_.cells();
}

std::vector<IndexPath> UICollectionView::indexPathsForVisibleItems() const {
    return cells_.indexPaths();
}

std::optional<IndexPath> UICollectionView::indexPath(const UICollectionViewCell* forCell) const {
    return cells_.indexPath(forCell);
}

void UICollectionView::scrollToItem(const IndexPath& at, ScrollPosition position, bool animated) {
    auto frame = frameForItem(at);
    if (!frame) return;
    const CGRect b = bounds();
    // Starts from the current offset and changes one axis only, so the other stays where it is.
    CGPoint target = contentOffset();
    switch (position) {
        case ScrollPosition::top:
            target.y = frame->minY();
            break;
        case ScrollPosition::centeredVertically:
            // An item with its middle at 500 in a view 400 high gives an offset of 300, before
            // clamping.
            target.y = frame->midY() - b.height() / 2;
            break;
        case ScrollPosition::bottom:
            target.y = frame->maxY() - b.height();
            break;
        case ScrollPosition::left:
            target.x = frame->minX();
            break;
        case ScrollPosition::centeredHorizontally:
            target.x = frame->midX() - b.width() / 2;
            break;
        case ScrollPosition::right:
            target.x = frame->maxX() - b.width();
            break;
        case ScrollPosition::none:
            scrollRectToVisible(*frame, animated);
            return;
    }
    setContentOffset(clampedOffset(target), animated);
}

void UICollectionView::selectItem(const std::optional<IndexPath>& at, bool animated,
                                  ScrollPosition position) {
    if (!at) {
        // Walks a copy, since `deselectItem` erases from `selected_` and would invalidate the
        // iterator. Clearing works even when selection is not allowed.
        for (const auto& ip : std::set<IndexPath>(selected_)) deselectItem(ip, animated);
        return;
    }
    if (!allowsSelection_) return;
    if (!allowsMultipleSelection_) {
        for (const auto& ip : std::set<IndexPath>(selected_))
            if (!(ip == *at)) deselectItem(ip, animated);
    }
    selected_.insert(*at);
    // An item off screen has no cell to update; it gets the flag when `updateVisibleCells` next
    // obtains one for it.
    if (auto cell = cellForItem(*at)) cell->setSelected(true);
    // Here `none` means no scrolling at all, whereas in `scrollToItem` it scrolls the item into
    // view.
    if (position != ScrollPosition::none) scrollToItem(*at, position, animated);
}

void UICollectionView::deselectItem(const IndexPath& at, bool animated) {
    (void)animated;
    selected_.erase(at);
    if (auto cell = cellForItem(at)) cell->setSelected(false);
}

void UICollectionView::userSelectItem(const IndexPath& at) {
    // Checks the path against the current counts, so the delegate is not told about an item that
    // no longer exists.
    if (!allowsSelection_ || at.section < 0 || at.section >= numberOfSections() || at.row < 0 ||
        at.row >= numberOfItems(at.section))
        return;
    auto keep = weak_from_this().lock();
    // The delegate is locked afresh for each call, because an earlier call may have released or
    // replaced it. Without a delegate the selection goes ahead.
    if (auto d = delegate_.lock()) {
        if (!d->shouldSelectItemAt(*this, at)) return;
    }
    // With multiple selection a second tap on an item turns it off, and the tap ends there.
    if (allowsMultipleSelection_ && selected_.count(at)) {
        deselectItem(at, true);
        if (auto d = delegate_.lock()) d->didDeselectItemAt(*this, at);
        return;
    }
    if (!allowsMultipleSelection_) {
        // The copy also protects the loop from a delegate that changes the selection while being
        // told of a deselection.
        for (const auto& old : std::set<IndexPath>(selected_)) {
            if (old == at) continue;
            deselectItem(old, true);
            if (auto d = delegate_.lock()) d->didDeselectItemAt(*this, old);
        }
    }
    // The state and the cell are updated before the delegate is called, so it sees the new
    // selection if it asks.
    selected_.insert(at);
    if (auto cell = cellForItem(at)) cell->setSelected(true);
    if (auto d = delegate_.lock()) d->didSelectItemAt(*this, at);
}

}  // namespace kestrova::platform
