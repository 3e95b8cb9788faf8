// The payment screen: creation and loading, every appearance, the layout of the header and the
// pages, paging between the tabs, the language switch and its face to its pages.

#include <gtest/gtest.h>

#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/core/K.h"
#include "kestrova/core/Texts.h"
#include "kestrova/flow/FlowTestSupport.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UIKeyboard.h"
#include "kestrova/platform/uikit/UIKitTesting.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/uikit/UIStackView.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "support/InputDriver.h"

namespace kestrova::testing {
namespace {

using kestrova::platform::CGRect;

// Opens the payment screen from a configured simulator session and checks its layout, tabs,
// language switch and delegate calls by reading the views back. The simulator and the stored data
// are set before the screen is opened, since the screen takes its state from them as it loads.
// After that the tests tap segments and tiles, let time pass for the pager, and compare the marked
// tile, the selected gateway, the amounts row and the pay button, which have to agree. Loops that
// open several payments close each one and release its main objects before the next pass.
class HomeScreenTest : public FlowTest {
protected:
    // Sets the flag on every gateway, on for the given names and off for the others, so a second
    // call replaces the first. It has to run before the screen is opened to have an effect on that
    // payment.
    void markAutomatic(std::initializer_list<const char*> names) {
        // The names are copied into strings and captured by value, because the array behind an
        // initializer_list does not outlive the call.
        std::vector<std::string> marked(names.begin(), names.end());
        sim().configure([marked](gateway_sim::SimulatorConfig& c) {
            for (auto& g : c.gateways) {
                g.autoSelect = std::find(marked.begin(), marked.end(), g.name) != marked.end();
            }
        });
    }
    // The advance gives the pager time to scroll and report the new page. An ASSERT that fails in
    // here leaves only this helper, and the calling test goes on.
    void goToTab(int index) {
        ASSERT_TRUE(test_support::tapSegment(home()->segmentControl(), index));
        test_support::advance(1);
    }
    const ColorStore& colors() const { return uiHandler().colorStore; }
    // The marked tile of the grid of `method`, the payment screen's gateway, the amounts row and
    // the pay button tell one story.
    void expectOneStory(PaymentMethod method) {
        auto screen = home();
        const auto marked = gridSelection(method);
        // Has to be an ASSERT: the comparisons below dereference both values, and only this check
        // ties the gateway's presence to the tile's.
        ASSERT_EQ(marked.has_value(), screen->selectedGateway.has_value());
        EXPECT_EQ(screen->buttonPay()->isEnabled(), marked.has_value());
        EXPECT_EQ(screen->amountsStackView()->isHidden(), !marked.has_value());
        if (marked) {
            EXPECT_EQ(screen->selectedGateway->name, marked->name);
            // The expected texts are English, so the screen must be in English when this is
            // called. For bkash they read " PAY 1515.00" and "Amount: 1500.00 BDT": the title
            // carries the payable amount, the row the amount before fees.
            EXPECT_EQ(payTitle(), " PAY " + marked->payableAmt.value_or(""));
            EXPECT_EQ(screen->amountLabel()->text(),
                      "Amount: " + marked->transAmt.value_or("") + " BDT");
        }
    }
};

TEST_F(HomeScreenTest, LoadingTakesEverythingFromTheSessionAndLaysOutThePlainHeader) {
    markAutomatic({"nagad", "citytouch"});
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    auto screen = home();
    const double S = K::UI::statusBarHeight();
    const CGRect bounds = screen->view()->bounds();
    const double W = bounds.width();
    const double H = bounds.height();

    EXPECT_EQ(screen->timeOutInSeconds, 30 * 60) << "no tick yet";
    EXPECT_EQ(screen->merchantName()->text(), "Kestrova Test Store");
    ASSERT_TRUE(dataHandler().autoSelectedGateways);
    ASSERT_EQ(dataHandler().autoSelectedGateways->size(), 2u);
    // The order matters as well as the number: nagad comes before citytouch, though the two belong
    // to different tabs.
    EXPECT_EQ(dataHandler().autoSelectedGateways->at(0).name, "nagad");
    EXPECT_EQ(dataHandler().defaultTab, DefaultTab::CardPayment);
    EXPECT_EQ(paymentHandler().paymentDelegate.lock(), screen);
    EXPECT_FALSE(screen->paymentMethod)
        << "a guest's card page opens on the login and tells no method";
    EXPECT_EQ(cardsPage()->getVisibleView(), 1);

    struct Place {
        const char* what;
        CGRect frame;
        CGRect expected;
    };
    // The column adds up from the status bar height S: the logo ends at S + 115, the name starts
    // 10 below at S + 125, the menu bar runs from S + 160 to S + 210, the tabs to S + 250, and the
    // pager starts there. The menu bar's 125 is three buttons of 35 with two gaps of 10, which
    // puts them at 0, 45 and 90. A changed height shifts every row beneath it.
    const Place places[] = {
        {"close button", screen->butttonClose->frame(), {W - 35, S + 10, 25, 25}},
        {"countdown", screen->timeOutLabel->frame(), {W - 105, S + 10, 65, 25}},
        {"logo frame", screen->merchantLogoView()->frame(), {W / 2 - 40, S + 35, 80, 80}},
        {"logo", screen->merchantLogo()->frame(), {10, 10, 60, 60}},
        {"store name", screen->merchantName()->frame(), {5, S + 125, W - 10, 20}},
        {"menu bar", screen->viewOtherMenu()->frame(), {(W - 125) / 2, S + 160, 125, 50}},
        {"care", screen->btnCustomerCare()->frame(), {0, 0, 35, 35}},
        {"info", screen->btnInfo()->frame(), {45, 0, 35, 35}},
        {"offers", screen->btnOffer()->frame(), {90, 0, 35, 35}},
        {"tabs", screen->segmentControl()->frame(), {0, S + 210, W, 40}},
        {"pager", screen->pagerScroll()->frame(), {0, S + 250, W, H - S - 250 - 35 - 50 - K::UI::bottomSafeAreaInset()}},
        {"page 2", screen->internetPaymentView()->frame(), {2 * W, 0, W, screen->pagerScroll()->frame().height()}},
        {"amounts", screen->amountsStackView()->frame(), {10, screen->pagerScroll()->frame().maxY(), W - 20, 40}},
        {"pay", screen->buttonPay()->frame(), {0, screen->amountsStackView()->frame().maxY(), W, 50}},
    };
    for (const Place& p : places) EXPECT_EQ(p.frame, p.expected) << p.what;
    EXPECT_EQ(screen->pagerScroll()->contentSize().width, 3 * W);

    // The views lie in the order they were added, each later one above the earlier.
    const std::vector<std::shared_ptr<kestrova::platform::UIView>> order{
        screen->butttonClose,       screen->timeOutLabel,
        screen->merchantLogoView(), screen->merchantName(),
        screen->buttonPay(),        screen->amountsStackView(),
        screen->viewOtherMenu(),    screen->segmentControl(),
        screen->pagerScroll(),      screen->languageSegmentControl()};
    // Compares the whole list, so an extra subview fails as surely as a changed order.
    EXPECT_EQ(screen->view()->subviews(), order);
    EXPECT_EQ(screen->pagerScroll()->delegate(), screen.get());
    EXPECT_EQ(screen->children().size(), 3u) << "the three pages are child screens";
    // The cast drops any fraction of S + 40 before the whole numbers are added. With a status bar
    // of 20 the margin is 60 + 70 + 20 + 50 = 200.
    EXPECT_EQ(screen->topMargin, static_cast<std::int64_t>(S + 40) + 70 + 20 + 50);

    // The pay button starts off with the session's amount; built once although the card page
    // reported to the screen while the pager was being built.
    EXPECT_FALSE(screen->buttonPay()->isEnabled());
    EXPECT_EQ(screen->buttonPay()->backgroundColor(), colors().color_confirm_btn_disable);
    EXPECT_EQ(payTitle(), " PAY 1500.00");
    int payButtons = 0;
    // Searches the view tree for buttons carrying the pay title, so a second pay button left by a
    // repeated build would be counted even if it lay under the first.
    for (const auto& b : test_support::findViews<kestrova::platform::UIButton>(screen->view())) {
        if (b->title(kestrova::platform::UIControl::State::normal) == payTitle()) ++payButtons;
    }
    EXPECT_EQ(payButtons, 1);
    EXPECT_EQ(screen->languageSegmentControl()->selectedSegmentIndex(), 0);
    // For a guest the block is not in the view tree at all, which differs from the state after a
    // logout, where it stays in place but hidden.
    EXPECT_FALSE(screen->userStack->superview()) << "no customer block for a guest";

    // The simulator's two offers: the badge is a circle over the offers button.
    const auto& badge = screen->btnOfferBadge();
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(badge->text(), "  2  ");
    // Equal sides and a corner radius of half the width make the circle. The blanks around the 2
    // are part of the label's text.
    EXPECT_EQ(badge->frame().width(), badge->frame().height());
    EXPECT_EQ(badge->layer()->cornerRadius, badge->frame().width() / 2);
    EXPECT_TRUE(screen->btnOffer()->isEnabled());
    EXPECT_EQ(screen->supportedInterfaceOrientations(),
              kestrova::platform::UIInterfaceOrientationMask::portrait);
}

TEST_F(HomeScreenTest, WithoutOffersTheOffersButtonIsGreyAndOff) {
    // The offers are removed before the opening, so the screen loads with none. The badge is then
    // hidden and the button, still in its place, can't be tapped.
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.offers.clear(); });
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    EXPECT_TRUE(home()->btnOfferBadge()->isHidden());
    EXPECT_FALSE(home()->btnOffer()->isEnabled());
    EXPECT_EQ(home()->btnOffer()->ownTintColor(), kestrova::platform::UIColor::lightGray());
}

