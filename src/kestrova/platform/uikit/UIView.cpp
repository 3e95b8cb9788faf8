/*
 * Maintains the view tree and keeps layers, window membership, layout and hit-testing in step with
 * it. A parent owns its subviews, while `superview_` is a plain pointer back that is cleared on
 * detaching or when the parent dies. Adding and reordering meet in `attachSubview`; hooks announce
 * a move before the tree changes and report it afterwards. Geometry lives in the layer, and a
 * change of size marks the view for a layout pass that the main run loop runs for the
 * application's windows. Animation blocks apply their changes at once and leave a record, with the
 * completion left to the run loop.
 */
#include "kestrova/platform/uikit/UIView.h"

#include <algorithm>
#include <cstdio>

#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/ThreadCheck.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIGestureRecognizer.h"
#include "kestrova/platform/uikit/UIViewController.h"

namespace kestrova::platform {

namespace {

// Animation records: kept for tests, the most recent ones only (a long-running host animates
// without end).
constexpr std::size_t kMaxAnimationRecords = 512;
// Records are shared with their completion blocks, so a block can still mark its record completed
// after the list has dropped it.
std::vector<std::shared_ptr<UIView::AnimationRecord>>& animationRecords() {
    static std::vector<std::shared_ptr<UIView::AnimationRecord>> records;
    return records;
}
// The record of the animation block that is running, if any.
UIView::AnimationRecord* currentAnimation = nullptr;

// The pending layout pass: its block holds the token, so a run-loop reset that drops the block
// also lets the next `setNeedsLayout` schedule a new pass.
std::weak_ptr<char>& pendingLayoutPass() {
    static std::weak_ptr<char> token;
    return token;
}

// Subtracting the bounds origin undoes scrolling and adding the frame origin places the point in
// the parent. With frame origin (10, 20) and bounds origin (0, 50), the point (5, 60) becomes (15,
// 30).
CGPoint toSuperview(const UIView* v, CGPoint p) {
    CGRect f = v->frame(), b = v->bounds();
    return {p.x - b.origin.x + f.origin.x, p.y - b.origin.y + f.origin.y};
}

CGPoint fromSuperview(const UIView* v, CGPoint p) {
    CGRect f = v->frame(), b = v->bounds();
    return {p.x - f.origin.x + b.origin.x, p.y - f.origin.y + b.origin.y};
}

// The view's point in the coordinates of the root of its tree (its window, when in one).
CGPoint toRoot(const UIView* v, CGPoint p) {
    // Stops at the root without applying the root's own frame, so the result is in the root's
    // bounds coordinates.
    while (v->superviewPointer()) {
        p = toSuperview(v, p);
        v = v->superviewPointer();
    }
    return p;
}

// Collects the path upward, then applies it from the root down, because each step needs the point
// in the superview's coordinates first. The root is left out of the chain, which makes this the
// inverse of `toRoot`.
CGPoint fromRoot(const UIView* v, CGPoint p) {
    std::vector<const UIView*> chain;
    for (const UIView* a = v; a->superviewPointer(); a = a->superviewPointer()) chain.push_back(a);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuperview(*it, p);
    return p;
}

}  // namespace

// Bits 16 to 19 and bits 20 to 23 each hold one number, not separate flags, so the whole field is
// compared: a plain bit test would let a field value of 3 match 1 and 2 as well. A zero flag
// therefore asks whether the curve field is empty, whatever other options are set.
bool hasAnimationOption(UIViewAnimationOptions options, UIViewAnimationOptions flag) {
    const auto o = static_cast<std::uint32_t>(options), f = static_cast<std::uint32_t>(flag);
    constexpr std::uint32_t curveMask = 0xFu << 16, transitionMask = 0xFu << 20;
    if (f & curveMask) return (o & curveMask) == f;
    if (f & transitionMask) return (o & transitionMask) == f;
    if (f == 0) return (o & curveMask) == 0;  // curveEaseInOut, the default curve
    return (o & f) == f;
}

UIView::UIView() : UIView(CGRect{}) {}

UIView::UIView(const CGRect& frame) : layer_(std::make_shared<CALayer>()) {
    // A plain pointer back to the view; the destructor clears it because others may still hold the
    // layer.
    layer_->view_ = this;
    layer_->setFrame(frame);
}

UIView::~UIView() {
    // Subviews, recognizers and the layer are shared and may outlive this view. Their plain
    // pointers to it are cleared here, or a later walk up the tree would follow a dangling one.
    for (auto& sub : subviews_) sub->superview_ = nullptr;
    for (auto& r : recognizers_) r->view_ = nullptr;
    if (layer_ && layer_->view_ == this) layer_->view_ = nullptr;
}

// ---- Geometry ----

CGRect UIView::frame() const {
    return layer_->frame();
}

void UIView::setFrame(const CGRect& frame) {
    assertMainThread("UIView::setFrame");
    // Only a new size calls for layout: subviews are placed in this view's own coordinates, so
    // moving it from (0, 0) to (10, 0) leaves them valid.
    const CGSize old = layer_->bounds().size;
    layer_->setFrame(frame);
    noteAnimatedChange();
    if (!(old == frame.size)) setNeedsLayout();
}

CGRect UIView::bounds() const {
    return layer_->bounds();
}

void UIView::setBounds(const CGRect& bounds) {
    assertMainThread("UIView::setBounds");
    // A change of origin alone, as in scrolling, shifts what is seen but asks for no layout here.
    const CGSize old = layer_->bounds().size;
    layer_->setBounds(bounds);
    noteAnimatedChange();
    if (!(old == bounds.size)) setNeedsLayout();
}

CGPoint UIView::center() const {
    return layer_->position();
}

void UIView::setCenter(CGPoint center) {
    layer_->setPosition(center);
    noteAnimatedChange();
}

// ---- Look ----

void UIView::setBackgroundColor(std::optional<UIColor> color) {
    backgroundColor_ = color;
    layer_->backgroundColor = color;
    noteAnimatedChange();
}

void UIView::setAlpha(CGFloat alpha) {
    assertMainThread("UIView::setAlpha");
    alpha_ = alpha;
    layer_->opacity = static_cast<float>(alpha);
    noteAnimatedChange();
}

void UIView::setHidden(bool hidden) {
    assertMainThread("UIView::setHidden");
    hidden_ = hidden;
    layer_->isHidden = hidden;
}

// The nearest view upward that has its own tint decides, starting with this one, so the answer can
// change when the view moves in the tree.
UIColor UIView::tintColor() const {
    for (const UIView* v = this; v; v = v->superview_) {
        if (v->tintColor_) return *v->tintColor_;
    }
    return UIColor::systemBlue();
}

void UIView::setTintColor(std::optional<UIColor> color) {
    tintColor_ = color;
    propagateTintChange();
}

// Tells this view and the descendants that inherit from it. A child with its own tint stops the
// walk, as nothing below it looks further up. The list is copied because `tintColorDidChange` may
// alter it.
void UIView::propagateTintChange() {
    tintColorDidChange();
    auto subviews = subviews_;
    for (auto& sub : subviews) {
        if (!sub->tintColor_) sub->propagateTintChange();
    }
}

// ---- Identity ----

std::shared_ptr<UIView> UIView::viewWithTag(int tag) {
    // Searches depth first, the view before its subviews and those from back to front, so the
    // first match wins when a tag repeats. `shared_from_this` needs the view to be owned by a
    // `shared_ptr`.
    if (tag_ == tag) return std::static_pointer_cast<UIView>(shared_from_this());
    for (auto& sub : subviews_) {
        if (auto found = sub->viewWithTag(tag)) return found;
    }
    return nullptr;
}

// ---- Hierarchy ----

std::shared_ptr<UIView> UIView::superview() const {
    if (!superview_) return nullptr;
    // Locking a weak reference gives null, where `shared_from_this` would throw, if the superview
    // has no `shared_ptr` owner or is being destroyed.
    return std::static_pointer_cast<UIView>(superview_->weak_from_this().lock());
}

// The walk starts at the view itself, so a window is its own window.
UIWindow* UIView::windowPointer() const {
    for (const UIView* v = this; v; v = v->superview_) {
        if (auto* w = dynamic_cast<const UIWindow*>(v)) return const_cast<UIWindow*>(w);
    }
    return nullptr;
}

std::shared_ptr<UIWindow> UIView::window() const {
    UIWindow* w = windowPointer();
    if (!w) return nullptr;
    return std::static_pointer_cast<UIWindow>(w->weak_from_this().lock());
}

// A view counts as its own descendant, which is how `attachSubview` also refuses to add a view to
// itself. Null gives false.
bool UIView::isDescendant(const UIView* view) const {
    for (const UIView* v = this; v; v = v->superview_) {
        if (v == view) return true;
    }
    return false;
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    attachSubview(view, subviews_.size());
}

void UIView::insertSubview(const std::shared_ptr<UIView>& view, std::size_t index) {
    attachSubview(view, index);
}

void UIView::insertSubview(const std::shared_ptr<UIView>& view,
                           const std::shared_ptr<UIView>& sibling, bool above) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // A sibling that is not in this view is no error: the view goes to the front.
    if (it == subviews_.end()) {
        addSubview(view);
        return;
    }
    std::size_t index = static_cast<std::size_t>(it - subviews_.begin());
    // Moving a view that already sits below the sibling shifts the sibling down by one.
    auto current = std::find(subviews_.begin(), subviews_.end(), view);
    if (current != subviews_.end() && current < it) --index;
    attachSubview(view, index + (above ? 1 : 0));
}

