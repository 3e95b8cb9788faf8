/*
 * Tests the shared application object, its windows, and the device values that can be replaced for
 * a test. Windows register with the application, which tracks the key window, and a root
 * controller gets its lifecycle callbacks when its window is shown or when it is replaced. State
 * changes are observed through the notification centre, and opened addresses through lists the
 * application keeps. The application, screen and device outlive a single test, so some tests put
 * their changes back themselves.
 */
#include <gtest/gtest.h>

#include "LifecycleLog.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIDevice.h"
#include "kestrova/platform/uikit/UIKitTesting.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;
using namespace uikit_test;
using Strings = std::vector<std::string>;

namespace {
class ApplicationTest : public test_support::UIKitTest {};
}  // namespace

TEST_F(ApplicationTest, KeyWindowScreenAndStatusBar) {
    auto& app = UIApplication::shared();
    EXPECT_EQ(app.keyWindow(), window());
    EXPECT_TRUE(window()->isKeyWindow());
    EXPECT_EQ(UIScreen::main().bounds(), (CGRect{0, 0, 375, 667}));
    EXPECT_EQ(UIScreen::main().scale(), 2);
    EXPECT_EQ(app.statusBarFrame(), (CGRect{0, 0, 375, 20}));
    app.setStatusBarHeight(44);
    UIScreen::main().setBounds({0, 0, 414, 896});
    // The width follows the screen's new bounds, while the height is the value set separately: 414
    // by 44.
    EXPECT_EQ(app.statusBarFrame(), (CGRect{0, 0, 414, 44}));

    auto second = std::make_shared<UIWindow>();
    EXPECT_EQ(second->bounds(), (CGRect{0, 0, 414, 896})) << "a new window takes the screen";
    EXPECT_TRUE(second->isHidden());
    second->makeKeyAndVisible();
    EXPECT_EQ(app.keyWindow(), second);
    EXPECT_EQ(app.windows().size(), 2u);
    second->setHidden(true);
    // Key status does not fall back to the fixture's window, even though that window is still
    // registered.
    EXPECT_EQ(app.keyWindow(), nullptr) << "a hidden window is no longer key";

    resetForTesting(app);
    EXPECT_EQ(app.keyWindow(), nullptr);
    EXPECT_TRUE(app.windows().empty());
    // The reset also undoes the height of 44 set above and returns to the default of 20.
    EXPECT_EQ(app.statusBarFrame().size.height, 20);
}

TEST_F(ApplicationTest, RootControllerAppearsWithItsWindow) {
    auto log = makeLog();
    auto root = controller("root", log);
    auto w = std::make_shared<UIWindow>();
    w->setRootViewController(root);
    // Setting the root loads its view even though the window is still hidden. The two entries are
    // loadView and viewDidLoad; the appear callbacks wait for the window to be shown.
    EXPECT_TRUE(log->size() == 2u) << "loaded, not yet shown";
    w->makeKeyAndVisible();
    EXPECT_EQ(*log, (Strings{"root.loadView", "root.viewDidLoad",
                             "root.viewWillAppear(no animation)", "root.viewDidAppear"}));
    EXPECT_EQ(root->view()->frame(), w->bounds());
    EXPECT_EQ(w->topPresentedViewController(), root);

    log->clear();
    auto next = controller("next", log);
    w->setRootViewController(next);
    // The old root finishes both of its disappear callbacks before the new root's view is even
    // loaded.
    EXPECT_EQ(*log, (Strings{"root.viewWillDisappear", "root.viewDidDisappear", "next.loadView",
                             "next.viewDidLoad", "next.viewWillAppear(no animation)",
                             "next.viewDidAppear"}));
    EXPECT_EQ(root->view()->window(), nullptr);
}