TEST_F(HomeScreenTest, TheKnownCustomersHeaderShowsTheNameOrTheDisplayNameOrBlanks) {
    struct Case {
        const char* what;
        std::optional<std::string> customerName;
        std::optional<std::string> displayName;
        std::string shown;
        bool logoutFirst;
    };
    // The session's name wins and keeps its surrounding blanks. A name of blanks only counts as
    // missing and gives way to the display name. With neither, the label gets three blanks and the
    // logout button moves to the front of the stack.
    const Case cases[] = {
        {"session name", "  Rahim Uddin ", "Card Holder", "  Rahim Uddin ", false},
        {"blank name, display name", "   ", "Card Holder", "Card Holder", false},
        {"neither", std::nullopt, std::nullopt, "   ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim().configure([&](gateway_sim::SimulatorConfig& config) { config.customerName = c.customerName; });
        // Set in every pass, with no value in the last one, so the display name of the pass before
        // does not linger in the stored data.
        dataHandler().setCustomerDisplayName(c.displayName);
        ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
        auto screen = home();
        // Asks for the customer header directly, because the payment was opened without a login.
        screen->layoutHeader(true);
        const double S = K::UI::statusBarHeight();
        const double W = screen->view()->bounds().width();
        // The customer header moves logo and name up by 25, from S + 35 to S + 10 and from S + 125
        // to S + 100. That frees the strip from S + 130 to S + 150 for the customer's block, above
        // the menu bar at S + 160.
        EXPECT_EQ(screen->merchantLogoView()->frame().minY(), S + 10);
        EXPECT_EQ(screen->merchantName()->frame().minY(), S + 100);
        EXPECT_EQ(screen->userStack->frame(), (CGRect{10, S + 130, W - 20, 20}));
        EXPECT_EQ(screen->userName->text(), c.shown);
        const auto& arranged = screen->userStack->arrangedSubviews();
        ASSERT_EQ(arranged.size(), 2u);
        EXPECT_EQ(arranged[0] == screen->logoutBtn(), c.logoutFirst);
        screen->layoutHeader(false);
        EXPECT_EQ(screen->merchantLogoView()->frame().minY(), S + 35);
        EXPECT_EQ(screen->merchantName()->frame().minY(), S + 125);
        // The payment is closed and its main objects released here, so that the next pass opens a
        // screen with its own session name.
        uiHandler().closeLibraryWithoutResult();
        test_support::advance(1);
        releaseStartedMainObjectsForTesting();
    }
}

TEST_F(HomeScreenTest, TheDefaultTabIsShownOnEveryAppearanceWithItsAutomaticChoice) {
    markAutomatic({"nagad"});
    // Code "m" stands for the mobile banking tab, index 1.
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.defaultTab = "m"; });
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());  // the card page tells its method at load
    test_support::advance(1);  // the pager's scroll
    auto screen = home();
    EXPECT_EQ(screen->segmentControl()->selectedSegmentIndex(), 1);
    EXPECT_EQ(screen->pagerScroll()->contentOffset().x, screen->pagerScroll()->frame().width());
    EXPECT_EQ(screen->paymentMethod, PaymentMethod::MobileBanking);
    EXPECT_EQ(gridSelection(PaymentMethod::MobileBanking)->name, "nagad");
    // The card page's method was cleared last; the automatic choice was applied again after it.
    expectOneStory(PaymentMethod::MobileBanking);

    // Back on the cards tab, a screen over the payment screen comes and goes: tab 1 again.
    goToTab(0);
    // A full-screen cover makes the payment screen disappear, and its dismissal makes it appear
    // again. Every appearance selects the default tab, so the customer's tab 0 gives way to tab 1.
    auto cover = std::make_shared<kestrova::platform::UIViewController>();
    cover->setModalPresentationStyle(kestrova::platform::UIModalPresentationStyle::fullScreen);
    navigation()->present(cover, false);
    test_support::advance(kTransition);
    cover->dismiss(false);
    test_support::advance(1);
    EXPECT_EQ(screen->segmentControl()->selectedSegmentIndex(), 1);
    EXPECT_EQ(screen->paymentMethod, PaymentMethod::MobileBanking);
    // The tab comes back without its tile: the return to an earlier page by a new appearance does
    // not mark nagad a second time.
    EXPECT_FALSE(gridSelection(PaymentMethod::MobileBanking)) << "leaving the page dropped its automatic choice";
}

