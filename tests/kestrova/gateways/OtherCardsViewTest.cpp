// The other-card grid inside a stand-in card screen: its back button and layout, following the
// language, the selection it reports, and clearing on the way back to the card entry form.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "GatewaysTestSupport.h"
#include "kestrova/core/Texts.h"
#include "kestrova/gateways/OtherCardsView.h"
#include "kestrova/platform/uikit/TextMetrics.h"
#include "support/InputDriver.h"

namespace kestrova::gateways_test {
namespace {

using kestrova::platform::CGRect;
using kestrova::platform::IndexPath;
using Calls = std::vector<std::string>;

// The card screen as far as the other-card grid needs it: it makes the grid once, with its root
// view's bounds, swaps it with the card entry form, and clears the grid on the way back.
class CardScreenStandIn : public kestrova::platform::UIViewController,
                          public PaymentMethodCardDelegate {
public:
    // Null until the first showOtherCards, then kept for the life of the screen, so a pick stays
    // in the grid across a swap unless clearSelection removes it.
    std::shared_ptr<OtherCardsView> otherCardView;
    std::shared_ptr<kestrova::platform::UIView> cardInputForm =
        std::make_shared<kestrova::platform::UIView>();
    // 2 while the card entry form shows and 7 while the grid shows; both swap methods must keep it
    // in step with the view tree.
    int visibleView = 2;

    void viewDidLoad() override {
        // This registration is how a tap on the grid's back button arrives at
        // showCardInputFromOtherCards.
        paymentHandler().paymentMethodCardDelegate = sharedAs<CardScreenStandIn>();
        view()->addSubview(cardInputForm);
    }
    void showOtherCards() {
        // The root view needs its final bounds by now, because the grid keeps laying itself out
        // from the frame passed here. Later calls reuse the same grid.
        if (!otherCardView) otherCardView = OtherCardsView::make(view()->bounds());
        cardInputForm->removeFromSuperview();
        view()->addSubview(otherCardView);
        visibleView = 7;
    }
    void showCardInputFromOtherCards() override {
        otherCardView->removeFromSuperview();
        view()->addSubview(cardInputForm);
        visibleView = 2;
        // Clearing runs last, when the grid has already left the view tree, so clearSelection has
        // to work without a superview.
        otherCardView->clearSelection();
    }
    NewCardPaymentData getCardPaymentData() override { return {}; }
    NewCardPaymentData typedCard() override { return {}; }
    void resetCvv() override {}
    void resetCardInputForm() override {}
    void showTypedCardOnPayButton() override {}
    void reloadSavedCardList() override {}
    int getVisibleView() override { return visibleView; }
};

class OtherCardsViewTest : public GatewaysTest {
protected:
    // The base fixture goes first because it resets the handlers; the colour is set on top of that
    // state. The fixed measurer makes title widths predictable: the nine characters of "← Go Back"
    // come out 90 wide.
    void SetUp() override {
        GatewaysTest::SetUp();
        kestrova::platform::TextMetrics::install(std::make_shared<testing::FixedMeasurer>());
        uiHandler().colorStore.primary_color = kestrova::platform::UIColor{0.1, 0.3, 0.5, 1};
    }
    void TearDown() override {
        kestrova::platform::TextMetrics::reset();
        GatewaysTest::TearDown();
    }

    // Names run from oc0 to oc(count - 1) in list order, so the tile at item n stands for gateway
    // "ocn". Call it before showGrid, so that the list is there when the grid is made.
    void giveGateways(int count) {
        std::vector<Desc> list;
        for (int i = 0; i < count; ++i)
            list.push_back(gateway("oc" + std::to_string(i), "othercards"));
        dataHandler().otherCardsGW = gatewayEntries(list);
    }

    // The stand-in card screen on a 320 × 568 page, showing the other-card grid.
    std::shared_ptr<OtherCardsView> showGrid() {
        // The order matters: showPage gives the page its 320 × 568 frame, and then showOtherCards
        // copies those bounds into the grid. Running until idle lets the tiles be laid out before
        // a test looks at them or taps them.
        cards = std::make_shared<CardScreenStandIn>();
        showPage(cards, CGRect{0, 0, 320, 568});
        cards->showOtherCards();
        test_support::runUntilIdle();
        return cards->otherCardView;
    }

    // Null when the grid has no tile for the item at the moment, so callers check the result
    // before using it.
    std::shared_ptr<OtherCardOptionCell> tile(const OtherCardsView& view, int item) {
        return tileAt<OtherCardOptionCell>(view.otherCardOptionsCollectionView(), item);
    }
    // Both signs must agree: the tile's own flag and a check view that is attached to a parent. A
    // tile that isn't there counts as unmarked.
    bool marked(const OtherCardsView& view, int item) {
        auto t = tile(view, item);
        return t && t->isCellSelected().value_or(false) && t->checkView()->superview();
    }
    // True when the touch reached its target. Tests assert on it, so a missed tap isn't mistaken
    // for a grid that reported nothing.
    bool tap(const OtherCardsView& view, int item) {
        return test_support::tapItem(view.otherCardOptionsCollectionView(), IndexPath{item, 0})
            .reachedTarget;
    }

