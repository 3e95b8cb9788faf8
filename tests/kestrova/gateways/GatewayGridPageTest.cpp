// The mobile-banking and internet-banking pages, driven as the customer and the payment screen
// drive them: tile geometry, the customer's selection and what the payment screen is told, the
// automatic choice and clearing on a page change. Both pages run every test.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GatewaysTestSupport.h"
#include "kestrova/gateways/GatewayOptionCell.h"
#include "kestrova/gateways/MobilePaymentViewController.h"
#include "kestrova/gateways/NetBankingPaymentViewController.h"
#include "support/InputDriver.h"

namespace kestrova::gateways_test {
namespace {

using kestrova::platform::CGRect;
using kestrova::platform::IndexPath;
using Calls = std::vector<std::string>;

// Maps the names the shared tests use to the mobile-banking page's own members. The tests reach
// what differs between the pages through such a struct, so it has to offer the same names as its
// internet-banking counterpart.
struct MobilePage {
    using Page = MobilePaymentViewController;
    using Tile = MobilePaymentOptionCell;
    static constexpr const char* kind = "mobilebanking";
    // Used for entries that this page has to leave alone.
    static constexpr const char* otherKind = "internetbanking";
    static constexpr const char* cellId = "mobilePaymentOptionCellId";
    // Returned by reference because the tests assign the handler's list through it.
    static std::optional<GatewayEntries>& list() { return dataHandler().mobileBankingGW; }
    // Locks a weak pointer, so the result is null once the registered page is gone; a test must
    // keep its page alive while it checks the slot.
    static std::shared_ptr<PaymentMethodGatewayGridDelegate> registered() {
        return paymentHandler().paymentMethodMobileBankingDelegate.lock();
    }
    static const std::shared_ptr<kestrova::platform::UICollectionView>& grid(const Page& p) {
        return p.mobilePaymentOptionsCollectionView();
    }
    static const std::string& cellIdOf(const Page& p) { return p.mobilePaymentOptionCellId(); }
    static const std::optional<Desc>& selected(const Page& p) { return p.selectedMFS(); }
};

// The internet-banking side of the same set of names, with the two kinds swapped.
struct NetBankingPage {
    using Page = NetBankingPaymentViewController;
    using Tile = NetBankingPaymentOptionCell;
    static constexpr const char* kind = "internetbanking";
    static constexpr const char* otherKind = "mobilebanking";
    static constexpr const char* cellId = "netBankingPaymentOptionCellId";
    static std::optional<GatewayEntries>& list() { return dataHandler().internetBankingGW; }
    static std::shared_ptr<PaymentMethodGatewayGridDelegate> registered() {
        return paymentHandler().paymentMethodInternetBankingDelegate.lock();
    }
    static const std::shared_ptr<kestrova::platform::UICollectionView>& grid(const Page& p) {
        return p.netBankingPaymentOptionsCollectionView();
    }
    static const std::string& cellIdOf(const Page& p) { return p.netBankingPaymentOptionCellId(); }
    static const std::optional<Desc>& selected(const Page& p) { return p.selectedIBGW(); }
};

// Fixture shared by both pages. Its base depends on the template parameter, which is why the test
// bodies have to write this-> before the helpers and members they use.
template <class Traits>
class GatewayGridPageTest : public GatewaysTest {
protected:
    using Page = typename Traits::Page;
    using Tile = typename Traits::Tile;

    // Nine gateways of the page's kind ("g0" … "g8"), three rows.
    void giveNineGateways() {
        std::vector<Desc> list;
        for (int i = 0; i < 9; ++i) list.push_back(gateway("g" + std::to_string(i), Traits::kind));
        Traits::list() = gatewayEntries(list);
    }

    // At the default 375 by 600 the nine tiles are all on screen: the third row ends at 15 + 3 *
    // 121.67 = 380. Tests fill the gateway list before calling this, so that the page finds it
    // when it is shown.
    std::shared_ptr<Page> show(const CGRect& frame = CGRect{0, 0, 375, 600}) {
        auto page = std::make_shared<Page>();
        showPage(page, frame);
        return page;
    }

