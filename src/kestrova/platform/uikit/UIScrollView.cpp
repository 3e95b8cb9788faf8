/*
 * Scrolls by moving the bounds' origin over the content and tells a weakly held delegate about it.
 * Moves made by code and by swipes meet in applyOffset, which changes the bounds before it
 * notifies. setContentOffset takes its offset as given, while scrollRectToVisible and userScroll
 * clamp theirs first. An animated move leaves a target and a run-loop timer behind, which a newer
 * move or the destructor drops. Delegate calls may release the view, so alive_ tells code that
 * resumes after one whether the object still exists.
 */
#include "kestrova/platform/uikit/UIScrollView.h"

#include <algorithm>
#include <cmath>

namespace kestrova::platform {

UIScrollView::UIScrollView() {
    setClipsToBounds(true);
}

UIScrollView::UIScrollView(const CGRect& frame) : UIView(frame) {
    setClipsToBounds(true);
}

UIScrollView::~UIScrollView() {
    // The timer's callback captures a raw `this`, so it must not outlive the view.
    cancelAnimation();
    alive_.reset();
}

void UIScrollView::setContentSize(CGSize size) {
    if (contentSize_ == size) return;
    contentSize_ = size;
    setNeedsLayout();
}

CGPoint UIScrollView::maximumContentOffset() const {
    const CGRect b = bounds();
    // The max keeps the upper limit from falling below the lower one, which std::clamp requires.
    // With insets of 10 left and 20 right and bounds 100 wide, content 300 wide gives 220; content
    // 50 wide gives max(-10, -30) = -10, equal to the minimum, so x is fixed.
    return {std::max(-contentInset_.left, contentSize_.width + contentInset_.right - b.width()),
            std::max(-contentInset_.top, contentSize_.height + contentInset_.bottom - b.height())};
}

CGPoint UIScrollView::clampedOffset(CGPoint offset) const {
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
}

void UIScrollView::applyOffset(CGPoint offset) {
    CGRect b = bounds();
    if (b.origin == offset) return;
    b.origin = offset;
    setBounds(b);
    auto keep = weak_from_this().lock();
    contentOffsetDidChange();
    if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
}

void UIScrollView::cancelAnimation() {
    if (animationTimer_) RunLoop::main().cancel(*animationTimer_);
    animationTimer_.reset();
    animationTarget_.reset();
}

void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
    cancelAnimation();
    if (!animated) {
        applyOffset(offset);
        return;
    }
    if (offset == contentOffset()) return;
    // As every animation of the stand-in: the end state at once (what a finger reaches is where
    // the content comes to rest), the end reported once the animation's time has passed.
    animationTarget_ = offset;
    applyOffset(offset);
    std::weak_ptr<char> alive = alive_;
    animationTimer_ =
        RunLoop::main().schedule(RunLoop::main().now() + scrollAnimationDuration, [this, alive] {
            if (alive.expired()) return;
            auto keep = weak_from_this().lock();
            // Cleared before the delegate call, so an animated move started from inside it keeps
            // its own timer and target.
            animationTimer_.reset();
            animationTarget_.reset();
            if (auto d = delegate_.lock()) d->scrollViewDidEndScrollingAnimation(*this);
        });
}

void UIScrollView::scrollRectToVisible(const CGRect& rect, bool animated) {
    const CGRect b = bounds();
    CGPoint target = contentOffset();
    // Horizontally: the least move that brings the rectangle inside; a rectangle wider than the
    // bounds lines up with its left edge.
    if (rect.width() >= b.width() || rect.minX() < target.x)
        target.x = rect.minX();
    else if (rect.maxX() > target.x + b.width())
        target.x = rect.maxX() - b.width();
    if (rect.height() >= b.height() || rect.minY() < target.y)
        target.y = rect.minY();
    else if (rect.maxY() > target.y + b.height())
        target.y = rect.maxY() - b.height();
    target = clampedOffset(target);
    if (target == contentOffset() && !animationTarget_) return;
    // Going on would cancel the pending timer, and with it the end report of the move already
    // heading there.
    if (animationTarget_ && *animationTarget_ == target) return;
    setContentOffset(target, animated);
}

void UIScrollView::userScroll(CGPoint offset) {
    if (!scrollEnabled_ || !acceptsTouches()) return;
    cancelAnimation();
    auto keep = weak_from_this().lock();
    CGPoint target = clampedOffset(offset);
    // In bounds 320 wide, offset 500 is 1.56 pages and rounds to 640. If the content ends at 580,
    // the second clamp brings it back to 580, off the page grid.
    if (pagingEnabled_) {
        const CGRect b = bounds();
        if (b.width() > 0) target.x = std::round(target.x / b.width()) * b.width();
        if (b.height() > 0) target.y = std::round(target.y / b.height()) * b.height();
        target = clampedOffset(target);
    }
    // A local copy, readable even after a delegate call has destroyed the view; members may be
    // touched only after checking it.
    std::weak_ptr<char> alive = alive_;
    dragging_ = true;
    if (auto d = delegate_.lock()) d->scrollViewWillBeginDragging(*this);
    if (alive.expired()) return;
    applyOffset(target);
    if (alive.expired()) return;
    dragging_ = false;
    decelerating_ = true;
    if (auto d = delegate_.lock()) d->scrollViewDidEndDragging(*this, true);
    if (alive.expired()) return;
    decelerating_ = false;
    if (auto d = delegate_.lock()) d->scrollViewDidEndDecelerating(*this);
}

void UIScrollView::userScrollToPage(int page, bool vertical) {
    const CGRect b = bounds();
    CGPoint target = contentOffset();
    if (vertical)
        target.y = page * b.height();
    else
        target.x = page * b.width();
    userScroll(target);
}

}  // namespace kestrova::platform