TEST_F(HomeScreenTest, TheDefaultTabNIsInternetBankingAndAnyOtherCodeKeepsTheCards) {
    // The codes are case-sensitive: "M" is as unknown as "x" and leaves the cards tab in place,
    // where "m" would open tab 1.
    for (const auto& [code, tab] : {std::pair<std::string, int>{"n", 2}, {"x", 0}, {"M", 0}}) {
        SCOPED_TRACE(code);
        // The init-capture copies the name because a structured binding can't be captured by plain
        // name before C++20.
        sim().configure([code = code](gateway_sim::SimulatorConfig& c) { c.defaultTab = code; });
        ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
        test_support::advance(1);
        EXPECT_EQ(home()->segmentControl()->selectedSegmentIndex(), tab);
        EXPECT_EQ(home()->paymentMethod,
                  tab == 2 ? PaymentMethod::InternetBanking : PaymentMethod::CardPayment);
        home()->closeButtonTapped(nullptr);
        test_support::advance(1);
        releaseStartedMainObjectsForTesting();
    }
}

TEST_F(HomeScreenTest, PagesFollowTheOffsetAndStayWithinTheThreePages) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    auto screen = home();
    const auto& pager = screen->pagerScroll();
    const double W = pager->frame().width();
    struct Case {
        double offset;
        int page;
    };
    // The page is the offset divided by the width, rounded to the nearest and held between 0 and
    // 2. With a width of 375, an offset of 187.5 gives 0.5 and so page 1, while 187.4 still gives
    // page 0. An offset of minus one width is held at 0, and one of seven widths at 2.
    for (const Case& c : {Case{0, 0}, Case{W, 1}, Case{2 * W, 2}, Case{W / 2, 1},
                          Case{W / 2 - 0.1, 0}, Case{-W, 0}, Case{7 * W, 2}}) {
        SCOPED_TRACE(c.offset);
        // The origin of a scroll view's bounds is its content offset, so this places the pager
        // exactly, beyond its ends too, without a scroll of its own.
        pager->setBounds({c.offset, 0, pager->bounds().width(), pager->bounds().height()});
        screen->pageChanged(*pager);
        EXPECT_EQ(screen->segmentControl()->selectedSegmentIndex(), c.page);
    }
    // A pager without width counts as its first page; another scroll view changes nothing.
    CGRect frame = pager->frame();
    // The last case left segment 2 selected, so reaching 0 proves that the zero width was handled
    // as page 0 and not ignored.
    pager->setFrame({frame.minX(), frame.minY(), 0, frame.height()});
    screen->pageChanged(*pager);
    EXPECT_EQ(screen->segmentControl()->selectedSegmentIndex(), 0);
    kestrova::platform::UIScrollView other;
    // Segment 2 is set by hand while the pager still counts as page 0. Had the foreign scroll view
    // been taken for the pager, the selection would have changed.
    screen->segmentControl()->setSelectedSegmentIndex(2);
    screen->pageChanged(other);
    EXPECT_EQ(screen->segmentControl()->selectedSegmentIndex(), 2);
}

