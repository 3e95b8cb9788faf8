#pragma once
// Views: a tree of rectangles with a look, kept by `std::shared_ptr`. Nothing is drawn; every
// property a person could see is readable, and taps are delivered through hit-testing
// (`UIWindow::sendTap`, or the test driver's `tap`).
//
// Making views and subclasses. A view is an ordinary C++ object owned by a shared pointer:
//
//     auto label = std::make_shared<UILabel>(CGRect{20, 40, 100, 20});   // or
//     auto box = UIView::make<UIView>(CGRect{0, 0, 50, 50});             // the same thing
//
// No set-up call follows. A subclass does its platform `init(frame:)` work in its constructor
// (building and adding subviews there is fine) and overrides the virtual hooks below
// (`layoutSubviews`, `sizeThatFits`, `intrinsicContentSize`, `didMoveToWindow`, the touch and
// first-responder hooks of `UIResponder`, …). In a constructor `this` is not yet owned by a
// shared pointer, so `superview()` of a child added there, `sharedAs`, `hitTest` and the like
// work once construction has finished; target-action pairs may target a plain `this` at any time.
//
// Geometry lives in the view's layer (bounds and position); `frame`, `bounds` and `center` read
// and write it. Setting the bounds' size keeps the center; setting the frame moves both. There are
// no view transforms.
//
// Layout. `setNeedsLayout` marks the view; `layoutIfNeeded` lays out the marked views of the
// subtree, top down, calling `layoutSubviews` (for a controller's root view wrapped in the
// controller's `viewWillLayoutSubviews` / `viewDidLayoutSubviews`). A view in a window that is
// marked gets a layout pass at the next turn of the main queue, as on the platform. A layout
// pass never re-enters itself: `layoutIfNeeded` called during the view's own `layoutSubviews` is
// ignored, and a view marked again during its pass is laid out at the next pass.
//
// Animations. `UIView::animate` and `UIView::transition` run their block at once (the end state
// is applied immediately), record the call, and run the completion on the main queue once the
// main run loop's clock has passed delay + duration (a zero-length one at the next turn of the
// queue). An animation with the repeat option never completes and schedules nothing; an
// autoreversing one without repeat completes after twice its duration.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/CALayer.h"
#include "kestrova/platform/uikit/Geometry.h"
#include "kestrova/platform/uikit/UIColor.h"
#include "kestrova/platform/uikit/UIResponder.h"

namespace kestrova::platform {

class UIWindow;
class UIViewController;
class UIGestureRecognizer;

// `UIView.AnimationOptions`: a bit set (combine with |).
enum class UIViewAnimationOptions : std::uint32_t {
    none = 0,
    layoutSubviews = 1u << 0,
    allowUserInteraction = 1u << 1,
    beginFromCurrentState = 1u << 2,
    repeat = 1u << 3,
    autoreverse = 1u << 4,
    overrideInheritedDuration = 1u << 5,
    overrideInheritedCurve = 1u << 6,
    allowAnimatedContent = 1u << 7,
    showHideTransitionViews = 1u << 8,
    overrideInheritedOptions = 1u << 9,
    curveEaseInOut = 0u << 16,
    curveEaseIn = 1u << 16,
    curveEaseOut = 2u << 16,
    curveLinear = 3u << 16,
    transitionNone = 0u << 20,
    transitionFlipFromLeft = 1u << 20,
    transitionFlipFromRight = 2u << 20,
    transitionCurlUp = 3u << 20,
    transitionCurlDown = 4u << 20,
    transitionCrossDissolve = 5u << 20,
    transitionFlipFromTop = 6u << 20,
    transitionFlipFromBottom = 7u << 20,
};
constexpr UIViewAnimationOptions operator|(UIViewAnimationOptions a, UIViewAnimationOptions b) {
    return static_cast<UIViewAnimationOptions>(static_cast<std::uint32_t>(a) |
                                               static_cast<std::uint32_t>(b));
}
// Whether `options` holds the flag `flag` (for the curve and transition fields: equals it; the
// zero value answers whether the curve is the default ease-in-out).
bool hasAnimationOption(UIViewAnimationOptions options, UIViewAnimationOptions flag);

// `UIView.noIntrinsicMetric`.
inline constexpr CGFloat UIViewNoIntrinsicMetric = -1;

class UIView : public UIResponder {
public:
    enum class ContentMode {
        scaleToFill,
        scaleAspectFit,
        scaleAspectFill,
        redraw,
        center,
        top,
        bottom,
        left,
        right,
        topLeft,
        topRight,
        bottomLeft,
        bottomRight
    };
    // `UIView.AutoresizingMask`: kept, not applied.
    enum class AutoresizingMask : std::uint32_t {
        none = 0,
        flexibleLeftMargin = 1,
        flexibleWidth = 2,
        flexibleRightMargin = 4,
        flexibleTopMargin = 8,
        flexibleHeight = 16,
        flexibleBottomMargin = 32
    };
    using AnimationOptions = UIViewAnimationOptions;

