// The support screen driven as the payment screen shows it: where its rows stand, their texts in
// both languages, and the addresses that each row hands to the application object.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "InfoTestSupport.h"
#include "kestrova/core/Settings.h"
#include "kestrova/info/SupportViewController.h"
#include "kestrova/platform/uikit/UIApplication.h"

namespace kestrova {
namespace {

using kestrova::platform::CGRect;
using kestrova::platform::UIApplication;
using test_support::tap;
using Strings = std::vector<std::string>;

// Drives the support screen through its public accessors and simulated taps, then checks frames,
// texts and the lists of addresses recorded by the shared application object. Layout tests only
// load the view, while text and channel tests present the screen on the fixture's host, so that
// dismissal can be checked too. Language, settings, screen bounds and device model are shared
// state that a test sets before the screen loads. Tests that change language or settings later do
// so to show what an open screen picks up. Transitions run on the test's clock, so it is advanced
// before the host is asked what it presents.
class SupportViewControllerTest : public testing::InfoScreenTest {
protected:
    std::shared_ptr<SupportViewController> showSupport() {
        auto screen = std::make_shared<SupportViewController>();
        present(screen);
        return screen;
    }
    // Gives a view's rectangle in the coordinates of the screen's root view. A button's own frame
    // is relative to its row: x 40 inside a row at x 10 comes out as 50 here.
    static CGRect inView(SupportViewController& screen,
                         const std::shared_ptr<kestrova::platform::UIView>& v) {
        return v->convert(v->bounds(), screen.view().get());
    }
};

TEST_F(SupportViewControllerTest, RowsStandBelowTheHeaderAtTheirPlaces) {
    // W 375, status bar 20, not a small device.
    auto screen = std::make_shared<SupportViewController>();
    screen->loadViewIfNeeded();
    EXPECT_EQ(screen->view()->backgroundColor(), kestrova::platform::UIColor::white());
    // The centre is 337.5 + 12.5 = 350, 25 points from the right edge of 375, and the top is 10
    // below the status bar.
    EXPECT_EQ(screen->butttonClose()->frame(), (CGRect{337.5, 30, 25, 25}));
    // The top follows the close button: 30 + 25 high + 20 gap = 75. The width is 375 less 5 on
    // each side.
    EXPECT_EQ(screen->headerText()->frame(), (CGRect{5, 75, 365, 40}));
    // The first row starts 40 below the header's bottom edge at 115. The later rows follow every
    // 50 points, 40 high with a gap of 10.
    EXPECT_EQ(screen->facebookMessanger()->frame(), (CGRect{10, 155, 355, 40}));
    EXPECT_EQ(screen->viewEmail()->frame(), (CGRect{10, 205, 355, 40}));
    EXPECT_EQ(screen->viewCustomerCare()->frame(), (CGRect{10, 255, 355, 40}));
    for (const auto& button :
         {screen->messangerButton(), screen->emailButton(), screen->customerCarelButton()}) {
        // Relative to the row: it starts where the 40-point icon ends and stops 10 short of the
        // row's right edge, 355 - 40 - 10 = 305.
        EXPECT_EQ(button->frame(), (CGRect{40, 0, 305, 40}));
        EXPECT_EQ(button->titleColor(kestrova::platform::UIControl::State::normal),
                  testing::kActive);
        EXPECT_EQ(button->contentHorizontalAlignment(),
                  kestrova::platform::UIControl::ContentHorizontalAlignment::left);
        EXPECT_EQ(button->titleLabel()->font(), kestrova::platform::UIFont::systemFont(14));
    }
    const std::pair<std::shared_ptr<kestrova::platform::UIImageView>, const char*> icons[] = {
        {screen->messangerImage(), "messenger_icon"},
        {screen->emailImage(), "email_icon"},
        {screen->customerCareImage(), "support_icon"}};
    for (const auto& [icon, name] : icons) {
        EXPECT_EQ(icon->frame(), (CGRect{0, 0, 40, 40}));
        // Stops the test on a missing image, since the next line dereferences it; the name tells
        // which icon it was.
        ASSERT_TRUE(icon->image()) << name;
        EXPECT_EQ(icon->image()->name(), name);
    }
    EXPECT_EQ(screen->headerText()->textColor(), uiHandler().colorStore.color_example_text_color);
    EXPECT_EQ(screen->headerText()->font(), kestrova::platform::UIFont::systemFont(15));
    EXPECT_EQ(screen->headerText()->textAlignment(), kestrova::platform::NSTextAlignment::center);
    EXPECT_EQ(screen->supportedInterfaceOrientations(),
              kestrova::platform::UIInterfaceOrientationMask::portrait);

    // A small device: the larger button, its centre still 25 points from the right edge.
    setDeviceModelNameForTesting("iPhone SE");
    // A fresh controller, because the first one has already laid out its views. The screen is
    // still 375 wide, so the differences come from the device model alone.
    screen = std::make_shared<SupportViewController>();
    screen->loadViewIfNeeded();
    EXPECT_EQ(screen->butttonClose()->frame(), (CGRect{332.5, 30, 35, 35}));
    // The header moves down with the taller button: 30 + 35 + 20 = 85.
    EXPECT_EQ(screen->headerText()->frame().minY(), 85);
}

TEST_F(SupportViewControllerTest, ReadingARowBeforeTheViewLoadsGivesTheRowOnScreen) {
    auto screen = std::make_shared<SupportViewController>();
    // Nothing has loaded the view yet, so the accessor itself has to do it; otherwise the caller
    // would get a row that is not on screen.
    auto row = screen->viewEmail();
    EXPECT_TRUE(screen->isViewLoaded());
    EXPECT_EQ(row->superview(), screen->view());
    EXPECT_EQ(row->frame(), (CGRect{10, 205, 355, 40}));
    // A second, unloaded controller, as the first can no longer show whether reading the header
    // triggers loading.
    auto other = std::make_shared<SupportViewController>();
    auto header = other->headerText();
    EXPECT_EQ(header->superview(), other->view());
    EXPECT_EQ(header->frame(), (CGRect{5, 75, 365, 40}));
}

TEST_F(SupportViewControllerTest, OnANarrowScreenTheRowsSpanItsWidthLessTenPointsEachSide) {
    // Set before the controller is made, since the rows take their widths from the screen when the
    // view loads.
    kestrova::platform::UIScreen::main().setBounds({0, 0, 320, 568});
    auto screen = std::make_shared<SupportViewController>();
    screen->loadViewIfNeeded();
    EXPECT_EQ(screen->butttonClose()->center().x, 295);
    EXPECT_EQ(screen->headerText()->frame().minX(), 5);
    EXPECT_EQ(screen->headerText()->frame().maxX(), 315);
    for (const auto& row :
         {screen->facebookMessanger(), screen->viewEmail(), screen->viewCustomerCare()}) {
        EXPECT_EQ(row->frame().minX(), 10);
        EXPECT_EQ(row->frame().maxX(), 310);
    }
    for (const auto& button :
         {screen->messangerButton(), screen->emailButton(), screen->customerCarelButton()}) {
        // Converted to the root view, the button runs from 10 + 40 = 50 to 310 - 10 = 300, which
        // makes it 250 wide.
        const CGRect onScreen = inView(*screen, button);
        EXPECT_EQ(onScreen.minX(), 50);
        EXPECT_EQ(onScreen.maxX(), 300);
    }
}

TEST_F(SupportViewControllerTest, TextsAreInTheLanguageActiveWhenTheScreenLoads) {
    // `texts` is compared element by element with what `shown` returns, so both must keep the same
    // order. The two leading spaces are part of each button title.
    struct Case {
        Language language;
        Strings texts;  // header, messenger, e-mail, customer care
    };
    const Case cases[] = {
        {Language::English,
         {"We are here to help you with any information and problems through our contact center",
          "  Click here for messenger live chat", "  Click here to email us",
          "  Customer Care Representative 16710"}},
        {Language::Bangla,
         {"যেকোন তথ্য ও সমস্যা সংক্রান্ত সহায়তার জন্য আমাদের কন্টাক্ট সেন্টার এ যোগাযোগ করুন",
          "  মেসেঞ্জার লাইভ চ্যাট এর জন্য এখানে ক্লিক করুন", "  আমাদের ইমেইল করতে এখানে ক্লিক করুন",
          "  গ্রাহক সেবা প্রতিনিধি 16710"}},
    };
    for (const Case& c : cases) {
        languageHandler().setLanguage(c.language);
        auto screen = showSupport();
        // Captures by reference and reads the views anew at each call, so the second call would
        // reveal a text changed by the language switch. A missing text becomes an empty string and
        // fails the comparison.
        auto shown = [&] {
            return Strings{screen->headerText()->text().value_or(""),
                           screen->messangerButton()->currentTitle().value_or(""),
                           screen->emailButton()->currentTitle().value_or(""),
                           screen->customerCarelButton()->currentTitle().value_or("")};
        };
        EXPECT_EQ(shown(), c.texts);
        // A switch made while the screen is open does not reach it: it listens to no change.
        languageHandler().setLanguage(c.language == Language::English ? Language::Bangla
                                                                      : Language::English);
        EXPECT_EQ(shown(), c.texts);
        // Closes the screen and lets the animation finish, so that the next language starts with
        // nothing presented on the host.
        ASSERT_TRUE(tap(screen->butttonClose()));
        test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
        EXPECT_EQ(host()->presentedViewController(), nullptr);
    }

    // Told of a change, it sets the three titles again in the current language; the header stays.
    languageHandler().setLanguage(Language::English);
    auto screen = showSupport();
    languageHandler().setLanguage(Language::Bangla);
    // English is passed in, yet the titles come out in Bangla: the language handler's current
    // language decides, not the argument.
    screen->languageChanged(Language::English);
    EXPECT_EQ(screen->emailButton()->currentTitle(), "  আমাদের ইমেইল করতে এখানে ক্লিক করুন");
    EXPECT_EQ(
        screen->headerText()->text(),
        "We are here to help you with any information and problems through our contact center");
}

TEST_F(SupportViewControllerTest, EachRowOpensItsChannelAndTheScreenStaysOpen) {
    auto& app = UIApplication::shared();
    auto screen = showSupport();

    // No application opens the social network's app address: its web page instead.
    ASSERT_TRUE(tap(screen->messangerButton()));
    // One query only: the app address is asked about, while the web page is opened without asking.
    EXPECT_EQ(app.canOpenURLQueries(), Strings{"fb://profile/104729221024384"});
    EXPECT_EQ(app.openedURLs(), Strings{"https://www.facebook.com/kestrova"});

    ASSERT_TRUE(tap(screen->emailButton()));
    ASSERT_TRUE(tap(screen->customerCarelButton()));
    // Tapped twice on purpose: each tap opens the address again, hence two telephone entries in
    // the list below.
    ASSERT_TRUE(tap(screen->customerCarelButton()));
    EXPECT_EQ(app.openedURLs(),
              (Strings{"https://www.facebook.com/kestrova", "mailto:support@kestrova.com",
                       "tel://16710", "tel://16710"}));
    EXPECT_EQ(app.canOpenURLQueries().size(), 1u)
        << "e-mail and telephone are opened without asking";

    // With the app installed, only the app address is opened.
    app.setCanOpenURLHandler(
        [](const kestrova::platform::URL& url) { return url.scheme() == "fb"; });
    ASSERT_TRUE(tap(screen->messangerButton()));
    EXPECT_EQ(app.openedURLs().back(), "fb://profile/104729221024384");
    // Four addresses before this tap plus one: the web page was not opened as well.
    EXPECT_EQ(app.openedURLs().size(), 5u);

    // Gives a dismissal time to finish, as after the close button below; checked at once, a screen
    // on its way out could still count as presented.
    test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    EXPECT_EQ(host()->presentedViewController(), screen)
        << "opening a channel leaves the screen open";
    ASSERT_TRUE(tap(screen->butttonClose()));
    test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    EXPECT_EQ(host()->presentedViewController(), nullptr);
}

TEST_F(SupportViewControllerTest,
       ChannelsFollowTheSettingsAndAnAddressThatIsNoAddressOpensNothing) {
    auto& app = UIApplication::shared();
    Settings& settings = Settings::shared();
    // All four addresses are replaced before the screen is shown; the later changes are made while
    // it is open and take effect at the next tap.
    settings.messengerAppURL = "fb://page/42";
    settings.messengerWebURL = "https://m.example.com/kestrova";
    settings.supportEmailAddress = "help@example.com";
    settings.customerCarePhone = "09612345678";
    auto screen = showSupport();
    ASSERT_TRUE(tap(screen->messangerButton()));
    ASSERT_TRUE(tap(screen->emailButton()));
    ASSERT_TRUE(tap(screen->customerCarelButton()));
    // No handler accepts the new app address, so it is queried and the web page is opened in its
    // place.
    EXPECT_EQ(app.canOpenURLQueries(), Strings{"fb://page/42"});
    EXPECT_EQ(app.openedURLs(), (Strings{"https://m.example.com/kestrova",
                                         "mailto:help@example.com", "tel://09612345678"}));

    // Texts that make no address: the e-mail and telephone rows do nothing, the app address is
    // skipped for the web page, and a web page that is no address opens nothing either.
    settings.supportEmailAddress = "help desk@example.com";
    // The spaces keep this from forming an address, as the space in the e-mail address does; in
    // the app address below, `%zz` is not a valid percent escape.
    settings.customerCarePhone = "+880 1 234";
    settings.messengerAppURL = "fb://profile/%zz";
    ASSERT_TRUE(tap(screen->emailButton()));
    ASSERT_TRUE(tap(screen->customerCarelButton()));
    ASSERT_TRUE(tap(screen->messangerButton()));
    // Three addresses from the first round plus the web page: the e-mail and telephone taps added
    // none.
    EXPECT_EQ(app.openedURLs().size(), 4u);
    EXPECT_EQ(app.openedURLs().back(), "https://m.example.com/kestrova");
    settings.messengerWebURL = "";
    // The app address is still the malformed one, so this tap too falls through to the web
    // address.
    ASSERT_TRUE(tap(screen->messangerButton()));
    EXPECT_EQ(app.openedURLs().size(), 4u);
}

}  // namespace
}  // namespace kestrova
