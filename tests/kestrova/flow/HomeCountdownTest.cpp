// The session countdown and the ways a payment closes without a result: the end of the count
// (over a page, or with nothing over the payment screen), the close button, the time spent in the
// background, and what a closed payment leaves for the next one.

#include <gtest/gtest.h>

#include <algorithm>

#include "kestrova/core/K.h"
#include "kestrova/flow/FlowTestSupport.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/foundation/Timer.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "kestrova/widgets/QelOTPViews.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/public/Kestrova.h"
#include "support/InputDriver.h"

namespace kestrova::testing {
namespace {

// Tests of the count's arithmetic and of what an ended payment leaves behind, all driven by the
// manual clock. A tick writes the remaining seconds to the label and then takes one off, so a
// session of N seconds reaches zero at tick N + 1, and the screens' dismissal needs a further step
// of the clock. Tests that look past the end keep the payment screen in a local pointer, because
// home() finds it through the navigation controller, which is gone by then.
class HomeCountdownTest : public FlowTest {
protected:
    // The minutes go into the simulator before the payment starts, because the session it opens
    // carries them; nullopt means a session without a time-out. The setting stays for later
    // payments of the same test. An ASSERT that fails in here leaves only this helper, which is
    // why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void openWithTimeout(std::optional<std::int64_t> minutes) {
        sim().configure([minutes](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = minutes; });
        ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    }
    // Read from the screen itself: the session's last tick closes the screens, and whether their
    // dismissal has ended by the next look depends on where in its second the count began.
    static std::string countdown(const KestrovaHomeViewController& screen) {
        return screen.timeOutLabel->text().value_or("<none>");
    }
    // Looks at the key window's direct subviews only, where toasts are labels of their own. The
    // window outlives the library's screens, so this also works after they have closed, and labels
    // deeper in a screen don't count.
    static bool toastShown(const std::string& text) {
        for (const auto& view :
             kestrova::platform::UIApplication::shared().keyWindow()->subviews()) {
            auto label = std::dynamic_pointer_cast<kestrova::platform::UILabel>(view);
            if (label && label->text() == text) return true;
        }
        return false;
    }
    // Plays the system's part: the application's going away and coming back reach the screen as
    // notifications, with no real change of state.
    static void post(const std::string& name) {
        kestrova::platform::NotificationCenter::defaultCenter().post(name);
    }
};

// Walks one whole session, 5 × 60 = 300 s. The label shows 300 at tick 1, 299 at tick 2, 1 at tick
// 300 and 0 at tick 301.
TEST_F(HomeCountdownTest, FiveMinutesCountDownOnceASecondAndEndWithTheScreensClosed) {
    ASSERT_NO_FATAL_FAILURE(openWithTimeout(5));
    EXPECT_TRUE(toastShown("Transaction expire time 5 minutes"));
    auto screen = home();
    test_support::advance(1);
    EXPECT_EQ(countdown(*screen), "00:05:00");
    test_support::advance(1);
    EXPECT_EQ(countdown(*screen), "00:04:59");
    test_support::advance(298);
    EXPECT_EQ(countdown(*screen), "00:00:01");
    // With one second left the screens must still be up, which catches a count that ends a tick
    // early.
    EXPECT_EQ(host()->presentedViewController(), navigation());
    test_support::advance(1);  // 301 seconds after the start
    EXPECT_EQ(countdown(*screen), "00:00:00");
    // The timer stops in the same tick that shows zero, so no later tick can show a negative time
    // or end the session twice.
    EXPECT_FALSE(screen->sessionTimer->isValid());
    // The dismissal is animated and starts with the last tick, so the host's screen is looked at a
    // second later.
    test_support::advance(1);
    EXPECT_FALSE(host()->presentedViewController()) << "the library's screens closed";
    EXPECT_TRUE(toastShown("Transaction session time exceeded")) << "over the host's screen";
    EXPECT_FALSE(test_support::presentedAlert());
    // A session that runs out is not a transaction result: the host's delegate must not be called.
    EXPECT_TRUE(hostDelegate->results.empty());
}

TEST_F(HomeCountdownTest, TheStartToastAndTheFirstTickFollowTheSessionsMinutes) {
    struct Case {
        std::int64_t minutes;
        const char* toast;
        const char* firstTick;
    };
    // One minute checks the singular wording; 90 minutes checks that the toast stays in minutes
    // while the label carries into hours: 90 × 60 = 5400 s, shown as 01:30:00.
    for (const Case& c : {Case{1, "Transaction expire time 1 minute", "00:01:00"},
                          Case{90, "Transaction expire time 90 minutes", "01:30:00"}}) {
        SCOPED_TRACE(c.minutes);
        ASSERT_NO_FATAL_FAILURE(openWithTimeout(c.minutes));
        EXPECT_TRUE(toastShown(c.toast));
        EXPECT_EQ(home()->timeOutInSeconds, c.minutes * 60);
        test_support::advance(1);
        EXPECT_EQ(countdown(*home()), c.firstTick);
        // Each round ends its payment before the next one starts: the close, five seconds for the
        // dismissal to finish, then the same release that TearDown makes for a single payment.
        home()->closeButtonTapped(nullptr);
        test_support::advance(5);
        releaseStartedMainObjectsForTesting();
    }
    EXPECT_EQ(KestrovaHomeViewController::formatRemainingTime(5400), "01:30:00");
    EXPECT_EQ(KestrovaHomeViewController::formatRemainingTime(0), "00:00:00");
    // Both 1e300 and 9.3e18 lie above INT64_MAX, about 9.22e18, where a plain conversion from
    // double to a 64-bit integer is undefined. Only a non-empty text is asked for, not particular
    // digits.
    EXPECT_FALSE(KestrovaHomeViewController::formatRemainingTime(1e300).empty()) << "no overflow";
    EXPECT_FALSE(KestrovaHomeViewController::formatRemainingTime(9.3e18).empty());
}

TEST_F(HomeCountdownTest, ATimeOutTooLongToCountInSecondsCountsFromTheLargestNumber) {
    // INT64_MAX / 2 minutes is a valid 64-bit number, but times 60 it would overflow. The product
    // has to stop at INT64_MAX instead of wrapping to a negative count, which would end the
    // session at the first tick.
    ASSERT_NO_FATAL_FAILURE(openWithTimeout(INT64_MAX / 2));
    EXPECT_EQ(home()->timeOutInSeconds, INT64_MAX);
    test_support::advance(2);
    // Two ticks take off exactly two, so the capped value counts down like any other and is not a
    // mark for "no limit".
    EXPECT_EQ(home()->timeOutInSeconds, INT64_MAX - 2);
    EXPECT_NE(countdown(*home()), "<none>");
    EXPECT_EQ(host()->presentedViewController(), navigation());
}

TEST_F(HomeCountdownTest, WithoutATimeOutThereIsNoCountdown) {
    ASSERT_NO_FATAL_FAILURE(openWithTimeout(std::nullopt));
    // No timer is made at all without a time-out, so code that reaches for sessionTimer has to
    // allow for null. The label stays without text, too, and does not show a zero time.
    EXPECT_FALSE(home()->sessionTimer);
    test_support::advance(5);
    EXPECT_EQ(host()->presentedViewController(), navigation()) << "nothing runs out";
    EXPECT_FALSE(home()->timeOutLabel->text());
}

TEST_F(HomeCountdownTest, ATimeOutOfZeroOrLessIsAnnouncedAndEndsAtTheFirstTick) {
    struct Case {
        std::int64_t minutes;
        const char* toast;
    };
    // Zero and negative minutes are given by the gateway, so they differ from no time-out: the
    // toast repeats the number as it came, with the singular word, and a count is started.
    for (const Case& c : {Case{0, "Transaction expire time 0 minute"},
                          Case{-3, "Transaction expire time -3 minute"}}) {
        SCOPED_TRACE(c.minutes);
        ASSERT_NO_FATAL_FAILURE(openWithTimeout(c.minutes));
        EXPECT_TRUE(toastShown(c.toast));
        ASSERT_TRUE(home()->sessionTimer);
        auto screen = home();
        // The first tick already finds nothing left. For -3 minutes the count would be -180 s, yet
        // the label shows 00:00:00, never a negative time.
        test_support::advance(1);
        EXPECT_FALSE(screen->sessionTimer->isValid());
        EXPECT_EQ(screen->timeOutLabel->text(), "00:00:00");
        test_support::advance(1);
        EXPECT_FALSE(host()->presentedViewController()) << "the session ended";
        EXPECT_TRUE(toastShown("Transaction session time exceeded"));
        EXPECT_TRUE(hostDelegate->results.empty());
        test_support::advance(5);
        releaseStartedMainObjectsForTesting();
    }
}

TEST_F(HomeCountdownTest, TimeInTheBackgroundIsTakenOffButNeverBelowZero) {
    // The count's ticks fall on whole seconds of the test's clock, or anywhere between them (the
    // payment screen appears whenever the gateway's answers have come).
    for (double lateBy : {0.0, 0.5}) {
        SCOPED_TRACE(lateBy);
        ASSERT_NO_FATAL_FAILURE(openWithTimeout(30));
        test_support::advance(lateBy);
        auto screen = home();
        // A round number in place of the 1800 s of the session makes the subtraction below easy to
        // follow.
        screen->timeOutInSeconds = 100;
        post(kestrova::platform::UIApplicationWillResignActiveNotification);
        // Away for 40.7 s, 59.3 s remain of 100 and the count must be 60: the broken second is not
        // charged. The value also shows that the absence is taken off once, not by the
        // notification and again by missed ticks.
        kestrova::platform::RunLoop::main().advanceMediaTime(40.7);
        post(kestrova::platform::UIApplicationWillEnterForegroundNotification);
        EXPECT_EQ(screen->timeOutInSeconds, 60);
        // The next tick shows the 60 and leaves 59 for the second absence.
        test_support::advance(1);
        EXPECT_EQ(countdown(*screen), "00:01:00");

        post(kestrova::platform::UIApplicationWillResignActiveNotification);
        kestrova::platform::RunLoop::main().advanceMediaTime(500);
        post(kestrova::platform::UIApplicationWillEnterForegroundNotification);
        // 500 s away is far more than the 59 left, and the count stops at 0. Coming back does not
        // close anything by itself; the tick that follows shows zero and ends the session.
        EXPECT_EQ(screen->timeOutInSeconds, 0);
        test_support::advance(1);
        EXPECT_EQ(countdown(*screen), "00:00:00");
        test_support::advance(1);
        EXPECT_FALSE(host()->presentedViewController()) << "the next tick ended the session";
        test_support::advance(5);
        releaseStartedMainObjectsForTesting();
    }
}

// A slow start: each of the four start-up exchanges answers in 14 s, inside its bound. The gateway
// opened its session when it was asked for it and counts from there: when the payment screen
// comes, 56 s later, a session of one minute has 4 s left, and the count shows those, not a
// whole minute the gateway no longer gives.
TEST_F(HomeCountdownTest, AfterASlowStartTheCountShowsWhatIsLeftOfTheSession) {
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 1; });
    const std::vector<std::string> steps = {kSessionPath, customerPath("get_token"),
                                            customerPath("get_emi"), customerPath("get_offer")};
    // The simulator handles the request when it arrives and holds back only the reply. The session
    // therefore starts at the gateway before the 14 s pass, which is what makes them count against
    // it.
    const gateway_sim::ScriptedReply held{.heldUntilCleared = true, .stallAfterHandling = true};
    sim().script(steps[0], held);
    // beginStart leaves the clock alone, where start() would move it by the presentation's
    // transition and add to the 56 s worked out here.
    beginStart();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i]);
        ASSERT_TRUE(waitFor([&] { return !sim().requests(steps[i]).empty(); }))
            << test_support::dumpViewTree();
        // waitFor does not move the manual clock, so these steps, 4 × 14 = 56 s, are the
        // start-up's whole delay.
        test_support::advance(14);
        // The reply comes; the next exchange is held before the main queue can send it.
        sim().clearScripts();
        if (i + 1 < steps.size()) sim().script(steps[i + 1], held);
    }
    ASSERT_TRUE(waitForChainEnd());
    ASSERT_TRUE(home()) << test_support::dumpViewTree();
    test_support::advance(kTransition);
    auto screen = home();
    EXPECT_EQ(screen->timeOutInSeconds, 4);
    test_support::advance(1);
    EXPECT_EQ(countdown(*screen), "00:00:04");
    // The first tick showed 4; the next three show 3, 2 and 1, so the screens are still up here
    // and the fifth tick shows zero.
    test_support::advance(3);
    EXPECT_EQ(countdown(*screen), "00:00:01");
    EXPECT_EQ(host()->presentedViewController(), navigation());
    test_support::advance(1);
    EXPECT_EQ(countdown(*screen), "00:00:00");
    EXPECT_FALSE(screen->sessionTimer->isValid());
    test_support::advance(1);
    EXPECT_FALSE(host()->presentedViewController()) << "the session's end closed the screens";
    EXPECT_TRUE(toastShown("Transaction session time exceeded"));
    EXPECT_TRUE(hostDelegate->results.empty());
}