TEST_F(ApplicationTest, StateChangesPostThePlatformsNotificationsInOrder) {
    auto& app = UIApplication::shared();
    Strings seen;
    std::vector<std::shared_ptr<NotificationObserverToken>> tokens;
    for (const auto& name :
         {UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
          UIApplicationWillEnterForegroundNotification, UIApplicationDidBecomeActiveNotification}) {
        // All four observers append to the same list, so it shows the order across different
        // notifications and not just how often each one arrives.
        tokens.push_back(NotificationCenter::defaultCenter().addObserver(
            name, [&seen, &app](const Notification& n) {
                EXPECT_EQ(n.object, &app);
                seen.push_back(n.name);
            }));
    }
    // Going from active to background passes through inactive, so this one call posts two
    // notifications.
    app.enterBackground();
    EXPECT_EQ(app.applicationState(), UIApplication::State::background);
    app.enterBackground();  // already there: nothing
    app.becomeActive();
    EXPECT_EQ(app.applicationState(), UIApplication::State::active);
    // Losing and regaining focus without entering the background posts one notification each way,
    // with no foreground notice. In total: two to leave, two to return, two here, six entries.
    app.resignActive();
    app.becomeActive();
    EXPECT_EQ(
        seen,
        (Strings{
            UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
            UIApplicationWillEnterForegroundNotification, UIApplicationDidBecomeActiveNotification,
            UIApplicationWillResignActiveNotification, UIApplicationDidBecomeActiveNotification}));
}

TEST_F(ApplicationTest, OpeningAddressesIsRecordedAndAnsweredByARule) {
    auto& app = UIApplication::shared();
    auto mail = URL::make("mailto:support@example.com");
    auto app1 = URL::make("fb://profile/123");
    ASSERT_TRUE(mail && app1);
    EXPECT_TRUE(app.canOpenURL(*mail));
    EXPECT_FALSE(app.canOpenURL(*app1)) << "another application's scheme, not installed";
    // Starts empty so that "not called" differs from "called with false": an empty optional does
    // not compare equal to false below.
    std::optional<bool> opened;
    app.open(*app1, [&](bool ok) { opened = ok; });
    // The answer is delivered through the run loop, not from inside open, so the loop has to run
    // first.
    test_support::runUntilIdle();
    EXPECT_EQ(opened, false);

    // Once a handler is set, it decides about the same address that was refused above.
    app.setCanOpenURLHandler([](const URL& url) { return url.scheme() == "fb"; });
    EXPECT_TRUE(app.canOpenURL(*app1));
    app.open(*mail);
    // An attempt is recorded even when it fails: the first entry is the one that was answered with
    // false.
    EXPECT_EQ(app.openedURLs(), (Strings{"fb://profile/123", "mailto:support@example.com"}));
    // Three entries for the three canOpenURL calls above. Calling open adds nothing to this list.
    EXPECT_EQ(app.canOpenURLQueries(),
              (Strings{"mailto:support@example.com", "fb://profile/123", "fb://profile/123"}));
}

TEST_F(ApplicationTest, DeviceReadsItsInjectableValues) {
    UIDevice::setMachineIdentifierForTesting("iPhone11,8");
    UIDevice::setSystemVersionForTesting("12.4");
    EXPECT_EQ(UIDevice::machineIdentifier(), "iPhone11,8");
    EXPECT_EQ(UIDevice::current().systemVersion(), "12.4");
    // The major version is the number before the first dot of "12.4".
    EXPECT_EQ(UIDevice::current().systemMajorVersion(), 12);
    EXPECT_EQ(UIDevice::current().model(), "iPhone");
    EXPECT_EQ(UIDevice::current().systemName(), "iOS");
    // The overrides are static and would carry over into later tests. Passing nullopt brings back
    // the defaults, whose major version is checked to be at least 11.
    UIDevice::setMachineIdentifierForTesting(std::nullopt);
    UIDevice::setSystemVersionForTesting(std::nullopt);
    EXPECT_GE(UIDevice::current().systemMajorVersion(), 11);
}
