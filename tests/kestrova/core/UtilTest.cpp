// Alerts, toasts, ratios, the label tap test, blank checks, bundle images, reachability and
// forgetting the logged-in customer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Settings.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/core/Util.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/Reachability.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UIDevice.h"
#include "kestrova/platform/uikit/UIGestureRecognizer.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UIKitTesting.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "kestrova/public/Kestrova.h"
#include "kestrova/records/CardsNoData.h"
#include "kestrova/records/LoginStatusResponseModel.h"
#include "kestrova/records/VerifyOtpandLoginResponseModel.h"
#include "support/StoredValues.h"

namespace kestrova {
namespace {

using kestrova::platform::CGRect;
using kestrova::platform::RunLoop;
using kestrova::platform::UIAlertController;
using kestrova::platform::UIColor;

// ---- toast -------------------------------------------------------------------------------------

class ToastTest : public testing::WindowTest {
protected:
    // The installed measurer gives text a fixed size, 10 points a character and 17 a line, so the
    // frames below can be worked out by hand and don't depend on the machine's fonts. The primary
    // colour is set as well, because a toast takes its background from it.
    void SetUp() override {
        WindowTest::SetUp();
        kestrova::platform::TextMetrics::install(std::make_shared<testing::FixedMeasurer>());
        uiHandler().colorStore.primary_color = UIColor(1, 0.4, 0.8, 1);
    }

    // The labels on the key window other than the root controller's view.
    std::vector<std::shared_ptr<kestrova::platform::UILabel>> toasts() const {
        // Toasts have no handle of their own, so they are found by type among the window's direct
        // subviews; the root controller's view is left out because it is no label. The order of
        // the subviews is kept, so the last one found is the topmost.
        std::vector<std::shared_ptr<kestrova::platform::UILabel>> found;
        for (const auto& view : window->subviews()) {
            if (auto label = std::dynamic_pointer_cast<kestrova::platform::UILabel>(view))
                found.push_back(label);
        }
        return found;
    }
};

// The frame follows from the text's size: 100 + 30 wide and 17 + 20 high. On a window of 375 by
// 667 points, x is (375 - 130) / 2 = 122.5 and y is 667 - 37 - 40 = 590, where 40 is the distance
// from the bottom that the call passes.
TEST_F(ToastTest, GeometryAndLook) {
    showToast(*root, "0123456789", 40);  // 100 × 17 points of text
    auto shown = toasts();
    ASSERT_EQ(shown.size(), 1u);
    auto label = shown[0];
    EXPECT_EQ(label->frame(), (CGRect{122.5, 590, 130, 37}));
    // Half the height of 37, which makes the ends round; the corners need clipping to show on the
    // background.
    EXPECT_DOUBLE_EQ(label->layer()->cornerRadius, 18.5);
    EXPECT_TRUE(label->clipsToBounds());
    EXPECT_EQ(label->text(), "0123456789");
    EXPECT_EQ(label->textColor(), UIColor::white());
    EXPECT_EQ(label->font(), kestrova::platform::UIFont::boldSystemFont(14));
    EXPECT_EQ(label->textAlignment(), kestrova::platform::NSTextAlignment::center);
    EXPECT_EQ(label->numberOfLines(), 1);
    // The 0.75 goes into the background colour alone. The view's own alpha stays 1, so the white
    // text is not dimmed with it.
    EXPECT_EQ(label->backgroundColor(), UIColor(1, 0.4, 0.8, 0.75));
    EXPECT_EQ(window->subviews().back(), label);  // above everything already there
}

// With its padding the text would take 430 points, more than the window's 375. The width stops at
// 365, which leaves 5 points on each side, and with a distance of 0 the bottom edge lies on the
// window's: 630 + 37 = 667.
TEST_F(ToastTest, AWideTextIsCappedToTheWindow) {
    showToast(*root, std::string(40, 'x'), 0);  // 400 points of text
    auto label = toasts().at(0);
    EXPECT_EQ(label->frame(), (CGRect{5, 630, 365, 37}));
}

// The clock is moved by hand to just before and exactly onto each boundary, at 3 and at 4 seconds,
// so a change of either duration fails here.
TEST_F(ToastTest, ShownThreeSecondsThenFadedOverOneAndRemoved) {
    showToast(*root, "hello", 40);
    auto label = toasts().at(0);
    // Recorded animations are kept for the whole class of views, so earlier ones are dropped;
    // otherwise the count of one below could include animations that are not this toast's fade.
    kestrova::platform::UIView::clearRecordedAnimations();

    RunLoop::main().advance(2.99);
    EXPECT_DOUBLE_EQ(label->alpha(), 1);
    EXPECT_TRUE(kestrova::platform::UIView::recordedAnimations().empty());

    RunLoop::main().advance(0.01);
    auto animations = kestrova::platform::UIView::recordedAnimations();
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_DOUBLE_EQ(animations[0].duration, 1.0);
    // Alpha reads as its final value as soon as the fade begins, so it can't tell when the fade is
    // over. The superview can: the label leaves the window only when the animation completes.
    EXPECT_DOUBLE_EQ(label->alpha(), 0);
    EXPECT_EQ(label->superview(), window);  // still fading

    RunLoop::main().advance(0.99);
    EXPECT_EQ(label->superview(), window);
    RunLoop::main().advance(0.01);
    EXPECT_EQ(label->superview(), nullptr);
    EXPECT_TRUE(toasts().empty());
}

// Each toast runs on its own timer and a new one neither replaces nor delays an older one. The
// first lives from 0 to 4 seconds and the second from 2 to 6, so both are on the window in
// between.
TEST_F(ToastTest, ToastsDoNotKnowOfEachOther) {
    showToast(*root, "first", 40);
    RunLoop::main().advance(2);
    showToast(*root, "second", 40);
    auto shown = toasts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1]->text(), "second");  // the later one on top

