#pragma once
// The stack view: places its arranged subviews in a row (horizontal) or a column (vertical) at
// each layout pass. Hidden arranged views take no space.
//
// Along the axis: `fillEqually` gives every view the same share of the length less the spacing;
// `fill` (and the other distributions) gives each view its intrinsic length (its current length
// when it has none) and lets one view take up the difference: the one that hugs its content least
// (labels and image views hug more than other views, a switch never stretches), the last of them
// on a tie. A view that keeps a fixed size (a switch) keeps it: its frame is what it took.
// Across the axis: `fill` stretches every view to the stack's breadth; `leading`/`top`,
// `center`, `trailing`/`bottom` keep each view's intrinsic breadth (its current one without) and
// place it.

#include <memory>
#include <vector>

#include "kestrova/platform/uikit/UIView.h"

namespace kestrova::platform {

class UIStackView : public UIView {
public:
    enum class Axis { horizontal, vertical };
    enum class Alignment {
        fill,
        leading,
        top = leading,
        firstBaseline,
        center,
        trailing,
        bottom = trailing,
        lastBaseline
    };
    enum class Distribution { fill, fillEqually, fillProportionally, equalSpacing, equalCentering };

    UIStackView();
    explicit UIStackView(const CGRect& frame);
    explicit UIStackView(const std::vector<std::shared_ptr<UIView>>& arrangedSubviews);

    Axis axis() const { return axis_; }
    void setAxis(Axis axis) {
        axis_ = axis;
        setNeedsLayout();
    }
    Alignment alignment() const { return alignment_; }
    void setAlignment(Alignment alignment) {
        alignment_ = alignment;
        setNeedsLayout();
    }
    Distribution distribution() const { return distribution_; }
    void setDistribution(Distribution distribution) {
        distribution_ = distribution;
        setNeedsLayout();
    }
    CGFloat spacing() const { return spacing_; }
    void setSpacing(CGFloat spacing) {
        spacing_ = spacing;
        setNeedsLayout();
    }

    const std::vector<std::shared_ptr<UIView>>& arrangedSubviews() const { return arranged_; }
    // Appends the view (a view already arranged moves to the end) and makes it a subview.
    void addArrangedSubview(const std::shared_ptr<UIView>& view);
    // Puts the view at `index` (clamped) of the arranged views; a view already arranged moves
    // there. It becomes a subview when it is not one.
    void insertArrangedSubview(const std::shared_ptr<UIView>& view, std::size_t index);
    // Stops arranging the view; it stays a subview.
    void removeArrangedSubview(const std::shared_ptr<UIView>& view);

    void layoutSubviews() override;
    CGSize intrinsicContentSize() const override;
    CGSize sizeThatFits(CGSize size) const override {
        (void)size;
        return intrinsicContentSize();
    }
    void willRemoveSubview(UIView* subview) override;

private:
    Axis axis_ = Axis::horizontal;
    Alignment alignment_ = Alignment::fill;
    Distribution distribution_ = Distribution::fill;
    CGFloat spacing_ = 0;
    std::vector<std::shared_ptr<UIView>> arranged_;
};

}  // namespace kestrova::platform