// The view is already here, so this takes the reorder path of `attachSubview` and runs no move
// hooks. A view from elsewhere is ignored.
void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
    if (view && view->superview_ == this) attachSubview(view, subviews_.size());
}

void UIView::sendSubviewToBack(const std::shared_ptr<UIView>& view) {
    if (view && view->superview_ == this) attachSubview(view, 0);
}

// Expects the view to sit in `subviews_` at `index` already. Its layer is placed relative to the
// next subview's layer rather than by the same index, because the layer may also hold sublayers
// that belong to no subview. With no subview above, it goes on top.
void UIView::placeLayer(std::size_t index) {
    const auto& view = subviews_[index];
    auto& sublayers = layer_->sublayers_;
    if (index + 1 < subviews_.size()) {
        const auto& above = subviews_[index + 1]->layer_;
        auto it = std::find(sublayers.begin(), sublayers.end(), above);
        if (it != sublayers.end()) {
            layer_->insertSublayer(view->layer_, static_cast<std::size_t>(it - sublayers.begin()));
            // insertAt accounts for the layer's own old slot when it moved within this layer.
            return;
        }
    }
    layer_->addSublayer(view->layer_);
}

void UIView::attachSubview(const std::shared_ptr<UIView>& view, std::size_t index) {
    assertMainThread("UIView::addSubview");
    if (!view || isDescendant(view.get())) {
        if (view)
            std::fprintf(stderr,
                         "UIView: refused to add a view to itself or to one of its descendants\n");
        return;
    }
    // `view` may refer to the very entry erased below, so a separate owner is held and put back.
    auto keep = view;
    // Reordering changes neither superview nor window, so this branch runs no hooks and asks for
    // no layout.
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        std::size_t current = static_cast<std::size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // `index` counts places before the erase. Moving A to 2 in [A, B, C] means before C, which
        // the erase shifts to 1; A goes in at 1 and the result is [B, A, C].
        if (current < index) --index;
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
        placeLayer(index);
        return;
    }
    UIWindow* oldWindow = view->windowPointer();
    UIWindow* newWindow = windowPointer();
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow) {
        // The whole subtree hears of the new window while it still hangs in its old place, so the
        // hooks can look at the old surroundings.
        std::vector<UIView*> stack{view.get()};
        while (!stack.empty()) {
            UIView* v = stack.back();
            stack.pop_back();
            v->willMoveToWindow(newWindow);
            for (auto& s : v->subviews_) stack.push_back(s.get());
        }
    }
    if (view->superview_) view->detachFromSuperview(true);
    // Clamped only now, since the hooks above may have changed the number of subviews.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    view->superview_ = this;
    placeLayer(index);
    // By this point the list, the back pointer and the layers agree, so the hooks that follow see
    // the finished tree. `superview_` has to be set first, as finding the window depends on it.
    if (oldWindow != newWindow) view->notifyWindowChange(oldWindow, newWindow);
    view->didMoveToSuperview();
    didAddSubview(view.get());
    // The inherited tint may differ under the new parent.
    view->propagateTintChange();
    view->setNeedsLayout();
    setNeedsLayout();
}

