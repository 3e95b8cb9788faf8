// The loading indicator: showing, hiding, resuming, its layers and animations.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "CoreTestSupport.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/uikit/CALayer.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UIKitTesting.h"
#include "kestrova/platform/uikit/UILabel.h"

namespace kestrova {
namespace {

using kestrova::platform::CGRect;
using kestrova::platform::UIColor;

// Gives each test a window and a loader of its own, and reads the outcome back from the view and
// layer trees rather than from the loader's own account. Tests of the shared loader leave this
// private one unshown.
class QelLoaderTest : public testing::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A loader takes its colours when it is made, so a test that sets theme colours has to
        // make another one after setting them.
        loader = std::make_shared<QelLoader>();
    }
    void TearDown() override {
        // Hiding comes first, while the loader still has its overlay. A test may end with the
        // loader shown; for one already hidden this call does nothing.
        loader->hideLoader();
        // The loader and its last overlay hold each other (see QelLoader.h); the shared loader
        // lives for the process, a test's own loader is let go here.
        loader->removeFromSuperview();
        loader.reset();
        WindowTest::TearDown();
    }

    // The window's direct subviews that carry the overlay's identifier, from back to front, so the
    // latest showing comes last. Any other view given the same identifier is found too.
    std::vector<std::shared_ptr<kestrova::platform::UIView>> overlays() const {
        std::vector<std::shared_ptr<kestrova::platform::UIView>> found;
        for (const auto& view : window->subviews()) {
            if (view->accessibilityIdentifier() == "CustomLoader") found.push_back(view);
        }
        return found;
    }

    // The replicator layers directly under the loader's layer. One stands for a running animation,
    // none for a stopped loader, and two would mean it was built twice.
    std::vector<std::shared_ptr<kestrova::platform::CAReplicatorLayer>> replicators() const {
        std::vector<std::shared_ptr<kestrova::platform::CAReplicatorLayer>> found;
        for (const auto& layer : loader->layer()->sublayers()) {
            if (auto r = std::dynamic_pointer_cast<kestrova::platform::CAReplicatorLayer>(layer))
                found.push_back(r);
        }
        return found;
    }

    std::shared_ptr<QelLoader> loader;
};

TEST_F(QelLoaderTest, ShowingCoversTheWindowAndTakesItsTouches) {
    loader->showLoader();
    auto shown = overlays();
    ASSERT_EQ(shown.size(), 1u);
    auto overlay = shown[0];
    // Subviews are drawn in order, so the last one lies over everything else in the window.
    EXPECT_EQ(window->subviews().back(), overlay);
    EXPECT_EQ(overlay->frame(), window->frame());
    EXPECT_EQ(overlay->backgroundColor(), UIColor(0, 0, 0, 0.8));
    EXPECT_EQ(loader->backgroundView, overlay);
    EXPECT_EQ(loader->superview(), overlay);
    // The centre is 147.5 + 40 across and 293.5 + 40 down, so the tap at {187, 333} below falls on
    // the loader, and the one at {10, 10} on the bare overlay.
    EXPECT_EQ(loader->frame(), (CGRect{147.5, 293.5, 80, 80}));
    // Half of the 80-point side, which with masksToBounds clips the loader to a circle.
    EXPECT_DOUBLE_EQ(loader->layer()->cornerRadius, 40);
    EXPECT_TRUE(loader->layer()->masksToBounds);
    EXPECT_EQ(loader->backgroundColor(), UIColor::clear());
    EXPECT_FALSE(loader->isHidden());
    EXPECT_TRUE(loader->isAnimating);
    EXPECT_FALSE(window->isUserInteractionEnabled());
    // Nothing in the window can be tapped.
    EXPECT_EQ(window->sendTap({10, 10}), nullptr);
    EXPECT_EQ(window->sendTap({187, 333}), nullptr);

    // Every layout pass while shown turns the touches off again.
    window->setUserInteractionEnabled(true);
    // Called directly, without the run loop, to show that the layout itself turns the touches off.
    loader->layoutSubviews();
    EXPECT_FALSE(window->isUserInteractionEnabled());
}

