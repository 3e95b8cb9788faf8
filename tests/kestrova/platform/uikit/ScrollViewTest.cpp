// The scroll view: animated moves that show their end at once and report it after a fixed time on
// the clock, the clamped scroll-to-visible that does nothing when nothing would move, and a
// person's swipe to a page.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrova/platform/uikit/UIScrollView.h"
#include "support/InputDriver.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;

namespace {

class Recorder : public UIScrollViewDelegate {
public:
    std::vector<std::string> calls;
    std::vector<CGPoint> endOffsets;
    void scrollViewDidEndScrollingAnimation(UIScrollView& s) override {
        calls.push_back("endAnimation");
        endOffsets.push_back(s.contentOffset());
    }
    void scrollViewDidEndDecelerating(UIScrollView& s) override {
        calls.push_back("endDecelerating");
        endOffsets.push_back(s.contentOffset());
    }
    void scrollViewWillBeginDragging(UIScrollView&) override { calls.push_back("beginDragging"); }
    void scrollViewDidEndDragging(UIScrollView&, bool) override { calls.push_back("endDragging"); }
};

class ScrollViewTest : public test_support::UIKitTest {
protected:
    void SetUp() override {
        UIKitTest::SetUp();
        pager = std::make_shared<UIScrollView>(CGRect{0, 100, 375, 400});
        pager->setContentSize({3 * 375, 400});
        pager->setPagingEnabled(true);
        recorder = std::make_shared<Recorder>();
        pager->setDelegate(recorder);
        host()->view()->addSubview(pager);
    }
    std::shared_ptr<UIScrollView> pager;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(ScrollViewTest, ScrollRectToVisibleMovesAtOnceAndEndsAfterTheAnimationTimeOrNotAtAll) {
    struct Case {
        const char* name;
        CGPoint from;
        CGRect rect;
        std::optional<CGPoint> to;  // none: no motion and no callback
    };
    const std::vector<Case> cases = {
        {"the next page", {0, 0}, {375, 0, 375, 400}, CGPoint{375, 0}},
        {"the page already shown", {375, 0}, {375, 0, 375, 400}, std::nullopt},
        {"back to the first page", {750, 0}, {0, 0, 375, 400}, CGPoint{0, 0}},
        {"past the content is clamped to its end", {0, 0}, {1125, 0, 375, 400}, CGPoint{750, 0}},
        {"clamped to where it is already", {750, 0}, {1125, 0, 375, 400}, std::nullopt},
        {"a small rectangle at the right edge", {0, 0}, {400, 0, 20, 20}, CGPoint{45, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pager->setContentOffset(c.from, false);
        recorder->calls.clear();
        recorder->endOffsets.clear();
        pager->scrollRectToVisible(c.rect, true);
        // The content is where it comes to rest at once (what a finger reaches); its end is told
        // only once the animation's time has passed.
        EXPECT_EQ(pager->contentOffset(), c.to.value_or(c.from));
        EXPECT_TRUE(recorder->calls.empty());
        test_support::advance(UIScrollView::scrollAnimationDuration);
        if (c.to) {
            EXPECT_EQ(pager->contentOffset(), *c.to);
            EXPECT_EQ(recorder->calls, (std::vector<std::string>{"endAnimation"}));
        } else {
            EXPECT_EQ(pager->contentOffset(), c.from);
            EXPECT_TRUE(recorder->calls.empty());
        }
    }
}

TEST_F(ScrollViewTest, ANewerMoveReplacesOneUnderWay) {
    pager->setContentOffset({375, 0}, true);
    test_support::advance(0.1);
    pager->setContentOffset({750, 0}, true);
    test_support::advance(1);
    EXPECT_EQ(recorder->endOffsets, (std::vector<CGPoint>{{750, 0}}));

    // A move without animation is at once and ends no animation.
    recorder->calls.clear();
    pager->setContentOffset({0, 0}, false);
    EXPECT_EQ(pager->contentOffset(), (CGPoint{0, 0}));
    test_support::advance(1);
    EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(ScrollViewTest, ASwipeSettlesOnAPageAndEndsDecelerating) {
    test_support::swipeToPage(*pager, 2);
    EXPECT_EQ(pager->contentOffset(), (CGPoint{750, 0}));
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"beginDragging", "endDragging", "endDecelerating"}));
    EXPECT_EQ(recorder->endOffsets.back(), (CGPoint{750, 0}));

    // Paging snaps to whole pages; the content's end holds.
    pager->userScroll({500, 0});
    EXPECT_EQ(pager->contentOffset(), (CGPoint{375, 0}));
    pager->userScroll({5000, 0});
    EXPECT_EQ(pager->contentOffset(), (CGPoint{750, 0}));

    // A swipe that settles where it started still ends decelerating.
    recorder->calls.clear();
    test_support::swipeToPage(*pager, 2);
    EXPECT_EQ(recorder->calls.back(), "endDecelerating");

    pager->setScrollEnabled(false);
    recorder->calls.clear();
    test_support::swipeToPage(*pager, 0);
    EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(ScrollViewTest, TheOffsetIsTheBoundsOriginSoSubviewsMoveWithIt) {
    auto page = std::make_shared<UIView>(CGRect{375, 0, 375, 400});
    pager->addSubview(page);
    pager->setContentOffset({375, 0});
    EXPECT_EQ(pager->bounds().origin, (CGPoint{375, 0}));
    EXPECT_EQ(page->convert(CGPoint{0, 0}, nullptr), (CGPoint{0, 100}));
    EXPECT_TRUE(pager->clipsToBounds());
    EXPECT_TRUE(pager->bounces());
    pager->setBounces(false);
    pager->setBouncesZoom(false);
    pager->setShowsHorizontalScrollIndicator(false);
    EXPECT_FALSE(pager->bounces() || pager->bouncesZoom() ||
                 pager->showsHorizontalScrollIndicator());
}

}  // namespace