void UIView::detachFromSuperview(bool notify) {
    UIView* parent = superview_;
    if (!parent) return;
    if (notify) parent->willRemoveSubview(this);
    auto& siblings = parent->subviews_;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [&](const auto& v) { return v.get() == this; });
    // The parent's list may hold the last reference; this one stops the erase from destroying the
    // view while its own method runs.
    std::shared_ptr<UIView> keep;
    if (it != siblings.end()) {
        keep = *it;
        siblings.erase(it);
    }
    // The layer is taken out only if it still sits in the parent's layer, as it may have been
    // moved on its own.
    if (layer_->superlayer_ == parent->layer_.get()) layer_->removeFromSuperlayer();
    superview_ = nullptr;
    parent->setNeedsLayout();
}

void UIView::removeFromSuperview() {
    assertMainThread("UIView::removeFromSuperview");
    if (!superview_) return;
    auto keep = std::static_pointer_cast<UIView>(weak_from_this().lock());
    // Read before detaching: afterwards the walk up no longer reaches the window.
    UIWindow* oldWindow = windowPointer();
    willMoveToSuperview(nullptr);
    if (oldWindow) {
        std::vector<UIView*> stack{this};
        while (!stack.empty()) {
            UIView* v = stack.back();
            stack.pop_back();
            v->willMoveToWindow(nullptr);
            for (auto& s : v->subviews_) stack.push_back(s.get());
        }
    }
    detachFromSuperview(true);
    if (oldWindow) notifyWindowChange(oldWindow, nullptr);
    didMoveToSuperview();
    propagateTintChange();
}