TEST_F(QelLoaderTest, DotsAndTheirAnimations) {
    loader->showLoader();
    auto reps = replicators();
    ASSERT_EQ(reps.size(), 1u);
    auto replicator = reps[0];
    EXPECT_EQ(replicator->frame(), (CGRect{0, 0, 80, 80}));
    // One dot is drawn ten times, each copy turned a further 2π / 10, or 36 degrees, to close the
    // ring. Each copy lags by 0.1 s, so the ten delays span 1 s, the same as one shrink and
    // regrowth of a dot (0.5 s each way).
    EXPECT_EQ(replicator->instanceCount, 10);
    EXPECT_DOUBLE_EQ(replicator->instanceDelay, 0.1);
    EXPECT_EQ(replicator->instanceTransform,
              kestrova::platform::CATransform3DMakeRotation(2 * std::numbers::pi / 10, 0, 0, 1));

    ASSERT_EQ(replicator->sublayers().size(), 1u);
    auto dot = replicator->sublayers()[0];
    // d is about 14.55, so the dot is about 11.19 wide with a radius of 5.59, which makes it
    // round.
    const double d = 80 / 5.5;
    // The expected origin is rounded to two decimals, hence the tolerance of 0.005.
    EXPECT_NEAR(dot->frame().origin.x, 61.82, 0.005);
    EXPECT_NEAR(dot->frame().origin.y, 32.73, 0.005);
    EXPECT_DOUBLE_EQ(dot->frame().width(), d / 1.3);
    EXPECT_DOUBLE_EQ(dot->cornerRadius, d / 1.3 / 2);
    EXPECT_EQ(dot->backgroundColor, UIColor::red());

    auto scale = std::dynamic_pointer_cast<kestrova::platform::CABasicAnimation>(
        dot->animation("scaleAnimation"));
    // Stops the test if the animation is absent or of another kind, before the pointer is used.
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->keyPath, "transform.scale");
    EXPECT_EQ(scale->toValue, kestrova::platform::CAAnimationValue(0.4));
    // With no starting value set, Core Animation starts from the layer's present scale.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(scale->fromValue));
    EXPECT_DOUBLE_EQ(scale->duration, 0.5);
    EXPECT_TRUE(scale->autoreverses);
    EXPECT_TRUE(scale->repeatsForever());
    EXPECT_EQ(scale->timingFunction, kestrova::platform::CAMediaTimingFunctionName::easeInEaseOut);

    // The turn is on the replicator, not on the dot, so the ring moves as a whole.
    auto turn = std::dynamic_pointer_cast<kestrova::platform::CABasicAnimation>(
        replicator->animation("rotationAnimation"));
    ASSERT_TRUE(turn);
    EXPECT_EQ(turn->keyPath, "transform.rotation");
    // One full turn in 6 s, 60 degrees a second. It ends where it began and runs at an even speed,
    // so it can repeat without reversing and show no jump.
    EXPECT_EQ(turn->toValue, kestrova::platform::CAAnimationValue(-2 * std::numbers::pi));
    EXPECT_DOUBLE_EQ(turn->duration, 6);
    EXPECT_FALSE(turn->autoreverses);
    EXPECT_TRUE(turn->repeatsForever());
    EXPECT_EQ(turn->timingFunction, kestrova::platform::CAMediaTimingFunctionName::linear);

    auto colours = std::dynamic_pointer_cast<kestrova::platform::CAKeyframeAnimation>(
        dot->animation("colorAnimation"));
    ASSERT_TRUE(colours);
    EXPECT_EQ(colours->keyPath, "backgroundColor");
    EXPECT_EQ(colours->values,
              (std::vector<kestrova::platform::CAAnimationValue>{
                  UIColor::red(), UIColor::blue(), UIColor::orange(), UIColor::purple()}));
    // Red to purple takes 2 s and the way back another 2, a cycle of 4 s that does not keep step
    // with the 1 s of the scaling.
    EXPECT_DOUBLE_EQ(colours->duration, 2);
    EXPECT_TRUE(colours->autoreverses);
    EXPECT_TRUE(colours->repeatsForever());
}

