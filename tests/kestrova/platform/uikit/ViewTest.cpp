/*
 * Checks the geometry, tree, layout and focus rules of UIView on small trees built by hand. Each
 * test makes detached views and, where window membership matters, hangs them under host()->view(),
 * which the fixture provides together with window(). Views carry small integer tags so that the
 * order of subviews and of their layers can be compared as plain lists. Layout is deferred work on
 * the main run loop, so the layout test drains that loop before it looks at the log.
 */
#include <gtest/gtest.h>

#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UIView.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;

namespace {

class ViewTest : public test_support::UIKitTest {};

std::shared_ptr<UIView> view(CGRect frame = {}, int tag = 0) {
    auto v = std::make_shared<UIView>(frame);
    v->setTag(tag);
    return v;
}

// The subviews' layers among the layer's sublayers, in order, as subview indexes (-1 for a plain
// layer).
std::vector<int> layerOrder(const UIView& parent) {
    // The index only serves to find the view that owns the layer; what goes into the result is
    // that view's tag. A list from here can therefore be held directly against one from tags(),
    // with -1 marking layers that belong to no subview.
    std::vector<int> out;
    for (const auto& layer : parent.layer()->sublayers()) {
        int index = -1;
        for (std::size_t i = 0; i < parent.subviews().size(); ++i) {
            if (parent.subviews()[i]->layer() == layer) index = static_cast<int>(i);
        }
        out.push_back(index == -1 ? -1 : parent.subviews()[static_cast<std::size_t>(index)]->tag());
    }
    return out;
}

std::vector<int> tags(const UIView& parent) {
    std::vector<int> out;
    for (const auto& v : parent.subviews()) out.push_back(v->tag());
    return out;
}

}  // namespace

TEST_F(ViewTest, FrameBoundsAndCenterStayConsistent) {
    auto v = view({10, 20, 100, 50});
    // The center is the origin plus half the size: 10 + 100/2 = 60 and 20 + 50/2 = 45.
    EXPECT_EQ(v->center(), (CGPoint{60, 45}));
    EXPECT_EQ(v->bounds(), (CGRect{0, 0, 100, 50}));

    v->setBounds({0, 0, 40, 10});  // a new size keeps the center
    EXPECT_EQ(v->center(), (CGPoint{60, 45}));
    // With the center held at (60, 45), the origin is worked out again from the new size: 60 -
    // 40/2 = 40 and 45 - 10/2 = 40.
    EXPECT_EQ(v->frame(), (CGRect{40, 40, 40, 10}));

    v->setCenter({0, 0});
    EXPECT_EQ(v->frame(), (CGRect{-20, -5, 40, 10}));
    v->setFrame({1, 2, 3, 4});
    EXPECT_EQ(v->center(), (CGPoint{2.5, 4}));
    EXPECT_EQ(v->layer()->frame(), v->frame()) << "the layer holds the geometry";

    CGRect r{10, 10, 100, 50};
    // insetBy takes its amounts off both sides, so the width loses 2 * 10 and the height 2 * 5,
    // while the origin moves by one share of each.
    EXPECT_EQ(r.insetBy(10, 5), (CGRect{20, 15, 80, 40}));
    // The insets run top, left, bottom, right: x = 10 + 2, y = 10 + 1, width = 100 - 2 - 4 and
    // height = 50 - 1 - 3.
    EXPECT_EQ(r.inset({1, 2, 3, 4}), (CGRect{12, 11, 94, 46}));
    EXPECT_EQ(r.maxX(), 110);
    EXPECT_EQ(r.midY(), 35);
    EXPECT_EQ(CGRect(10, 10, -20, 5).minX(), -10) << "negative sizes count from the other edge";
    EXPECT_EQ(truncatedToInt(2.9), 2);
    EXPECT_EQ(truncatedToInt(-2.9), -2);
}