// Runs once the tree has changed, parents before their subviews. The focus is given up before
// `didMoveToWindow`, so an override of that sees the view without it.
void UIView::notifyWindowChange(UIWindow* oldWindow, UIWindow* newWindow) {
    (void)oldWindow;
    auto keep = weak_from_this().lock();
    if (!newWindow && isFirstResponder()) {
        // A first responder that leaves the window stops being one.
        if (!resignFirstResponder()) forceResignFirstResponder();
    }
    didMoveToWindow();
    if (viewController_) viewController_->viewMovedToWindow(newWindow != nullptr);
    // Outside a window `setNeedsLayout` only sets the flag; the pass it could not request is
    // requested here.
    if (newWindow && needsLayout_) scheduleLayoutPass();
    auto subviews = subviews_;
    for (auto& sub : subviews) {
        // A hook may have moved this subview elsewhere, and that move made its own notifications.
        if (sub->superview_ == this) sub->notifyWindowChange(oldWindow, newWindow);
    }
}

UIResponder* UIView::next() const {
    if (viewController_) return viewController_;
    return superview_;
}

bool UIView::becomeFirstResponder() {
    if (!windowPointer()) return false;
    return UIResponder::becomeFirstResponder();
}

// ---- Layout ----

void UIView::setNeedsLayout() {
    assertMainThread("UIView::setNeedsLayout");
    needsLayout_ = true;
    if (windowPointer()) scheduleLayoutPass();
}

void UIView::scheduleLayoutPass() {
    // A live token means a pass is already queued, so many requests in one turn share it.
    if (!pendingLayoutPass().expired()) return;
    auto token = std::make_shared<char>(0);
    pendingLayoutPass() = token;
    RunLoop::main().enqueue([token] {
        // Reset before the layout starts, so a `setNeedsLayout` made during it can queue a further
        // pass.
        pendingLayoutPass().reset();
        for (auto& window : UIApplication::shared().windows()) window->layoutIfNeeded();
    });
}

void UIView::layoutIfNeeded() {
    assertMainThread("UIView::layoutIfNeeded");
    // A call from inside this view's own layout hooks returns at once, which stops endless
    // recursion.
    if (inLayout_) return;
    auto keep = weak_from_this().lock();
    if (needsLayout_) runLayoutPass();
    // Goes down even when this view needed no layout, since a subview can be marked alone. The
    // view's own layout comes first because it may resize the subviews.
    auto subviews = subviews_;
    for (auto& sub : subviews) {
        if (sub->superview_ == this) sub->layoutIfNeeded();
    }
}