    RunLoop::main().advance(2);  // the first has gone, the second fades
    // The list is read again because the earlier one is a snapshot that would still hold the
    // removed label.
    shown = toasts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->text(), "second");
    RunLoop::main().advance(2);
    EXPECT_TRUE(toasts().empty());
}

// An unset primary colour must not leave the toast without a background: it falls back to the
// default hex colour, with the same 0.75 applied to it.
TEST_F(ToastTest, WithoutThemeTheDefaultPrimaryColourShows) {
    uiHandler().colorStore.primary_color.reset();
    showToast(*root, "x", 0);
    EXPECT_EQ(toasts().at(0)->backgroundColor(),
              colorWithHexString(defaultPrimaryColorHex)->withAlphaComponent(0.75));
}

TEST_F(ToastTest, WithoutKeyWindowNothingIsShownOrScheduled) {
    // This takes the key window away from the application, while the fixture still holds the
    // window object, so toasts() can go on looking at it.
    resetForTesting(kestrova::platform::UIApplication::shared());
    RunLoop::main().drain();
    // Counted after the drain, so work already due can't change the number. An equal count
    // afterwards proves that no timer was left behind for a toast that was never shown.
    const auto before = pendingTimedCountForTesting(RunLoop::main());
    showToast(*root, "nobody sees this", 40);
    EXPECT_EQ(pendingTimedCountForTesting(RunLoop::main()), before);
    EXPECT_TRUE(toasts().empty());
}

// ---- alerts ------------------------------------------------------------------------------------

class AlertTest : public testing::WindowTest {
protected:
    // Gives null both when the controller presents nothing and when it presents something other
    // than an alert, so callers assert the result before they use it. Only the controller's own
    // presentation is looked at, which means the right presenter has to be passed.
    std::shared_ptr<UIAlertController> presentedAlert(kestrova::platform::UIViewController& vc) {
        return std::dynamic_pointer_cast<UIAlertController>(vc.presentedViewController());
    }
};