// After a slow start the toast gives the time the count starts from, not the session's minutes:
// the two agree, in both languages (whole minutes as minutes, the rest in seconds).
TEST_F(HomeCountdownTest, AfterASlowStartTheToastGivesTheTimeTheCountShows) {
    struct Case {
        std::int64_t minutes;
        std::size_t slowSteps;  // start-up exchanges that each answer in 14 s (of those below)
        Language language;
        const char* toast;
        const char* firstTick;
    };
    // The times follow from minutes × 60 less 14 s for each slow step: 60 - 28 = 32, 60 - 42 = 18,
    // 120 - 14 = 106 s or 1 minute 46 seconds, and 180 s with no slow step, which is whole minutes
    // and so names no seconds.
    const Case cases[] = {
        {1, 2, Language::English, "Transaction expire time 32 seconds", "00:00:32"},
        {1, 2, Language::Bangla, "লেনদেন এর সময় 32 সেকেন্ড", "00:00:32"},
        {1, 3, Language::English, "Transaction expire time 18 seconds", "00:00:18"},
        {2, 1, Language::English, "Transaction expire time 1 minute 46 seconds", "00:01:46"},
        {3, 0, Language::Bangla, "লেনদেন এর সময় 3 মিনিট", "00:03:00"},
    };
    // (The device's registration runs at the first start only.)
    const std::vector<std::string> steps = {kSessionPath, customerPath("get_emi"),
                                            customerPath("get_offer")};
    const gateway_sim::ScriptedReply held{.heldUntilCleared = true, .stallAfterHandling = true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast);
        sim().configure([&](gateway_sim::SimulatorConfig& config) { config.timeoutMinutes = c.minutes; });
        // Set before the start, so that the toast is made in this language when the payment screen
        // appears.
        languageHandler().setLanguage(c.language);
        if (c.slowSteps > 0) sim().script(steps[0], held);
        beginStart();
        for (std::size_t i = 0; i < c.slowSteps; ++i) {
            // (The splash's presentation ends in the first step's hold.)
            ASSERT_TRUE(waitFor([&] {
                // Each look that finds no request moves the clock by a hundredth of a second, so
                // that a transition the request waits behind can go on. The steps are small enough
                // not to cost the count a whole second.
                if (sim().requests(steps[i]).empty()) test_support::advance(0.01);
                return !sim().requests(steps[i]).empty();
            }))
                << test_support::dumpViewTree();
            test_support::advance(14);
            sim().clearScripts();
            if (i + 1 < c.slowSteps) sim().script(steps[i + 1], held);
        }
        ASSERT_TRUE(waitForChainEnd());
        ASSERT_TRUE(home()) << test_support::dumpViewTree();
        test_support::advance(kTransition);
        auto screen = home();
        const auto toast = toasts();
        EXPECT_NE(std::find(toast.begin(), toast.end(), c.toast), toast.end())
            << (toast.empty() ? "no toast" : toast.front());
        test_support::advance(1);
        EXPECT_EQ(countdown(*screen), c.firstTick);
        screen->closeButtonTapped(nullptr);
        test_support::advance(5);
        releaseStartedMainObjectsForTesting();
        // Without this, the next round's wait for its first request would be satisfied at once by
        // a request of this round, and the 14 s would pass before the session was opened.
        sim().clearRequests();
    }
    // The last case leaves Bangla set.
    languageHandler().setLanguage(Language::English);
}

