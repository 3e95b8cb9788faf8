/*
 * Checks view animations against a hand-driven clock, and the layer objects that hold animations
 * as data. An animation block applies its end values immediately, and what takes time is the
 * completion, which is queued on the main run loop. Each animation or transition also leaves a
 * record of its timing, options and views, which the tests read back instead of looking at pixels.
 * The last test covers the layer tree, copied animations, masks and paths, and needs no clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/CALayer.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UIView.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;
using Options = UIView::AnimationOptions;

namespace {
class AnimationTest : public test_support::UIKitTest {};
}  // namespace

TEST_F(AnimationTest, BlockRunsAtOnceAndCompletionWaitsForDelayPlusDurationOnTheClock) {
    auto label = std::make_shared<UILabel>();
    host()->view()->addSubview(label);
    // As a toast fades: three seconds on the main queue, then a one-second fade.
    bool removed = false;
    // The fade starts inside the queued block, at 3.0 on the clock, so its completion is due at
    // 4.0. The checks below look at 3.0, 3.99 and 4.01.
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 3.0, [&] {
        UIView::animate(
            1.0, [&] { label->setAlpha(0); },
            [&](bool finished) {
                EXPECT_TRUE(finished);
                label->removeFromSuperview();
                removed = true;
            });
    });
    test_support::advance(3.0);
    // The completion has not run yet, but the model value is already final. Code that reads alpha
    // during a fade sees 0, not a value in between.
    EXPECT_EQ(label->alpha(), 0) << "the end state at once";
    EXPECT_FALSE(removed);
    test_support::advance(0.99);
    EXPECT_FALSE(removed);
    test_support::advance(0.02);
    EXPECT_TRUE(removed);
    EXPECT_EQ(label->superview(), nullptr);

    auto records = UIView::recordedAnimations();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].duration, 1.0);
    // The start is the clock time at which animate was called, not the time at which the block was
    // queued.
    EXPECT_EQ(records[0].startTime, 3.0);
    EXPECT_TRUE(records[0].completed);
    ASSERT_EQ(records[0].animatedViews.size(), 1u);
    // The view was never passed to animate. It is recorded because the block changed its alpha.
    EXPECT_EQ(records[0].animatedViews[0].lock(), label);

    bool withDelay = false;
    // Due after 0.25 of delay plus 0.5 of duration, which is 0.75. At 0.74 it is still waiting,
    // and the next 0.01 reaches the due time.
    UIView::animate(
        0.5, 0.25, Options::curveEaseInOut, [] {}, [&](bool) { withDelay = true; });
    test_support::advance(0.74);
    EXPECT_FALSE(withDelay);
    test_support::advance(0.01);
    EXPECT_TRUE(withDelay);
}

TEST_F(AnimationTest, RepeatingAnimationsNeverCompleteNorKeepTheLoopBusy) {
    auto logo = std::make_shared<UIView>();
    logo->setAlpha(1);
    bool completed = false;
    UIView::animate(
        1.0, 0.5, Options::repeat | Options::autoreverse, [&] { logo->setAlpha(0.3); },
        [&](bool) { completed = true; });
    EXPECT_DOUBLE_EQ(logo->alpha(), 0.3);
    // A repeating animation puts no work on the loop. If it queued each round, the loop would not
    // become idle within the limit.
    EXPECT_TRUE(test_support::runUntilIdle(5)) << "nothing was scheduled";
    EXPECT_FALSE(completed);
    auto record = UIView::recordedAnimations().back();
    EXPECT_FALSE(record.completes);
    EXPECT_TRUE(hasAnimationOption(record.options, Options::repeat));
    EXPECT_TRUE(hasAnimationOption(record.options, Options::autoreverse));
    // In UIKit the curves share one field of the option mask and ease-in-out is its zero value, so
    // a plain bit test could not find it. The helper has to compare the whole field.
    EXPECT_TRUE(hasAnimationOption(record.options, Options::curveEaseInOut)) << "the default curve";
    EXPECT_FALSE(hasAnimationOption(record.options, Options::curveLinear));

    // Autoreversing alone comes back and completes after twice the duration.
    bool back = false;
    // One pass out and one back: 2 × 0.5 = 1.0, so the completion is missing at 0.99 and present
    // at 1.01.
    UIView::animate(
        0.5, 0, Options::autoreverse, [] {}, [&](bool) { back = true; });
    test_support::advance(0.99);
    EXPECT_FALSE(back);
    test_support::advance(0.02);
    EXPECT_TRUE(back);
}

TEST_F(AnimationTest, TransitionsAreRecordedWithTheirViewAndZeroLengthOnesEndAtTheNextTurn) {
    auto label = std::make_shared<UILabel>();
    bool done = false;
    UIView::transition(
        label, 0.5, Options::transitionFlipFromTop, [&] { label->setText("00:05:00"); },
        [&](bool) { done = true; });
    // As with animate, the change block runs inside the call, before any time passes.
    EXPECT_EQ(label->text(), "00:05:00");
    auto record = UIView::recordedAnimations().back();
    EXPECT_EQ(record.kind, UIView::AnimationRecord::Kind::transition);
    EXPECT_EQ(record.view.lock(), label);
    EXPECT_TRUE(hasAnimationOption(record.options, Options::transitionFlipFromTop));
    // UIKit numbers its transitions inside one field, where flip-from-top is 6 and cross-dissolve
    // is 5. These share a bit, so testing for any common bit would confuse them.
    EXPECT_FALSE(hasAnimationOption(record.options, Options::transitionCrossDissolve));
    test_support::advance(0.5);
    EXPECT_TRUE(done);

    bool instant = false;
    // Even with no duration the completion is not called from inside animate. It waits for the
    // next turn of the run loop, and drain() delivers it without moving the clock.
    UIView::animate(
        0, [] {}, [&](bool) { instant = true; });
    EXPECT_FALSE(instant);
    RunLoop::main().drain();
    EXPECT_TRUE(instant);
}

TEST_F(AnimationTest, LayersKeepTheLookSublayersAndRecordedAnimations) {
    auto view = std::make_shared<UIView>(CGRect{0, 0, 80, 80});
    auto sub = std::make_shared<UIView>(CGRect{24, 24, 32, 32});
    view->addSubview(sub);
    auto replicator = CALayer::make<CAReplicatorLayer>();
    replicator->setFrame(view->layer()->bounds());
    replicator->instanceCount = 10;
    replicator->instanceDelay = 0.1;
    // One tenth of a full turn, 36 degrees or π/5, so ten copies go once round the circle. The
    // checks on m11 and m12 expect the cosine and sine of that angle.
    replicator->instanceTransform = CATransform3DMakeRotation(2 * M_PI / 10, 0, 0, 1);
    view->layer()->addSublayer(replicator);
    auto dot = CALayer::make();
    dot->setFrame({61.82, 32.73, 11.19, 11.19});
    replicator->addSublayer(dot);
    view->layer()->cornerRadius = 40;
    view->setClipsToBounds(true);
    EXPECT_TRUE(view->layer()->masksToBounds);
    // Subviews' layers and layers added by hand share one list in the order of adding: sub's layer
    // first, then the replicator. The dot belongs to the replicator and is not counted.
    EXPECT_EQ(view->layer()->sublayers().size(), 2u);
    EXPECT_EQ(view->layer()->sublayers()[0], sub->layer());
    EXPECT_EQ(replicator->frame(), (CGRect{0, 0, 80, 80}));
    EXPECT_NEAR(replicator->instanceTransform.m11, std::cos(M_PI / 5), 1e-12);
    EXPECT_NEAR(replicator->instanceTransform.m12, std::sin(M_PI / 5), 1e-12);

    auto scale = std::make_shared<CABasicAnimation>("transform.scale");
    scale->toValue = 0.4;
    scale->duration = 0.5;
    scale->autoreverses = true;
    scale->repeatCount = std::numeric_limits<float>::infinity();
    scale->timingFunction = CAMediaTimingFunctionName::easeInEaseOut;
    dot->add(scale, "scaleAnimation");
    scale->duration = 9;  // the layer keeps a copy
    auto colors = std::make_shared<CAKeyframeAnimation>("backgroundColor");
    colors->values = {UIColor::red(), UIColor::blue()};
    dot->add(colors, "colorAnimation");
    // Animations are returned by key as their base type, so the cast also confirms that the stored
    // copy kept its concrete class.
    auto stored = std::dynamic_pointer_cast<CABasicAnimation>(dot->animation("scaleAnimation"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->duration, 0.5);
    EXPECT_TRUE(stored->repeatsForever());
    // toValue is a variant, and std::get throws if it holds anything other than a double.
    EXPECT_EQ(std::get<double>(stored->toValue), 0.4);
    // Keys come back in the order of adding, not sorted; alphabetical order would put
    // "colorAnimation" first.
    EXPECT_EQ(dot->animationKeys(), (std::vector<std::string>{"scaleAnimation", "colorAnimation"}));
    EXPECT_EQ(dot->animation("missing"), nullptr);

    // Taking every sublayer away also takes the subviews' layers; the subviews stay.
    for (auto layer : std::vector<std::shared_ptr<CALayer>>(view->layer()->sublayers()))
        layer->removeFromSuperlayer();
    // The loop above walks a copy of the list, because each removal changes sublayers() and would
    // upset an iteration over the list itself.
    EXPECT_TRUE(view->layer()->sublayers().empty());
    EXPECT_EQ(sub->superview(), view);
    EXPECT_EQ(replicator->superlayer(), nullptr);

    auto shape = CALayer::make<CAShapeLayer>();
    UIBezierPath path;
    path.move({16, 0});
    path.addLine({32, 16});
    path.addLine({16, 32});
    path.addLine({0, 16});
    path.close();
    shape->path = path;
    shape->fillColor = std::nullopt;
    shape->strokeColor = UIColor::black();
    shape->lineWidth = 2;
    view->layer()->mask = shape;
    // Closing the path adds no fifth point: the diamond keeps the four points it was given, and
    // its bounds are their extremes, 0 to 32 on both axes.
    EXPECT_EQ(shape->path->points(), (std::vector<CGPoint>{{16, 0}, {32, 16}, {16, 32}, {0, 16}}));
    EXPECT_EQ(shape->path->bounds(), (CGRect{0, 0, 32, 32}));
    EXPECT_EQ(UIBezierPath::rect({0, 0, 10, 5}).points().size(), 4u);
}
