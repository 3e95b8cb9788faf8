/*
 * Follows view controllers through loading, presentation, dismissal, containment and layout by
 * comparing the order in which their hooks are called. The controllers of a test write to one
 * shared log, which a test reads and empties between steps. A transition is checked in two halves:
 * the calls made at once inside present or dismiss, and those made after the test clock has moved
 * on. Completions come later than the call that asked for them, so a test has to advance the clock
 * or drain the main run loop before looking for them.
 */
#include <gtest/gtest.h>

#include "LifecycleLog.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;
using namespace uikit_test;
using Strings = std::vector<std::string>;

namespace {

// Starts each test with controller A as the root of the window and an empty log, so entries for A
// come from the transition under test.
class ViewControllerTest : public test_support::UIKitTest {
protected:
    void SetUp() override {
        UIKitTest::SetUp();
        log = makeLog();
        root = controller("A", log);
        window()->setRootViewController(root);
        // Making A the root may already have logged calls of its own; they are dropped here so
        // that expectations start from the test's first step.
        log->clear();
    }
    Strings take() {
        // Copies and then empties the shared log, so the next call returns only what was logged in
        // between. Comparing the result also proves that no unexpected call slipped in.
        Strings out = *log;
        log->clear();
        return out;
    }
    Log log;
    std::shared_ptr<LoggingController> root;
};

}  // namespace

TEST_F(ViewControllerTest, ViewLoadsLazilyOnceWithTheScreenBounds) {
    // Set before the view exists, because the view takes its size from the screen when it is
    // loaded.
    UIScreen::main().setBounds({0, 0, 320, 568});
    auto b = controller("B", log);
    EXPECT_FALSE(b->isViewLoaded());
    EXPECT_TRUE(log->empty()) << "making a controller loads nothing";
    const auto& view = b->view();
    EXPECT_EQ(view->bounds(), (CGRect{0, 0, 320, 568}));
    EXPECT_EQ(view->owningViewController(), b.get());
    // Asks for the view again in both ways; the single pair of entries below shows that neither
    // loads it a second time.
    b->view();
    b->loadViewIfNeeded();
    EXPECT_EQ(take(), (Strings{"B.loadView", "B.viewDidLoad"}));
}