// The session ran out before its screen came (the application was away while the screen was
// being shown): the screen ends it at once, as the count's end does, and announces no time.
TEST_F(HomeCountdownTest, ASessionThatRanOutBeforeItsScreenCameEndsAtOnce) {
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 1; });
    start();
    // The chain's end means that the screen has been pushed, not that it has appeared: the
    // transition is still to run, and the absence below falls into that gap.
    ASSERT_TRUE(waitForChainEnd());
    auto screen = home();
    ASSERT_TRUE(screen) << test_support::dumpViewTree();
    post(kestrova::platform::UIApplicationWillResignActiveNotification);
    // 61 s is one more than the session's 60, so nothing is left when the screen appears.
    kestrova::platform::RunLoop::main().passTimeSuspended(61);
    post(kestrova::platform::UIApplicationWillEnterForegroundNotification);
    test_support::advance(kTransition);  // the screen appears
    EXPECT_FALSE(toastShown("Transaction expire time 1 minute"));
    // A timer exists but is already stopped, and the label reads zero: the same state the last
    // tick of an ordinary count leaves, reached without a tick.
    ASSERT_TRUE(screen->sessionTimer);
    EXPECT_FALSE(screen->sessionTimer->isValid());
    EXPECT_EQ(countdown(*screen), "00:00:00");
    test_support::advance(1);
    EXPECT_FALSE(host()->presentedViewController()) << "the library's screens closed";
    EXPECT_TRUE(toastShown("Transaction session time exceeded"));
    EXPECT_TRUE(hostDelegate->results.empty());
}

