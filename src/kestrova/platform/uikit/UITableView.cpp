/*
 * Lays out rows of varying height and asks for cells for those that meet the bounds. Row counts
 * from the data source give heights_ its shape, which then answers how many sections and rows
 * exist; the heights themselves are filled in from the delegate once marked stale. Layout passes,
 * scrolling and row updates lead to updateVisibleCells, which works out the wanted rows and hands
 * them to cells_. A touch on a cell climbs to its table, which maps the cell back to an index path
 * and changes the selection.
 */
#include "kestrova/platform/uikit/UITableView.h"

#include <algorithm>

namespace kestrova::platform {

// ---- Cell ----

UITableViewCell::UITableViewCell(CellStyle style, std::optional<std::string> reuseIdentifier)
    : UIView(CGRect{0, 0, 320, 44}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = std::make_shared<UIView>(CGRect{0, 0, 320, 44});
    addSubview(contentView_);
}

const std::shared_ptr<UILabel>& UITableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<UILabel>();
        contentView_->addSubview(textLabel_);
        // Labels get their frames in layoutSubviews, so one made after a pass needs another to be
        // placed.
        setNeedsLayout();
    }
    return textLabel_;
}

const std::shared_ptr<UILabel>& UITableViewCell::detailTextLabel() {
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<UILabel>();
        detailTextLabel_->setFont(UIFont::systemFont(12));
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

void UITableViewCell::setSelected(bool selected, bool animated) {
    (void)animated;
    selected_ = selected;
}

void UITableViewCell::setHighlighted(bool highlighted, bool animated) {
    (void)animated;
    highlighted_ = highlighted;
}

// The content view follows the new size at once, without waiting for a layout pass.
void UITableViewCell::setFrame(const CGRect& frame) {
    UIView::setFrame(frame);
    if (contentView_) contentView_->setFrame(bounds());
}

void UITableViewCell::setBounds(const CGRect& bounds) {
    UIView::setBounds(bounds);
    if (contentView_) contentView_->setFrame(this->bounds());
}

void UITableViewCell::layoutSubviews() {
    UIView::layoutSubviews();
    contentView_->setFrame(bounds());
    const CGRect b = contentView_->bounds();
    const CGFloat margin = 16;
    // A 320-point cell leaves 320 - 32 = 288 points for text; a cell narrower than both margins
    // gets zero, not a negative width.
    const CGFloat width = std::max<CGFloat>(0, b.width() - 2 * margin);
    // The height is split only when a detail label exists: at 44 points the text takes 0 to 22 and
    // the detail 22 to 44. Otherwise a label has the full height.
    if (style_ == CellStyle::subtitle && detailTextLabel_) {
        if (textLabel_) textLabel_->setFrame({margin, 0, width, b.height() / 2});
        detailTextLabel_->setFrame({margin, b.height() / 2, width, b.height() / 2});
    } else {
        if (textLabel_) textLabel_->setFrame({margin, 0, width, b.height()});
        if (detailTextLabel_) detailTextLabel_->setFrame({margin, 0, width, b.height()});
    }
}

void UITableViewCell::touchesEnded(const UITouch& touch) {
    // The nearest enclosing table takes the touch and the base handling is skipped, even when the
    // table has no index path for this cell. Only a cell outside a table falls through to UIView.
    for (UIView* v = superviewPointer(); v; v = v->superviewPointer()) {
        if (auto* table = dynamic_cast<UITableView*>(v)) {
            if (auto ip = table->indexPath(this)) {
                // Delegate calls made during selection may release the table, so it is held across
                // the call.
                auto keep = table->weak_from_this().lock();
                table->userSelectRow(*ip);
            }
            return;
        }
    }
    UIView::touchesEnded(touch);
}

// ---- Table ----

UITableView::UITableView(const CGRect& frame, Style style) : UIScrollView(frame), style_(style) {}

UITableView::~UITableView() = default;

int UITableView::numberOfRows(int inSection) const {
    // An unknown section counts as empty, so callers can test a row against this result without
    // indexing heights_ out of range.
    if (inSection < 0 || inSection >= numberOfSections()) return 0;
    return static_cast<int>(heights_[static_cast<std::size_t>(inSection)].size());
}

CGFloat UITableView::heightOf(const IndexPath& ip) const {
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 ||
        ip.row >= numberOfRows(ip.section))
        return rowHeight_;
    return heights_[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)];
}