    const std::shared_ptr<kestrova::platform::UICollectionView>& grid(const Page& page) {
        return Traits::grid(page);
    }
    // Null when the item has no tile at the moment, for instance after it was scrolled away.
    std::shared_ptr<Tile> tile(const Page& page, int item) {
        return tileAt<Tile>(grid(page), item);
    }
    // Needs the tile to exist, its flag to be set and its check view to be in the view tree, so a
    // flag without the visible mark does not count. An item without a tile is reported as unmarked
    // too, so a false result alone does not prove that a tile was cleared.
    bool marked(const Page& page, int item) {
        auto t = tile(page, item);
        return t && t->isCellSelected().value_or(false) && t->checkView()->superview();
    }
    // Tells whether the touch reached the tile; the tests assert it, so that a missed tap is not
    // taken for a page that ignored one.
    bool tap(const Page& page, int item) {
        return test_support::tapItem(grid(page), IndexPath{item, 0}).reachedTarget;
    }
};

using PageKinds = ::testing::Types<MobilePage, NetBankingPage>;
// Gives the two instantiations readable names in the test output. A type other than MobilePage
// gets the second name, so a third page would need a branch of its own.
class PageNames {
public:
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, MobilePage> ? "MobileBanking" : "InternetBanking";
    }
};
TYPED_TEST_SUITE(GatewayGridPageTest, PageKinds, PageNames);

TYPED_TEST(GatewayGridPageTest, LoadingBuildsTheGridAndRegistersThePage) {
    // This page is kept alive to the end of the test, so the later one is seen to replace a live
    // registration and not merely to fill an expired slot.
    auto earlier = std::make_shared<typename TypeParam::Page>();
    earlier->loadViewIfNeeded();
    // The cast yields the address of the delegate part of the page, which can differ from the
    // page's own address when a class has several bases.
    EXPECT_EQ(TypeParam::registered().get(),
              static_cast<PaymentMethodGatewayGridDelegate*>(earlier.get()));

    auto page = std::make_shared<typename TypeParam::Page>();
    // Before the view is loaded there is no grid, so code that runs earlier must expect a null
    // pointer.
    EXPECT_FALSE(this->grid(*page));
    EXPECT_EQ(page->supportedInterfaceOrientations(),
              kestrova::platform::UIInterfaceOrientationMask::portrait);
    page->loadViewIfNeeded();
    // The later page of the kind takes the slot.
    EXPECT_EQ(TypeParam::registered().get(),
              static_cast<PaymentMethodGatewayGridDelegate*>(page.get()));

    const auto& grid = this->grid(*page);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->superview(), page->view());
    // Loading leaves the grid without a size; its frame comes later, when the page is shown.
    EXPECT_EQ(grid->frame(), CGRect::zero());
    EXPECT_EQ(grid->dataSource(),
              static_cast<kestrova::platform::UICollectionViewDataSource*>(page.get()));
    EXPECT_EQ(grid->delegate(),
              static_cast<kestrova::platform::UICollectionViewDelegate*>(page.get()));
    EXPECT_EQ(grid->backgroundColor(), kestrova::platform::UIColor::white());
    EXPECT_FALSE(grid->allowsMultipleSelection());
    EXPECT_EQ(grid->collectionViewLayout(), page->layout());
    EXPECT_EQ(TypeParam::cellIdOf(*page), TypeParam::cellId);
    EXPECT_EQ(page->numberOfSections(*grid), 1);
}