void UIView::runLayoutPass() {
    inLayout_ = true;
    // Cleared before the hooks run, so a request made inside them is kept for the next pass and
    // not wiped out.
    needsLayout_ = false;
    if (viewController_) viewController_->viewWillLayoutSubviews();
    layoutSubviews();
    if (viewController_) viewController_->viewDidLayoutSubviews();
    inLayout_ = false;
}

// The default answers with the current size, so `sizeToFit` leaves the size alone unless a
// subclass overrides this.
CGSize UIView::sizeThatFits(CGSize size) const {
    (void)size;
    return bounds().size;
}

void UIView::sizeToFit() {
    CGSize size = sizeThatFits(bounds().size);
    setFrame({frame().origin, size});
}

CGSize UIView::intrinsicContentSize() const {
    return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
}

UIEdgeInsets UIView::safeAreaInsets() const {
    UIWindow* window = windowPointer();
    if (!window) return {};
    const UIEdgeInsets w = window->safeAreaInsets();
    const CGRect wb = window->bounds();
    const CGRect r = convert(bounds(), nullptr);
    // `std::clamp` needs its limits in order; the inner `max` ensures that even for a negative
    // width or height.
    auto clamp = [](CGFloat v, CGFloat max) { return std::clamp(v, 0.0, std::max(0.0, max)); };
    // Each inset is how far the view reaches into the window's unsafe edge, between 0 and its own
    // size. With a window top inset of 50, a view at y 20 and 100 high gets 0 + 50 - 20 = 30; at y
    // 60 the result is -10, cut to 0.
    return {clamp(wb.minY() + w.top - r.minY(), r.height()),
            clamp(wb.minX() + w.left - r.minX(), r.width()),
            clamp(r.maxY() - (wb.maxY() - w.bottom), r.height()),
            clamp(r.maxX() - (wb.maxX() - w.right), r.width())};
}

// ---- Coordinates and hit-testing ----

CGPoint UIView::convert(CGPoint point, const UIView* to) const {
    // Goes through the root, so the two views must be in the same tree for the result to mean
    // anything. A null `to` asks for the root's coordinates.
    CGPoint root = toRoot(this, point);
    return to ? fromRoot(to, root) : root;
}

CGPoint UIView::convertFrom(CGPoint point, const UIView* from) const {
    CGPoint root = from ? toRoot(from, point) : point;
    return fromRoot(this, root);
}

CGRect UIView::convert(const CGRect& rect, const UIView* to) const {
    // Conversion only shifts points, so the size carries over unchanged.
    return {convert(rect.origin, to), rect.size};
}

CGRect UIView::convertFrom(const CGRect& rect, const UIView* from) const {
    return {convertFrom(rect.origin, from), rect.size};
}

bool UIView::acceptsTouches() const {
    return !hidden_ && alpha_ >= 0.01 && userInteractionEnabled_;
}

bool UIView::pointInside(CGPoint point) const {
    return bounds().contains(point);
}

std::shared_ptr<UIView> UIView::hitTest(CGPoint point) {
    // A view that is refused here hides its whole subtree from touches, including subviews that
    // reach outside its bounds.
    if (!acceptsTouches() || !pointInside(point)) return nullptr;
    auto subviews = subviews_;
    // `subviews_` runs from back to front, so the reverse walk offers the touch to the front view
    // first.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto hit = (*it)->hitTest(fromSuperview(it->get(), point))) return hit;
    }
    return std::static_pointer_cast<UIView>(shared_from_this());
}

// ---- Gesture recognizers ----

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    if (recognizer->view_ == this) return;
    // A recognizer belongs to one view at a time, so it leaves the old one first. `keep` holds it
    // in case the caller's reference is the entry being erased.
    if (recognizer->view_) {
        auto keep = recognizer;
        recognizer->view_->removeGestureRecognizer(keep);
    }
    recognizers_.push_back(recognizer);
    recognizer->view_ = this;
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (it == recognizers_.end()) return;
    (*it)->view_ = nullptr;
    recognizers_.erase(it);
}