void UITableView::loadCounts() {
    heights_.clear();
    // Set before the data source is asked, so a table with no data source also counts as loaded,
    // with zero sections.
    countsLoaded_ = true;
    heightsStale_ = true;
    auto ds = dataSource_.lock();
    if (!ds) return;
    // Negative counts are treated as zero. Each row starts at rowHeight_ as a placeholder until
    // loadHeights runs.
    const int sections = std::max(0, ds->numberOfSections(*this));
    for (int s = 0; s < sections; ++s)
        heights_.emplace_back(
            static_cast<std::size_t>(std::max(0, ds->numberOfRowsInSection(*this, s))), rowHeight_);
}

void UITableView::loadHeights() {
    // Cleared before the delegate is asked, so a reloadRows call made from heightForRowAt can mark
    // the heights stale again for a later pass.
    heightsStale_ = false;
    auto d = delegate_.lock();
    for (std::size_t s = 0; s < heights_.size(); ++s) {
        for (std::size_t r = 0; r < heights_[s].size(); ++r) {
            std::optional<CGFloat> h;
            if (d)
                h = d->heightForRowAt(*this, IndexPath{static_cast<int>(r), static_cast<int>(s)});
            heights_[s][r] = h.value_or(rowHeight_);
        }
    }
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCell(
    const std::string& reuseIdentifier, const IndexPath& indexPath) {
    auto cell = cells_.dequeue(reuseIdentifier, CGRect::zero());
    const CGRect f = cell->frame();
    // Only the size is set here, and the cell keeps its origin. An index path outside the table
    // gets rowHeight_.
    cell->setFrame({f.minX(), f.minY(), bounds().width(), heightOf(indexPath)});
    return cell;
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCell(
    const std::string& reuseIdentifier) {
    return cells_.takePutAside(reuseIdentifier);
}

// Counts are refreshed before this returns, so numberOfRows is current at once, while heights and
// cells wait for the layout pass.
void UITableView::reloadData() {
    cells_.putAsideAll();
    selected_.clear();
    loadCounts();
    setNeedsLayout();
}

void UITableView::reloadRows(const std::vector<IndexPath>& at, RowAnimation animation) {
    (void)animation;
    if (!countsLoaded_) loadCounts();
    heightsStale_ = true;
    cells_.putAside(at);
    // Once the table has been laid out the rows are replaced before this returns; earlier, the
    // work is left to the first layout pass.
    if (laidOut_)
        updateVisibleCells();
    else
        setNeedsLayout();
}

void UITableView::deleteRows(const std::vector<IndexPath>& at, RowAnimation animation) {
    (void)animation;
    if (!countsLoaded_) loadCounts();
    // The set merges duplicates, so a row listed twice is counted once in the check below.
    const std::set<IndexPath> deleted(at.begin(), at.end());
    const int sectionsBefore = numberOfSections();
    std::vector<int> before(static_cast<std::size_t>(sectionsBefore)),
        removed(static_cast<std::size_t>(sectionsBefore));
    for (int s = 0; s < sectionsBefore; ++s) before[static_cast<std::size_t>(s)] = numberOfRows(s);
    for (const auto& ip : deleted) {
        if (ip.section < 0 || ip.section >= sectionsBefore || ip.row < 0 ||
            ip.row >= numberOfRows(ip.section))
            throw std::logic_error("attempt to delete row " + std::to_string(ip.row) +
                                   " from section " + std::to_string(ip.section) +
                                   ", which has only " + std::to_string(numberOfRows(ip.section)) +
                                   " rows before the update");
        ++removed[static_cast<std::size_t>(ip.section)];
    }
    // The data source must already hold the rows that remain.
    std::vector<int> after;
    if (auto ds = dataSource_.lock()) {
        const int sections = std::max(0, ds->numberOfSections(*this));
        for (int s = 0; s < sections; ++s)
            after.push_back(std::max(0, ds->numberOfRowsInSection(*this, s)));
    }
    if (static_cast<int>(after.size()) != sectionsBefore)
        throw std::logic_error(
            "Invalid update: invalid number of sections. The number of sections after the update "
            "(" +
            std::to_string(after.size()) + ") must be equal to the number before the update (" +
            std::to_string(sectionsBefore) + ")");
    // With 5 rows before and 2 deleted, the data source must now report 3. These checks come
    // before cells, selection and heights are touched, so a rejected deletion leaves them as they
    // were.
    for (int s = 0; s < sectionsBefore; ++s) {
        const auto k = static_cast<std::size_t>(s);
        if (after[k] != before[k] - removed[k])
            throw std::logic_error(
                "Invalid update: invalid number of rows in section " + std::to_string(s) +
                ". The number of rows contained in an existing section after the update (" +
                std::to_string(after[k]) +
                ") must be equal to the number of rows contained in that section before the update "
                "(" +
                std::to_string(before[k]) +
                "), minus the number of rows deleted from that section (" +
                std::to_string(removed[k]) + " deleted)");
    }

    // Maps an old index path to its new one by counting deleted rows above it in the same section:
    // after deleting rows 1 and 3, row 4 becomes row 2. Cells and selection both use it, which
    // keeps them in step.
    auto shifted = [&](const IndexPath& ip) {
        int below = 0;
        for (const auto& d : deleted)
            if (d.section == ip.section && d.row < ip.row) ++below;
        return IndexPath{ip.row - below, ip.section};
    };
    cells_.renumber([&](const IndexPath& ip) { return deleted.count(ip) > 0; }, shifted);
    std::set<IndexPath> selection;
    for (const auto& ip : selected_)
        if (!deleted.count(ip)) selection.insert(shifted(ip));
    selected_ = std::move(selection);

    for (int s = 0; s < sectionsBefore; ++s)
        heights_[static_cast<std::size_t>(s)].assign(
            static_cast<std::size_t>(after[static_cast<std::size_t>(s)]), rowHeight_);
    // The heights were just reset to rowHeight_ in the new shape, so the delegate must be asked
    // again before rows are placed.
    heightsStale_ = true;
    if (laidOut_)
        updateVisibleCells();
    else
        setNeedsLayout();
}

// Sums the heights of the rows before this one, across sections. With 44-point rows and two rows
// in section 0, row 1 of section 1 starts at 132. An unknown row gives the zero rect.
CGRect UITableView::rectForRow(const IndexPath& at) const {
    CGFloat y = 0;
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int r = 0; r < numberOfRows(s); ++r) {
            const IndexPath ip{r, s};
            const CGFloat h = heightOf(ip);
            if (ip == at) return {0, y, bounds().width(), h};
            y += h;
        }
    }
    return CGRect::zero();
}

