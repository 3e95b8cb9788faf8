#pragma once
// Paths as lists of elements with inspectable points. A value type; a layer's `CGPath` is the same
// value.

#include <vector>

#include "kestrova/platform/uikit/Geometry.h"

namespace kestrova::platform {

class UIBezierPath {
public:
    struct Element {
        enum class Kind { moveTo, lineTo, arc, close };
        Kind kind = Kind::moveTo;
        CGPoint point;  // moveTo/lineTo: the point; arc: the centre
        CGFloat radius = 0;
        CGFloat startAngle = 0;
        CGFloat endAngle = 0;
        bool clockwise = true;
        friend bool operator==(const Element&, const Element&) = default;
    };

    UIBezierPath() = default;
    static UIBezierPath rect(const CGRect& rect);
    // A rectangle whose corners are rounded by `cornerRadius` (kept as given; `rect` is its
    // outline).
    static UIBezierPath roundedRect(const CGRect& rect, CGFloat cornerRadius);
    static UIBezierPath ovalIn(const CGRect& rect);

    void move(CGPoint to);
    void addLine(CGPoint to);
    void addArc(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                bool clockwise);
    void close();

    const std::vector<Element>& elements() const { return elements_; }
    // The points of the move and line elements, in order (arcs give their centre).
    std::vector<CGPoint> points() const;
    // The smallest rectangle holding every point (and the whole of each arc's circle).
    CGRect bounds() const;
    bool isEmpty() const { return elements_.empty(); }
    // The rectangle and corner radius it was made from, when made by `rect`/`roundedRect`/`ovalIn`.
    const CGRect& sourceRect() const { return sourceRect_; }
    CGFloat cornerRadius() const { return cornerRadius_; }

    UIBezierPath cgPath() const { return *this; }

    friend bool operator==(const UIBezierPath&, const UIBezierPath&) = default;

private:
    std::vector<Element> elements_;
    CGRect sourceRect_;
    CGFloat cornerRadius_ = 0;
};

using CGPath = UIBezierPath;

}  // namespace kestrova::platform