TEST_F(HomeCountdownTest, TheEndOverAPageClosesThePageAndAsksWithAnAlert) {
    ASSERT_NO_FATAL_FAILURE(openWithTimeout(30));
    ASSERT_TRUE(test_support::tap(home()->btnInfo()));
    test_support::advance(kTransition);
    ASSERT_TRUE(webPage());
    // Zero is what the last second leaves behind, so the next tick ends the session without 30
    // minutes of clock. The second step gives the page time to go and the alert time to come.
    home()->timeOutInSeconds = 0;
    test_support::advance(1);
    test_support::advance(1);
    EXPECT_FALSE(webPage());
    auto alert = test_support::presentedAlert();
    ASSERT_TRUE(alert) << test_support::dumpViewTree();
    // The alert has to hang on the library's navigation controller, not on the page that is
    // closing. The payment screen stays below it until OK is tapped, and only then is everything
    // dismissed.
    EXPECT_EQ(alert->presentingViewController(), navigation());
    EXPECT_EQ(alert->title(), "\u231B\uFE0F");
    EXPECT_EQ(alert->message(), "Transaction session time exceeded");
    EXPECT_EQ(host()->presentedViewController(), navigation()) << "the payment screen stays under it";
    ASSERT_TRUE(alert->tapAction("OK"));
    test_support::advance(1);
    EXPECT_FALSE(host()->presentedViewController());
    EXPECT_TRUE(hostDelegate->results.empty());
}