// The handler must find the presenter free, since a controller presents one screen at a time and a
// handler may want to present the next one. The flag is therefore taken inside the handler, where
// the order can be seen, and not after the loop has run.
TEST_F(AlertTest, PlainAlertClosesBeforeItsHandlerRuns) {
    int calls = 0;
    bool closedFirst = false;
    showAlert(*root, std::nullopt, "Only a message", [&] {
        ++calls;
        closedFirst = root->presentedViewController() == nullptr;
    });
    RunLoop::main().advance(1);
    auto alert = presentedAlert(*root);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->preferredStyle(), UIAlertController::Style::alert);
    EXPECT_EQ(alert->title(), std::nullopt);
    EXPECT_EQ(alert->message(), "Only a message");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "OK");
    EXPECT_EQ(alert->actions()[0]->style(), kestrova::platform::UIAlertAction::Style::default_);
    EXPECT_EQ(calls, 0);

    // The tap only starts the closing; the loop must run before the handler has been called and
    // the presenter is free again.
    ASSERT_TRUE(alert->tapAction("OK"));
    RunLoop::main().advance(1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(closedFirst);
    EXPECT_FALSE(root->presentedViewController());
}

// The handler may be left out, and an absent message stays absent instead of turning into an empty
// string. The test above checks the same for the title.
TEST_F(AlertTest, PlainAlertWithoutHandlerJustCloses) {
    showAlert(*root, "Title", std::nullopt);
    RunLoop::main().advance(1);
    auto alert = presentedAlert(*root);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Title");
    EXPECT_EQ(alert->message(), std::nullopt);
    alert->tapAction("OK");
    RunLoop::main().advance(1);
    EXPECT_FALSE(root->presentedViewController());
}

// Language and theme are read when an alert is made, so the same call gives another button text
// and tint after they change. The first alert is closed before the second is shown, because root
// can present only one.
TEST_F(AlertTest, ButtonTextFollowsTheLanguageAndTintTheTheme) {
    showAlert(*root, "t", "m");
    RunLoop::main().advance(1);
    auto alert = presentedAlert(*root);
    ASSERT_TRUE(alert);
    // ownTintColor holds what was set on this very view. Checking tintColor here would not do, as
    // that also yields a colour when none was set on the view.
    EXPECT_EQ(alert->view()->ownTintColor(), std::nullopt);  // the platform's default tint
    alert->tapAction("OK");
    RunLoop::main().advance(1);

    languageHandler().setLanguage(Language::Bangla);
    uiHandler().colorStore.primary_color = UIColor(0.1, 0.2, 0.3, 1);
    showAlert(*root, "t", "m");
    RunLoop::main().advance(1);
    alert = presentedAlert(*root);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->actions()[0]->title(), localized(okText, Language::Bangla));
    EXPECT_EQ(alert->view()->tintColor(), UIColor(0.1, 0.2, 0.3, 1));
}

// The host's screen presents the library's navigation controller, as a start does.
class ErrorAlertTest : public AlertTest {
protected:
    // Builds the chain root, navigation, splash and lets the presentation finish before a test
    // adds an alert on top. The navigation controller is also registered with the UI handler,
    // which is how the error alert's button finds the screens to close.
    void SetUp() override {
        AlertTest::SetUp();
        splash = std::make_shared<kestrova::platform::UIViewController>();
        navigation = std::make_shared<kestrova::platform::UINavigationController>(splash);
        navigation->setModalPresentationStyle(
            kestrova::platform::UIModalPresentationStyle::fullScreen);
        root->present(navigation, false);
        RunLoop::main().advance(1);
        uiHandler().mainNavigationController = navigation;
    }

    std::shared_ptr<kestrova::platform::UIViewController> splash;
    std::shared_ptr<kestrova::platform::UINavigationController> navigation;
};

// Only an absent message gets the general text. An empty one is shown as it is, so a caller that
// wants the general text has to pass nullopt and not "".
TEST_F(ErrorAlertTest, MessageTable) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "Something went wrong! Please try again"},
        {"The session could not be opened", "The session could not be opened"},
        {"", ""},
    };
    for (const auto& [message, shown] : cases) {
        Util::showErrorAlert(message, *splash);
        RunLoop::main().advance(1);
        // The alert is asked for on the navigation controller although the call was given splash:
        // the container presents on behalf of the screen inside it.
        auto alert = presentedAlert(*navigation);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "\xE2\x9A\xA0\xEF\xB8\x8F");  // U+26A0 U+FE0F
        EXPECT_EQ(alert->message(), shown);
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0]->title(), "OK");
        // Dismissed here without its button, so the next case starts from the same screens.
        navigation->dismiss(false);
        RunLoop::main().advance(1);
    }
    languageHandler().setLanguage(Language::Bangla);
    Util::showErrorAlert(std::nullopt, *splash);
    RunLoop::main().advance(1);
    auto alert = presentedAlert(*navigation);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), localized(somethingWentWrongText, Language::Bangla));
    EXPECT_EQ(alert->actions()[0]->title(), localized(okText, Language::Bangla));
}