std::optional<IndexPath> UITableView::indexPathForRow(CGPoint at) const {
    CGFloat y = 0;
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int r = 0; r < numberOfRows(s); ++r) {
            const CGFloat h = heightOf({r, s});
            // The lower edge belongs to the next row: with 44-point rows, y = 44 is row 1. The x
            // coordinate is ignored.
            if (at.y >= y && at.y < y + h) return IndexPath{r, s};
            y += h;
        }
    }
    return std::nullopt;
}

void UITableView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    updateVisibleCells();
}

void UITableView::contentOffsetDidChange() {
    // Scrolling before the first layout pass must not ask for cells early.
    if (laidOut_) updateVisibleCells();
}

void UITableView::updateVisibleCells() {
    // Data source and delegate calls below can lead back here, for instance through reloadRows;
    // the nested call returns at once so the pass under way is not disturbed.
    if (updating_) return;
    updating_ = true;
    auto keep = weak_from_this().lock();
    // Counts come first because they give heights_ the shape that loadHeights fills.
    if (!countsLoaded_) loadCounts();
    if (heightsStale_) loadHeights();

    const CGRect shown = bounds();
    const CGFloat width = shown.width();
    std::map<IndexPath, CGRect> wanted;
    CGFloat y = 0;
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int r = 0; r < numberOfRows(s); ++r) {
            const IndexPath ip{r, s};
            const CGRect rect{0, y, width, heightOf(ip)};
            // Bounds and row rects share content coordinates. With 44-point rows and bounds from y
            // = 100 to 200, rows 2, 3 and 4 are wanted. The loop still visits the rest, since the
            // final y is the content height.
            if (rect.intersects(shown)) wanted[ip] = rect;
            y += rect.height();
        }
    }
    setContentSize({width, y});

    auto ds = dataSource_.lock();
    cells_.show(
        wanted, *this,
        [&](const IndexPath& ip, const CGRect&) -> std::shared_ptr<UITableViewCell> {
            if (!ds) return nullptr;
            auto cell = ds->cellForRowAt(*this, ip);
            // A reused cell may carry the selected state of its former row, so the state is set
            // afresh from selected_.
            if (cell) cell->setSelected(selected_.count(ip) > 0, false);
            return cell;
        },
        [&](UITableViewCell& cell, const IndexPath& ip) {
            if (auto d = delegate_.lock()) d->willDisplay(*this, cell, ip);
        });
    laidOut_ = true;
    updating_ = false;
}