// The session ends while the customer waits under a loader: the screens close as they do anywhere
// else with nothing over the payment screen, the toast over the host's screen, no alert waiting
// for an OK, and the host hears nothing.
TEST_F(HomeCountdownTest, TheEndDuringEachLoaderClosesTheScreensWithTheToast) {
    struct Case {
        const char* loader;
        std::string path;  // the exchange the gateway holds
        std::function<void()> arrange;  // brings the screens to the point
        std::function<void()> act;      // what puts the loader up
    };
    // A guest sees the card page's login view. The number field is emptied first, so that a number
    // it may already hold does not run into the typed one.
    const auto guestOnTheLoginView = [this] {
        ASSERT_NO_FATAL_FAILURE(openWithTimeout(30));
        ASSERT_TRUE(cardsPage());
        const auto& number = cardsPage()->tfMobileNumber();
        test_support::backspace(number, static_cast<int>(number->text().size()));
        ASSERT_TRUE(test_support::typeText(number, "01711000000"));
    };
    const auto tapVerify = [this] {
        ASSERT_TRUE(test_support::tap(cardsPage()->confirmBtn())) << test_support::dumpViewTree();
    };
    // The guest cases come before the two that log a customer in, because logInKnownCustomer sets
    // a customer session for the device and nothing in the loop takes it back.
    const Case cases[] = {
        {"Sending an OTP to your phone… (failed: its alert up)", customerPath("send_checkout_otp"),
         guestOnTheLoginView,
         [&] {
             // Scripted after the loop's held reply for the same path, so the exchange fails with
             // a 503 and its alert is up when the time runs out. That alert has to go as well,
             // without an OK.
             sim().script(customerPath("send_checkout_otp"),
                          {.status = 503, .body = "Service Unavailable", .contentType = "text/plain"});
             ASSERT_NO_FATAL_FAILURE(tapVerify());
             ASSERT_TRUE(waitFor([] { return test_support::presentedAlert() != nullptr; }));
         }},
        {"Sending an OTP to your phone…", customerPath("send_checkout_otp"), guestOnTheLoginView,
         tapVerify},
        {"Checking your OTP…", customerPath("verify_checkout_otp"),
         [&] {
             // The first exchange, sending the code, runs to its end here; only the verification
             // is held by the loop.
             ASSERT_NO_FATAL_FAILURE(guestOnTheLoginView());
             ASSERT_NO_FATAL_FAILURE(tapVerify());
             ASSERT_TRUE(waitFor([] { return !QelLoader::shared()->isAnimating; }));
             test_support::advance(1);
         },
         [this] {
             const auto code = sim().lastOneTimePassword("01711000000");
             ASSERT_TRUE(code);
             // A person's typing: a tap on the first box, then one digit after the other.
             auto first = std::dynamic_pointer_cast<kestrova::platform::UITextField>(
                 cardsPage()->qelOTPVIEW()->viewWithTag(1));
             ASSERT_TRUE(first) << test_support::dumpViewTree();
             ASSERT_TRUE(test_support::focus(first));
             // Each digit goes to whichever box has the focus, since the form moves it on after
             // every digit. No button is tapped: the last digit is what sends the code for
             // checking.
             for (const char digit : *code) {
                 auto* field = dynamic_cast<kestrova::platform::UITextField*>(
                     kestrova::platform::UIResponder::currentFirstResponder());
                 ASSERT_NE(field, nullptr) << "no code box has the focus";
                 field->insertText(std::string(1, digit));
             }
         }},
        {"Processing your card payment…", customerPath("transact"),
         [this] {
             // openWithTimeout can't serve here, because it opens the payment screen itself,
             // before a customer is logged in. The minutes are set directly and the card form's
             // helper does the opening.
             sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 30; });
             ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
             ASSERT_TRUE(typeCard(TypedCard{}));
         },
         [this] { ASSERT_TRUE(test_support::tap(home()->buttonPay())); }},
        {"Logging you out…", customerPath("logoff"),
         [this] {
             sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 30; });
             ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
         },
         [this] { home()->logoutTap(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loader);
        ASSERT_NO_FATAL_FAILURE(c.arrange());
        // Held until the scripts are cleared, so the loader cannot go away by an answer before the
        // session ends.
        sim().script(c.path, {.heldUntilCleared = true});
        ASSERT_NO_FATAL_FAILURE(c.act());
        ASSERT_TRUE(waitFor([&] { return !sim().requests(c.path).empty(); }));
        test_support::advance(0.1);
        // Only the failed case has an alert at this point, and then the loader must be down. In
        // the other cases the loader must show exactly the text named in the table.
        if (test_support::presentedAlert()) {
            EXPECT_FALSE(QelLoader::shared()->isAnimating);
        } else {
            ASSERT_TRUE(QelLoader::shared()->isAnimating);
            ASSERT_EQ(QelLoader::shared()->statusText, std::optional<std::string>(c.loader));
        }
        home()->timeOutInSeconds = 0;
        test_support::advance(1);
        test_support::advance(1);
        EXPECT_FALSE(test_support::presentedAlert()) << test_support::dumpViewTree();
        EXPECT_FALSE(host()->presentedViewController()) << "the screens closed";
        // Compared as a whole list, so a toast left behind by the loader or a page fails the test
        // as surely as a missing one.
        EXPECT_EQ(toasts(), std::vector<std::string>{"Transaction session time exceeded"});
        EXPECT_FALSE(QelLoader::shared()->isAnimating);
        EXPECT_TRUE(hostDelegate->results.empty());
        // Lets the held exchange go once the checks are done, so that it does not reach into the
        // next round.
        sim().clearScripts();
        test_support::advance(5);
        releaseStartedMainObjectsForTesting();
        // Two cases wait for the same path, send_checkout_otp; an old request left in the list
        // would end the second one's wait too early.
        sim().clearRequests();
    }
}