// The alert and the library's screens must both go and the host's screen must stay. The window
// checks tell the two apart: splash belongs to none any more, while root is still on its window.
TEST_F(ErrorAlertTest, ItsButtonClosesEveryScreenOfTheLibrary) {
    Util::showErrorAlert(std::nullopt, *splash);
    RunLoop::main().advance(1);
    auto alert = presentedAlert(*navigation);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->view()->ownTintColor(), std::nullopt);  // no theme yet

    alert->tapAction("OK");
    RunLoop::main().advance(1);
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(splash->view()->window(), nullptr);
    EXPECT_EQ(root->view()->window(), window);
}

// Every way of closing the library without a result goes through one call, which tells whoever
// presented the screens (the main object) once, before they slide away.
TEST_F(ErrorAlertTest, ClosingWithoutAResultTellsWhoeverPresentedTheScreensOnce) {
    int told = 0;
    bool presentedWhenTold = false;
    // The callback notes whether the library's screens are still presented at the moment it is
    // called, which fixes the order: first the news, then the dismissal.
    uiHandler().libraryClosedWithoutResult = [&] {
        ++told;
        presentedWhenTold = root->presentedViewController() == navigation;
    };
    Util::showErrorAlert(std::nullopt, *splash);
    RunLoop::main().advance(1);
    presentedAlert(*navigation)->tapAction("OK");  // its handler runs once the alert is gone
    RunLoop::main().advance(1);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(presentedWhenTold);
    // The callback is dropped once it has been called, and this is what keeps a second close from
    // telling anyone again.
    EXPECT_FALSE(uiHandler().libraryClosedWithoutResult);
    RunLoop::main().advance(1);
    EXPECT_FALSE(root->presentedViewController());

    // Once closed, a second call has nobody to tell and nothing to dismiss; its completion still
    // runs, on the next turn.
    bool completed = false;
    // The completion must not run inside the call, even with nothing to dismiss. Callers can then
    // rely on it coming later in both cases; the check before the drain holds that.
    uiHandler().closeLibraryWithoutResult(true, [&] { completed = true; });
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(completed);
    RunLoop::main().drain();
    EXPECT_TRUE(completed);
}

// No callback is set here, so closing also works with nobody to tell. The completion waits for the
// dismissal, and the check inside it shows that root is free by then, not merely soon after.
TEST_F(ErrorAlertTest, ClosingWithoutAResultCompletesOnceTheScreensAreGone) {
    bool completed = false;
    uiHandler().closeLibraryWithoutResult(true, [&] {
        completed = true;
        EXPECT_FALSE(root->presentedViewController());
    });
    EXPECT_FALSE(completed);
    RunLoop::main().advance(1);
    EXPECT_TRUE(completed);
}

// Without a registered navigation controller the button has no screens to close. It must still
// take its alert away, and the library's screens stay presented on root.
TEST_F(ErrorAlertTest, WithoutANavigationControllerTheAlertStillCloses) {
    uiHandler().mainNavigationController.reset();
    Util::showErrorAlert("x", *splash);
    RunLoop::main().advance(1);
    auto alert = presentedAlert(*navigation);
    ASSERT_TRUE(alert);
    alert->tapAction("OK");
    RunLoop::main().advance(1);
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_EQ(root->presentedViewController(), navigation);
}

// ---- small helpers -----------------------------------------------------------------------------

TEST(UtilTest, RatiosAreExactProducts) {
    // Compared for exact equality, so the ratio of 16 to 9 must be applied without rounding to
    // whole points: a width of 100 gives a height of 56.25, not 56.
    EXPECT_EQ(Util::height(320), 180);
    EXPECT_EQ(Util::width(180), 320);
    EXPECT_EQ(Util::height(100), 100 * 0.5625);
    EXPECT_EQ(Util::width(1), 16.0 / 9.0);
}