TEST_F(QelLoaderTest, ThemeColoursWhenBothAreSetAtCreation) {
    uiHandler().colorStore.primary_color = UIColor(1, 0.4, 0.8, 1);
    auto onlyPrimary = std::make_shared<QelLoader>();
    // A primary colour alone is not enough: the loader falls back to its four built-in colours.
    EXPECT_EQ(onlyPrimary->colors.size(), 4u);

    uiHandler().colorStore.active_color = UIColor(0.8, 0, 0.6, 1);
    auto themed = std::make_shared<QelLoader>();
    // The primary colour comes first, the active one second.
    EXPECT_EQ(themed->colors, (std::vector<UIColor>{UIColor(1, 0.4, 0.8, 1), UIColor(0.8, 0, 0.6, 1)}));

    // Later changes of the theme do not reach a loader already made.
    uiHandler().colorStore.primary_color = UIColor::green();
    EXPECT_EQ(themed->colors[0], UIColor(1, 0.4, 0.8, 1));
}

TEST_F(QelLoaderTest, TheCentreImageViewShowsNothing) {
    loader->showLoader();
    std::vector<std::shared_ptr<kestrova::platform::UIImageView>> images;
    for (const auto& view : loader->subviews()) {
        if (auto image = std::dynamic_pointer_cast<kestrova::platform::UIImageView>(view))
            images.push_back(image);
    }
    ASSERT_EQ(images.size(), 1u);
    // A margin of 24 on either side of 32 fills the 80 points, so the view sits in the middle; its
    // radius of 16 makes it a circle.
    EXPECT_EQ(images[0]->frame(), (CGRect{24, 24, 32, 32}));
    EXPECT_EQ(images[0]->image(), nullptr);
    EXPECT_EQ(images[0]->contentMode(), kestrova::platform::UIView::ContentMode::scaleAspectFit);
    EXPECT_DOUBLE_EQ(images[0]->layer()->cornerRadius, 16);
    EXPECT_TRUE(images[0]->clipsToBounds());
}

TEST_F(QelLoaderTest, ShowingTwiceDeepensTheDimmingAndOneHideEndsBoth) {
    auto& center = kestrova::platform::NotificationCenter::defaultCenter();
    // The notification center is shared by the process, so observers are counted against what was
    // there before.
    const auto observersBefore = observerCountForTesting(center);
    loader->showLoader();
    auto firstReplicator = replicators().at(0);
    loader->showLoader();

    auto shown = overlays();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(loader->superview(), shown[1]);
    // A view has one superview, so the second overlay takes the loader and leaves the first behind
    // as plain dimming.
    EXPECT_TRUE(shown[0]->subviews().empty());
    // Two showings add one observer; a second one would restart the animation twice on a resume.
    EXPECT_EQ(observerCountForTesting(center), observersBefore + 1);
    ASSERT_EQ(replicators().size(), 1u);  // the running animation is left as it is
    EXPECT_EQ(replicators()[0], firstReplicator);

    loader->hideLoader();
    // One hide removes both overlays, including the first, which the loader no longer sits in.
    EXPECT_TRUE(overlays().empty());
    EXPECT_TRUE(window->isUserInteractionEnabled());
    EXPECT_TRUE(loader->layer()->sublayers().empty());
    EXPECT_FALSE(loader->isAnimating);
    EXPECT_TRUE(loader->isHidden());
    EXPECT_EQ(loader->backgroundView, shown[1]);  // kept after a hide
    // The observation stays after a hide.
    EXPECT_EQ(observerCountForTesting(center), observersBefore + 1);

    // The touches are turned off by hand so that a second hide which acted on the window would be
    // seen turning them on.
    window->setUserInteractionEnabled(false);
    loader->hideLoader();  // stopped: nothing happens, not even to the window
    EXPECT_FALSE(window->isUserInteractionEnabled());
}