// The screens close while the card number is being typed: the form is emptied and the field's
// editing ends with them, and none of the card page's texts reach the host's screen.
TEST_F(HomeCountdownTest, ATimeOutWhileACardIsTypedLeavesOnlyItsOwnToastOnTheHostsScreen) {
    // A complete number and one broken off after four digits: neither may leave a text of the card
    // page behind when the editing is ended from outside.
    for (const char* digits : {"4111111111111111", "4111"}) {
        SCOPED_TRACE(digits);
        sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 1; });
        ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
        auto number = cardsPage()->tfEnterCardNumber();
        ASSERT_TRUE(test_support::typeText(number, digits));
        ASSERT_TRUE(number->isFirstResponder()) << "the keyboard is up";
        // A session of 60 s shows zero at tick 61, and one more second lets the dismissal end.
        test_support::advance(62);
        ASSERT_FALSE(host()->presentedViewController());
        std::vector<std::string> shown;
        for (const auto& view :
             kestrova::platform::UIApplication::shared().keyWindow()->subviews()) {
            if (auto label = std::dynamic_pointer_cast<kestrova::platform::UILabel>(view)) {
                shown.push_back(label->text().value_or(""));
            }
        }
        EXPECT_EQ(shown, std::vector<std::string>{"Transaction session time exceeded"});
        test_support::advance(5);
        releaseStartedMainObjectsForTesting();
    }
}