// White space counts as blank beyond ASCII too: the fourth case is a no-break space and an em
// space, which a byte-wise check would take for text. An empty optional is blank like an empty
// string.
TEST(UtilTest, BlankChecks) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},   {" ", false}, {" \t\n\r ", false}, {"\u00A0\u2003", false},
        {" a ", true}, {"a", true},  {"\n.\n", true},
    };
    for (const auto& [text, notBlank] : cases) EXPECT_EQ(isNotBlank(text), notBlank) << text;
    EXPECT_FALSE(isNotBlank(std::optional<std::string>()));
    EXPECT_FALSE(isNotBlank(std::optional<std::string>("  ")));
    EXPECT_TRUE(isNotBlank(std::optional<std::string>(" x")));
}

// Connected means that reachable is set and connectionRequired is not. The other flags neither add
// nor take away: all four set beside reachable still give true, and a direct local address without
// reachable gives false.
TEST(UtilTest, ReachabilityFlags) {
    using kestrova::platform::ReachabilityFlags;
    struct Case {
        ReachabilityFlags flags;
        bool connected;
    };
    ReachabilityFlags reachable;
    reachable.reachable = true;
    ReachabilityFlags reachableWithOthers = reachable;
    reachableWithOthers.isWWAN = true;
    reachableWithOthers.transientConnection = true;
    reachableWithOthers.connectionOnDemand = true;
    reachableWithOthers.interventionRequired = true;
    ReachabilityFlags needsConnection = reachable;
    needsConnection.connectionRequired = true;
    ReachabilityFlags onlyRequired;
    onlyRequired.connectionRequired = true;
    ReachabilityFlags direct;
    direct.isDirect = true;
    direct.isLocalAddress = true;

    const std::vector<Case> cases = {
        {reachable, true},        {reachableWithOthers, true},
        {needsConnection, false}, {onlyRequired, false},
        {direct, false},          {ReachabilityFlags{}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        kestrova::platform::setReachabilityOverrideForTesting(cases[i].flags);
        EXPECT_EQ(Util::isConnectedToNetwork(), cases[i].connected) << i;
    }
    // The override holds for the whole process, so it is lifted here; otherwise later tests would
    // go on seeing the flags of the last case.
    kestrova::platform::setReachabilityOverrideForTesting(std::nullopt);
}

class ClearCustomerSessionTest : public testing::CoreTest {};

// Each value around the login is filled in first, so the test shows both what is cleared and what
// must survive it. Registration, encryption key and the session keys don't belong to the customer
// and stay.
TEST_F(ClearCustomerSessionTest, ForgetsTheLoginAndNothingElse) {
    auto& data = dataHandler();
    setUserPhoneForTesting("01700000000");
    setCustomerSessionForTesting("cust-session");
    data.setCustomerDisplayName("Card Holder");
    setRegistrationIdForTesting("reg");
    setEncryptionKeyForTesting("enc");
    data.setSessionKey("session");
    data.setLoginSessionId("login-session");
    auto cards = std::vector<std::shared_ptr<CardsNoData>>{std::make_shared<CardsNoData>(),
                                                           std::make_shared<CardsNoData>(),
                                                           std::make_shared<CardsNoData>()};
    data.setCustomer(CheckoutCustomer{"cust-session", /*kept=*/true,
                                      std::make_shared<VerifyLoginSessionResponseModel>(),
                                      std::make_shared<VerifyOtpandLoginResponseModel>(), cards});
    // A precondition: without a known user before the call, the empty values after it would prove
    // nothing.
    ASSERT_TRUE(data.existingUser());

    Util::clearCustomerSession();

    EXPECT_EQ(data.userPhone(), std::nullopt);
    EXPECT_EQ(data.customerSession(), std::nullopt);
    // The stores are asked directly as well, since the data handler could answer empty while the
    // value still lay in a store and came back later.
    EXPECT_FALSE(kestrova::platform::UserDefaults::standard().objectForKey("UserPhone"));
    EXPECT_EQ(kestrova::platform::Keychain::shared().read("CustomerSession"), std::nullopt);
    // The customer the checkout showed goes whole: their login, its answers and their cards.
    EXPECT_FALSE(data.customer());
    EXPECT_FALSE(data.cardsArray());
    EXPECT_EQ(data.currentLogin(), std::nullopt);

    EXPECT_EQ(data.customerDisplayName(), "Card Holder");
    EXPECT_EQ(data.registrationId(), "reg");
    EXPECT_EQ(data.encryptionKey(), "enc");
    EXPECT_EQ(data.sessionKey(), "session");
    EXPECT_EQ(data.loginSessionId(), "login-session");
    EXPECT_EQ(cards.size(), 3u);  // a list taken before is a copy of its own

    // A guest stays one; a later run finds no login either.
    Util::clearCustomerSession();
    EXPECT_FALSE(data.cardsArray());
    // Opens the stores again from the same directory, so the answers below come from what is on
    // disk and not from memory.
    test_support::openAsTheNextRun(dataDir_);
    EXPECT_EQ(data.userPhone(), std::nullopt);
    EXPECT_EQ(data.customerSession(), std::nullopt);
}

class BundleImageTest : public testing::CoreTest {};

// A missing image takes the old one away instead of leaving it, so a view never goes on showing a
// picture that no longer fits.
TEST_F(BundleImageTest, AnUnknownNameClearsTheImage) {
    EXPECT_EQ(imageFromBundle("no such image"), nullptr);
    EXPECT_EQ(imageFromBundle(""), nullptr);

    kestrova::platform::UIImageView imageView;
    imageView.setImage(kestrova::platform::UIImage::blank({4, 4}, "old"));
    setImageFromBundle(imageView, "no such image");
    EXPECT_EQ(imageView.image(), nullptr);

    auto button = std::make_shared<kestrova::platform::UIButton>();
    button->setImage(kestrova::platform::UIImage::blank({4, 4}, "old"),
                     kestrova::platform::UIControl::State::selected);
    // The normal state gets an image of its own so that the two outcomes differ: a selected state
    // that was not cleared would answer "old", a cleared one falls back to "kept".
    button->setImage(kestrova::platform::UIImage::blank({4, 4}, "kept"),
                     kestrova::platform::UIControl::State::normal);
    setImageFromBundle(*button, "no such image", kestrova::platform::UIControl::State::selected);
    EXPECT_EQ(button->image(kestrova::platform::UIControl::State::selected)->name(),
              "kept");  // falls back
    ASSERT_TRUE(button->image(kestrova::platform::UIControl::State::normal));
    EXPECT_EQ(button->image(kestrova::platform::UIControl::State::normal)->name(), "kept");
}

// The number pad is used from version 10 on, and the major version is compared as a number: as
// text, "9.3" would sort after "10.0". An empty version leaves the keyboard as it was.
TEST(UtilTest, RemoveLanguageButtonByVersion) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"17.0", true}, {"10.0", true}, {"11.4.1", true}, {"9.3", false}, {"", false}};
    for (const auto& [version, numberPad] : cases) {
        kestrova::platform::UIDevice::setSystemVersionForTesting(version);
        auto field = std::make_shared<kestrova::platform::UITextField>();
        // Starts from a keyboard that is not the number pad, so a field left alone can be told
        // from one that was changed.
        field->setKeyboardType(kestrova::platform::UIKeyboardType::emailAddress);
        removeLanguagebtn(*field);
        EXPECT_EQ(field->keyboardType(),
                  numberPad ? kestrova::platform::UIKeyboardType::asciiCapableNumberPad
                            : kestrova::platform::UIKeyboardType::emailAddress)
            << version;
    }
    kestrova::platform::UIDevice::setSystemVersionForTesting(std::nullopt);
}