TEST_F(HomeScreenTest, APageChangeReportsAppliesTheAutomaticChoiceThenClearsWhatWasLeft) {
    markAutomatic({"citytouch"});
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
    auto screen = home();
    // Something has to be in the CVV field for the clearing to show. The keyboard is put away
    // before the tab is tapped.
    ASSERT_TRUE(test_support::typeText(cardsPage()->tfCVV(), "123"));
    ASSERT_TRUE(putKeyboardAway());
    // Mobile banking with a tile chosen by the customer: its amounts show.
    goToTab(1);
    ASSERT_TRUE(pickGateway(PaymentMethod::MobileBanking, 0));
    EXPECT_TRUE(screen->buttonPay()->isEnabled());
    // bkash adds a fee of 15.00 to 1500.00, so Pay shows 1515.00, while the row below the pager
    // shows the two parts separately.
    EXPECT_EQ(payTitle(), " PAY 1515.00");
    EXPECT_FALSE(screen->amountsStackView()->isHidden());
    // The row was laid out 40 high while hidden and is 35 high once it shows amounts.
    EXPECT_EQ(screen->amountsStackView()->bounds().height(), 35);
    EXPECT_EQ(screen->amountLabel()->text(), "Amount: 1500.00 BDT");
    EXPECT_EQ(screen->additionalFeeLabel()->text(), "Additional Fees: 15.00 BDT");
    // Card entry was left: its CVV is gone.
    EXPECT_EQ(cardsPage()->tfCVV()->text(), "");
    EXPECT_FALSE(cardsPage()->cvvValid);

    // To internet banking, whose automatic choice applies first; the mobile grid's clearing then
    // switches the button off and the gateway clears; the automatic choice, applied once more,
    // brings the marked tile, the gateway, the amounts and Pay back together.
    goToTab(2);
    EXPECT_EQ(gridSelection(PaymentMethod::InternetBanking)->name, "citytouch");
    EXPECT_FALSE(gridSelection(PaymentMethod::MobileBanking));
    expectOneStory(PaymentMethod::InternetBanking);
    EXPECT_EQ(screen->amountsStackView()->bounds().height(), 35);
    // The previous method has caught up with the current page by now, so the next change clears
    // what belongs to internet banking.
    EXPECT_EQ(screen->previousPaymentMethod, PaymentMethod::InternetBanking);

    // Back to the cards: nothing is marked there, and nothing is offered for payment.
    goToTab(0);
    // Leaving the page drops an automatic choice just as it drops one the customer made, and Pay
    // falls back to the session's own amount.
    EXPECT_FALSE(gridSelection(PaymentMethod::InternetBanking));
    EXPECT_FALSE(screen->selectedGateway);
    EXPECT_FALSE(screen->buttonPay()->isEnabled());
    EXPECT_TRUE(screen->amountsStackView()->isHidden());
    EXPECT_EQ(payTitle(), " PAY 1500.00");
}