    UIView();
    explicit UIView(const CGRect& frame);
    ~UIView() override;

    template <class T = UIView, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // ---- Geometry ----
    CGRect frame() const;
    virtual void setFrame(const CGRect& frame);
    CGRect bounds() const;
    virtual void setBounds(const CGRect& bounds);
    CGPoint center() const;
    virtual void setCenter(CGPoint center);

    // ---- Look ----
    const std::optional<UIColor>& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<UIColor> color);
    CGFloat alpha() const { return alpha_; }
    void setAlpha(CGFloat alpha);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    // The tint: the view's own when set, else its superview's, else the system blue.
    UIColor tintColor() const;
    const std::optional<UIColor>& ownTintColor() const { return tintColor_; }
    void setTintColor(std::optional<UIColor> color);
    // Called on the view and its descendants whose tint follows, when the tint they see changes.
    virtual void tintColorDidChange() {}
    bool clipsToBounds() const { return layer_->masksToBounds; }
    void setClipsToBounds(bool clips) { layer_->masksToBounds = clips; }
    ContentMode contentMode() const { return contentMode_; }
    virtual void setContentMode(ContentMode mode) { contentMode_ = mode; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(AutoresizingMask mask) { autoresizingMask_ = mask; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    const std::shared_ptr<CALayer>& layer() const { return layer_; }

    // ---- Identity ----
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // Itself when its tag matches, else the first match in a depth-first search of its subviews
    // (in subview order); none when nothing matches.
    std::shared_ptr<UIView> viewWithTag(int tag);
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string identifier) {
        accessibilityIdentifier_ = std::move(identifier);
    }
    const std::optional<std::string>& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::optional<std::string> label) {
        accessibilityLabel_ = std::move(label);
    }

    // ---- Hierarchy ----
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    std::shared_ptr<UIView> superview() const;
    UIView* superviewPointer() const { return superview_; }
    // The window the view is in, if any.
    std::shared_ptr<UIWindow> window() const;
    UIWindow* windowPointer() const;
    // Adds `view` on top of the subviews, taking it from any other superview; a view that is
    // already a subview moves to the top. Adding the view itself or one of its ancestors is
    // refused (nothing changes).
    void addSubview(const std::shared_ptr<UIView>& view);
    void insertSubview(const std::shared_ptr<UIView>& view, std::size_t index);
    void insertSubview(const std::shared_ptr<UIView>& view,
                       const std::shared_ptr<UIView>& siblingSubview, bool above);
    void insertSubviewAbove(const std::shared_ptr<UIView>& view,
                            const std::shared_ptr<UIView>& sibling) {
        insertSubview(view, sibling, true);
    }
    void insertSubviewBelow(const std::shared_ptr<UIView>& view,
                            const std::shared_ptr<UIView>& sibling) {
        insertSubview(view, sibling, false);
    }
    void bringSubviewToFront(const std::shared_ptr<UIView>& view);
    void sendSubviewToBack(const std::shared_ptr<UIView>& view);
    void removeFromSuperview();
    // Whether this view is `view` or one of its descendants.
    bool isDescendant(const UIView* view) const;
    // The controller whose root view this is, if any.
    UIViewController* owningViewController() const { return viewController_; }

