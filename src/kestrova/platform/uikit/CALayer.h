#pragma once
// The layer tree. Every view owns one layer, which holds the view's geometry (bounds and position)
// and its look (corner radius, border, shadow, mask); a view's subviews' layers appear among its
// layer's sublayers, in the same order as the subviews, with any plain layers added by code.
// Animations added to a layer are recorded, not run: `animation(forKey:)` gives them back.

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kestrova/platform/uikit/Geometry.h"
#include "kestrova/platform/uikit/UIBezierPath.h"
#include "kestrova/platform/uikit/UIColor.h"

namespace kestrova::platform {

class UIView;

// A 4 × 4 transform as Core Animation keeps it (row vectors: a point p becomes p × M).
struct CATransform3D {
    CGFloat m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    CGFloat m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    CGFloat m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    CGFloat m41 = 0, m42 = 0, m43 = 0, m44 = 1;
    friend bool operator==(const CATransform3D&, const CATransform3D&) = default;
};
inline constexpr CATransform3D CATransform3DIdentity{};
// Rotation by `angle` radians about the axis (x, y, z).
CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z);
CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz);
CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz);
CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b);
bool CATransform3DIsIdentity(const CATransform3D& t);

// ---- Animations (recorded values) ----

// What an animation's values can hold.
using CAAnimationValue =
    std::variant<std::monostate, double, CGPoint, CGSize, CGRect, UIColor, CATransform3D>;

enum class CAMediaTimingFunctionName { linear, easeIn, easeOut, easeInEaseOut, defaultTiming };
enum class CAMediaTimingFillMode { removed, forwards, backwards, both };

class CAAnimation {
public:
    virtual ~CAAnimation() = default;
    virtual std::shared_ptr<CAAnimation> copy() const = 0;

    double duration = 0;  // 0: the platform's default of 0.25 s when run
    double beginTime = 0;
    // `.infinity` (HUGE_VALF on the platform) repeats without end.
    float repeatCount = 0;
    bool autoreverses = false;
    bool isRemovedOnCompletion = true;
    CAMediaTimingFillMode fillMode = CAMediaTimingFillMode::removed;
    CAMediaTimingFunctionName timingFunction = CAMediaTimingFunctionName::defaultTiming;

    bool repeatsForever() const { return std::isinf(repeatCount) && repeatCount > 0; }
};

class CAPropertyAnimation : public CAAnimation {
public:
    std::string keyPath;
    bool isAdditive = false;
    bool isCumulative = false;
};

class CABasicAnimation : public CAPropertyAnimation {
public:
    CABasicAnimation() = default;
    explicit CABasicAnimation(std::string path) { keyPath = std::move(path); }
    std::shared_ptr<CAAnimation> copy() const override {
        return std::make_shared<CABasicAnimation>(*this);
    }

    CAAnimationValue fromValue;
    CAAnimationValue toValue;
    CAAnimationValue byValue;
};

class CAKeyframeAnimation : public CAPropertyAnimation {
public:
    CAKeyframeAnimation() = default;
    explicit CAKeyframeAnimation(std::string path) { keyPath = std::move(path); }
    std::shared_ptr<CAAnimation> copy() const override {
        return std::make_shared<CAKeyframeAnimation>(*this);
    }

    std::vector<CAAnimationValue> values;
    std::vector<double> keyTimes;
};

// ---- Layers ----

class CALayer : public std::enable_shared_from_this<CALayer> {
public:
    CALayer() = default;
    virtual ~CALayer();
    CALayer(const CALayer&) = delete;
    CALayer& operator=(const CALayer&) = delete;

    template <class T = CALayer, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // Geometry: `bounds` (own coordinates) and `position` (the centre, in the superlayer's
    // coordinates). `frame` is worked out from them; setting it sets both. A view's layer holds
    // the view's geometry: the view's frame, bounds and center read and write these.
    CGRect frame() const;
    void setFrame(const CGRect& frame);
    const CGRect& bounds() const { return bounds_; }
    void setBounds(const CGRect& bounds);
    CGPoint position() const { return position_; }
    void setPosition(CGPoint position);

    // Look.
    std::optional<CGColor> backgroundColor;
    float opacity = 1;
    bool isHidden = false;
    CGFloat cornerRadius = 0;
    CGFloat borderWidth = 0;
    std::optional<CGColor> borderColor = UIColor::black();
    bool masksToBounds = false;
    std::optional<CGColor> shadowColor = UIColor::black();
    float shadowOpacity = 0;
    CGSize shadowOffset{0, -3};
    CGFloat shadowRadius = 3;
    std::optional<CGPath> shadowPath;
    bool shouldRasterize = false;
    CGFloat rasterizationScale = 1;
    CATransform3D transform;
    std::string name;
    // A layer whose outline masks this one (e.g. a shape layer with a path).
    std::shared_ptr<CALayer> mask;

    // Tree. Adding a layer that already has a superlayer moves it.
    const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<CALayer> superlayer() const;
    void addSublayer(const std::shared_ptr<CALayer>& layer);
    void insertSublayer(const std::shared_ptr<CALayer>& layer, std::size_t index);
    void insertSublayer(const std::shared_ptr<CALayer>& layer,
                        const std::shared_ptr<CALayer>& below, bool above);
    void removeFromSuperlayer();

    // The view that owns this layer, if any.
    UIView* owningView() const { return view_; }

    // Animations: stored as copies under their key (a later add under the same key replaces it).
    void add(const std::shared_ptr<CAAnimation>& animation, const std::string& key);
    std::shared_ptr<CAAnimation> animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimation(const std::string& key);
    void removeAllAnimations();

private:
    friend class UIView;
    void insertAt(const std::shared_ptr<CALayer>& layer, std::size_t index);

    CGRect bounds_;
    CGPoint position_;
    std::vector<std::shared_ptr<CALayer>> sublayers_;
    // Non-owning back pointers, cleared by the owner when it goes (a layer can be kept alive by
    // code after its superlayer or view is gone).
    CALayer* superlayer_ = nullptr;
    UIView* view_ = nullptr;
    std::vector<std::pair<std::string, std::shared_ptr<CAAnimation>>> animations_;
};

class CAShapeLayer : public CALayer {
public:
    std::optional<CGPath> path;
    std::optional<CGColor> fillColor = UIColor::black();
    std::optional<CGColor> strokeColor;
    CGFloat lineWidth = 1;
};

class CAReplicatorLayer : public CALayer {
public:
    int instanceCount = 1;
    double instanceDelay = 0;
    CATransform3D instanceTransform;
};

}  // namespace kestrova::platform
