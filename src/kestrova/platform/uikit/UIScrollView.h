#pragma once
// The scroll view: content of `contentSize` seen through the bounds, whose origin is the content
// offset. Nothing moves by itself; code and tests move it.
//
// - `setContentOffset(offset, false)` moves at once (`scrollViewDidScroll`); animated, it moves
//   at once too (the end state applied, as every animation of the stand-in) and calls
//   `scrollViewDidEndScrollingAnimation` after `scrollAnimationDuration` on the main run loop's
//   clock. An animated move to where it already is does nothing. A newer move replaces one still
//   under way (only the newer one's end is reported).
// - `scrollRectToVisible(rect, animated)` works out the smallest move that shows `rect`, clamped
//   to the content (offsets from 0 to contentSize − bounds size, plus the content insets); when
//   that equals the current offset nothing moves and nothing is called, else it moves as above.
// - A person's swipe (`userScroll`, or the test driver's swipe to a page):
// `scrollViewWillBeginDragging`,
//   the offset (clamped to the content; snapped to whole pages of the bounds' size when paging is
//   on), `scrollViewDidScroll`, `scrollViewDidEndDragging(willDecelerate: true)`, then
//   `scrollViewDidEndDecelerating`. A scroll view whose scrolling is off ignores swipes.

#include <optional>

#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIView.h"
#include "kestrova/platform/uikit/WeakDelegate.h"

namespace kestrova::platform {

class UIScrollView;

// `UIScrollViewDelegate`: every call optional.
class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDragging(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDragging(UIScrollView& scrollView, bool willDecelerate) {
        (void)scrollView, (void)willDecelerate;
    }
    virtual void scrollViewDidEndDecelerating(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) { (void)scrollView; }
};

class UIScrollView : public UIView {
public:
    static constexpr double scrollAnimationDuration = 0.3;

    UIScrollView();
    explicit UIScrollView(const CGRect& frame);
    ~UIScrollView() override;

    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize size);
    CGPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(CGPoint offset) { setContentOffset(offset, false); }
    void setContentOffset(CGPoint offset, bool animated);
    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets insets) { contentInset_ = insets; }
    void scrollRectToVisible(const CGRect& rect, bool animated);
    // Whether an animated move is under way, and where it goes.
    bool isScrollAnimating() const { return animationTarget_.has_value(); }
    std::optional<CGPoint> scrollAnimationTarget() const { return animationTarget_; }

    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
    bool bouncesZoom() const { return bouncesZoom_; }
    void setBouncesZoom(bool b) { bouncesZoom_ = b; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    // Held weakly.
    template <class T>
    void setDelegate(T&& delegate) {
        delegate_.set(std::forward<T>(delegate));
    }
    UIScrollViewDelegate* delegate() const { return delegate_.get(); }

    // The largest offsets the content allows (never below the negative top/left insets).
    CGPoint maximumContentOffset() const;
    CGPoint minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }
    CGPoint clampedOffset(CGPoint offset) const;

    // A person's swipe that comes to rest at `offset` (see above).
    void userScroll(CGPoint offset);
    // A swipe to page `page` (pages of the bounds' width, or height when `vertical`).
    void userScrollToPage(int page, bool vertical = false);

protected:
    // Called whenever the offset changed (subclasses lay out their rows or items).
    virtual void contentOffsetDidChange() {}
    WeakDelegate<UIScrollViewDelegate>& scrollDelegateRef() { return delegate_; }
    // Lists' delegates that are also scroll-view delegates get the scroll calls too.
    template <class T>
    void adoptScrollDelegateIfAny(T&& delegate) {
        using P = std::remove_cvref_t<T>;
        if constexpr (std::is_pointer_v<P>) {
            if constexpr (std::is_convertible_v<P, UIScrollViewDelegate*>) setDelegate(delegate);
        } else if constexpr (requires { typename P::element_type; }) {
            if constexpr (std::is_convertible_v<typename P::element_type*, UIScrollViewDelegate*>)
                setDelegate(delegate);
        }
    }

private:
    void applyOffset(CGPoint offset);
    void cancelAnimation();

    CGSize contentSize_;
    UIEdgeInsets contentInset_;
    bool pagingEnabled_ = false;
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool bouncesZoom_ = true;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    bool dragging_ = false;
    bool decelerating_ = false;
    WeakDelegate<UIScrollViewDelegate> delegate_;
    std::optional<CGPoint> animationTarget_;
    std::optional<RunLoop::TimedId> animationTimer_;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace kestrova::platform
