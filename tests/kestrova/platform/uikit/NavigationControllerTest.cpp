/*
 * Checks how a navigation controller changes its stack and which life-cycle calls its children
 * get, in what order. The children write into one shared log, and each test compares it in two
 * steps: right after the request, then after the clock has been advanced by the length of a
 * transition. The first step shows what happens at once, the second what waits for the end of the
 * animation. Later tests cover finding the controller from a child, dismissing it from there, and
 * the process-wide orientation overrides.
 */
#include <gtest/gtest.h>

#include "LifecycleLog.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;
using namespace uikit_test;
using Strings = std::vector<std::string>;

namespace {

class NavigationControllerTest : public test_support::UIKitTest {
protected:
    // Empties the log as it hands it over, so each comparison covers only the calls since the last
    // one. The list is cleared in place, since the controllers hold the same one.
    Strings take() {
        Strings out = *log;
        log->clear();
        return out;
    }
    // A navigation controller with `first` as root, presented full screen from the host.
    std::shared_ptr<UINavigationController> presentNavigation(
        const std::shared_ptr<UIViewController>& first) {
        auto nav = std::make_shared<UINavigationController>();
        nav->setNavigationBarHidden(true, false);
        nav->setViewControllers({first}, false);
        nav->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
        host()->present(nav, true);
        // Lets the presentation finish before the log is cleared, or its late calls, such as
        // viewDidAppear, would turn up in the test's first comparison.
        test_support::advance(UIViewController::animatedTransitionDuration);
        log->clear();
        return nav;
    }
    Log log = makeLog();
};

}  // namespace

// Sets a stack of two while nothing is on screen, then presents it. The parent calls come at once
// for both controllers, but loading and appearing come with the presentation, and only for the top
// one.
TEST_F(NavigationControllerTest, StackSetOffScreenGivesOnlyTheTopItsAppearanceWhenPresented) {
    auto a = controller("A", log);
    auto b = controller("B", log);
    auto nav = std::make_shared<UINavigationController>();
    nav->setViewControllers({a, b}, false);
    // Every willMove comes before the first didMove: the calls go through the stack twice, not
    // controller by controller.
    EXPECT_EQ(take(), (Strings{"A.willMove(parent)", "B.willMove(parent)", "A.didMove(parent)",
                               "B.didMove(parent)"}));
    EXPECT_EQ(a->navigationController(), nav);
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_FALSE(a->isViewLoaded())
        << "nothing is loaded before the navigation controller's view is";

    nav->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    host()->present(nav, true);
    test_support::advance(UIViewController::animatedTransitionDuration);
    // The navigation controller is what gets presented, yet its child reports the flag as well. By
    // viewDidAppear the flag is gone.
    EXPECT_EQ(take(), (Strings{"B.loadView", "B.viewDidLoad", "B.viewWillAppear [presented]",
                               "B.viewDidAppear"}));
    EXPECT_FALSE(a->isViewLoaded());
    EXPECT_EQ(b->view()->superview(), nav->view());
    EXPECT_EQ(b->view()->frame(), nav->view()->bounds());
}

TEST_F(NavigationControllerTest, PushOrdersLifeCycleCallsAsThePlatform) {
    auto a = controller("A", log);
    auto nav = presentNavigation(a);
    auto b = controller("B", log);
    // The stack, the loading and the "will" calls are done when this returns. The "did" calls and
    // didMove wait for the transition.
    nav->pushViewController(b, true);
    EXPECT_EQ(take(), (Strings{"B.willMove(parent)", "B.loadView", "B.viewDidLoad",
                               "A.viewWillDisappear", "B.viewWillAppear [moving-to]"}));
    EXPECT_EQ(nav->topViewController(), b) << "the stack changes at once";
    test_support::advance(UIViewController::animatedTransitionDuration);
    // The old top finishes leaving before the new one finishes arriving. The moving-to flag still
    // holds in viewDidAppear and is down once the transition is over.
    EXPECT_EQ(take(),
              (Strings{"A.viewDidDisappear", "B.viewDidAppear [moving-to]", "B.didMove(parent)"}));
    EXPECT_FALSE(b->isMovingToParent());
    EXPECT_EQ(a->view()->superview(), nullptr) << "only the top view stays in the navigation view";
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{a, b}));
}