    std::shared_ptr<CardScreenStandIn> cards;
};

TEST_F(OtherCardsViewTest, ABackButtonOverAGridOfTilesThreeARow) {
    giveGateways(7);
    auto view = showGrid();

    // Registered as the other-card grid and as a language listener.
    EXPECT_EQ(paymentHandler().paymentMethodOtherCardDelegate.lock(), view);
    const auto& listeners = languageHandler().delegates;
    EXPECT_TRUE(std::any_of(listeners.begin(), listeners.end(),
                            [&](const auto& d) { return d.lock().get() == view.get(); }));
    // This is the frame handed to make, and the sizes checked below derive from it.
    EXPECT_EQ(view->mainViewBounds(), (CGRect{0, 0, 320, 568}));

    // The back button: bold 14, primary colour, sized to its title, at (5, 10).
    const auto& button = view->butttonBack();
    EXPECT_EQ(button->currentTitle(), "← Go Back");
    EXPECT_EQ(button->frame(), (CGRect{5, 10, 90, 17}));
    EXPECT_TRUE(button->titleLabel()->font().isBold());
    EXPECT_EQ(button->titleLabel()->font().pointSize(), 14);
    EXPECT_EQ(button->titleColor(kestrova::platform::UIControl::State::normal),
              uiHandler().colorStore.primary_color);
    EXPECT_TRUE(test_support::isVisible(*button));

    // The grid starts 5 below the button; tiles of 100, 5 apart and 5 from both sides.
    const auto& grid = view->otherCardOptionsCollectionView();
    // The button ends at 10 + 17 = 27, so the grid starts at 32 and takes the remaining 568 - 32 =
    // 536.
    EXPECT_EQ(grid->frame(), (CGRect{0, 32, 320, 536}));
    EXPECT_EQ(grid->backgroundColor(), kestrova::platform::UIColor::white());
    EXPECT_FALSE(grid->allowsMultipleSelection());
    EXPECT_EQ(view->otherCardOptionCellId(), "otherCardOptionCellId");
    ASSERT_EQ(grid->numberOfItems(0), 7);
    // Three tiles and four gaps fill the width exactly: 3 × 100 + 4 × 5 = 320. Item 5 is column 2
    // of row 1, so x is 5 + 2 × 105 = 215 and y is 5 + 105 = 110.
    const std::vector<std::pair<int, CGRect>> expected = {{0, CGRect{5, 5, 100, 100}},
                                                          {1, CGRect{110, 5, 100, 100}},
                                                          {2, CGRect{215, 5, 100, 100}},
                                                          {3, CGRect{5, 110, 100, 100}},
                                                          {5, CGRect{215, 110, 100, 100}}};
    for (const auto& [item, rect] : expected) {
        auto t = tile(*view, item);
        ASSERT_TRUE(t) << item;
        EXPECT_EQ(t->frame(), rect) << item;
        EXPECT_EQ(t->otherCardOptionIconImageView()->frame(), (CGRect{0, 0, 100, 100})) << item;
    }

    // Layout follows the frame given at creation, not later bounds.
    view->setFrame(CGRect{0, 0, 200, 300});
    view->layoutIfNeeded();
    EXPECT_EQ(grid->frame(), (CGRect{0, 32, 320, 536}));
}

TEST_F(OtherCardsViewTest, ALanguageSwitchRelabelsAndResizesTheBackButton) {
    giveGateways(3);
    auto view = showGrid();
    languageHandler().setLanguage(Language::Bangla);
    const auto& button = view->butttonBack();
    EXPECT_EQ(button->currentTitle(), "← ফিরে যান");
    // Checked before the run loop turns, so the resize has to happen within the language change
    // itself.
    EXPECT_EQ(button->frame().size.width, 100);  // ten characters now

    test_support::runUntilIdle();
    // A forced layout pass must keep the new title and move the grid to 5 below the button,
    // whatever the button's size is now.
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(button->frame().origin, (kestrova::platform::CGPoint{5, 10}));
    EXPECT_EQ(view->otherCardOptionsCollectionView()->frame().minY(), button->frame().maxY() + 5);
    EXPECT_EQ(button->currentTitle(), "← ফিরে যান");

    languageHandler().setLanguage(Language::English);
    EXPECT_EQ(button->currentTitle(), "← Go Back");
}

TEST_F(OtherCardsViewTest, WithoutOtherCardGatewaysTheGridIsEmptyAndBackStillWorks) {
    // No gateway list was given, so the grid has to treat an unset list as zero items.
    auto view = showGrid();
    EXPECT_EQ(view->otherCardOptionsCollectionView()->numberOfItems(0), 0);
    EXPECT_TRUE(view->otherCardOptionsCollectionView()->visibleCells().empty());
    ASSERT_TRUE(test_support::tap(view->butttonBack()));
    EXPECT_EQ(cards->getVisibleView(), 2);
    EXPECT_FALSE(view->superview());
    EXPECT_TRUE(test_support::isVisible(*cards->cardInputForm));
    // The way back calls clearSelection too; with nothing picked it must not report anything to
    // the payment screen.
    EXPECT_TRUE(payment->calls.empty());
}

TEST_F(OtherCardsViewTest, APickIsReportedAndGoingBackClearsIt) {
    giveGateways(6);
    // These choices are only stored, never applied here, so the taps below start from a grid
    // without a selection. One of the three is of the othercards type.
    dataHandler().autoSelectedGateways =
        std::vector<Desc>{gateway("m", "mobilebanking"), gateway("oc4", "othercards"),
                          gateway("n", "internetbanking")};
    auto view = showGrid();

    ASSERT_TRUE(tap(*view, 1));
    EXPECT_EQ(payment->calls, (Calls{"pay on", "gateway oc1"}));
    EXPECT_TRUE(marked(*view, 1));
    EXPECT_EQ(view->selectedOCGW()->name, "oc1");
    EXPECT_EQ(view->getSelectedGateway()->name, "oc1");

    payment->calls.clear();
    ASSERT_TRUE(tap(*view, 5));
    // Moving from one tapped tile to another reports the old one's deselection first. The reverse
    // order would leave the pay button off after a valid pick.
    EXPECT_EQ(payment->calls, (Calls{"pay off", "pay on", "gateway oc5"}));
    EXPECT_FALSE(marked(*view, 1));
    EXPECT_TRUE(marked(*view, 5));
    EXPECT_EQ(view->selectedIndex(), 5);

    // Back to the card entry form: the card screen clears the grid.
    payment->calls.clear();
    ASSERT_TRUE(test_support::tap(view->butttonBack()));
    // Clearing a tapped choice turns the button off and sends no "gateway none".
    EXPECT_EQ(payment->calls, (Calls{"pay off"}));
    EXPECT_EQ(view->selectedOCGW(), std::nullopt);
    EXPECT_EQ(view->selectedIndex(), std::nullopt);
    // The othercards entry oc4 is gone, while the entries of other types keep their order.
    EXPECT_EQ(names(dataHandler().autoSelectedGateways),
              (std::vector<std::string>{"m/mobilebanking", "n/internetbanking"}));

    // Shown again: the view is the same one and starts without a choice.
    cards->showOtherCards();
    test_support::runUntilIdle();
    EXPECT_EQ(cards->otherCardView, view);
    EXPECT_FALSE(marked(*view, 5));
}

TEST_F(OtherCardsViewTest, TheAutomaticChoiceAndItsClearing) {
    giveGateways(6);
    // Two stored choices fit this grid; the later one, oc4, is the one that gets applied.
    dataHandler().autoSelectedGateways =
        std::vector<Desc>{gateway("oc2", "othercards"), gateway("oc4", "othercards")};
    auto view = showGrid();

    view->applyAutoSelection();
    EXPECT_EQ(payment->calls, (Calls{"pay on", "gateway oc4"}));
    EXPECT_TRUE(marked(*view, 4));
    EXPECT_EQ(dataHandler().hasAnAutoSelection, std::optional<bool>(true));

    // A tap elsewhere takes over, marks and all.
    payment->calls.clear();
    ASSERT_TRUE(tap(*view, 0));
    // Unlike a move between two tapped tiles, leaving the automatic choice sends no "pay off"
    // before the new pick.
    EXPECT_EQ(payment->calls, (Calls{"pay on", "gateway oc0"}));
    EXPECT_TRUE(marked(*view, 0));
    EXPECT_FALSE(marked(*view, 4));

    // Clearing with nothing selected only drops the kind's choices and the flag.
    view->clearSelection();
    // The first clearing removes the tapped oc0 and its reports are dropped here, so the second
    // one starts with nothing selected and an empty record.
    payment->calls.clear();
    dataHandler().autoSelectedGateways =
        std::vector<Desc>{gateway("oc3", "othercards"), gateway("b", "mobilebanking")};
    dataHandler().hasAnAutoSelection = true;
    view->clearSelection();
    EXPECT_TRUE(payment->calls.empty());
    EXPECT_EQ(names(dataHandler().autoSelectedGateways),
              (std::vector<std::string>{"b/mobilebanking"}));
    // The flag goes back to unset, not to false.
    EXPECT_EQ(dataHandler().hasAnAutoSelection, std::nullopt);
}

}  // namespace
}  // namespace kestrova::gateways_test