TYPED_TEST(GatewayGridPageTest, TilesAreSquareThreeARowAtEveryWidth) {
    this->giveNineGateways();
    struct Case {
        double width;
        double side;
    };
    // The side is the width less 5 at each edge, divided by three: (375 - 10) / 3 = 121.67 and
    // (320 - 10) / 3 = 103.33.
    for (const Case c : {Case{375, 365.0 / 3}, Case{320, 310.0 / 3}}) {
        SCOPED_TRACE(c.width);
        auto page = this->show(CGRect{0, 0, c.width, 600});
        const auto& grid = this->grid(*page);
        EXPECT_EQ(grid->frame(), (CGRect{0, 0, c.width, 600}));
        EXPECT_NEAR(page->layout()->itemSize.width, c.side, 1e-9);
        EXPECT_NEAR(page->layout()->itemSize.height, c.side, 1e-9);
        EXPECT_EQ(page->layout()->minimumLineSpacing, 5);
        EXPECT_EQ(page->layout()->minimumInteritemSpacing, 0);
        // Rows 5 apart and 5 from each edge; three tiles fill a row exactly.
        const std::vector<std::pair<int, CGRect>> expected = {
            {0, CGRect{5, 5, c.side, c.side}},
            {2, CGRect{5 + 2 * c.side, 5, c.side, c.side}},
            {3, CGRect{5, 10 + c.side, c.side, c.side}},
            {8, CGRect{5 + 2 * c.side, 15 + 2 * c.side, c.side, c.side}},
        };
        // These items cover the first and last columns and all three rows. At width 375 item 8
        // lies at x = 5 + 2 * 121.67 = 248.33 and y = 15 + 2 * 121.67 = 258.33. The tolerance
        // absorbs the rounding of thirds.
        for (const auto& [item, rect] : expected) {
            auto tile = this->tile(*page, item);
            ASSERT_TRUE(tile) << item;
            EXPECT_NEAR(tile->frame().minX(), rect.minX(), 1e-6) << item;
            EXPECT_NEAR(tile->frame().minY(), rect.minY(), 1e-6) << item;
            EXPECT_NEAR(tile->frame().width(), rect.width(), 1e-6) << item;
            EXPECT_EQ(tile->backgroundColor(), kestrova::platform::UIColor::white());
            EXPECT_EQ(tile->isCellSelected(), std::optional<bool>(false));
        }
        // Three sides and the left edge come to 5 + 365 = 370, which is 375 - 5, so no gap is left
        // over between the columns.
        EXPECT_NEAR(this->tile(*page, 2)->frame().maxX(), c.width - 5, 1e-6);
        // Takes this page off the screen before the next width is shown.
        page->view()->removeFromSuperview();
    }
}

TYPED_TEST(GatewayGridPageTest, ATapDeselectsTheOldTileBeforeSelectingTheNewOne) {
    this->giveNineGateways();
    auto page = this->show();

    ASSERT_TRUE(this->tap(*page, 1));
    // Nothing was selected before, so there is no "pay off" in front; the button is switched on
    // before the gateway is named.
    EXPECT_EQ(this->payment->calls, (Calls{"pay on", "gateway g1"}));
    EXPECT_TRUE(this->marked(*page, 1));
    EXPECT_EQ(page->selectedIndex(), 1);
    ASSERT_TRUE(TypeParam::selected(*page));
    EXPECT_EQ(TypeParam::selected(*page)->name, "g1");
    EXPECT_EQ(page->getSelectedGateway()->redirectGatewayURL, "https://pay.example/g1");
    EXPECT_TRUE(this->payment->payButtonEnabled);

    this->payment->calls.clear();
    ASSERT_TRUE(this->tap(*page, 4));
    // The order matters: were the old tile deselected last, its "pay off" would arrive after the
    // "pay on" and leave the button disabled with a gateway chosen.
    EXPECT_EQ(this->payment->calls, (Calls{"pay off", "pay on", "gateway g4"}));
    EXPECT_FALSE(this->marked(*page, 1));
    EXPECT_TRUE(this->marked(*page, 4));
    EXPECT_EQ(page->selectedIndex(), 4);
    EXPECT_EQ(TypeParam::selected(*page)->name, "g4");
    EXPECT_TRUE(this->payment->payButtonEnabled);

    // The selected tile again: selected again, and the grid's record agrees with the page's.
    this->payment->calls.clear();
    ASSERT_TRUE(this->tap(*page, 4));
    // No "pay off" here: a repeated tap is not reported as a deselection followed by a selection,
    // it only repeats the selection's two calls.
    EXPECT_EQ(this->payment->calls, (Calls{"pay on", "gateway g4"}));
    EXPECT_TRUE(this->marked(*page, 4));
    EXPECT_EQ(this->grid(*page)->indexPathsForSelectedItems(), (std::vector<IndexPath>{{4, 0}}));
    EXPECT_EQ(page->selectedIndex(), 4);
}