TEST_F(HomeCountdownTest, TheCloseButtonClosesTheScreensAndTheCountdownWithoutAResult) {
    ASSERT_NO_FATAL_FAILURE(openWithTimeout(30));
    auto screen = home();
    ASSERT_TRUE(test_support::tap(screen->butttonClose));
    test_support::advance(1);
    EXPECT_FALSE(host()->presentedViewController());
    EXPECT_FALSE(screen->sessionTimer->isValid());
    const auto left = screen->timeOutInSeconds;
    // An hour is longer than the 1800 s of the session, so a count that survived the close would
    // have changed the number and reached its end.
    test_support::advance(3600);
    EXPECT_EQ(screen->timeOutInSeconds, left);
    EXPECT_FALSE(test_support::presentedAlert());
    EXPECT_TRUE(hostDelegate->results.empty());
}

TEST_F(HomeCountdownTest, AClosedPaymentLeavesNothingThatAnswersTheNextOne) {
    ASSERT_NO_FATAL_FAILURE(openWithTimeout(30));
    // Held weakly, so the test itself does not keep the closed screen alive and expired() tells
    // whether something in the library does.
    std::weak_ptr<KestrovaHomeViewController> first = home();
    auto firstHost = hostDelegate;
    ASSERT_TRUE(test_support::tap(home()->butttonClose));
    test_support::advance(1);

    // The next payment, with a host of its own.
    hostDelegate = std::make_shared<RecordingHost>();
    // The simulator still has the 30 minutes of the first payment, so this one has a countdown
    // too; the last check of the test reads its timer, which would be null without a time-out.
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    EXPECT_TRUE(first.expired()) << "the earlier payment screen has gone";
    // The shared handler has to point at the new screen. If closing the old one late had cleared
    // or kept the entry, the calls that enable the pay button would miss their screen.
    EXPECT_EQ(paymentHandler().paymentDelegate.lock(), home());
    languageHandler().setLanguage(Language::Bangla);  // reaches only the screens that live
    languageHandler().setLanguage(Language::English);

    auto screen = home();
    ASSERT_TRUE(test_support::tapSegment(screen->segmentControl(), 1));
    test_support::advance(1);
    ASSERT_TRUE(pickGateway(PaymentMethod::MobileBanking, 0));
    screen->setPayButtonEnabled(true);
    ASSERT_TRUE(test_support::tap(screen->buttonPay()));
    test_support::advance(kTransition);
    ASSERT_TRUE(followLink("pay"));
    ASSERT_TRUE(waitFor([&] { return webPage() && webPage()->hasReachedResultPage(); }));
    test_support::advance(kTransition);
    // Either sign will do: the closing of the screens has begun, or the host already has its
    // result. The second that follows lets both finish before the results are counted.
    ASSERT_TRUE(waitFor([&] { return navigation()->isBeingDismissed() || !hostDelegate->results.empty(); }));
    test_support::advance(1);
    ASSERT_EQ(hostDelegate->results.size(), 1u);
    // The first host's payment was closed without a result, and the second payment's result must
    // not be delivered to it.
    EXPECT_TRUE(firstHost->results.empty());
    EXPECT_FALSE(screen->sessionTimer->isValid()) << "the countdown stopped with the screens";
}

