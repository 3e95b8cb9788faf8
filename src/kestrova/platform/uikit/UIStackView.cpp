/*
 * Computes frames for the arranged views from the stack's bounds, and the stack's own size from
 * those views. arranged_ holds the order and is separate from the subview list: inserting also
 * adds a subview, while willRemoveSubview drops a departing one from the order. Changes to the
 * order request a layout, and layoutSubviews then works in two steps, first lengths along the
 * axis, then position and breadth across it. Both it and intrinsicContentSize skip hidden views
 * and measure with naturalSize.
 */
#include "kestrova/platform/uikit/UIStackView.h"

#include <algorithm>

#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UISwitch.h"

namespace kestrova::platform {

namespace {

// How strongly a view keeps to its content's size: labels and image views more than others; a
// switch cannot change size at all, so it never takes up the difference.
int huggingPriority(const UIView& view) {
    // Only the ranking counts: layoutSubviews picks the lowest number. It starts comparing from
    // 1000, so a value above that would never be picked.
    if (dynamic_cast<const UISwitch*>(&view)) return 750;
    if (dynamic_cast<const UILabel*>(&view) || dynamic_cast<const UIImageView*>(&view)) return 251;
    return 250;
}

CGFloat along(CGSize s, UIStackView::Axis axis) {
    return axis == UIStackView::Axis::horizontal ? s.width : s.height;
}
CGFloat across(CGSize s, UIStackView::Axis axis) {
    return axis == UIStackView::Axis::horizontal ? s.height : s.width;
}

// The intrinsic size where there is one, the current size otherwise (per dimension).
CGSize naturalSize(const UIView& view) {
    // A view with an intrinsic height of 20 and no intrinsic width, in a frame 80 by 50, counts as
    // 80 by 20. Where the frame is used, the result of one layout pass feeds the next.
    const CGSize intrinsic = view.intrinsicContentSize();
    const CGRect f = view.frame();
    return {intrinsic.width == UIViewNoIntrinsicMetric ? f.width() : intrinsic.width,
            intrinsic.height == UIViewNoIntrinsicMetric ? f.height() : intrinsic.height};
}

}  // namespace

UIStackView::UIStackView() = default;

UIStackView::UIStackView(const CGRect& frame) : UIView(frame) {}

UIStackView::UIStackView(const std::vector<std::shared_ptr<UIView>>& arrangedSubviews) {
    for (const auto& v : arrangedSubviews) addArrangedSubview(v);
}

void UIStackView::addArrangedSubview(const std::shared_ptr<UIView>& view) {
    insertArrangedSubview(view, arranged_.size());
}

void UIStackView::insertArrangedSubview(const std::shared_ptr<UIView>& view, std::size_t index) {
    if (!view || view.get() == this) return;
    auto it = std::find(arranged_.begin(), arranged_.end(), view);
    if (it != arranged_.end()) {
        const auto old = static_cast<std::size_t>(it - arranged_.begin());
        arranged_.erase(it);
        // The index counts positions before the view was taken out. Moving A to 2 in A, B, C
        // leaves B, C and index 1, giving B, A, C. It also lets addArrangedSubview pass the old
        // size to mean the end.
        if (index > old) --index;
    }
    index = std::min(index, arranged_.size());
    arranged_.insert(arranged_.begin() + static_cast<std::ptrdiff_t>(index), view);
    if (view->superviewPointer() != this) addSubview(view);
    setNeedsLayout();
}

void UIStackView::removeArrangedSubview(const std::shared_ptr<UIView>& view) {
    auto it = std::find(arranged_.begin(), arranged_.end(), view);
    if (it == arranged_.end()) return;
    arranged_.erase(it);
    setNeedsLayout();
}

void UIStackView::willRemoveSubview(UIView* subview) {
    // A view taken out of the stack is no longer arranged, as on the platform.
    arranged_.erase(
        std::remove_if(arranged_.begin(), arranged_.end(),
                       [&](const std::shared_ptr<UIView>& v) { return v.get() == subview; }),
        arranged_.end());
    setNeedsLayout();
}

void UIStackView::layoutSubviews() {
    std::vector<std::shared_ptr<UIView>> shown;
    for (const auto& v : arranged_)
        if (!v->isHidden()) shown.push_back(v);
    // Besides having nothing to place, an empty list would make the unsigned size() - 1 below wrap
    // around.
    if (shown.empty()) return;

    const CGRect b = bounds();
    const CGFloat length = along(b.size, axis_);
    const CGFloat breadth = across(b.size, axis_);
    const CGFloat gaps = spacing_ * static_cast<CGFloat>(shown.size() - 1);

    std::vector<CGFloat> lengths(shown.size());
    if (distribution_ == Distribution::fillEqually) {
        // Three views in a length of 320 with spacing 10 get (320 - 20) / 3 = 100 each.
        std::fill(lengths.begin(), lengths.end(),
                  std::max<CGFloat>(0, length - gaps) / static_cast<CGFloat>(shown.size()));
    } else {
        CGFloat total = gaps;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            lengths[i] = along(naturalSize(*shown[i]), axis_);
            total += lengths[i];
        }
        // The least hugging view (the last on a tie) takes up the difference.
        std::size_t flexible = 0;
        int lowest = 1000;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const int p = huggingPriority(*shown[i]);
            if (p <= lowest) lowest = p, flexible = i;
        }
        // With length 300 and spacing 10, a label of 60 and a plain view of 50 total 120; the
        // plain view takes the other 180 and becomes 230. A shortage shrinks it the same way, but
        // not below 0, so the remaining views can run past the end.
        lengths[flexible] = std::max<CGFloat>(0, lengths[flexible] + (length - total));
    }

    CGFloat cursor = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        UIView& v = *shown[i];
        CGFloat size = breadth, offset = 0;
        if (alignment_ != Alignment::fill) {
            // A view is never made broader than the stack. Centring one 20 high in a breadth of 44
            // gives an offset of 12. leading and firstBaseline keep offset 0, and lastBaseline is
            // placed like trailing, by edge and not by text.
            size = std::min(breadth, across(naturalSize(v), axis_));
            if (alignment_ == Alignment::center)
                offset = (breadth - size) / 2;
            else if (alignment_ == Alignment::trailing || alignment_ == Alignment::lastBaseline)
                offset = breadth - size;
        }
        if (axis_ == Axis::horizontal)
            v.setFrame({b.minX() + cursor, b.minY() + offset, lengths[i], size});
        else
            v.setFrame({b.minX() + offset, b.minY() + cursor, size, lengths[i]});
        // Advances by the computed length, whatever size the view took from setFrame.
        cursor += lengths[i] + spacing_;
    }
}

CGSize UIStackView::intrinsicContentSize() const {
    CGFloat length = 0, breadth = 0;
    std::size_t count = 0;
    for (const auto& v : arranged_) {
        if (v->isHidden()) continue;
        const CGSize s = naturalSize(*v);
        length += along(s, axis_);
        breadth = std::max(breadth, across(s, axis_));
        ++count;
    }
    // Views of 60 by 20 and 50 by 30 in a row with spacing 10 give 120 by 30. With nothing shown
    // the size is zero, and the test keeps count - 1 from wrapping.
    if (count > 1) length += spacing_ * static_cast<CGFloat>(count - 1);
    return axis_ == Axis::horizontal ? CGSize{length, breadth} : CGSize{breadth, length};
}

}  // namespace kestrova::platform