    // Hooks, called around hierarchy changes (the platform's names).
    virtual void didAddSubview(UIView* subview) { (void)subview; }
    virtual void willRemoveSubview(UIView* subview) { (void)subview; }
    virtual void willMoveToSuperview(UIView* newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(UIWindow* newWindow) { (void)newWindow; }
    virtual void didMoveToWindow() {}

    // ---- Layout ----
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    // The size that best fits `size`; a plain view answers its current size.
    virtual CGSize sizeThatFits(CGSize size) const;
    // Resizes to `sizeThatFits(current size)`, keeping the frame's origin.
    void sizeToFit();
    // A plain view has none (`UIViewNoIntrinsicMetric` both ways).
    virtual CGSize intrinsicContentSize() const;
    void invalidateIntrinsicContentSize() { setNeedsLayout(); }
    // The window's safe-area insets where they overlap this view, in its own coordinates.
    virtual UIEdgeInsets safeAreaInsets() const;

    // ---- Coordinates and hit-testing ----
    // `to`/`from` nullptr: the window's coordinates.
    CGPoint convert(CGPoint point, const UIView* to) const;
    CGPoint convertFrom(CGPoint point, const UIView* from) const;
    CGRect convert(const CGRect& rect, const UIView* to) const;
    CGRect convertFrom(const CGRect& rect, const UIView* from) const;
    // The front-most descendant (or itself) that takes a touch at `point` (own coordinates): none
    // when the view is hidden, nearly transparent (alpha < 0.01), not interaction-enabled, or the
    // point is outside its bounds (so subviews sticking out of it are not hit either).
    virtual std::shared_ptr<UIView> hitTest(CGPoint point);
    virtual bool pointInside(CGPoint point) const;
    // Whether the view takes touches at all (hidden, alpha and interaction switch); controls add
    // their enabled state.
    virtual bool acceptsTouches() const;
    // A control whose own action is a single tap keeps taps on it from its ancestors' recognizers.
    virtual bool preventsAncestorTapRecognizers() const { return false; }

    // ---- Gesture recognizers ----
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const {
        return recognizers_;
    }

    // ---- Editing ----
    // Makes the first responder resign when it is this view or inside it; `force` makes it go
    // even when it refuses. Returns whether no first responder is left inside the view.
    bool endEditing(bool force);

    // ---- Inspection ----
    // The text a person reads on the view (a label's text, a button's title), for finding views
    // by text and for dumps. Views without text answer none.
    virtual std::optional<std::string> inspectableText() const { return std::nullopt; }
    // Extra facts for the view-tree dump, e.g. `image="close"`.
    virtual std::string inspectableDetails() const { return {}; }

    UIResponder* next() const override;
    bool becomeFirstResponder() override;

    // ---- Animations ----
    struct AnimationRecord {
        enum class Kind { animate, transition };
        Kind kind = Kind::animate;
        std::weak_ptr<UIView> view;                        // the transition's view
        std::vector<std::weak_ptr<UIView>> animatedViews;  // views whose properties the block set
        double duration = 0;
        double delay = 0;
        AnimationOptions options = AnimationOptions::none;
        double startTime = 0;   // on the main run loop's clock
        bool completes = true;  // false for repeating animations
        bool completed = false;
    };
    static void animate(double duration, double delay, AnimationOptions options,
                        const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void transition(const std::shared_ptr<UIView>& view, double duration,
                           AnimationOptions options, const std::function<void()>& animations,
                           std::function<void(bool)> completion = {});
    // The calls made since the last clear, oldest first.
    static std::vector<AnimationRecord> recordedAnimations();
    static void clearRecordedAnimations();

protected:
    // Records, while an animation block runs, that this view's animatable property changed.
    void noteAnimatedChange();

private:
    friend class UIViewController;
    friend class UIWindow;

    void detachFromSuperview(bool notify);
    void attachSubview(const std::shared_ptr<UIView>& view, std::size_t index);
    void placeLayer(std::size_t index);
    void moveToWindow(UIWindow* from, UIWindow* to);
    void notifyWindowChange(UIWindow* oldWindow, UIWindow* newWindow);
    void propagateTintChange();
    void runLayoutPass();
    void scheduleLayoutPass();

    std::shared_ptr<CALayer> layer_;
    std::vector<std::shared_ptr<UIView>> subviews_;
    // Non-owning back pointers: a superview and a controller own this view, not the other way
    // round; each clears its pointer here when it lets the view go or is destroyed.
    UIView* superview_ = nullptr;
    UIViewController* viewController_ = nullptr;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;

    std::optional<UIColor> backgroundColor_;
    std::optional<UIColor> tintColor_;
    CGFloat alpha_ = 1;
    bool hidden_ = false;
    bool userInteractionEnabled_ = true;
    bool opaque_ = true;
    ContentMode contentMode_ = ContentMode::scaleToFill;
    AutoresizingMask autoresizingMask_ = AutoresizingMask::none;
    int tag_ = 0;
    std::string accessibilityIdentifier_;
    std::optional<std::string> accessibilityLabel_;
    bool needsLayout_ = true;
    bool inLayout_ = false;
};

constexpr UIView::AutoresizingMask operator|(UIView::AutoresizingMask a,
                                             UIView::AutoresizingMask b) {
    return static_cast<UIView::AutoresizingMask>(static_cast<std::uint32_t>(a) |
                                                 static_cast<std::uint32_t>(b));
}

}  // namespace kestrova::platform