// ---- tap on a label's text ---------------------------------------------------------------------

class RecordingTap : public kestrova::platform::UIGestureRecognizer {
protected:
    // Accepts any touch, so whether a tap counts is decided by didTapAttributedTextInLabel alone
    // and not by the recognizer.
    bool recognizesTap(const kestrova::platform::UITouch&) override { return true; }
};

class LabelTapTest : public testing::WindowTest {
protected:
    // The measurer comes first, as the position of each character depends on it. A label takes no
    // touches by default, so interaction is switched on; without that the recognizer would never
    // get the tap.
    void SetUp() override {
        WindowTest::SetUp();
        kestrova::platform::TextMetrics::install(std::make_shared<testing::FixedMeasurer>());
        label = std::make_shared<kestrova::platform::UILabel>(CGRect{0, 100, 300, 40});
        label->setUserInteractionEnabled(true);
        label->setTextAlignment(kestrova::platform::NSTextAlignment::center);
        label->setAttributedText(kestrova::platform::NSAttributedString("Hello Terms"));
        root->view()->addSubview(label);
        recognizer = std::make_shared<RecordingTap>();
        label->addGestureRecognizer(recognizer);
    }

    // Taps at (x, y) of the label's own coordinates.
    bool tapAt(double x, double y, kestrova::platform::NSRange range) {
        // The label starts at (0, 100) on the window, so only y is shifted. The tap must be sent
        // before the question is asked, because the answer rests on the location the recognizer
        // holds.
        window->sendTap({x, 100 + y});
        return didTapAttributedTextInLabel(*recognizer, *label, range);
    }