TEST_F(ViewTest, AddSubviewReparentsAndBringsToFrontWithLayersInStep) {
    auto parent = view({}, 100);
    auto other = view({}, 200);
    auto a = view({}, 1), b = view({}, 2), c = view({}, 3);
    parent->addSubview(a);
    parent->addSubview(b);
    auto plain = CALayer::make();
    // A layer without a view goes in between those of b and c, so from here on positions among
    // sublayers and among subviews differ. Code that used a subview index as a sublayer index
    // would fail the checks below.
    parent->layer()->addSublayer(plain);
    parent->addSubview(c);
    EXPECT_EQ(tags(*parent), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(layerOrder(*parent), (std::vector<int>{1, 2, -1, 3}));

    parent->addSubview(a);  // already a child: to the front
    EXPECT_EQ(tags(*parent), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(layerOrder(*parent), (std::vector<int>{2, -1, 3, 1}));

    other->addSubview(b);  // taken away from its parent
    EXPECT_EQ(tags(*parent), (std::vector<int>{3, 1}));
    EXPECT_EQ(b->superview(), other);
    EXPECT_EQ(layerOrder(*parent), (std::vector<int>{-1, 3, 1}));
    EXPECT_EQ(b->layer()->superlayer(), other->layer());

    // Step by step the tags become 2 3 1, then 2 4 3 1 with the new view just above b, then 2 4 3
    // 5 1 with the last one just below a.
    parent->insertSubview(b, 0);
    parent->insertSubviewAbove(view({}, 4), b);
    parent->insertSubviewBelow(view({}, 5), a);
    EXPECT_EQ(tags(*parent), (std::vector<int>{2, 4, 3, 5, 1}));
    // Sending a to the back gives 1 2 4 3 5, and bringing b to the front then gives 1 4 3 5 2.
    parent->sendSubviewToBack(a);
    parent->bringSubviewToFront(b);
    EXPECT_EQ(tags(*parent), (std::vector<int>{1, 4, 3, 5, 2}));

    a->removeFromSuperview();
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(a->layer()->superlayer(), nullptr);
    EXPECT_EQ(tags(*parent), (std::vector<int>{4, 3, 5, 2}));

    // Cycles are refused.
    b->addSubview(a);
    // After the legal call before it, a sits in b and b in parent, so this would close the loop
    // parent, b, a, parent. The call must leave both ends as they were, which is why a has no
    // subviews and parent no superview afterwards.
    a->addSubview(parent);
    parent->addSubview(parent);
    EXPECT_TRUE(a->subviews().empty());
    EXPECT_EQ(parent->superview(), nullptr);
    EXPECT_EQ(a->superview(), b);
}

TEST_F(ViewTest, ViewWithTagSearchesItselfFirstThenDepthFirst) {
    auto root = view({}, 7);
    auto first = view({}, 1);
    // Two views share tag 2 on purpose: deep is nested in the first branch, second is a direct
    // child of root. A search level by level would find second, one that finishes a branch before
    // the next finds deep.
    auto deep = view({}, 2);
    auto second = view({}, 2);
    first->addSubview(deep);
    root->addSubview(first);
    root->addSubview(second);
    struct Case {
        int tag;
        std::shared_ptr<UIView> expected;
    };
    for (const auto& c : std::vector<Case>{{7, root}, {1, first}, {2, deep}, {9, nullptr}}) {
        EXPECT_EQ(root->viewWithTag(c.tag), c.expected) << "tag " << c.tag;
    }
    // Now root and second both carry 7, and the view that was asked wins over its descendants.
    second->setTag(7);
    EXPECT_EQ(root->viewWithTag(7), root);
}

TEST_F(ViewTest, TintIsInheritedUntilSetAndWindowMembershipFollowsTheTree) {
    auto parent = view();
    auto child = view();
    parent->addSubview(child);
    EXPECT_EQ(child->tintColor(), UIColor::systemBlue());
    parent->setTintColor(UIColor::red());
    EXPECT_EQ(child->tintColor(), UIColor::red());
    child->setTintColor(UIColor::green());
    EXPECT_EQ(child->tintColor(), UIColor::green());
    // nullopt takes the child's own tint away rather than setting a default, so the lookup goes up
    // to the parent's red again.
    child->setTintColor(std::nullopt);
    EXPECT_EQ(child->tintColor(), UIColor::red());

    EXPECT_EQ(child->window(), nullptr);
    // Only the parent is attached, yet the child two levels down reports the window, and loses it
    // again when the parent leaves.
    host()->view()->addSubview(parent);
    EXPECT_EQ(child->window(), window());
    parent->removeFromSuperview();
    EXPECT_EQ(child->window(), nullptr);
}

TEST_F(ViewTest, LayoutRunsTopDownOnceAtTheNextTurnAndNeverReentersItself) {
    struct Logged : UIView {
        std::vector<std::string>* log = nullptr;
        std::string name;
        int passes = 0;
        void layoutSubviews() override {
            ++passes;
            log->push_back(name);
            layoutIfNeeded();  // re-entry is ignored
            // The width grows with each pass, 10 on the first and 20 on the second, so every pass
            // really changes the subview's size. With a constant width the second outer pass would
            // give inner no new size to be laid out for.
            for (auto& s : subviews()) s->setFrame({0, 0, 10.0 * passes, 10});
        }
    };
    std::vector<std::string> log;
    auto outer = std::make_shared<Logged>();
    auto inner = std::make_shared<Logged>();
    outer->log = inner->log = &log;
    outer->name = "outer";
    inner->name = "inner";
    outer->addSubview(inner);
    host()->view()->addSubview(outer);
    RunLoop::main().drain();
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));

    log.clear();
    // Two requests before the drain must end in a single pass, and the empty log shows that asking
    // does no layout by itself.
    outer->setNeedsLayout();
    outer->setNeedsLayout();
    EXPECT_TRUE(log.empty());
    RunLoop::main().drain();
    // The outer pass resizes the inner view, which is laid out in the same pass.
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
    RunLoop::main().drain();
    EXPECT_EQ(log.size(), 2u) << "nothing left to lay out";

    // Off screen, only layoutIfNeeded lays out.
    auto loose = std::make_shared<Logged>();
    loose->log = &log;
    loose->name = "loose";
    log.clear();
    RunLoop::main().drain();
    EXPECT_TRUE(log.empty());
    loose->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"loose"}));
}

