/*
 * Builds paths as an ordered list of elements and answers questions about their geometry. The
 * factories trace a plain rectangle through the public move, line and close calls, then record the
 * source rectangle and the corner radius beside it. Rounding therefore lives in those two fields
 * and not in the elements, so a rounded rectangle or an oval reports the same points and bounds as
 * its plain rectangle.
 */
#include "kestrova/platform/uikit/UIBezierPath.h"

#include <algorithm>
#include <limits>

namespace kestrova::platform {

UIBezierPath UIBezierPath::rect(const CGRect& r) {
    UIBezierPath p;
    p.move({r.minX(), r.minY()});
    p.addLine({r.maxX(), r.minY()});
    p.addLine({r.maxX(), r.maxY()});
    p.addLine({r.minX(), r.maxY()});
    p.close();
    p.sourceRect_ = r;
    return p;
}

UIBezierPath UIBezierPath::roundedRect(const CGRect& r, CGFloat cornerRadius) {
    UIBezierPath p = rect(r);
    p.cornerRadius_ = cornerRadius;
    return p;
}

UIBezierPath UIBezierPath::ovalIn(const CGRect& r) {
    UIBezierPath p;
    // An oval is kept as its bounding rectangle's outline with the radius of its shorter side.
    p = rect(r);
    // A 100 × 40 rectangle gets radius 20, which rounds its short sides fully.
    p.cornerRadius_ = std::min(r.width(), r.height()) / 2;
    return p;
}

void UIBezierPath::move(CGPoint to) {
    elements_.push_back({Element::Kind::moveTo, to});
}

void UIBezierPath::addLine(CGPoint to) {
    elements_.push_back({Element::Kind::lineTo, to});
}

void UIBezierPath::addArc(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                          bool clockwise) {
    elements_.push_back({Element::Kind::arc, center, radius, startAngle, endAngle, clockwise});
}

void UIBezierPath::close() {
    // A close element carries only a default point, so `points` and `bounds` must skip it.
    elements_.push_back({Element::Kind::close, {}});
}

std::vector<CGPoint> UIBezierPath::points() const {
    std::vector<CGPoint> out;
    for (const auto& e : elements_) {
        if (e.kind != Element::Kind::close) out.push_back(e.point);
    }
    return out;
}

CGRect UIBezierPath::bounds() const {
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    bool any = false;
    for (const auto& e : elements_) {
        if (e.kind == Element::Kind::close) continue;
        any = true;
        // Moves and lines have radius 0. An arc centred on x = 10 with radius 5 spans 5 to 15,
        // whatever its angles.
        minX = std::min(minX, e.point.x - e.radius);
        minY = std::min(minY, e.point.y - e.radius);
        maxX = std::max(maxX, e.point.x + e.radius);
        maxY = std::max(maxY, e.point.y + e.radius);
    }
    // Without this, a path with no points would report infinite extents.
    if (!any) return {};
    return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace kestrova::platform