    std::shared_ptr<kestrova::platform::UILabel> label;
    std::shared_ptr<RecordingTap> recognizer;
};

TEST_F(LabelTapTest, FindsTheCharacterUnderTheTap) {
    // 11 characters of 10 points, centred: the text runs from x 95 to 205, y 11.5 to 28.5.
    const kestrova::platform::NSRange terms{6, 5};
    // Ranges are a start and a length: "Hello" covers 0 to 4, the blank is 5 and "Terms" covers 6
    // to 10. A tap's character is (x - 95) / 10 rounded down: 160 gives 6, 204 gives 10 and 150
    // gives 5, which lies in neither word.
    const kestrova::platform::NSRange hello{0, 5};
    EXPECT_TRUE(tapAt(160, 20, terms));   // on "T"
    EXPECT_TRUE(tapAt(204, 20, terms));   // on the last "s"
    EXPECT_FALSE(tapAt(150, 20, terms));  // on the blank between the words
    EXPECT_TRUE(tapAt(96, 20, hello));
    EXPECT_FALSE(tapAt(160, 20, hello));
    EXPECT_TRUE(tapAt(290, 20, terms));    // beyond the text: the nearest character, the last
    EXPECT_TRUE(tapAt(2, 20, hello));      // before it: the first
    EXPECT_FALSE(tapAt(160, 20, {6, 0}));  // an empty range holds nothing
}

// The range would cover any character near the start, so the miss can only come from the label
// having no text. Finding the nearest character must not yield 0 for an empty label.
TEST_F(LabelTapTest, ALabelWithoutTextIsNeverHit) {
    label->setText(std::nullopt);
    EXPECT_FALSE(tapAt(150, 20, {0, 100}));
}

// ---- constants ---------------------------------------------------------------------------------

class ConstantsTest : public testing::WindowTest {};

TEST_F(ConstantsTest, ServiceAddressesFollowTheSettings) {
    // The settings are shared by the whole process, so a copy is taken here and put back at the
    // end for the tests that follow.
    Settings saved = Settings::shared();
    ASSERT_TRUE(Settings::shared().setSandboxHost("https://127.0.0.1:9000/"));
    ASSERT_TRUE(Settings::shared().setLivePaymentHost("https://pay.example"));
    ASSERT_TRUE(Settings::shared().setLiveCustomerHost("https://customer.example"));

    // The sandbox serves all three services from one host, while live sends customer calls to a
    // host of their own. The sandbox host was set with a trailing slash and the live ones without,
    // yet each address has a single slash before its path.
    EXPECT_EQ(K::sandboxURL(K::BaseURL::SDKInit), "https://127.0.0.1:9000/gwprocess/v4/");
    EXPECT_EQ(K::sandboxURL(K::BaseURL::Customer), "https://127.0.0.1:9000/securepay/api.php/");
    EXPECT_EQ(K::sandboxURL(K::BaseURL::TransactionQuery), "https://127.0.0.1:9000/validator/api/");
    EXPECT_EQ(K::liveURL(K::BaseURL::SDKInit), "https://pay.example/gwprocess/v4/");
    EXPECT_EQ(K::liveURL(K::BaseURL::Customer), "https://customer.example/securepay/api.php/");
    EXPECT_EQ(K::liveURL(K::BaseURL::TransactionQuery), "https://pay.example/validator/api/");
    // The result page is on the live payment host in either run mode.
    EXPECT_EQ(K::Transaction::resultURL(), "https://pay.example/gw/apps/result.php");
    EXPECT_EQ(K::StaticUrl::documentation(), "https://customer.example/docs");
    EXPECT_EQ(K::StaticUrl::helpVideo(), Settings::shared().helpVideoURL);

    Settings::shared() = saved;
}