TEST_F(ViewTest, CoordinatesConvertThroughTheTreeAndSafeAreaComesFromTheWindow) {
    auto a = view({10, 20, 200, 200});
    auto b = view({5, 5, 50, 50});
    a->addSubview(b);
    // The size stays the same, so only the origin of a's own coordinates moves and its frame does
    // not.
    a->setBounds({0, 10, 200, 200});  // scrolled by 10
    host()->view()->addSubview(a);
    // From b, (1, 1) is (6, 6) in a. Taking off the bounds origin (0, 10) and adding a's frame
    // origin (10, 20) gives (16, 16); a null target means window coordinates.
    EXPECT_EQ(b->convert(CGPoint{1, 1}, nullptr), (CGPoint{16, 16}));
    EXPECT_EQ(b->convertFrom(CGPoint{16, 16}, nullptr), (CGPoint{1, 1}));
    // Into a itself the scroll offset plays no part, since b's frame is already expressed in a's
    // bounds coordinates.
    EXPECT_EQ(b->convert(CGPoint{0, 0}, a.get()), (CGPoint{5, 5}));
    EXPECT_EQ(a->convertFrom(CGRect{0, 0, 3, 3}, b.get()), (CGRect{5, 5, 3, 3}));

    UIApplication::shared().setStatusBarHeight(44);
    window()->setSafeAreaInsets(UIEdgeInsets{44, 0, 34, 0});
    EXPECT_EQ(host()->view()->safeAreaInsets(), (UIEdgeInsets{44, 0, 34, 0}));
    // The top inset reaches down to y = 44 and a begins at y = 20, which leaves 24 of overlap. At
    // the bottom a ends at 220, clear of the inset there.
    EXPECT_EQ(a->safeAreaInsets().top, 24) << "the window's inset where it overlaps the view";
    EXPECT_EQ(a->safeAreaInsets().bottom, 0);
    window()->setSafeAreaInsets(std::nullopt);
    EXPECT_EQ(window()->safeAreaInsets(), (UIEdgeInsets{44, 0, 0, 0})) << "default: the status bar";
}

TEST_F(ViewTest, SizeToFitKeepsTheOriginAndPlainViewsHaveNoIntrinsicSize) {
    auto label = std::make_shared<UILabel>(CGRect{30, 40, 0, 0});
    label->setFont(UIFont::systemFont(10));
    label->setText("abcd");
    label->sizeToFit();
    EXPECT_EQ(label->frame(), (CGRect{30, 40, 20, 12}));
    auto plain = view({1, 2, 3, 4});
    EXPECT_EQ(plain->intrinsicContentSize(),
              (CGSize{UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}));
    // Without an intrinsic size there is nothing to fit to, so the frame must survive untouched.
    plain->sizeToFit();
    EXPECT_EQ(plain->frame(), (CGRect{1, 2, 3, 4}));
}

TEST_F(ViewTest, EndEditingResignsAFirstResponderInsideAndRemovalFromTheWindowToo) {
    struct Field : UIView {
        // Switches the answer to the question whether focus may be given up, so one view can play
        // both the willing and the stubborn case.
        bool refuse = false;
        bool canBecomeFirstResponder() const override { return true; }
        bool canResignFirstResponder() const override { return !refuse; }
    };
    auto container = view({0, 0, 100, 100});
    auto field = std::make_shared<Field>();
    container->addSubview(field);
    EXPECT_FALSE(field->becomeFirstResponder()) << "not in a window yet";
    host()->view()->addSubview(container);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());

    auto outside = view();
    host()->view()->addSubview(outside);
    // True means that no first responder is left inside this view, not that one was ended. The
    // field lies in another branch and keeps its focus.
    EXPECT_TRUE(outside->endEditing(true)) << "nothing to end outside";
    EXPECT_TRUE(field->isFirstResponder());

    field->refuse = true;
    EXPECT_FALSE(container->endEditing(false));
    EXPECT_TRUE(field->isFirstResponder());
    // The field still refuses here; the forced form goes past that answer, where the call with
    // false respected it.
    EXPECT_TRUE(container->endEditing(true)) << "forced";
    EXPECT_EQ(UIResponder::currentFirstResponder(), nullptr);

    // The refusal is lifted first, so that the removal below is tested with a field that is
    // willing to resign.
    field->refuse = false;
    ASSERT_TRUE(field->becomeFirstResponder());
    container->removeFromSuperview();
    EXPECT_FALSE(field->isFirstResponder()) << "leaving the window ends it";
}