// A swipe that settles back on the page shown, or a tap on its own tab, is no choice of the
// customer's: the tile they chose there stays chosen, with its amount on Pay, and Pay pays by it,
// where the page's automatic choice used to take its place (nagad chosen, Pay 1510.00; half a
// swipe later bkash, Pay 1515.00). On a page where nothing is chosen yet, a settle still brings
// the automatic choice, as the other-card grid's comes.
TEST_F(HomeScreenTest, HalfASwipeKeepsTheTileTheCustomerChose) {
    struct Case {
        const char* what;
        PaymentMethod method;
        int page;
        const char* automatic;
        const char* chosen;  // tile 1 of the grid
    };
    // In each row the automatic gateway and tile 1 are different, so a settle that brought the
    // automatic choice back would show in the name. The other-card grid is part of page 0, which
    // is why its page is 0.
    const Case cases[] = {
        {"mobile banking", PaymentMethod::MobileBanking, 1, "bkash", "nagad"},
        {"internet banking", PaymentMethod::InternetBanking, 2, "citytouch", "bracbank"},
        {"other cards", PaymentMethod::OtherCards, 0, "qcash", "dbblnexus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        markAutomatic({c.automatic});
        ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
        auto screen = home();
        const auto& pager = screen->pagerScroll();
        const double W = pager->frame().width();
        // Scrolls away from the case's page by a fraction of the width and lets the pager settle.
        // On page 1 a value of 0.3 means an offset of 1.3 widths, which is nearest to page 1, so
        // the pager returns.
        const auto swipeBack = [&](double by) {
            kestrova::platform::RunLoop::main().perform(
                [&] { pager->userScroll({c.page * W + by * W, 0}); });
            test_support::advance(1);
            EXPECT_EQ(pager->contentOffset().x, c.page * W) << "settled back";
            EXPECT_EQ(screen->segmentControl()->selectedSegmentIndex(), c.page);
        };
        // The other-card grid opens inside the cards page without a page change, so its automatic
        // choice needs a settle to arrive. For the other two pages the tab change itself brings
        // it.
        if (c.page == 0) {
            ASSERT_TRUE(test_support::tap(cardsPage()->otherCardsBtn()));
            kestrova::platform::UIApplication::shared().keyWindow()->layoutIfNeeded();
            swipeBack(0.3);  // nothing chosen: the grid's automatic choice comes
        } else {
            goToTab(c.page);
        }
        ASSERT_TRUE(gridSelection(c.method));
        EXPECT_EQ(gridSelection(c.method)->name, c.automatic);

        ASSERT_TRUE(pickGateway(c.method, 1));
        const auto chosen = gridSelection(c.method);
        ASSERT_TRUE(chosen);
        ASSERT_EQ(chosen->name, c.chosen);
        const std::string pay = payTitle();
        // All three stay under half a page, 0.49 only just, so the nearest page is still the one
        // shown. On page 0 the negative value pulls beyond the first page, which must also end at
        // offset 0.
        for (const double by : {0.3, -0.4, 0.49}) {
            SCOPED_TRACE(by);
            swipeBack(by);
            ASSERT_TRUE(gridSelection(c.method));
            EXPECT_EQ(gridSelection(c.method)->name, c.chosen);
            EXPECT_EQ(payTitle(), pay);
            expectOneStory(c.method);
        }
        ASSERT_TRUE(test_support::tapSegment(screen->segmentControl(), c.page));
        test_support::advance(1);
        EXPECT_EQ(gridSelection(c.method)->name, c.chosen) << "its own tab tapped";
        expectOneStory(c.method);

        // Pay opens the chosen gateway's page.
        ASSERT_TRUE(test_support::tap(screen->buttonPay()));
        test_support::advance(kTransition);
        ASSERT_TRUE(webPage());
        // Compared with the tile read before the swipes, so it proves that Pay follows the
        // customer's choice and not just that the title does.
        EXPECT_EQ(webPage()->urlString, chosen->redirectGatewayURL);
        closeThePayment();
        releaseStartedMainObjectsForTesting();
    }
}

TEST_F(HomeScreenTest, AnOfferAppliedToTheCardIsPaidOnlyWithACard) {
    // The mobile-banking tab without an automatic choice (the customer picks a tile), and with one.
    for (const char* automatic : {"", "nagad"}) {
        SCOPED_TRACE(automatic);
        markAutomatic({automatic});
        ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
        auto screen = home();
        // The offer carries only an amount. It is applied directly, without the offers list, and
        // Pay shows that amount on the card page.
        auto offer = std::make_shared<DiscountList>();
        offer->payableAmt = "1350.00";
        screen->applyOffer(offer);
        test_support::advance(1);
        EXPECT_EQ(payTitle(), " PAY 1350.00");

        goToTab(1);
        // Without an automatic choice there is nothing to pay by on this tab, so the title shows
        // the session's 1500.00 and not the card offer's 1350.00. The customer's pick then brings
        // both variants to the same state.
        if (*automatic == '\0') {
            EXPECT_EQ(payTitle(), " PAY 1500.00");
            EXPECT_FALSE(screen->buttonPay()->isEnabled());
            ASSERT_TRUE(pickGateway(PaymentMethod::MobileBanking, 0));
        }
        const auto gateway = gridSelection(PaymentMethod::MobileBanking);
        ASSERT_TRUE(gateway);
        expectOneStory(PaymentMethod::MobileBanking);
        // A language switch keeps the gateway's amount.
        ASSERT_TRUE(test_support::tapSegment(screen->languageSegmentControl(), 1));
        // The switch must rebuild the title from the gateway's payable amount, not from the offer
        // that is still applied to the card.
        EXPECT_EQ(payTitle(),
                  localized(payText, Language::Bangla) + " " + gateway->payableAmt.value_or(""));
        ASSERT_TRUE(test_support::tapSegment(screen->languageSegmentControl(), 0));
        expectOneStory(PaymentMethod::MobileBanking);

        // Back on the card page the offer is the amount again.
        goToTab(0);
        // The offer was set aside on the other tab and not removed, so it is the amount again
        // without a second applyOffer.
        EXPECT_EQ(payTitle(), " PAY 1350.00");
        screen->closeButtonTapped(nullptr);
        test_support::advance(1);
        releaseStartedMainObjectsForTesting();
    }
}

TEST_F(HomeScreenTest, LeavingTheSavedCardsResetsTheSelectedCardAndReloadsTheList) {
    logInKnownCustomer("01711000000");  // two saved cards: the card page opens on their list
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    auto screen = home();
    auto cards = cardsPage();
    ASSERT_EQ(cards->getVisibleView(), 6);
    EXPECT_EQ(screen->paymentMethod, PaymentMethod::SavedCardPayment)
        << "the card page reported at load";
    auto saved = std::make_shared<FakeSavedCard>();
    // The slot can be locked below, so it holds the delegate weakly, and the local variable keeps
    // the fake alive while its resets are counted.
    paymentHandler().paymentMethodSaveCardDelegate = saved;
    goToTab(2);
    EXPECT_EQ(saved->resets, 1);
    goToTab(0);
    // The cards page still shows the saved list, so returning to it reports the saved-card method
    // and not plain card payment.
    EXPECT_EQ(screen->paymentMethod, PaymentMethod::SavedCardPayment);
    ASSERT_TRUE(test_support::tapRow(cards->tableViewSavedCard(),
                                     kestrova::platform::IndexPath::forRow(0, 0)))
        << test_support::dumpViewTree();
    // The row must really be selected here, or the check after the tab change that nothing is
    // selected would prove nothing.
    ASSERT_TRUE(cards->tableViewSavedCard()->indexPathForSelectedRow());
    // This card offers EMI: the customer declines it on the sheet, then puts the CVV's keyboard
    // away before changing tab.
    if (auto noEmi = test_support::findViewWithText("No EMI")) {
        ASSERT_TRUE(test_support::tap(noEmi));
    }
    cards->view()->endEditing(true);
    test_support::advance(1);
    // Choosing a card put the card screen's own selection back in the slot: leaving resets it.
    auto selection = std::dynamic_pointer_cast<SavedCardSelection>(
        paymentHandler().paymentMethodSaveCardDelegate.lock());
    // The slot is read again after the row was tapped, because the choice replaced the fake. Both
    // the selection and its card have to exist before the reset can be observed.
    ASSERT_TRUE(selection);
    ASSERT_TRUE(selection->card);
    goToTab(1);
    EXPECT_EQ(saved->resets, 1) << "the stand-in is no longer the selected card";
    // The selection object itself lives on, held by the local pointer; it is the card inside that
    // the page change empties.
    EXPECT_FALSE(selection->card) << "the selected card was reset";
    EXPECT_FALSE(cards->tableViewSavedCard()->indexPathForSelectedRow()) << "the list was reloaded";
}

TEST_F(HomeScreenTest, TheLanguageSwitchRewritesTabsLogoutPayAndAmounts) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    auto screen = home();
    goToTab(1);
    ASSERT_TRUE(pickGateway(PaymentMethod::MobileBanking, 0));  // bkash: 1500.00 + 15.00 = 1515.00
    ASSERT_TRUE(test_support::tapSegment(screen->languageSegmentControl(), 1));
    // The switch is also written to the user defaults, with 1 for Bangla and 0 for English,
    // matching the segment's index.
    EXPECT_EQ(kestrova::platform::UserDefaults::standard().integerForKey(
                  K::UserDefaultsKey::activeLanguageIndex),
              1);
    const auto& tabs = screen->segmentControl();
    EXPECT_EQ(tabs->titleForSegment(0), localized(cardsText, Language::Bangla));
    EXPECT_EQ(tabs->titleForSegment(1), localized(mobileBankingText, Language::Bangla));
    EXPECT_EQ(tabs->titleForSegment(2), localized(netBankingText, Language::Bangla));
    EXPECT_EQ(screen->logoutBtn()->title(kestrova::platform::UIControl::State::normal),
              localized(logoutText, Language::Bangla));
    // The amounts are kept and only the words around them change: 1515.00 on Pay, 1500.00 and
    // 15.00 in the row.
    EXPECT_EQ(payTitle(), localized(payText, Language::Bangla) + " 1515.00");
    EXPECT_EQ(screen->amountLabel()->text(), localized(amountText, Language::Bangla) + " 1500.00 BDT");
    EXPECT_EQ(screen->additionalFeeLabel()->text(),
              localized(additionalFeesText, Language::Bangla) + " 15.00 BDT");

    // An offer is for a card: applied here, it leaves the gateway's amount through a switch.
    auto offer = std::make_shared<DiscountList>();
    offer->payableAmt = "1350.00";
    // A gateway is selected, so applying a card offer of 1350.00 must leave 1515.00 on Pay, both
    // now and after the switch back to English.
    screen->applyOffer(offer);
    test_support::advance(1);
    EXPECT_EQ(payTitle(), localized(payText, Language::Bangla) + " 1515.00");
    ASSERT_TRUE(test_support::tapSegment(screen->languageSegmentControl(), 0));
    EXPECT_EQ(kestrova::platform::UserDefaults::standard().integerForKey(
                  K::UserDefaultsKey::activeLanguageIndex),
              0);
    EXPECT_EQ(payTitle(), " PAY 1515.00");
    EXPECT_EQ(tabs->titleForSegment(1), " MOBILE BANKING ");
    // Removing it while the gateway is selected shows the gateway's amount again.
    screen->removeOffer();
    test_support::advance(1);
    // Removing the offer refreshes the title as well. With a gateway selected it must land on
    // 1515.00 and not on the session's 1500.00.
    EXPECT_EQ(payTitle(), " PAY 1515.00");
}

