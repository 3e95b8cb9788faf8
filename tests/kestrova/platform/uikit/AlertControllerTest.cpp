/*
 * Drives alerts and action sheets through simulated taps and a clock the tests advance by hand.
 * Presentation and dismissal take time on that clock, so each step is followed by an advance
 * before its outcome is checked. A tap first starts the closing of the alert, and the action's
 * handler runs once that closing is over. The navigation test relies on this order, because its
 * handler dismisses the controller that presented the alert. Other tests check button order,
 * colours, touch blocking and disabled actions.
 */
#include <gtest/gtest.h>

#include "LifecycleLog.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;
using namespace uikit_test;
using Strings = std::vector<std::string>;

namespace {
class AlertControllerTest : public test_support::UIKitTest {};
}  // namespace

TEST_F(AlertControllerTest, TappingAnActionClosesTheAlertBeforeTheHandlerRuns) {
    auto alert =
        std::make_shared<UIAlertController>("Title", "Message", UIAlertController::Style::alert);
    int handled = 0;
    bool goneWhenHandled = false;
    // The handler captures this by reference, and the local alert above keeps the object alive, so
    // the lock succeeds for as long as the test runs.
    std::weak_ptr<UIAlertController> weakAlert = alert;
    alert->addAction(
        UIAlertAction::make("OK", UIAlertAction::Style::default_, [&](UIAlertAction& action) {
            ++handled;
            EXPECT_EQ(action.title(), "OK");
            auto a = weakAlert.lock();
            // Both halves must hold: the host has let go of the alert, and the alert's view has
            // left its window. The view was loaded by the presentation, so viewIfLoaded() is not
            // null here.
            goneWhenHandled = host()->presentedViewController() == nullptr && a &&
                              a->viewIfLoaded()->window() == nullptr;
        }));
    host()->present(alert, true);
    test_support::advance(UIViewController::animatedTransitionDuration);
    ASSERT_EQ(test_support::presentedAlert(), alert);
    EXPECT_EQ(host()->view()->window(), window()) << "an alert leaves its presenter on screen";

    ASSERT_TRUE(test_support::tapAlertAction("OK")) << test_support::dumpViewTree();
    // A successful tap only starts the dismissal. No time has passed on the clock yet, so the
    // handler is still pending.
    EXPECT_EQ(handled, 0) << "the handler waits for the alert to close";
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(goneWhenHandled);
    // A second tap on a closing or closed alert does nothing.
    alert->tapAction("OK");
    // Without this advance, a handler queued by the second tap would not have had time to run, and
    // the count below would prove nothing.
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(handled, 1);
}

TEST_F(AlertControllerTest, ErrorAlertHandlerDismissesTheNavigationControllerForGood) {
    // The library's shape: a full-screen navigation controller over the host, an alert presented
    // from its root screen, whose button closes the navigation controller.
    auto log = makeLog();
    auto hostLog = controller("host", log);
    window()->setRootViewController(hostLog);
    auto splash = controller("splash", log);
    auto nav = std::make_shared<UINavigationController>(splash);
    nav->setNavigationBarHidden(true, false);
    nav->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    // The host controller presents nav full screen, so it leaves the screen here and must receive
    // its appear callbacks again when nav closes.
    hostLog->present(nav, true);
    test_support::advance(UIViewController::animatedTransitionDuration);

    auto alert = std::make_shared<UIAlertController>("⚠️", std::nullopt,
                                                     UIAlertController::Style::alert);
    // In UIKit, dismiss on a controller that still presents another one closes that other one. The
    // alert is presented by nav, so this call reaches nav itself only because the alert has
    // already gone when the handler runs.
    alert->addAction(UIAlertAction::make("OK", UIAlertAction::Style::default_,
                                         [nav](UIAlertAction&) { nav->dismiss(true); }));
    alert->view()->setTintColor(UIColor(1, 0.4, 0.8));
    splash->present(alert, true);
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(alert->presentingViewController(), nav) << "presented by the splash's container";
    // Drops the entries from loading and presenting, so that the list compared at the end holds
    // only what the tap causes.
    log->clear();

    ASSERT_TRUE(test_support::tapAlertAction("OK"));
    // The alert closes, then its handler closes the navigation controller.
    test_support::advance(2 * UIViewController::animatedTransitionDuration);
    EXPECT_EQ(hostLog->presentedViewController(), nullptr);
    EXPECT_EQ(nav->viewIfLoaded()->window(), nullptr);
    EXPECT_EQ(test_support::topViewController(), hostLog);
    // The closing of the alert adds no entry, since splash stayed on screen beneath it. The four
    // entries come from nav closing: both "will" callbacks first, then both "did" callbacks.
    EXPECT_EQ(*log, (Strings{"splash.viewWillDisappear [dismissed]", "host.viewWillAppear",
                             "splash.viewDidDisappear", "host.viewDidAppear"}));
}

