/*
 * Builds row views on demand and keeps them in a map keyed by component and row. Counts, widths
 * and heights are asked of the weakly held data source and delegate each time, so they are not
 * cached here. A reload moves the kept views to a reuse list, from which rows built later draw.
 */
#include "kestrova/platform/uikit/UIPickerView.h"

#include "kestrova/platform/uikit/UILabel.h"

namespace kestrova::platform {

UIPickerView::UIPickerView() : UIView(CGRect{0, 0, 320, 216}) {}

UIPickerView::UIPickerView(const CGRect& frame) : UIView(frame) {}

int UIPickerView::numberOfComponents() {
    auto ds = dataSource_.lock();
    if (!ds) return 0;
    const int n = ds->numberOfComponents(*this);
    return n < 0 ? 0 : n;
}

// The component is checked first, so the data source is not asked about one it did not report. A
// negative count reads as 0.
int UIPickerView::numberOfRows(int inComponent) {
    auto ds = dataSource_.lock();
    if (!ds || inComponent < 0 || inComponent >= numberOfComponents()) return 0;
    const int n = ds->numberOfRowsInComponent(*this, inComponent);
    return n < 0 ? 0 : n;
}

int UIPickerView::selectedRow(int inComponent) {
    const int rows = numberOfRows(inComponent);
    if (rows == 0) return -1;
    auto it = selected_.find(inComponent);
    const int row = it == selected_.end() ? 0 : it->second;
    // Limited on reading only: with 7 stored and 5 rows left this gives 4, and 7 again once there
    // are enough rows.
    return row < rows ? row : rows - 1;
}

void UIPickerView::selectRow(int row, int inComponent, bool animated) {
    (void)animated;
    if (row < 0 || row >= numberOfRows(inComponent)) return;
    selected_[inComponent] = row;
}

bool UIPickerView::userSelectRow(int row, int inComponent) {
    if (!acceptsTouches() || row < 0 || row >= numberOfRows(inComponent)) return false;
    // Keeps the picker alive in case the delegate drops the last reference to it. The selection is
    // stored before the call, so the delegate reads the new row.
    auto keep = weak_from_this().lock();
    selected_[inComponent] = row;
    (void)rowView(row, inComponent);  // the row comes on screen
    if (auto d = delegate_.lock()) d->didSelectRow(*this, row, inComponent);
    return true;
}

// Selections are left as they are; only the row views are let go.
void UIPickerView::reloadAllComponents() {
    for (auto& [key, view] : rowViews_) {
        if (view) {
            view->removeFromSuperview();
            reusable_.push_back(view);
        }
    }
    rowViews_.clear();
    setNeedsLayout();
}

void UIPickerView::reloadComponent(int component) {
    for (auto it = rowViews_.begin(); it != rowViews_.end();) {
        if (it->first.first == component) {
            if (it->second) {
                it->second->removeFromSuperview();
                reusable_.push_back(it->second);
            }
            it = rowViews_.erase(it);
        } else {
            ++it;
        }
    }
    setNeedsLayout();
}

std::shared_ptr<UIView> UIPickerView::rowView(int row, int component) {
    if (row < 0 || row >= numberOfRows(component)) return nullptr;
    const Key key{component, row};
    // A kept view is returned as it is, so a changed title or size shows only after a reload.
    if (auto it = rowViews_.find(key); it != rowViews_.end()) return it->second;
    auto keep = weak_from_this().lock();
    std::shared_ptr<UIView> reusing;
    // The list is shared by all components, and a view leaves it once offered, whether or not the
    // delegate uses it.
    if (!reusable_.empty()) {
        reusing = reusable_.back();
        reusable_.pop_back();
    }
    std::shared_ptr<UIView> view;
    auto d = delegate_.lock();
    if (d) view = d->viewForRow(*this, row, component, reusing);
    if (!view) {
        auto label = std::make_shared<UILabel>();
        label->setTextAlignment(NSTextAlignment::center);
        label->setFont(UIFont::systemFont(23.5));
        if (d) label->setText(d->titleForRow(*this, row, component));
        view = label;
    }
    // In a 320-point picker with two components and no delegate sizes, row 3 of component 1 gets x
    // 160, y 96, width 160 and height 32.
    const CGSize size = rowSize(component);
    CGFloat x = 0;
    for (int c = 0; c < component; ++c) x += widthForComponent(c);
    view->setFrame({x, row * size.height, size.width, size.height});
    rowViews_[key] = view;
    addSubview(view);
    return view;
}

std::optional<std::string> UIPickerView::rowTitle(int row, int component) {
    auto view = rowView(row, component);
    if (!view) return std::nullopt;
    return view->inspectableText();
}

CGFloat UIPickerView::widthForComponent(int component) {
    if (auto d = delegate_.lock())
        if (auto w = d->widthForComponent(*this, component)) return *w;
    const int n = numberOfComponents();
    return n > 0 ? bounds().width() / n : bounds().width();
}

CGSize UIPickerView::rowSize(int forComponent) {
    CGFloat height = defaultRowHeight;
    if (auto d = delegate_.lock())
        if (auto h = d->rowHeightForComponent(*this, forComponent)) height = *h;
    return {widthForComponent(forComponent), height};
}

// Gives for example "selected=0:2,1:5", in component order. These are the stored rows, not limited
// to the current count, and components without a stored selection are left out.
std::string UIPickerView::inspectableDetails() const {
    std::string out = "selected=";
    bool first = true;
    for (const auto& [component, row] : selected_) {
        out += (first ? "" : ",") + std::to_string(component) + ":" + std::to_string(row);
        first = false;
    }
    return out;
}

}  // namespace kestrova::platform