TEST_F(ConstantsTest, FixedValues) {
    EXPECT_STREQ(kestrova::transactionResultAvailableNotification,
                 "TransactionResultAvailableNotification");
    EXPECT_EQ(K::NotificationKey::offerSelected, "OfferSelected");
    EXPECT_EQ(K::NotificationKey::offerDeselected, "OfferDeselected");
    EXPECT_EQ(K::StaticText::loremIpsum.size(), 231u);
    // The pattern must occur inside the example text, so changing one without the other fails
    // here.
    EXPECT_NE(K::StaticText::mobileNumberExample.find(K::StaticText::mobileNumberPattern),
              std::string::npos);
    EXPECT_EQ(K::StaticText::brandName, "Kestrova");
    EXPECT_EQ(K::Misc::cardBinLength, 6);
}

// Several styles share a font: thin looks like regular and medium like bold. Bold italic keeps the
// slant and gives up the weight, which the last check states outright.
TEST_F(ConstantsTest, FontTable) {
    using K::UI::FontStyle;
    EXPECT_EQ(K::UI::font(FontStyle::regular, 12), kestrova::platform::UIFont::systemFont(12));
    EXPECT_EQ(K::UI::font(FontStyle::thin, 12), kestrova::platform::UIFont::systemFont(12));
    EXPECT_EQ(K::UI::font(FontStyle::medium, 14), kestrova::platform::UIFont::boldSystemFont(14));
    EXPECT_EQ(K::UI::font(FontStyle::bold, 14), kestrova::platform::UIFont::boldSystemFont(14));
    EXPECT_EQ(K::UI::font(FontStyle::italic, 9), kestrova::platform::UIFont::italicSystemFont(9));
    const auto boldItalic = K::UI::font(FontStyle::boldItalic, 9);
    EXPECT_EQ(boldItalic, kestrova::platform::UIFont::italicSystemFont(9));
    EXPECT_FALSE(boldItalic.isBold());
}

TEST_F(ConstantsTest, StatusBarHeightIsTakenOnceAndTheInsetAtEachRead) {
    // The first read of the process is here: the height in force now is kept.
    kestrova::platform::UIApplication::shared().setStatusBarHeight(44);
    // This holds only while nothing earlier in the same process has read the height. A test added
    // before this one that reads it under another height would fix that value instead.
    EXPECT_EQ(K::UI::statusBarHeight(), 44);
    kestrova::platform::UIApplication::shared().setStatusBarHeight(20);
    EXPECT_EQ(K::UI::statusBarHeight(), 44);

    window->setSafeAreaInsets(kestrova::platform::UIEdgeInsets{44, 0, 34, 0});
    EXPECT_EQ(K::UI::bottomSafeAreaInset(), 34);
    window->setSafeAreaInsets(kestrova::platform::UIEdgeInsets{20, 0, 0, 0});
    EXPECT_EQ(K::UI::bottomSafeAreaInset(), 0);
    // A bottom inset of 21 is set just before the key window goes, so the 0 that follows can only
    // come from its absence and not from the zero inset read above.
    window->setSafeAreaInsets(kestrova::platform::UIEdgeInsets{20, 0, 21, 0});
    resetForTesting(kestrova::platform::UIApplication::shared());
    EXPECT_EQ(K::UI::bottomSafeAreaInset(), 0);  // no key window
}

}  // namespace
}  // namespace kestrova