TYPED_TEST(GatewayGridPageTest, ATileScrolledBackIsMarkedExactlyWhenItIsTheSelectedOne) {
    std::vector<Desc> list;
    for (int i = 0; i < 30; ++i) list.push_back(gateway("g" + std::to_string(i), TypeParam::kind));
    TypeParam::list() = gatewayEntries(list);
    auto page = this->show(CGRect{0, 0, 375, 300});  // two rows and a bit on screen
    const auto& grid = this->grid(*page);

    ASSERT_TRUE(this->tap(*page, 0));
    grid->setContentOffset(kestrova::platform::CGPoint{0, 1000}, false);
    test_support::runUntilIdle();
    // The test depends on this: with the tile of item 0 gone, the deselection that follows has no
    // tile to unmark, and the page has to manage without one.
    ASSERT_FALSE(this->tile(*page, 0));

    // The grid reports the deselection of an item whose tile is not on screen.
    this->payment->calls.clear();
    int shown = -1;
    // Picks an item whose centre lies in the visible part, since a tap on a tile cut off by the
    // edge could miss. A scroll view's bounds start at its content offset, so frame and bounds are
    // in the same coordinates.
    for (const auto& ip : grid->indexPathsForVisibleItems()) {
        const auto frame = grid->frameForItem(ip);
        if (shown < 0 && frame &&
            grid->bounds().contains(kestrova::platform::CGPoint{frame->midX(), frame->midY()}))
            shown = ip.item();
    }
    // Stops the test if nothing was found (-1) and makes sure the new choice is outside the first
    // row, where item 0 is.
    ASSERT_GE(shown, 3);
    ASSERT_TRUE(this->tap(*page, shown));
    EXPECT_EQ(this->payment->calls,
              (Calls{"pay off", "pay on", "gateway g" + std::to_string(shown)}));
    EXPECT_EQ(page->selectedIndex(), shown);

    grid->setContentOffset(kestrova::platform::CGPoint{0, 0}, false);
    test_support::runUntilIdle();
    // Tiles are reused while scrolling, so one that showed the selected item may now show another.
    // A mark left on it, or the old mark of item 0, would fail this comparison.
    for (const auto& ip : grid->indexPathsForVisibleItems())
        EXPECT_EQ(this->marked(*page, ip.item()), ip.item() == shown) << ip.item();
    EXPECT_FALSE(this->marked(*page, 0));
}

TYPED_TEST(GatewayGridPageTest, AnAbsentListGivesAnEmptyGridThatStillClearsTheAutomaticChoice) {
    // The gateway list is left unset on purpose. One entry of each kind is pending, to tell apart
    // what the page consumes from what it must keep.
    dataHandler().autoSelectedGateways =
        std::vector<Desc>{gateway("a", TypeParam::kind), gateway("b", TypeParam::otherKind)};
    dataHandler().hasAnAutoSelection = true;
    auto page = this->show();
    EXPECT_EQ(this->grid(*page)->numberOfItems(0), 0);
    EXPECT_TRUE(this->grid(*page)->visibleCells().empty());

    page->applyAutoSelection();
    // "a" is of the right kind but has no tile in the empty grid, so nothing is selected.
    EXPECT_EQ(page->selectedIndex(), std::nullopt);
    page->clearSelection();
    // Clearing removes the entry of the page's own kind even though it was never applied; the
    // other page's entry stays for that page.
    EXPECT_EQ(names(dataHandler().autoSelectedGateways),
              (std::vector<std::string>{std::string("b/") + TypeParam::otherKind}));
    // The flag goes back to unset, not to false, and the payment screen hears nothing because
    // there was no selection to take back.
    EXPECT_EQ(dataHandler().hasAnAutoSelection, std::nullopt);
    EXPECT_TRUE(this->payment->calls.empty());
}