TEST_F(QelLoaderTest, TheLayoutPassAfterAShowingLeavesAHiddenLoaderAlone) {
    // A request that ends within the same turn of the main queue as its showing.
    loader->showLoader();
    // The hide comes before the main queue is drained, so a layout pass asked for by the showing
    // runs on a loader already hidden. If that pass turned the touches off, nothing would turn
    // them on again.
    loader->hideLoader();
    kestrova::platform::RunLoop::main().drain();
    EXPECT_TRUE(window->isUserInteractionEnabled());
    EXPECT_FALSE(loader->isAnimating);
    EXPECT_TRUE(loader->layer()->sublayers().empty());

    // While shown, the platform's own layout passes keep the window's touches off.
    loader->showLoader();
    window->setUserInteractionEnabled(true);
    // Marks the loader for layout; the pass itself runs in the drain below.
    loader->setNeedsLayout();
    kestrova::platform::RunLoop::main().drain();
    EXPECT_FALSE(window->isUserInteractionEnabled());
    EXPECT_EQ(replicators().size(), 1u);
}

TEST_F(QelLoaderTest, HidingALoaderThatIsNotShownChangesNothing) {
    auto other = std::make_shared<kestrova::platform::UIView>();
    // A foreign view under the overlay's own identifier: a hide that searched the window without
    // first checking that the loader runs would take it down.
    other->setAccessibilityIdentifier("CustomLoader");
    window->addSubview(other);
    window->setUserInteractionEnabled(false);
    loader->hideLoader();
    EXPECT_EQ(other->superview(), window);
    EXPECT_FALSE(window->isUserInteractionEnabled());
}

TEST_F(QelLoaderTest, ResumeRestartsTheAnimationUnderTheSameOverlay) {
    loader->showLoader();
    // The loader observes this notification once it has been shown, so posting it stands for the
    // host coming back to the foreground.
    kestrova::platform::NotificationCenter::defaultCenter().post(
        NSExtensionHostDidBecomeActiveNotification);
    // The exchange under way still holds the screen: the overlay stays and takes the touches.
    EXPECT_EQ(overlays().size(), 1u);
    EXPECT_FALSE(window->isUserInteractionEnabled());
    EXPECT_TRUE(loader->isAnimating);
    EXPECT_FALSE(loader->isHidden());
    ASSERT_EQ(replicators().size(), 1u);  // rebuilt, not doubled

    loader->hideLoader();
    EXPECT_TRUE(overlays().empty());
    EXPECT_TRUE(window->isUserInteractionEnabled());
    EXPECT_TRUE(loader->layer()->sublayers().empty());
    EXPECT_FALSE(loader->isAnimating);

    // A resume of a stopped loader does nothing.
    loader->ResumeLoader();
    // Called directly this time, to show that the resume itself checks whether the loader runs.
    EXPECT_FALSE(loader->isAnimating);
    EXPECT_TRUE(loader->layer()->sublayers().empty());
}

TEST_F(QelLoaderTest, WithoutAKeyWindowOnlyTheLoaderItselfChanges) {
    // Leaves the application without a key window, so the showing has nothing to cover.
    resetForTesting(kestrova::platform::UIApplication::shared());
    loader->showLoader();
    EXPECT_TRUE(loader->isAnimating);
    EXPECT_EQ(loader->superview(), loader->backgroundView);
    // The overlay is still made and still holds the loader, but it hangs in no window.
    EXPECT_EQ(loader->backgroundView->window(), nullptr);
    loader->hideLoader();
    EXPECT_FALSE(loader->isAnimating);
    EXPECT_TRUE(loader->isHidden());
}