TEST_F(ViewControllerTest, FullScreenPresentationAndDismissalOrderOnTheClock) {
    auto b = controller("B", log);
    // The style decides who is told: under full screen the presenter gets its disappearance calls,
    // while the default sheet below leaves it without them.
    b->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    root->present(b, true, [&] { log->push_back("presented"); });

    // These are logged before present returns. The view loads first, then the presenter is told it
    // will go, then the new controller that it will come.
    EXPECT_EQ(take(), (Strings{"B.loadView", "B.viewDidLoad", "A.viewWillDisappear",
                               "B.viewWillAppear [presented]"}));
    EXPECT_EQ(b->view()->window(), window()) << "the presented view is on screen at once";
    EXPECT_EQ(root->presentedViewController(), b);
    EXPECT_EQ(b->presentingViewController(), root);

    // Stops 0.01 short of the end and then goes 0.01 past it, which pins the second half of the
    // transition to the full duration and not merely to some later time.
    test_support::advance(UIViewController::animatedTransitionDuration - 0.01);
    EXPECT_TRUE(log->empty());
    test_support::advance(0.02);
    // The completion runs after both hooks, so a caller can rely on the appearance being finished
    // by then.
    EXPECT_EQ(take(), (Strings{"A.viewDidDisappear", "B.viewDidAppear", "presented"}));
    EXPECT_EQ(root->view()->window(), nullptr) << "a full-screen presenter leaves the window";

    b->dismiss(true, [&] { log->push_back("dismissed"); });
    EXPECT_EQ(take(), (Strings{"B.viewWillDisappear [dismissed]", "A.viewWillAppear"}));
    EXPECT_EQ(root->view()->window(), window())
        << "the presenter comes back as the dismissal starts";
    // The duration counts from the dismiss call, so advancing by exactly that much is enough.
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(take(), (Strings{"B.viewDidDisappear", "A.viewDidAppear", "dismissed"}));
    // Uses viewIfLoaded so that the check itself cannot load a view.
    EXPECT_EQ(b->viewIfLoaded()->window(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_FALSE(b->isBeingDismissed());
}

TEST_F(ViewControllerTest, PageSheetLeavesThePresenterOnScreenWithoutCalls) {
    auto b = controller("B", log);  // the default style
    root->present(b, true);
    test_support::advance(UIViewController::animatedTransitionDuration);
    // No entry for A: under a sheet the presenter stays visible, so it is not told that it
    // disappears, nor on dismissal that it comes back.
    EXPECT_EQ(take(), (Strings{"B.loadView", "B.viewDidLoad", "B.viewWillAppear [presented]",
                               "B.viewDidAppear"}));
    EXPECT_EQ(root->view()->window(), window());
    EXPECT_GT(b->view()->frame().origin.y, 0) << "a sheet starts below the status bar";

    b->dismiss(true);
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(take(), (Strings{"B.viewWillDisappear [dismissed]", "B.viewDidDisappear"}));
}

TEST_F(ViewControllerTest, NonAnimatedTransitionsEndAtTheNextTurnOfTheMainQueue) {
    auto b = controller("B", log);
    bool done = false;
    root->present(b, false, [&] { done = true; });
    EXPECT_FALSE(done) << "never inside the call";
    // Runs the work waiting on the main queue without moving the clock, which is why now() still
    // reads 0 afterwards.
    RunLoop::main().drain();
    EXPECT_TRUE(done);
    EXPECT_EQ(RunLoop::main().now(), 0) << "no clock time needed";
}

TEST_F(ViewControllerTest, PresentingWhileAlreadyPresentingIsRefusedAndItsCompletionNeverRuns) {
    auto b = controller("B", log);
    auto c = controller("C", log);
    // The completions add 1, 100 and 1000, so the sum tells which of them ran: 1 means the first
    // alone.
    int completions = 0;
    root->present(b, true, [&] { ++completions; });
    // The second call comes while the first transition is still under way: the first ends at once.
    root->present(c, true, [&] { completions += 100; });
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(root->presentedViewController(), b);
    // The refusal comes before anything is done with C: its view is not loaded and no presenter is
    // recorded.
    EXPECT_FALSE(c->isViewLoaded());
    EXPECT_EQ(c->presentingViewController(), nullptr);

    // Neither can the presented controller be presented a second time elsewhere.
    auto other = controller("O", log);
    // Puts the other controller on screen first, so that its attempt to present B cannot be
    // refused merely for being outside a window.
    b->present(other, false);
    test_support::advance(UIViewController::animatedTransitionDuration);
    other->present(b, false, [&] { completions += 1000; });
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(completions, 1);
}

TEST_F(ViewControllerTest, PresentingFromAControllerOutsideAnyWindowIsRefused) {
    auto detached = controller("D", log);
    // The view is loaded on purpose: what is missing is the window, not the view.
    detached->loadViewIfNeeded();
    auto b = controller("B", log);
    bool ran = false;
    detached->present(b, false, [&] { ran = true; });
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_FALSE(ran);
    EXPECT_EQ(detached->presentedViewController(), nullptr);
}

TEST_F(ViewControllerTest, DismissRule) {
    auto b = controller("B", log);
    auto c = controller("C", log);
    root->present(b, false);
    // Needed although nothing is animated, because such a transition ends at a later turn and the
    // next one should start from a settled state.
    test_support::advance(UIViewController::animatedTransitionDuration);
    b->present(c, false);
    test_support::advance(UIViewController::animatedTransitionDuration);
    log->clear();

    // B presents C: B's dismiss takes C away, B stays.
    b->dismiss(false);
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(take(), (Strings{"C.viewWillDisappear [dismissed]", "C.viewDidDisappear"}));
    EXPECT_EQ(root->presentedViewController(), b);
    EXPECT_EQ(b->presentedViewController(), nullptr);

    // C presents nothing: its presenter dismisses it.
    b->present(c, false);
    test_support::advance(UIViewController::animatedTransitionDuration);
    log->clear();
    // With nothing presented by C, the request passes to its presenter B, and the log is the same
    // as when B was asked directly.
    c->dismiss(false);
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(take(), (Strings{"C.viewWillDisappear [dismissed]", "C.viewDidDisappear"}));
    EXPECT_EQ(root->presentedViewController(), b);

    // The root presents B which presents C: the whole stack goes, top first.
    b->present(c, false);
    test_support::advance(UIViewController::animatedTransitionDuration);
    log->clear();
    bool done = false;
    root->dismiss(true, [&] { done = true; });
    // Both controllers are told at once, top first, and the second halves follow in the same order
    // when the clock has run. A is missing because the sheets did not cover it.
    EXPECT_EQ(take(),
              (Strings{"C.viewWillDisappear [dismissed]", "B.viewWillDisappear [dismissed]"}));
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(take(), (Strings{"C.viewDidDisappear", "B.viewDidDisappear"}));
    EXPECT_TRUE(done);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(b->viewIfLoaded()->window(), nullptr);
    EXPECT_EQ(c->viewIfLoaded()->window(), nullptr);
}

TEST_F(ViewControllerTest, DismissWithNothingToDismissRunsItsCompletionAtTheNextTurn) {
    bool done = false;
    // There is no transition to wait for, yet the completion is still put off to the next turn, so
    // callers see the same order as with a real dismissal. The log stays empty.
    root->dismiss(true, [&] { done = true; });
    EXPECT_FALSE(done);
    RunLoop::main().drain();
    EXPECT_TRUE(done);
    EXPECT_TRUE(log->empty());
}

TEST_F(ViewControllerTest, AChildsPresentationIsCarriedOutByItsContainer) {
    auto child = controller("child", log);
    auto nav = std::make_shared<UINavigationController>(child);
    nav->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    root->present(nav, false);
    test_support::advance(UIViewController::animatedTransitionDuration);

    auto sheet = controller("sheet", log);
    child->present(sheet, true);
    test_support::advance(UIViewController::animatedTransitionDuration);
    // The child made the request, but its container becomes the presenter. Asked for its own
    // presenter, the child in turn names the root, which presented the container.
    EXPECT_EQ(sheet->presentingViewController(), nav);
    EXPECT_EQ(nav->presentedViewController(), sheet);
    EXPECT_EQ(child->presentedViewController(), sheet)
        << "a child sees its container's presentation";
    EXPECT_EQ(child->presentingViewController(), root);
    EXPECT_EQ(nav->visibleViewController(), sheet);

    // The child's dismiss goes to what the container presents, not to the container itself, which
    // stays in the window (how a caller tells that only a sheet over it was closed).
    bool containerStillOnScreen = false;
    // The first dismissal finds the sheet presented by the container and closes that. The window
    // is read inside the completion, where a caller would have to decide whether its container is
    // still showing.
    child->dismiss(true, [&] { containerStillOnScreen = nav->view()->window() != nullptr; });
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_TRUE(containerStillOnScreen);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nav);

    // Now it presents nothing: the child's dismiss closes the container.
    child->dismiss(false);
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(nav->viewIfLoaded()->window(), nullptr);
}

TEST_F(ViewControllerTest, ContainmentForwardsAppearanceToChildrenShownInTheView) {
    auto parent = controller("P", log);
    auto shown = controller("S", log);
    auto hiddenAway = controller("H", log);  // a child whose view is not in the parent's view
    // The order matters: addChild announces the move, adding the view shows it, and didMove ends
    // the move and is called by hand.
    parent->addChild(shown);
    parent->view()->addSubview(shown->view());
    shown->didMove(parent.get());
    parent->addChild(hiddenAway);
    // Loaded but left out of the parent's view, so the missing H entries below are due to where
    // the view is and not to a view that does not exist.
    hiddenAway->loadViewIfNeeded();
    hiddenAway->didMove(parent.get());
    EXPECT_EQ(shown->parent(), parent);
    log->clear();

    parent->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    root->present(parent, true);
    // The parent is told before its child, and the child gets the same presentation flag.
    EXPECT_EQ(take(), (Strings{"A.viewWillDisappear", "P.viewWillAppear [presented]",
                               "S.viewWillAppear [presented]"}));
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(take(), (Strings{"A.viewDidDisappear", "P.viewDidAppear", "S.viewDidAppear"}));

    // A child added to a parent on screen appears as its view enters the window.
    auto late = controller("L", log);
    parent->addChild(late);
    parent->view()->addSubview(late->view());
    late->didMove(parent.get());
    // Each step leaves its trace: addChild logs willMove, asking for the view loads it, adding it
    // to a view in the window logs both appearance calls at once without animation, and didMove
    // comes last.
    EXPECT_EQ(take(),
              (Strings{"L.willMove(parent)", "L.loadView", "L.viewDidLoad",
                       "L.viewWillAppear(no animation)", "L.viewDidAppear", "L.didMove(parent)"}));
    // Removal mirrors adding: here willMove is called by hand and removeFromParent supplies
    // didMove, while taking the view out of its superview gives both disappearance calls in
    // between.
    late->willMove(nullptr);
    late->view()->removeFromSuperview();
    late->removeFromParent();
    EXPECT_EQ(take(), (Strings{"L.willMove(none)", "L.viewWillDisappear", "L.viewDidDisappear",
                               "L.didMove(none)"}));
    EXPECT_EQ(late->parent(), nullptr);
}

TEST_F(ViewControllerTest, RootViewLayoutIsWrappedInTheControllersLayoutHooks) {
    // Logs just the two layout hooks, so the list of calls counts the layout passes.
    struct Layouts : UIViewController {
        std::vector<std::string> calls;
        void viewWillLayoutSubviews() override { calls.push_back("will"); }
        void viewDidLayoutSubviews() override {
            calls.push_back("did");
            // The pass is already done when this hook runs, so the nested request must find
            // nothing to lay out; otherwise the expected "will", "did" would grow.
            view()->layoutIfNeeded();  // as screens do; must not recurse
        }
    };
    auto c = std::make_shared<Layouts>();
    root->present(c, false);
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(c->calls, (Strings{"will", "did"}));
    // Only marks the view. The pass itself runs when the main run loop is drained, adding one more
    // pair of calls.
    c->view()->setNeedsLayout();
    EXPECT_EQ(c->calls.size(), 2u) << "layout waits for the next turn";
    RunLoop::main().drain();
    EXPECT_EQ(c->calls, (Strings{"will", "did", "will", "did"}));
}