TYPED_TEST(GatewayGridPageTest, TheAutomaticChoiceIsTheLastOfTheKindAndOnlyWhenItsTileIsShown) {
    const std::string kind = TypeParam::kind;
    const std::string other = TypeParam::otherKind;
    struct Case {
        std::string what;
        std::optional<std::vector<Desc>> autoSelected;
        std::vector<Desc> list;
        double pageHeight;
        std::optional<int> chosen;
    };
    // Entries with a type but no name. When no automatic choice of the kind exists there is no
    // name to look for either, and two absent names must not count as a match.
    std::vector<Desc> withoutNames(3, Desc{});
    for (auto& d : withoutNames) d.type = kind;
    std::vector<Desc> many;
    for (int i = 0; i < 12; ++i) many.push_back(gateway("g" + std::to_string(i), kind));
    // With twelve tiles at width 375 the rows start at 5, 131.67, 258.33 and 385. A height of 600
    // shows them all; a height of 200 shows two rows, so g11 in the fourth has no tile while g2 in
    // the first has one. The chosen number is an index into the row's own list, not into the
    // automatic choices.
    const std::vector<Case> cases = {
        {"no automatic choices", std::nullopt, many, 600, std::nullopt},
        {"none of the kind", std::vector<Desc>{gateway("g1", other)}, many, 600, std::nullopt},
        {"none of the kind, list entries without names", std::vector<Desc>{gateway("g1", other)},
         withoutNames, 600, std::nullopt},
        {"two of the kind: the later one",
         std::vector<Desc>{gateway("g1", kind), gateway("g2", other), gateway("g4", kind),
                           gateway("g0", other)},
         many, 600, 4},
        {"the name twice in the list: the later index",
         std::vector<Desc>{gateway("g1", kind)},
         {gateway("g1", kind), gateway("g2", kind), gateway("g1", kind)},
         600,
         2},
        {"a name that differs in letter case only", std::vector<Desc>{gateway("G1", kind)}, many,
         600, std::nullopt},
        {"not in the list", std::vector<Desc>{gateway("zz", kind)}, many, 600, std::nullopt},
        {"tile off screen", std::vector<Desc>{gateway("g11", kind)}, many, 200, std::nullopt},
        {"tile on screen", std::vector<Desc>{gateway("g2", kind)}, many, 200, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from reset handlers, so that a choice or flag from the row before cannot
        // leak in; the payment screen is then attached again.
        testing::resetHandlers();
        paymentHandler().paymentDelegate = this->payment;
        this->payment->calls.clear();
        dataHandler().autoSelectedGateways = c.autoSelected;
        TypeParam::list() = gatewayEntries(c.list);
        auto page = this->show(CGRect{0, 0, 375, c.pageHeight});

        page->applyAutoSelection();
        EXPECT_EQ(page->selectedIndex(), c.chosen);
        // A match sets the flag and is reported like a tap, with the button first and the name
        // second. The expected name is looked up in the list by the chosen index.
        if (c.chosen) {
            EXPECT_EQ(dataHandler().hasAnAutoSelection, std::optional<bool>(true));
            EXPECT_EQ(this->payment->calls,
                      (Calls{"pay on", "gateway " + std::string(*c.list[*c.chosen].name)}));
            EXPECT_TRUE(this->marked(*page, *c.chosen));
            // The grid itself holds nothing as selected.
            EXPECT_TRUE(this->grid(*page)->indexPathsForSelectedItems().empty());
        } else {
            // Without a match the flag stays unset and the payment screen is not called, so an
            // automatic choice that cannot be shown leaves no trace.
            EXPECT_EQ(dataHandler().hasAnAutoSelection, std::nullopt);
            EXPECT_TRUE(this->payment->calls.empty());
            // Both pages' tiles share the base GatewayOptionCell, so one check serves for either.
            // A flag that was never set counts as not selected.
            for (const auto& cell : this->grid(*page)->visibleCells())
                EXPECT_FALSE(
                    std::dynamic_pointer_cast<GatewayOptionCell>(cell)->isCellSelected().value_or(
                        false));
        }
        page->view()->removeFromSuperview();
    }
}

TYPED_TEST(GatewayGridPageTest, LeavingThePageClearsTheChoiceAndConsumesTheAutomaticOne) {
    this->giveNineGateways();
    // An entry without a type belongs to neither page, so clearing has to keep it and cope with
    // the missing type.
    Desc untyped;
    untyped.name = "untyped";
    dataHandler().autoSelectedGateways =
        std::vector<Desc>{gateway("x", TypeParam::otherKind), gateway("g2", TypeParam::kind),
                          untyped, gateway("y", "othercards")};
    auto page = this->show();

    // Entering the page: the automatic choice.
    page->applyAutoSelection();
    ASSERT_EQ(page->selectedIndex(), 2);
    EXPECT_TRUE(this->payment->payButtonEnabled);

    // Leaving it.
    this->payment->calls.clear();
    page->clearSelection();
    // One call only: leaving switches the button off and names no gateway.
    EXPECT_EQ(this->payment->calls, (Calls{"pay off"}));
    EXPECT_FALSE(this->payment->payButtonEnabled);  // no automatic choice pending any more
    EXPECT_FALSE(this->marked(*page, 2));
    // The index, the page's own record and the getter must all become empty together; one left
    // behind would still offer a gateway whose tile is no longer marked.
    EXPECT_EQ(page->selectedIndex(), std::nullopt);
    EXPECT_EQ(TypeParam::selected(*page), std::nullopt);
    EXPECT_EQ(page->getSelectedGateway(), std::nullopt);
    EXPECT_EQ(dataHandler().hasAnAutoSelection, std::nullopt);
    // Only g2 is gone; the entries of other kinds and the untyped one keep their order.
    EXPECT_EQ(names(dataHandler().autoSelectedGateways),
              (std::vector<std::string>{std::string("x/") + TypeParam::otherKind,
                                        "untyped/(no type)", "y/othercards"}));

    // Entering again chooses nothing; leaving with nothing selected tells the payment screen
    // nothing.
    this->payment->calls.clear();
    // g2 was consumed when the page was left, so the second pass finds no entry of its kind and
    // the clearing after it has nothing to undo.
    page->applyAutoSelection();
    page->clearSelection();
    EXPECT_TRUE(this->payment->calls.empty());
    EXPECT_EQ(page->selectedIndex(), std::nullopt);

    // A customer's choice is cleared the same way; the grid keeps its own record, and the next tap
    // on another tile still moves the selection cleanly.
    ASSERT_TRUE(this->tap(*page, 0));
    page->clearSelection();
    EXPECT_FALSE(this->marked(*page, 0));
    this->payment->calls.clear();
    ASSERT_TRUE(this->tap(*page, 5));
    // The grid still holds item 0 as selected although the page has cleared it, so the tap on 5
    // makes it report that old item's deselection. This is where the leading "pay off" comes from.
    EXPECT_EQ(this->payment->calls, (Calls{"pay off", "pay on", "gateway g5"}));
    EXPECT_TRUE(this->marked(*page, 5));
    EXPECT_FALSE(this->marked(*page, 0));
}

TYPED_TEST(GatewayGridPageTest, ATapAfterTheAutomaticChoiceLeavesOnlyTheTappedTileMarked) {
    this->giveNineGateways();
    dataHandler().autoSelectedGateways = std::vector<Desc>{gateway("g2", TypeParam::kind)};
    auto page = this->show();
    page->applyAutoSelection();
    ASSERT_TRUE(this->marked(*page, 2));

    this->payment->calls.clear();
    ASSERT_TRUE(this->tap(*page, 6));
    // No "pay off" this time: the grid never knew of the automatic choice and reports no
    // deselection for it. The page itself has to take the mark off tile 2, or two tiles would stay
    // marked.
    EXPECT_EQ(this->payment->calls, (Calls{"pay on", "gateway g6"}));
    EXPECT_TRUE(this->marked(*page, 6));
    EXPECT_FALSE(this->marked(*page, 2));
    EXPECT_EQ(page->selectedIndex(), 6);

    // An automatic choice arriving over a customer's choice moves the marks too.
    dataHandler().autoSelectedGateways = std::vector<Desc>{gateway("g7", TypeParam::kind)};
    // Applied while item 6 is selected by a tap. The page moves its mark to 7, but the grid's
    // record stays at 6, which sets up the mismatch used below.
    page->applyAutoSelection();
    EXPECT_TRUE(this->marked(*page, 7));
    EXPECT_FALSE(this->marked(*page, 6));

    // The grid still holds the tapped item 6 as selected; a tap on another tile makes it report
    // that item's deselection, and the automatically chosen tile loses its marks as well.
    this->payment->calls.clear();
    ASSERT_TRUE(this->tap(*page, 0));
    EXPECT_EQ(this->payment->calls, (Calls{"pay off", "pay on", "gateway g0"}));
    // Checks each of the nine tiles, since both the item the grid held, 6, and the one the page
    // held, 7, have to be unmarked.
    for (int item = 0; item < 9; ++item) EXPECT_EQ(this->marked(*page, item), item == 0) << item;
}

TYPED_TEST(GatewayGridPageTest, WithoutAPaymentScreenASelectionIsStillKept) {
    this->giveNineGateways();
    // Only the handler's link is dropped. The fixture still owns the payment object, so its empty
    // call list at the end shows that nothing reached it.
    paymentHandler().paymentDelegate.reset();
    auto page = this->show();
    ASSERT_TRUE(this->tap(*page, 3));
    EXPECT_EQ(page->selectedIndex(), 3);
    // Clearing has to work without a payment screen as well, not just selecting.
    page->clearSelection();
    EXPECT_EQ(page->selectedIndex(), std::nullopt);
    EXPECT_TRUE(this->payment->calls.empty());
}

// The internet-banking page lays its grid out when it appears, not at layout passes.
using NetBankingLayoutTest = GatewaysTest;

TEST_F(NetBankingLayoutTest, TheGridIsLaidOutOnlyWhenThePageAppears) {
    std::vector<Desc> list;
    for (int i = 0; i < 6; ++i) list.push_back(gateway("n" + std::to_string(i), "internetbanking"));
    dataHandler().internetBankingGW = gatewayEntries(list);
    dataHandler().autoSelectedGateways = std::vector<Desc>{gateway("n1", "internetbanking")};

    auto page = std::make_shared<NetBankingPaymentViewController>();
    // Loads the view without making it appear. The frame and the layout pass that follow would
    // size the grid if this page did so in its layout callbacks.
    page->loadViewIfNeeded();
    page->view()->setFrame(CGRect{0, 0, 320, 500});
    page->view()->layoutIfNeeded();
    const auto& grid = page->netBankingPaymentOptionsCollectionView();
    EXPECT_EQ(grid->frame(), CGRect::zero());
    EXPECT_EQ(page->layout()->itemSize,
              (kestrova::platform::CGSize{50, 50}));  // the platform's default

    // Before it was laid out the automatic choice has no tile to mark.
    page->applyAutoSelection();
    // The gateway n1 is in the list, so the lack of a tile is what prevents the choice: calling
    // this before the page has appeared selects nothing and leaves the flag unset.
    EXPECT_EQ(page->selectedIndex(), std::nullopt);
    EXPECT_EQ(dataHandler().hasAnAutoSelection, std::nullopt);

    // Runs the appearance callbacks by hand, without a window or a presenting screen. The begin
    // and end calls belong together as a pair.
    page->beginAppearanceTransition(true, false);
    page->endAppearanceTransition();
    EXPECT_EQ(grid->frame(), (CGRect{0, 0, 320, 500}));
    // The same rule as for the tiles above: (320 - 10) / 3 = 103.33 in place of the default 50.
    EXPECT_NEAR(page->layout()->itemSize.width, 310.0 / 3, 1e-9);
}

}  // namespace
}  // namespace kestrova::gateways_test