// ---- Editing ----

bool UIView::endEditing(bool force) {
    // The focus may be on a responder that is no view, or on a view outside this subtree; either
    // way there is nothing to end here and the answer is true.
    auto* view = dynamic_cast<UIView*>(currentFirstResponder());
    if (!view || !view->isDescendant(this)) return true;
    if (!view->resignFirstResponder() && force) forceResignFirstResponder();
    // Compared with the old view and not with null, because resigning may have put the focus on
    // another responder.
    return currentFirstResponder() != view;
}

// ---- Animations ----

void UIView::noteAnimatedChange() {
    // Outside an animation block there is nothing to note. Inside one, each view is listed once
    // however many properties change; a view without a `shared_ptr` owner, as during construction,
    // is left out.
    if (!currentAnimation) return;
    auto self = std::static_pointer_cast<UIView>(weak_from_this().lock());
    if (!self) return;
    for (const auto& w : currentAnimation->animatedViews) {
        if (w.lock() == self) return;
    }
    currentAnimation->animatedViews.push_back(self);
}

namespace {

// Runs the changes immediately, so properties hold their final values when it returns; only the
// completion waits for the animation's time.
void runAnimation(std::shared_ptr<UIView::AnimationRecord> record,
                  const std::function<void()>& animations, std::function<void(bool)> completion) {
    auto& records = animationRecords();
    records.push_back(record);
    if (records.size() > kMaxAnimationRecords) records.erase(records.begin());

    // Saved and restored so that an animation started inside another collects its own views, and
    // the outer one then goes on collecting.
    UIView::AnimationRecord* saved = currentAnimation;
    currentAnimation = record.get();
    if (animations) animations();
    currentAnimation = saved;

    if (!record->completes) return;  // a repeating animation never ends
    // The delay counts once and the duration twice when reversing: a delay of 0.5 and a duration
    // of 1 give 2.5 seconds.
    double total =
        record->delay +
        record->duration *
            (hasAnimationOption(record->options, UIViewAnimationOptions::autoreverse) ? 2 : 1);
    auto fire = [record, completion = std::move(completion)] {
        record->completed = true;
        if (completion) completion(true);
    };
    if (total <= 0) {
        // Even an animation of no length reports through the run loop, not by a direct call from
        // here.
        RunLoop::main().enqueue(std::move(fire));
    } else {
        RunLoop::main().schedule(record->startTime + total, std::move(fire));
    }
}

}  // namespace

void UIView::animate(double duration, double delay, AnimationOptions options,
                     const std::function<void()>& animations,
                     std::function<void(bool)> completion) {
    auto record = std::make_shared<AnimationRecord>();
    record->kind = AnimationRecord::Kind::animate;
    record->duration = duration;
    record->delay = delay;
    record->options = options;
    record->startTime = RunLoop::main().now();
    record->completes = !hasAnimationOption(options, AnimationOptions::repeat);
    runAnimation(std::move(record), animations, std::move(completion));
}

void UIView::animate(double duration, const std::function<void()>& animations,
                     std::function<void(bool)> completion) {
    animate(duration, 0, AnimationOptions::none, animations, std::move(completion));
}

void UIView::transition(const std::shared_ptr<UIView>& view, double duration,
                        AnimationOptions options, const std::function<void()>& animations,
                        std::function<void(bool)> completion) {
    auto record = std::make_shared<AnimationRecord>();
    record->kind = AnimationRecord::Kind::transition;
    record->view = view;
    record->duration = duration;
    record->options = options;
    record->startTime = RunLoop::main().now();
    record->completes = !hasAnimationOption(options, AnimationOptions::repeat);
    runAnimation(std::move(record), animations, std::move(completion));
}

// Returns copies, so `completed` shows the state at the time of the call and does not change
// later.
std::vector<UIView::AnimationRecord> UIView::recordedAnimations() {
    std::vector<AnimationRecord> out;
    for (const auto& r : animationRecords()) out.push_back(*r);
    return out;
}

void UIView::clearRecordedAnimations() {
    // Empties the list only: completion blocks already queued hold their own records and are not
    // cancelled.
    animationRecords().clear();
}

}  // namespace kestrova::platform