TEST_F(HomeScreenTest, APaymentStartsInTheStoredLanguage) {
    // The language is stored before the opening, so the first layout already has to use it,
    // without a tap on the switch.
    languageHandler().setLanguage(Language::Bangla);
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    EXPECT_EQ(home()->languageSegmentControl()->selectedSegmentIndex(), 1);
    EXPECT_EQ(home()->segmentControl()->titleForSegment(0), localized(cardsText, Language::Bangla));
    EXPECT_EQ(payTitle(), localized(payText, Language::Bangla) + " 1500.00");
}

TEST_F(HomeScreenTest, ThePaymentDelegateFollowsItsRules) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    auto screen = home();
    // The calls go through the delegate interface, and the effects are read from the screen behind
    // it.
    KestrovaPaymentDelegate& face = *screen;

    // An automatic choice pending keeps the button on.
    dataHandler().hasAnAutoSelection = true;
    face.setPayButtonEnabled(false);
    EXPECT_TRUE(screen->buttonPay()->isEnabled());
    EXPECT_EQ(screen->buttonPay()->backgroundColor(), colors().primary_color);
    dataHandler().hasAnAutoSelection.reset();
    face.setPayButtonEnabled(false);
    EXPECT_FALSE(screen->buttonPay()->isEnabled());
    face.setPayButtonEnabled(true);
    EXPECT_EQ(screen->buttonPay()->backgroundColor(), colors().primary_color);

    // The first method fills both; later ones only the current one.
    screen->paymentMethod.reset();
    screen->previousPaymentMethod.reset();
    // With both methods empty, the first call sets current and previous to OtherCards. The second
    // moves only the current one to CardPayment, so the previous one still names the page that was
    // left.
    face.setPaymentMethod(PaymentMethod::OtherCards);
    face.setPaymentMethod(PaymentMethod::CardPayment);
    EXPECT_EQ(screen->paymentMethod, PaymentMethod::CardPayment);
    EXPECT_EQ(screen->previousPaymentMethod, PaymentMethod::OtherCards);
    face.setPreviousPaymentMethod(PaymentMethod::SavedCardPayment);
    EXPECT_EQ(screen->previousPaymentMethod, PaymentMethod::SavedCardPayment);

    // A gateway without both amounts sets the title only.
    Desc partial;
    // The payable amount is missing, so the title ends after the word with nothing behind it. The
    // gateway is not stored and the amounts row stays hidden.
    partial.transAmt = "100";
    face.setSelectedGateway(partial);
    EXPECT_EQ(payTitle(), " PAY ");
    EXPECT_FALSE(screen->selectedGateway);
    EXPECT_TRUE(screen->amountsStackView()->isHidden());

    face.setPayButtonTitle("Go", kestrova::platform::UIControl::State::normal);
    EXPECT_EQ(payTitle(), "Go");
    EXPECT_EQ(face.payButtonFrame(), screen->buttonPay()->frame());
    EXPECT_FALSE(face.currentOffer());
    auto offer = std::make_shared<DiscountList>();
    // This offer has no amount at all and is still kept, as the same object, until removeOffer
    // drops it.
    face.applyOffer(offer);
    EXPECT_EQ(face.currentOffer(), offer);
    face.removeOffer();
    EXPECT_FALSE(face.currentOffer());
}