TEST_F(AlertControllerTest, ButtonsShowTheActionsInThePlatformsOrderAndTint) {
    auto sheet = std::make_shared<UIAlertController>(std::nullopt, "Pick",
                                                     UIAlertController::Style::actionSheet);
    auto cancel = UIAlertAction::make("Cancel", UIAlertAction::Style::cancel);
    auto remove = UIAlertAction::make("Delete", UIAlertAction::Style::destructive);
    auto keep = UIAlertAction::make("Keep", UIAlertAction::Style::default_);
    // Cancel is added first on purpose: the sheet must show Delete, Keep, Cancel, although the
    // order of adding is Cancel, Delete, Keep.
    sheet->addAction(cancel);
    sheet->addAction(remove);
    sheet->addAction(keep);
    sheet->addAction(UIAlertAction::make("Cancel again", UIAlertAction::Style::cancel));
    EXPECT_EQ(sheet->actions().size(), 3u) << "a second cancel action is refused";
    EXPECT_FALSE(sheet->title().has_value());
    EXPECT_EQ(sheet->message(), "Pick");

    const UIColor tint(0.2, 0.4, 0.6);
    sheet->view()->setTintColor(tint);
    host()->present(sheet, false);
    test_support::advance(UIViewController::animatedTransitionDuration);
    // Positions are read only after presentation and an advance, when the buttons have been laid
    // out. A smaller y is higher on the screen.
    const CGFloat yRemove = sheet->buttonFor(remove)->frame().origin.y;
    const CGFloat yKeep = sheet->buttonFor(keep)->frame().origin.y;
    const CGFloat yCancel = sheet->buttonFor(cancel)->frame().origin.y;
    EXPECT_LT(yRemove, yKeep);
    EXPECT_LT(yKeep, yCancel) << "an action sheet puts cancel last";
    // The tint set on the sheet's view reaches the default-style button, while the destructive
    // button stays red whatever the tint.
    EXPECT_EQ(sheet->buttonFor(keep)->currentTitleColor(), tint);
    EXPECT_EQ(sheet->buttonFor(remove)->currentTitleColor(), UIColor::red());
    EXPECT_EQ(sheet->messageLabel()->text(), "Pick");
}

TEST_F(AlertControllerTest, AnAlertTakesEveryTouchWhileShownAndDisabledActionsDoNothing) {
    auto button = std::make_shared<UIButton>(CGRect{10, 300, 100, 40});
    int taps = 0;
    button->addAction([&](UIControl&) { ++taps; }, UIControl::Event::touchUpInside);
    host()->view()->addSubview(button);
    // Proves the button can be hit before the alert appears, so the failed tap further down is due
    // to the alert alone.
    ASSERT_TRUE(test_support::tap(button));
    EXPECT_EQ(taps, 1);

    auto alert = std::make_shared<UIAlertController>("T", "M", UIAlertController::Style::alert);
    // Adding 100 tells the two sources apart: a leaked button tap would give 2, a handler that ran
    // would give 101.
    auto disabled = UIAlertAction::make("Later", UIAlertAction::Style::default_,
                                        [&](UIAlertAction&) { taps += 100; });
    disabled->setEnabled(false);
    alert->addAction(disabled);
    host()->present(alert, false);
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_FALSE(test_support::tap(button)) << "the dimmed backdrop is in front";
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(test_support::tapAlertAction("Later"));
    // Hands the action straight to the controller, without looking for a button on screen, so the
    // controller itself has to refuse it. The alert must also stay presented.
    alert->tapAction(disabled);
    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(test_support::presentedAlert(), alert);
}