TEST_F(HomeCountdownTest, EveryEndEmptiesTheCardFormAndLetsTheScreensGo) {
    enum class End { closeButton, timeOut, timeOutOverAPage, result };
    for (End end : {End::closeButton, End::timeOut, End::timeOutOverAPage, End::result}) {
        SCOPED_TRACE(static_cast<int>(end));
        sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 30; });
        ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
        // A strong pointer on purpose: the form's fields are read after the screens have closed.
        // The payment screen and the navigation controller are held weakly, so this also shows
        // that a card page kept alive does not keep them.
        auto cards = cardsPage();
        ASSERT_TRUE(typeCard({}));
        // The three flags have to be true first, or finding them false at the end would prove
        // nothing.
        ASSERT_TRUE(cards->cardValid && cards->expiryDateValid && cards->cardHolderNameValid);
        std::weak_ptr<KestrovaHomeViewController> screen = home();
        std::weak_ptr<kestrova::platform::UINavigationController> library = navigation();
        switch (end) {
            case End::closeButton:
                ASSERT_TRUE(test_support::tap(home()->butttonClose));
                break;
            case End::timeOut:
                home()->timeOutInSeconds = 0;
                test_support::advance(1);
                break;
            case End::timeOutOverAPage:
                ASSERT_TRUE(test_support::tap(home()->btnInfo()));
                test_support::advance(kTransition);
                home()->timeOutInSeconds = 0;
                // The first second ends the count; the second one closes the page and brings up
                // the alert, whose OK is this way's real end.
                test_support::advance(2);
                ASSERT_TRUE(test_support::presentedAlert());
                ASSERT_TRUE(test_support::presentedAlert()->tapAction("OK"));
                break;
            case End::result:
                ASSERT_TRUE(test_support::tapSegment(home()->segmentControl(), 1));
                test_support::advance(1);
                ASSERT_TRUE(pickGateway(PaymentMethod::MobileBanking, 0));
                ASSERT_TRUE(test_support::tap(home()->buttonPay()));
                test_support::advance(kTransition);
                ASSERT_TRUE(followLink("pay"));
                ASSERT_TRUE(
                    waitFor([&] { return webPage() && webPage()->hasReachedResultPage(); }));
                test_support::advance(kTransition);
                ASSERT_TRUE(waitFor([&] {
                    // The lock lasts for one look only, so the wait does not hold the navigation
                    // controller that must have expired below.
                    auto n = library.lock();
                    return (n && n->isBeingDismissed()) || !hostDelegate->results.empty();
                }));
                break;
        }
        test_support::advance(1);
        ASSERT_FALSE(host()->presentedViewController());
        EXPECT_EQ(hostDelegate->results.size(), end == End::result ? 1u : 0u);
        // The card typed is gone from the form, and the screens are let go.
        EXPECT_EQ(cards->tfEnterCardNumber()->text(), "");
        EXPECT_EQ(cards->tfExpiryDate()->text(), "");
        EXPECT_EQ(cards->tfCardHolderName()->text(), "");
        // False only when all three flags are false: emptying the texts without them would leave
        // an empty form that counts as valid.
        EXPECT_FALSE(cards->cardValid || cards->expiryDateValid || cards->cardHolderNameValid);
        EXPECT_FALSE(cards->previousTextFieldContent);
        EXPECT_FALSE(uiHandler().mainNavigationController);
        EXPECT_TRUE(library.expired());
        EXPECT_TRUE(screen.expired());
        EXPECT_FALSE(paymentHandler().paymentDelegate.lock());
        // Let go before the release, so the next round starts with no card page of this one.
        cards.reset();
        test_support::advance(5);
        releaseStartedMainObjectsForTesting();
        // The result case leaves one entry in its host. A new host for each round keeps the
        // expected counts at 0 and 1.
        hostDelegate = std::make_shared<RecordingHost>();
    }
}

TEST_F(HomeCountdownTest, AfterAClosedPaymentTheResultNotificationQueriesNothing) {
    enum class Path { errorAlert, closeButton, timeOut };
    for (Path path : {Path::errorAlert, Path::closeButton, Path::timeOut}) {
        SCOPED_TRACE(static_cast<int>(path));
        // The error case scripts a dropped connection for the session request, which must not meet
        // the payments of the later rounds, and old requests would blur the check for queries.
        sim().clearScripts();
        sim().clearRequests();
        if (path == Path::errorAlert) {
            // The payment fails before there is a payment screen: the chain ends in an alert, and
            // its OK closes the library's screens.
            sim().script(kSessionPath, {.dropConnection = true});
            start();
            ASSERT_TRUE(waitForChainEnd());
            ASSERT_TRUE(test_support::presentedAlert());
            ASSERT_TRUE(test_support::presentedAlert()->tapAction("OK"));
        } else {
            ASSERT_NO_FATAL_FAILURE(openWithTimeout(30));
            if (path == Path::closeButton) {
                ASSERT_TRUE(test_support::tap(home()->butttonClose));
            } else {
                home()->timeOutInSeconds = 0;
                test_support::advance(1);
            }
        }
        test_support::advance(1);
        ASSERT_FALSE(host()->presentedViewController());
        // Posted after the close, as if a result had come in late. A payment that still listened
        // would ask the gateway about its transaction.
        kestrova::platform::NotificationCenter::defaultCenter().post(
            kestrova::transactionResultAvailableNotification);
        // Whatever the notification set off has run and what it sent has been answered, before
        // and after a second of the clock: no query among it.
        ASSERT_TRUE(test_support::runUntilIdle(10));
        test_support::advance(1);
        ASSERT_TRUE(test_support::runUntilIdle(10));
        // No request on the query path shows that nothing listened any more, and the host, too,
        // hears nothing.
        EXPECT_TRUE(sim().requests(kQueryPath).empty());
        EXPECT_TRUE(hostDelegate->results.empty());
        releaseStartedMainObjectsForTesting();
    }
}

}  // namespace
}  // namespace kestrova::testing
