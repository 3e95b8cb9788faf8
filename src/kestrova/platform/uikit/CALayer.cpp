/*
 * Builds and combines 4 × 4 transforms, and keeps the layer tree, layer geometry and recorded
 * animations. A superlayer owns its sublayers through shared pointers, while each sublayer points
 * back with a raw pointer, so both sides must change together. The add and insert methods all end
 * in insertAt, which detaches a layer from its old place before linking it to the new one.
 * Animations sit in a list of key and copy pairs, in the order they were added.
 */
#include "kestrova/platform/uikit/CALayer.h"

#include <algorithm>
#include <cmath>

namespace kestrova::platform {

// Builds the axis-angle rotation matrix for row vectors. A quarter turn about z gives m12 = 1 and
// m21 = -1, up to rounding, so the point (1, 0) moves to (0, 1).
CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
    const CGFloat length = std::sqrt(x * x + y * y + z * z);
    // A zero axis has no direction, and dividing by its length would fill the matrix with NaN.
    if (length == 0) return CATransform3DIdentity;
    // The formulas below hold only for an axis of length 1.
    x /= length, y /= length, z /= length;
    const CGFloat c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    CATransform3D m;
    m.m11 = t * x * x + c;
    m.m12 = t * x * y + s * z;
    m.m13 = t * x * z - s * y;
    m.m21 = t * x * y - s * z;
    m.m22 = t * y * y + c;
    m.m23 = t * y * z + s * x;
    m.m31 = t * x * z + s * y;
    m.m32 = t * y * z - s * x;
    m.m33 = t * z * z + c;
    return m;
}

CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz) {
    CATransform3D m;
    m.m11 = sx, m.m22 = sy, m.m33 = sz;
    return m;
}

CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz) {
    CATransform3D m;
    // The offsets go in the fourth row because points are row vectors (x, y, z, 1).
    m.m41 = tx, m.m42 = ty, m.m43 = tz;
    return m;
}

// Gives a × b, so a acts first and order matters. Moving by 10 and then scaling by 2 gives m41 =
// 20; scaling first gives 10.
CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b) {
    const CGFloat A[4][4] = {{a.m11, a.m12, a.m13, a.m14},
                             {a.m21, a.m22, a.m23, a.m24},
                             {a.m31, a.m32, a.m33, a.m34},
                             {a.m41, a.m42, a.m43, a.m44}};
    const CGFloat B[4][4] = {{b.m11, b.m12, b.m13, b.m14},
                             {b.m21, b.m22, b.m23, b.m24},
                             {b.m31, b.m32, b.m33, b.m34},
                             {b.m41, b.m42, b.m43, b.m44}};
    // Must start at zero, as the loop adds into it.
    CGFloat R[4][4] = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) R[i][j] += A[i][k] * B[k][j];
    return {R[0][0], R[0][1], R[0][2], R[0][3], R[1][0], R[1][1], R[1][2], R[1][3],
            R[2][0], R[2][1], R[2][2], R[2][3], R[3][0], R[3][1], R[3][2], R[3][3]};
}

bool CATransform3DIsIdentity(const CATransform3D& t) {
    // An exact comparison: a matrix that differs from the identity only by rounding gives false.
    return t == CATransform3DIdentity;
}

CALayer::~CALayer() {
    // Sublayers held elsewhere outlive this layer, and their back pointers would dangle.
    for (auto& layer : sublayers_) layer->superlayer_ = nullptr;
}

// Derived from the centre: position (50, 40) with size 20 × 10 gives origin (40, 35). The origin
// of bounds and the transform play no part.
CGRect CALayer::frame() const {
    return {position_.x - bounds_.size.width / 2, position_.y - bounds_.size.height / 2,
            bounds_.size.width, bounds_.size.height};
}

void CALayer::setFrame(const CGRect& frame) {
    bounds_.size = frame.size;
    position_ = {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
}

// Position stays put, so a new size grows or shrinks the frame about its centre.
void CALayer::setBounds(const CGRect& bounds) {
    bounds_ = bounds;
}

void CALayer::setPosition(CGPoint position) {
    position_ = position;
}

std::shared_ptr<CALayer> CALayer::superlayer() const {
    // Gives null, not a failure, when no shared pointer owns the superlayer any more.
    return superlayer_ ? superlayer_->weak_from_this().lock() : nullptr;
}

void CALayer::insertAt(const std::shared_ptr<CALayer>& layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    // A layer can't hold one of its ancestors.
    for (CALayer* a = superlayer_; a; a = a->superlayer_) {
        if (a == layer.get()) return;
    }
    // The argument may refer to an element of the very vector erased from below, so only this copy
    // is used after the erase.
    auto keep = layer;
    if (layer->superlayer_) {
        auto& siblings = layer->superlayer_->sublayers_;
        auto it = std::find(siblings.begin(), siblings.end(), layer);
        if (it != siblings.end()) {
            // The index counts places before the removal. In [A, B, C], moving A to 2 becomes 1
            // once A is out, giving [B, A, C], still just before C.
            if (layer->superlayer_ == this &&
                static_cast<std::size_t>(it - siblings.begin()) < index)
                --index;
            siblings.erase(it);
        }
    }
    // Any index past the end means the end; addSublayer relies on this.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superlayer_ = this;
}

void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) {
    insertAt(layer, sublayers_.size() + 1);
}

void CALayer::insertSublayer(const std::shared_ptr<CALayer>& layer, std::size_t index) {
    insertAt(layer, index);
}

void CALayer::insertSublayer(const std::shared_ptr<CALayer>& layer,
                             const std::shared_ptr<CALayer>& sibling, bool above) {
    auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
    // An unknown sibling puts the layer on top of the others.
    if (it == sublayers_.end()) {
        addSublayer(layer);
        return;
    }
    std::size_t index = static_cast<std::size_t>(it - sublayers_.begin()) + (above ? 1 : 0);
    insertAt(layer, index);
}

void CALayer::removeFromSuperlayer() {
    if (!superlayer_) return;
    // The superlayer may hold the last reference, and without this one the erase would destroy the
    // layer before its back pointer is cleared.
    auto keep = shared_from_this();
    auto& siblings = superlayer_->sublayers_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [&](const auto& l) { return l.get() == this; }),
                   siblings.end());
    superlayer_ = nullptr;
}

void CALayer::add(const std::shared_ptr<CAAnimation>& animation, const std::string& key) {
    if (!animation) return;
    // Later changes to the caller's object don't reach the record.
    auto copy = animation->copy();
    auto it = std::find_if(animations_.begin(), animations_.end(),
                           [&](const auto& a) { return a.first == key; });
    // Keeps keys unique. A replaced key moves to the end of the order that animationKeys reports.
    if (it != animations_.end()) animations_.erase(it);
    animations_.push_back({key, std::move(copy)});
}

// Returns the stored object itself, not a new copy, so changes made through it alter the record;
// an unknown key gives null.
std::shared_ptr<CAAnimation> CALayer::animation(const std::string& key) const {
    for (const auto& [k, a] : animations_) {
        if (k == key) return a;
    }
    return nullptr;
}

std::vector<std::string> CALayer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& a : animations_) keys.push_back(a.first);
    return keys;
}

void CALayer::removeAnimation(const std::string& key) {
    animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                     [&](const auto& a) { return a.first == key; }),
                      animations_.end());
}

void CALayer::removeAllAnimations() {
    animations_.clear();
}

}  // namespace kestrova::platform
