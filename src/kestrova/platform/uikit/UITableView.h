#pragma once
// The plain table view: rows in sections, cells reused, one selection.
//
// Rows are `rowHeight` high (44) unless the delegate's `heightForRowAt` says otherwise; row counts
// and heights are asked at `reloadData` (counts at once) and after each update. Cells are asked of
// the data source (`cellForRowAt`) at layout passes, for the rows inside the bounds only; rows
// that leave the bounds give their cells back for reuse.
//
// Cells. `registerCellClass<MyCell>(id)`; `dequeueReusableCell(id, indexPath)` hands out a cell put
// aside under that identifier (after `prepareForReuse`) or a new one made with
// `init(style:reuseIdentifier:)` (a `(CellStyle, std::string)` constructor), sized to the table's
// width by the row's height; an identifier that nothing registered is a programming error
// (std::logic_error). `dequeueReusableCell(id)` without an index path gives a put-aside cell or
// none. A brand-new cell is 320 × 44.
//
// Updates. `reloadData` asks for the row counts at once, puts every cell aside, clears the
// selection without telling the delegate, and asks for cells at the next layout pass.
// `reloadRows` asks again for the given rows that are shown (and all heights). `deleteRows`
// checks, as the platform does, that each section now has as many rows as before less those
// deleted (std::logic_error otherwise, naming the counts); the deleted rows' cells are put aside
// and the rows below move up keeping their cells, which are not asked for again.
//
// Selection (single): as in the collection view. A person's tap on a row deselects the selected
// row first (`didDeselectRowAt`), then selects the tapped one (`didSelectRowAt`); tapping the
// selected row again calls `didSelectRowAt` again; code's `selectRow` / `deselectRow` call nothing.
//
// Data-source and delegate calls are named after the platform method's distinguishing label
// (`tableView(_:cellForRowAt:)` → `cellForRowAt`).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/IndexPath.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UIScrollView.h"
#include "kestrova/platform/uikit/VisibleCells.h"
#include "kestrova/platform/uikit/WeakDelegate.h"

namespace kestrova::platform {

class UITableView;

class UITableViewCell : public UIView {
public:
    enum class CellStyle { defaultStyle, value1, value2, subtitle };
    enum class SelectionStyle { none, blue, gray, defaultStyle };
    enum class AccessoryType {
        none,
        disclosureIndicator,
        detailDisclosureButton,
        checkmark,
        detailButton
    };

    // `init(style:reuseIdentifier:)`: 320 × 44.
    explicit UITableViewCell(CellStyle style = CellStyle::defaultStyle,
                             std::optional<std::string> reuseIdentifier = std::nullopt);

    CellStyle style() const { return style_; }
    const std::optional<std::string>& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    // Made on first use, inside the content view.
    const std::shared_ptr<UILabel>& textLabel();
    const std::shared_ptr<UILabel>& detailTextLabel();

    SelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(SelectionStyle style) { selectionStyle_ = style; }
    AccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(AccessoryType type) { accessoryType_ = type; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated);
    // Called before a put-aside cell is handed out again.
    virtual void prepareForReuse() {}

    void setFrame(const CGRect& frame) override;
    void setBounds(const CGRect& bounds) override;
    void layoutSubviews() override;
    void touchesEnded(const UITouch& touch) override;

private:
    CellStyle style_;
    std::optional<std::string> reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UILabel> detailTextLabel_;
    SelectionStyle selectionStyle_ = SelectionStyle::defaultStyle;
    AccessoryType accessoryType_ = AccessoryType::none;
    bool selected_ = false;
    bool highlighted_ = false;
};

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    // `numberOfSections(in:)`
    virtual int numberOfSections(UITableView& tableView) {
        (void)tableView;
        return 1;
    }
    virtual int numberOfRowsInSection(UITableView& tableView, int section) = 0;
    virtual std::shared_ptr<UITableViewCell> cellForRowAt(UITableView& tableView,
                                                          const IndexPath& indexPath) = 0;
};

// `UITableViewDelegate`: every call optional. (Scroll calls come to a delegate that is also a
// `UIScrollViewDelegate`.)
class UITableViewDelegate {
public:
    virtual ~UITableViewDelegate() = default;
    // None: the table's `rowHeight`.
    virtual std::optional<CGFloat> heightForRowAt(UITableView& tableView,
                                                  const IndexPath& indexPath) {
        (void)tableView, (void)indexPath;
        return std::nullopt;
    }
    virtual void didSelectRowAt(UITableView& tableView, const IndexPath& indexPath) {
        (void)tableView, (void)indexPath;
    }
    virtual void didDeselectRowAt(UITableView& tableView, const IndexPath& indexPath) {
        (void)tableView, (void)indexPath;
    }
    virtual void willDisplay(UITableView& tableView, UITableViewCell& cell,
                             const IndexPath& indexPath) {
        (void)tableView, (void)cell, (void)indexPath;
    }
};