std::shared_ptr<UITableViewCell> UITableView::cellForRow(const IndexPath& at) const {
    return cells_.at(at);
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() const {
    return cells_.cells();
}

std::vector<IndexPath> UITableView::indexPathsForVisibleRows() const {
    return cells_.indexPaths();
}

std::optional<IndexPath> UITableView::indexPath(const UITableViewCell* forCell) const {
    return cells_.indexPath(forCell);
}

void UITableView::scrollToRow(const IndexPath& at, ScrollPosition position, bool animated) {
    // rectForRow answers zero for an unknown row, which would otherwise scroll toward the start of
    // the content.
    if (at.section < 0 || at.section >= numberOfSections() || at.row < 0 ||
        at.row >= numberOfRows(at.section))
        return;
    const CGRect rect = rectForRow(at);
    const CGRect b = bounds();
    CGPoint target = contentOffset();
    // For a row from 440 to 484 in a 300-point view, top aims at 440, middle at 462 - 150 = 312
    // and bottom at 484 - 300 = 184.
    switch (position) {
        case ScrollPosition::top:
            target.y = rect.minY();
            break;
        case ScrollPosition::middle:
            target.y = rect.midY() - b.height() / 2;
            break;
        case ScrollPosition::bottom:
            target.y = rect.maxY() - b.height();
            break;
        case ScrollPosition::none:
            scrollRectToVisible(rect, animated);
            return;
    }
    target = clampedOffset(target);
    if (target == contentOffset()) return;
    setContentOffset(target, animated);
}

std::optional<IndexPath> UITableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    // With several rows selected this is the first in IndexPath order, not the first one chosen.
    return *selected_.begin();
}

void UITableView::selectRow(const std::optional<IndexPath>& at, bool animated,
                            ScrollPosition position) {
    if (!at) {
        // Loops over a copy because deselectRow erases from selected_. Clearing works even when
        // selection is not allowed.
        for (const auto& ip : std::set<IndexPath>(selected_)) deselectRow(ip, animated);
        return;
    }
    if (!allowsSelection_) return;
    if (!allowsMultipleSelection_)
        for (const auto& ip : std::set<IndexPath>(selected_))
            if (!(ip == *at)) deselectRow(ip, animated);
    selected_.insert(*at);
    if (auto cell = cellForRow(*at)) cell->setSelected(true, animated);
    if (position != ScrollPosition::none) scrollToRow(*at, position, animated);
}

void UITableView::deselectRow(const IndexPath& at, bool animated) {
    selected_.erase(at);
    // A row without a shown cell changes only in selected_; its cell picks the state up when it is
    // next asked for.
    if (auto cell = cellForRow(at)) cell->setSelected(false, animated);
}

void UITableView::userSelectRow(const IndexPath& at) {
    if (!allowsSelection_ || at.section < 0 || at.section >= numberOfSections() || at.row < 0 ||
        at.row >= numberOfRows(at.section))
        return;
    auto keep = weak_from_this().lock();
    // With multiple selection a tap on a selected row toggles it off and ends there.
    if (allowsMultipleSelection_ && selected_.count(at)) {
        deselectRow(at, true);
        if (auto d = delegate_.lock()) d->didDeselectRowAt(*this, at);
        return;
    }
    if (!allowsMultipleSelection_) {
        // The copy stays valid while deselectRow and the delegate change selected_. The tapped row
        // is skipped, so tapping it again reports no deselection.
        for (const auto& old : std::set<IndexPath>(selected_)) {
            if (old == at) continue;
            deselectRow(old, true);
            if (auto d = delegate_.lock()) d->didDeselectRowAt(*this, old);
        }
    }
    selected_.insert(at);
    if (auto cell = cellForRow(at)) cell->setSelected(true, true);
    // Called last, so the delegate already sees the new selection and the updated cell.
    if (auto d = delegate_.lock()) d->didSelectRowAt(*this, at);
}

}  // namespace kestrova::platform