TEST_F(HomeScreenTest, AnAutomaticChoiceOfAnEarlierPaymentIsNotCarriedOver) {
    dataHandler().hasAnAutoSelection = true;  // left pending by an earlier payment
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    // The flag is an optional, so this passes only when it holds no value; a stored false would
    // fail.
    EXPECT_FALSE(dataHandler().hasAnAutoSelection);
    // The effect that counts: with a flag left over, this call would have had no effect and Pay
    // would have stayed on for a payment in which nothing is chosen.
    home()->setPayButtonEnabled(false);
    EXPECT_FALSE(home()->buttonPay()->isEnabled());
}

TEST_F(HomeScreenTest, TheKeyboardMovesTheScreenUpOnce) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    auto root = home()->view();
    // The keyboard is 336 high, yet the root view moves by 240.
    const CGRect keyboard{0, 400, 375, 336};
    kestrova::platform::postKeyboardWillHideForTesting(keyboard);
    EXPECT_EQ(root->frame().minY(), 0) << "a hide without a show does nothing";
    kestrova::platform::postKeyboardWillShowForTesting(keyboard);
    EXPECT_DOUBLE_EQ(root->frame().minY(), -240);
    // The screen already counts the keyboard as shown, so another show must not add a second 240
    // and bring the view to -480.
    kestrova::platform::postKeyboardWillShowForTesting(keyboard);
    EXPECT_DOUBLE_EQ(root->frame().minY(), -240) << "a second field taking focus moves nothing";
    // The flag and the position can part: a hide without a frame clears isKeyboardAppear but
    // leaves the view at -240.
    kestrova::platform::postKeyboardWillHideForTesting(std::nullopt);
    EXPECT_DOUBLE_EQ(root->frame().minY(), -240) << "without a frame the hide moves nothing";
    EXPECT_FALSE(home()->isKeyboardAppear);
    // Likewise a show without a frame only sets the flag. The last hide needs it set, since a hide
    // without a show does nothing, and with a frame it brings the view back to 0.
    kestrova::platform::postKeyboardWillShowForTesting(std::nullopt);
    EXPECT_TRUE(home()->isKeyboardAppear);
    kestrova::platform::postKeyboardWillHideForTesting(keyboard);
    EXPECT_EQ(root->frame().minY(), 0);
}

}  // namespace
}  // namespace kestrova::testing