TEST_F(NavigationControllerTest, PopOrdersLifeCycleCallsAsThePlatform) {
    auto a = controller("A", log);
    auto nav = presentNavigation(a);
    auto b = controller("B", log);
    // Pushed only to give the pop something to take off. The advance and the clear keep the push's
    // own calls out of the comparisons below.
    nav->pushViewController(b, false);
    test_support::advance(UIViewController::animatedTransitionDuration);
    log->clear();

    auto popped = nav->popViewController(true);
    EXPECT_EQ(popped, b);
    // willMove(none) comes first when leaving and didMove(none) last, after both controllers'
    // appearance calls. Only B carries moving-from; A was in the stack all along and has no flag.
    EXPECT_EQ(take(), (Strings{"B.willMove(none)", "B.viewWillDisappear [moving-from]",
                               "A.viewWillAppear"}));
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(take(), (Strings{"B.viewDidDisappear", "A.viewDidAppear", "B.didMove(none)"}));
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(b->navigationController(), nullptr);
    // Refused with a null result and no life-cycle call, as the empty log shows.
    EXPECT_EQ(nav->popViewController(true), nullptr) << "the root is never popped";
    EXPECT_TRUE(log->empty());
}

TEST_F(NavigationControllerTest, ShowPushesInsideANavigationControllerAndPresentsOutsideOne) {
    auto a = controller("A", log);
    auto nav = presentNavigation(a);
    auto b = controller("B", log);
    // A has a navigation controller, so show becomes a push onto its stack.
    a->show(b);
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_EQ(b->navigationController(), nav);

    // Pushing a controller already in the stack is refused.
    nav->pushViewController(a, false);
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(nav->viewControllers().size(), 2u);

    auto c = controller("C", log);
    auto plain = controller("P", log);
    b->present(plain, false);
    test_support::advance(UIViewController::animatedTransitionDuration);
    // P is presented by B but is not in the stack, so it finds no navigation controller and show
    // presents C from P instead.
    plain->show(c);
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(plain->presentedViewController(), c);
    EXPECT_EQ(c->navigationController(), nullptr);
}

TEST_F(NavigationControllerTest,
       NavigationControllerIsFoundThroughTheParentChainAndDismissedWholeFromAChild) {
    auto a = controller("A", log);
    auto nav = presentNavigation(a);
    auto page = controller("page", log);
    // The order for adding a child by hand: addChild, then its view, then didMove. The child's
    // parent link is what the lookup below climbs, from page to A to the navigation controller.
    a->addChild(page);
    a->view()->addSubview(page->view());
    page->didMove(a.get());
    EXPECT_EQ(page->navigationController(), nav) << "a grandchild finds it too";
    log->clear();

    bool dismissed = false;
    // The page presented nothing and was not presented itself, so the dismissal passes up to the
    // navigation controller that the host presented, and takes it off whole.
    page->dismiss(true, [&] { dismissed = true; });
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(host()->presentedViewController(), nullptr);
    EXPECT_EQ(nav->viewIfLoaded()->window(), nullptr);
    EXPECT_EQ(host()->view()->window(), window());
    // Each call reaches A before the page inside it, and both report dismissed though the request
    // came from the page.
    EXPECT_EQ(take(),
              (Strings{"A.viewWillDisappear [dismissed]", "page.viewWillDisappear [dismissed]",
                       "A.viewDidDisappear", "page.viewDidDisappear"}));
}

TEST_F(NavigationControllerTest, OrientationsFollowAProcessWideOverride) {
    struct Portrait : UIViewController {
        UIInterfaceOrientationMask supportedInterfaceOrientations() const override {
            return UIInterfaceOrientationMask::portrait;
        }
    };
    auto top = std::make_shared<Portrait>();
    auto nav = std::make_shared<UINavigationController>(top);
    // Without an override the top controller is not consulted: it allows portrait only, yet the
    // answer is allButUpsideDown.
    EXPECT_EQ(nav->supportedInterfaceOrientations(), UIInterfaceOrientationMask::allButUpsideDown);
    UINavigationController::setSupportedInterfaceOrientationsOverride(
        [](const UINavigationController& n) {
            // The visible controller may be null when the stack is empty, so there is a fallback.
            auto visible = n.visibleViewController();
            return visible ? visible->supportedInterfaceOrientations()
                           : UIInterfaceOrientationMask::portrait;
        });
    UINavigationController::setShouldAutorotateOverride(
        [](const UINavigationController&) { return false; });
    EXPECT_EQ(nav->supportedInterfaceOrientations(), UIInterfaceOrientationMask::portrait);
    EXPECT_FALSE(nav->shouldAutorotate());
    // The overrides belong to the class, not to `nav`, and would carry over into later tests if
    // left set. Null brings the default back, as the last check shows for autorotation.
    UINavigationController::setSupportedInterfaceOrientationsOverride(nullptr);
    UINavigationController::setShouldAutorotateOverride(nullptr);
    EXPECT_TRUE(nav->shouldAutorotate());
}