// The shared loader stays up while anyone holds it, whoever lets go first: one exchange's end never
// takes down the overlay of another, nor the sentence the check holds it with. An overlay that the
// screens' end took down leaves the holds made before it with nothing to hold.
TEST_F(QelLoaderTest, TheSharedLoaderStaysUpWhileAnyoneHoldsIt) {
    const auto shared = QelLoader::shared();
    // Looks for the label beside the loader on an overlay, which is where a hold's sentence is
    // put.
    const auto sentenceShown = [&] {
        for (const auto& overlay : overlays()) {
            for (const auto& view : overlay->subviews()) {
                auto label = std::dynamic_pointer_cast<kestrova::platform::UILabel>(view);
                if (label && label->text() == "Checking") return true;
            }
        }
        return false;
    };
    // The hold lasts as long as the returned handle; resetting the handle lets go.
    auto exchange = QelLoader::hold();
    auto check = QelLoader::hold("Checking");
    EXPECT_EQ(overlays().size(), 1u);  // the sentence goes under the loader already up
    EXPECT_TRUE(sentenceShown());
    exchange.reset();
    EXPECT_TRUE(shared->isAnimating) << "the exchange's end took the check's loader down";
    EXPECT_FALSE(window->isUserInteractionEnabled());
    EXPECT_TRUE(sentenceShown());
    // The last hold goes, and with it the overlay, the block on touches and the sentence.
    check.reset();
    EXPECT_FALSE(shared->isAnimating);
    EXPECT_TRUE(overlays().empty());
    EXPECT_TRUE(window->isUserInteractionEnabled());
    EXPECT_FALSE(shared->statusText);

    auto before = QelLoader::hold();
    // Takes the overlay down while a hold is still living. That hold must not count against the
    // showing that follows.
    KestrovaUIHandler::clearOverlays();
    EXPECT_TRUE(window->isUserInteractionEnabled());
    auto after = QelLoader::hold();
    // If this late release were counted, it would cancel the hold made after the clearing and hide
    // a loader still needed.
    before.reset();
    EXPECT_TRUE(shared->isAnimating)
        << "a hold from before the screens' end took a later loader down";
    after.reset();
    EXPECT_FALSE(shared->isAnimating);
    EXPECT_TRUE(overlays().empty());

    // Each hold says what it waits for: the latest living one's sentence stands under the loader,
    // on the one overlay.
    const auto sentences = [&] {
        std::vector<std::string> texts;
        for (const auto& overlay : overlays()) {
            for (const auto& view : overlay->subviews()) {
                if (auto label = std::dynamic_pointer_cast<kestrova::platform::UILabel>(view))
                    texts.push_back(label->text().value_or(""));
            }
        }
        return texts;
    };
    auto paying = QelLoader::hold("Paying");
    auto plain = QelLoader::hold();
    // The later hold has no sentence of its own and leaves the earlier one's standing.
    EXPECT_EQ(sentences(), std::vector<std::string>{"Paying"});
    auto checking = QelLoader::hold("Checking the login");
    EXPECT_EQ(sentences(), std::vector<std::string>{"Checking the login"});
    // An older hold ends under a newer sentence, and what is shown does not change.
    paying.reset();
    EXPECT_EQ(sentences(), std::vector<std::string>{"Checking the login"});
    auto resending = QelLoader::hold("Resending");
    EXPECT_EQ(sentences(), std::vector<std::string>{"Resending"});
    // The newest sentence ends and the latest one still held comes back. That is the login
    // check's, since "Paying" has already been let go.
    resending.reset();
    EXPECT_EQ(sentences(), std::vector<std::string>{"Checking the login"});
    checking.reset();
    EXPECT_TRUE(sentences().empty()) << "a sentence outlived its hold";
    // The hold without a sentence still keeps the loader up, now with no text under it.
    EXPECT_TRUE(shared->isAnimating);
    plain.reset();
    EXPECT_TRUE(overlays().empty());
}

TEST_F(QelLoaderTest, SharedLoaderOutlivesItsInstanceSlot) {
    auto shared = QelLoader::shared();
    ASSERT_TRUE(shared);
    EXPECT_EQ(QelLoader::shared(), shared);
    shared->showLoader();
    shared->hideLoader();  // empties the slot
    // The slot is empty after a hide, yet shared() goes on returning the same loader, so a caller
    // must not take an empty slot to mean that no shared loader exists.
    EXPECT_EQ(QelLoader::sharedInstance(), nullptr);
    EXPECT_EQ(QelLoader::shared(), shared);
}

TEST_F(QelLoaderTest, RandomColourIsOpaque) {
    // The colour is random, so the range is checked over twenty draws: components from 0 up to but
    // not including 1, and full opacity.
    for (int i = 0; i < 20; ++i) {
        const auto c = loader->randomColor().components();
        EXPECT_GE(c.red, 0);
        EXPECT_LT(c.red, 1);
        EXPECT_GE(c.blue, 0);
        EXPECT_LT(c.blue, 1);
        EXPECT_EQ(c.alpha, 1);
    }
}

}  // namespace
}  // namespace kestrova