class UITableView : public UIScrollView {
public:
    enum class Style { plain, grouped };
    enum class RowAnimation { fade, right, left, top, bottom, none, middle, automatic };
    enum class ScrollPosition { none, top, middle, bottom };
    enum class SeparatorStyle { none, singleLine };

    explicit UITableView(const CGRect& frame = CGRect::zero(), Style style = Style::plain);
    ~UITableView() override;

    Style style() const { return style_; }
    CGFloat rowHeight() const { return rowHeight_; }
    void setRowHeight(CGFloat height) {
        rowHeight_ = height;
        setNeedsLayout();
    }
    SeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(SeparatorStyle style) { separatorStyle_ = style; }
    const std::optional<UIColor>& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::optional<UIColor> color) { separatorColor_ = std::move(color); }
    UIEdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(UIEdgeInsets insets) { separatorInset_ = insets; }
    const std::shared_ptr<UIView>& tableFooterView() const { return footer_; }
    void setTableFooterView(std::shared_ptr<UIView> view) { footer_ = std::move(view); }

    template <class T>
    void setDataSource(T&& dataSource) {
        dataSource_.set(std::forward<T>(dataSource));
    }
    // A delegate that is also a `UIScrollViewDelegate` gets the scroll calls too.
    template <class T>
    void setDelegate(T&& delegate) {
        delegate_.set(delegate);
        adoptScrollDelegateIfAny(delegate);
    }
    UITableViewDataSource* dataSource() const { return dataSource_.get(); }
    UITableViewDelegate* delegate() const { return delegate_.get(); }

    // ---- Cells ----
    template <class Cell>
    void registerCellClass(const std::string& reuseIdentifier) {
        static_assert(std::is_base_of_v<UITableViewCell, Cell>, "a table view cell class");
        cells_.registerFactory(reuseIdentifier, [](const std::string& id, const CGRect&) {
            return std::make_shared<Cell>(UITableViewCell::CellStyle::defaultStyle, id);
        });
    }
    std::shared_ptr<UITableViewCell> dequeueReusableCell(const std::string& reuseIdentifier,
                                                         const IndexPath& indexPath);
    std::shared_ptr<UITableViewCell> dequeueReusableCell(const std::string& reuseIdentifier);
    template <class Cell>
    std::shared_ptr<Cell> dequeueReusableCell(const std::string& reuseIdentifier,
                                              const IndexPath& indexPath) {
        return std::dynamic_pointer_cast<Cell>(dequeueReusableCell(reuseIdentifier, indexPath));
    }

    // ---- Data ----
    void reloadData();
    void reloadRows(const std::vector<IndexPath>& at, RowAnimation animation);
    void deleteRows(const std::vector<IndexPath>& at, RowAnimation animation);
    int numberOfSections() const { return static_cast<int>(heights_.size()); }
    int numberOfRows(int inSection) const;

    // ---- Rows on screen ----
    // The cell of a row that is shown; none otherwise (and before the first layout pass).
    std::shared_ptr<UITableViewCell> cellForRow(const IndexPath& at) const;
    std::vector<std::shared_ptr<UITableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPath(const UITableViewCell* forCell) const;
    // The row under a point of the table's content (any row, shown or not).
    std::optional<IndexPath> indexPathForRow(CGPoint at) const;
    CGRect rectForRow(const IndexPath& at) const;
    void scrollToRow(const IndexPath& at, ScrollPosition position, bool animated);

    // ---- Selection ----
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const {
        return {selected_.begin(), selected_.end()};
    }
    void selectRow(const std::optional<IndexPath>& at, bool animated, ScrollPosition position);
    void deselectRow(const IndexPath& at, bool animated);
    // A person's tap on the row (what a tap on its cell does).
    void userSelectRow(const IndexPath& at);

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override;

private:
    void loadCounts();
    void loadHeights();
    void updateVisibleCells();
    CGFloat heightOf(const IndexPath& ip) const;

    Style style_;
    CGFloat rowHeight_ = 44;
    SeparatorStyle separatorStyle_ = SeparatorStyle::singleLine;
    std::optional<UIColor> separatorColor_;
    UIEdgeInsets separatorInset_{0, 15, 0, 0};
    std::shared_ptr<UIView> footer_;
    WeakDelegate<UITableViewDataSource> dataSource_;
    WeakDelegate<UITableViewDelegate> delegate_;
    VisibleCells<UITableViewCell> cells_;
    std::vector<std::vector<CGFloat>> heights_;  // [section][row]
    bool countsLoaded_ = false;
    bool heightsStale_ = true;
    bool laidOut_ = false;
    bool updating_ = false;
    std::set<IndexPath> selected_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
};

}  // namespace kestrova::platform
