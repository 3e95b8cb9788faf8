#pragma once
// Core Graphics geometry: points, sizes, rectangles and edge insets in screen points, with the
// y axis pointing down (origin at the top left), as on the platform.

#include <cmath>
#include <cstdint>

namespace kestrova::platform {

using CGFloat = double;

// Whole points as the platform's integer conversion gives them: the fraction is dropped, toward
// zero (2.9 → 2, −2.9 → −2).
inline std::int64_t truncatedToInt(CGFloat value) {
    return static_cast<std::int64_t>(std::trunc(value));
}

struct CGPoint {
    CGFloat x = 0;
    CGFloat y = 0;

    static constexpr CGPoint zero() { return {}; }
    friend constexpr bool operator==(const CGPoint&, const CGPoint&) = default;
};

struct CGSize {
    CGFloat width = 0;
    CGFloat height = 0;

    static constexpr CGSize zero() { return {}; }
    friend constexpr bool operator==(const CGSize&, const CGSize&) = default;
};

struct UIEdgeInsets {
    CGFloat top = 0;
    CGFloat left = 0;
    CGFloat bottom = 0;
    CGFloat right = 0;

    static constexpr UIEdgeInsets zero() { return {}; }
    friend constexpr bool operator==(const UIEdgeInsets&, const UIEdgeInsets&) = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;

    constexpr CGRect() = default;
    constexpr CGRect(CGPoint o, CGSize s) : origin(o), size(s) {}
    constexpr CGRect(CGFloat x, CGFloat y, CGFloat width, CGFloat height)
        : origin{x, y}, size{width, height} {}

    static constexpr CGRect zero() { return {}; }

    // Extents are those of the standardized rectangle: a negative width or height counts from the
    // other edge, as on the platform.
    CGFloat width() const { return std::fabs(size.width); }
    CGFloat height() const { return std::fabs(size.height); }
    CGFloat minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
    CGFloat minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
    CGFloat maxX() const { return minX() + width(); }
    CGFloat maxY() const { return minY() + height(); }
    CGFloat midX() const { return minX() + width() / 2; }
    CGFloat midY() const { return minY() + height() / 2; }
    bool isEmpty() const {
        return std::fpclassify(size.width) == FP_ZERO || std::fpclassify(size.height) == FP_ZERO;
    }

    // Points on the minimum edges count as inside, points on the maximum edges do not.
    bool contains(CGPoint p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool intersects(const CGRect& other) const {
        return !isEmpty() && !other.isEmpty() && minX() < other.maxX() && other.minX() < maxX() &&
               minY() < other.maxY() && other.minY() < maxY();
    }
    // Moves each edge in by dx (left and right) and dy (top and bottom); negative values grow it.
    CGRect insetBy(CGFloat dx, CGFloat dy) const {
        return {minX() + dx, minY() + dy, width() - 2 * dx, height() - 2 * dy};
    }
    CGRect inset(const UIEdgeInsets& i) const {
        return {minX() + i.left, minY() + i.top, width() - i.left - i.right,
                height() - i.top - i.bottom};
    }
    CGRect offsetBy(CGFloat dx, CGFloat dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }

    friend constexpr bool operator==(const CGRect&, const CGRect&) = default;
};

}  // namespace kestrova::platform
