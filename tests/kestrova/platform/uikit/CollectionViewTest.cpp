// The collection view with its flow layout: how many items a line holds, when cells are made and
// reused, and the single-selection rules of a person's taps versus code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrova/platform/uikit/UICollectionView.h"
#include "kestrova/platform/uikit/UITapGestureRecognizer.h"
#include "support/InputDriver.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;

namespace {

// Each Tile keeps the frame it was constructed with, so a test can tell the size a cell was made
// at from a frame given later. The made counter is static and shared by all tiles, while reused
// belongs to one cell.
class Tile : public UICollectionViewCell {
public:
    explicit Tile(const CGRect& frame) : UICollectionViewCell(frame), madeWith(frame) { ++made; }
    void prepareForReuse() override { ++reused; }
    CGRect madeWith;
    int reused = 0;
    static inline int made = 0;
};

// One object plays both data source and delegate. Selections and deselections go into a single
// list, so a test can check their order as well as their number, and cellRequests counts how often
// the view asks for a cell.
class Grid : public UICollectionViewDataSource, public UICollectionViewDelegate {
public:
    int items = 30;
    std::vector<std::string> calls;
    int cellRequests = 0;
    int numberOfItemsInSection(UICollectionView&, int) override { return items; }
    std::shared_ptr<UICollectionViewCell> cellForItemAt(UICollectionView& cv,
                                                        const IndexPath& ip) override {
        ++cellRequests;
        // The cell comes from the view's own pool and is never constructed here. That makes
        // Tile::made a measure of how well the view reuses cells.
        return cv.dequeueReusableCell("tile", ip);
    }
    void didSelectItemAt(UICollectionView&, const IndexPath& ip) override {
        calls.push_back("select " + std::to_string(ip.item()));
    }
    void didDeselectItemAt(UICollectionView&, const IndexPath& ip) override {
        calls.push_back("deselect " + std::to_string(ip.item()));
    }
};

TEST(FlowLayoutTest, DefaultsAndItemsPerLine) {
    UICollectionViewFlowLayout layout;
    EXPECT_EQ(layout.itemSize, (CGSize{50, 50}));
    EXPECT_EQ(layout.minimumLineSpacing, 10);
    EXPECT_EQ(layout.minimumInteritemSpacing, 10);
    EXPECT_EQ(layout.sectionInset, UIEdgeInsets::zero());
    EXPECT_EQ(layout.scrollDirection, UICollectionViewFlowLayout::ScrollDirection::vertical);

    struct Case {
        CGFloat width, inset, spacing, side;
        int perLine;
    };
    // Each width has to hold n sides plus n - 1 gaps between the two insets. In the second row 3 ×
    // 100 + 2 × 5 = 310, exactly 320 less two insets of 5. In the third a seventh item would need
    // 410 of the 375 points. The first row divides 365 by three, which has no exact binary value,
    // so a count of 2 there would mean that rounding had lost an item.
    const std::vector<Case> cases = {
        {375, 5, 0, (375 - 10) / 3.0, 3},  // the gateway pages: exactly three by arithmetic
        {320, 5, 5, (320 - 20) / 3.0, 3},  // the other-card grid
        {375, 0, 10, 50, 6},               // the defaults: 6 × 50 + 5 × 10 = 350
        {375, 5, 0, 400, 1},               // wider than the view: one a line
    };
    for (const auto& c : cases) {
        layout.sectionInset = {c.inset, c.inset, c.inset, c.inset};
        layout.minimumInteritemSpacing = c.spacing;
        layout.itemSize = {c.side, c.side};
        EXPECT_EQ(layout.itemsPerLine({c.width, 600}), c.perLine)
            << "width " << c.width << " side " << c.side;
    }
}

TEST(FlowLayoutTest, LinesAreSpreadBetweenTheInsetsAndSpacedByTheLineSpacing) {
    UICollectionViewFlowLayout layout;
    layout.sectionInset = {5, 5, 5, 5};
    layout.minimumLineSpacing = 5;
    layout.minimumInteritemSpacing = 5;
    layout.itemSize = {100, 100};
    // The first argument lists the item count of each section, here one section of five. Three
    // items of 100 leave 10 of the 310 usable points, shared by two gaps, which puts them at x 5,
    // 110 and 215. The fourth item wraps to y 5 + 100 + 5 = 110.
    const auto result = layout.layout({5}, {320, 600});
    ASSERT_EQ(result.frames[0].size(), 5u);
    EXPECT_EQ(result.frames[0][0], (CGRect{5, 5, 100, 100}));
    EXPECT_EQ(result.frames[0][1], (CGRect{110, 5, 100, 100}));
    EXPECT_EQ(result.frames[0][2], (CGRect{215, 5, 100, 100}));
    EXPECT_EQ(result.frames[0][3], (CGRect{5, 110, 100, 100}));
    // The width is that of the view, not of the items. The height counts the top inset, two lines
    // with one gap between them, and the bottom inset: 215.
    EXPECT_EQ(result.contentSize, (CGSize{320, 5 + 100 + 5 + 100 + 5}));
}

// A layout made again into an earlier one's storage (as a grid does at every size change) holds
// exactly what a fresh layout holds, whatever the earlier one had.
TEST(FlowLayoutTest, ALayoutIntoAnEarlierOneMatchesAFreshOne) {
    UICollectionViewFlowLayout layout;
    layout.sectionInset = {5, 5, 5, 5};
    layout.itemSize = {100, 100};
    UICollectionViewFlowLayout::Result reused;
    // The storage is first filled with 15 items at a width where two fit on a line. The later
    // layouts use 200 points, where only one fits, so any frame left over from this pass would
    // differ from the fresh one.
    layout.layout({12, 3}, {320, 600}, reused);
    // The counts cover fewer sections than before, an empty section ahead of a full one, more
    // sections than the last pass had, and none. Since reused is carried through the loop, each
    // case starts from the leftovers of the case before it.
    const std::vector<int> counts[] = {{5}, {0, 7}, {12, 3, 1}, {}};
    for (const auto& c : counts) {
        layout.layout(c, {200, 400}, reused);
        const auto fresh = layout.layout(c, {200, 400});
        EXPECT_EQ(reused.frames, fresh.frames) << c.size() << " sections";
        EXPECT_EQ(reused.contentSize, fresh.contentSize);
    }
}

class CollectionViewTest : public test_support::UIKitTest {
protected:
    void SetUp() override {
        UIKitTest::SetUp();
        // The counter is static and would otherwise still hold the cells made by earlier tests in
        // the same process.
        Tile::made = 0;
        auto layout = std::make_shared<UICollectionViewFlowLayout>();
        layout->sectionInset = {5, 5, 5, 5};
        layout->minimumLineSpacing = 5;
        layout->minimumInteritemSpacing = 0;
        // 375 less the two insets is 365, so with no spacing between items a line holds exactly
        // three. The tests rely on this: line n holds items 3n to 3n + 2.
        layout->itemSize = {365 / 3.0, 365 / 3.0};
        grid = std::make_shared<Grid>();
        view = std::make_shared<UICollectionView>(CGRect{0, 0, 375, 300}, layout);
        view->registerCellClass<Tile>("tile");
        view->setDataSource(grid);
        view->setDelegate(grid);
        // The view has to hang under the host's view for the taps of the later tests to reach it.
        host()->view()->addSubview(view);
    }
    std::shared_ptr<Grid> grid;
    std::shared_ptr<UICollectionView> view;
};

TEST_F(CollectionViewTest, CellsExistOnlyForItemsOnScreenAfterALayoutPass) {
    // An index path is written item first, then section, so {8, 0} further down is the ninth item
    // of the only section.
    EXPECT_EQ(view->cellForItem({0, 0}), nullptr);  // before the first layout pass
    view->layoutIfNeeded();
    // Lines of 121.67 points, 5 apart from y 5: lines 0 to 2 reach into the 300-point view.
    auto first = std::dynamic_pointer_cast<Tile>(view->cellForItem({0, 0}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->madeWith.size, (CGSize{365 / 3.0, 365 / 3.0}));  // made at the item's size
    EXPECT_NEAR(first->frame().minX(), 5, 1e-9);
    EXPECT_NEAR(first->frame().minY(), 5, 1e-9);
    EXPECT_NE(view->cellForItem({8, 0}), nullptr);
    EXPECT_EQ(view->cellForItem({9, 0}), nullptr);  // line 3 starts at y 385
    EXPECT_EQ(view->indexPathsForVisibleItems().size(), 9u);
    // Three lines of three, with no cell made ahead for lines that are still off screen.
    EXPECT_EQ(Tile::made, 9);
}

TEST_F(CollectionViewTest, CellsLeavingTheScreenAreReusedAndReloadDataAsksAgain) {
    view->layoutIfNeeded();
    // Holding the cell here lets the test look at its reuse counter after the view has taken it
    // away from item 0.
    auto first = std::dynamic_pointer_cast<Tile>(view->cellForItem({0, 0}));
    view->setContentOffset({0, 390});  // lines 3 to 5 come on, 0 to 2 go
    EXPECT_EQ(view->cellForItem({0, 0}), nullptr);
    EXPECT_NE(view->cellForItem({9, 0}), nullptr);
    EXPECT_EQ(Tile::made, 9);  // the nine cells put aside serve the nine new items
    EXPECT_EQ(first->reused, 1);

    // The count is taken before the reload so that the check at the end sees only the requests
    // that follow it.
    const int requests = grid->cellRequests;
    grid->items = 2;
    view->reloadData();
    EXPECT_EQ(view->cellForItem({9, 0}), nullptr);
    view->setContentOffset({0, 0});
    view->layoutIfNeeded();
    EXPECT_EQ(view->numberOfItems(0), 2);
    // Each of the two remaining items is asked for exactly once, although a reload, a scroll and a
    // layout pass all happened in between.
    EXPECT_EQ(grid->cellRequests, requests + 2);
}

TEST_F(CollectionViewTest, SingleSelectionByTapsAndByCode) {
    view->layoutIfNeeded();
    ASSERT_TRUE(test_support::tapItem(view, {1, 0}));
    ASSERT_TRUE(test_support::tapItem(view, {2, 0}));
    ASSERT_TRUE(test_support::tapItem(view, {2, 0}));
    // The second tap deselects item 1 before it selects item 2. Tapping item 2 again reports
    // another selection but no deselection, because the item stays selected.
    EXPECT_EQ(grid->calls,
              (std::vector<std::string>{"select 1", "deselect 1", "select 2", "select 2"}));
    EXPECT_EQ(view->indexPathsForSelectedItems(), (std::vector<IndexPath>{{2, 0}}));
    EXPECT_TRUE(std::dynamic_pointer_cast<Tile>(view->cellForItem({2, 0}))->isSelected());
    EXPECT_FALSE(view->cellForItem({1, 0})->isSelected());

    grid->calls.clear();
    // Selecting from code replaces the tapped item 2 without telling the delegate. If item 2 had
    // been kept, it would show up beside item 5 in the final list.
    view->selectItem(IndexPath{4, 0}, false);
    view->deselectItem({4, 0}, false);
    view->selectItem(IndexPath{5, 0}, false);
    EXPECT_TRUE(grid->calls.empty());
    EXPECT_EQ(view->indexPathsForSelectedItems(), (std::vector<IndexPath>{{5, 0}}));
}

TEST_F(CollectionViewTest, ASelectedItemOffScreenIsDeselectedWithoutACell) {
    view->layoutIfNeeded();
    // Item 0 is selected while visible and then scrolled away, so it has no cell when the next tap
    // has to deselect it. The delegate must hear of it all the same, and before the new selection.
    ASSERT_TRUE(test_support::tapItem(view, {0, 0}));
    view->setContentOffset({0, 390});
    ASSERT_TRUE(test_support::tapItem(view, {10, 0}));
    EXPECT_EQ(grid->calls, (std::vector<std::string>{"select 0", "deselect 0", "select 10"}));
    view->setContentOffset({0, 0});
    // Item 0 gets a cell again on the way back, and that cell must show the current selection, not
    // the state from when the item was tapped.
    EXPECT_FALSE(view->cellForItem({0, 0})->isSelected());
}

TEST_F(CollectionViewTest, ARecognizerThatCancelsTouchesKeepsTapsFromSelecting) {
    view->layoutIfNeeded();
    auto tap = std::make_shared<UITapGestureRecognizer>();
    int fired = 0;
    tap->addAction([&](UITapGestureRecognizer&) { ++fired; });
    // The recognizer sits on the host's view, an ancestor of the collection view, and still takes
    // the tap away from the cell under it.
    host()->view()->addGestureRecognizer(tap);
    // The result is not asserted, since this tap is expected to select nothing. The same tap is
    // repeated below with cancelling switched off, which shows that the setting alone made the
    // difference.
    test_support::tapItem(view, {0, 0});
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(grid->calls.empty());

    tap->setCancelsTouchesInView(false);
    test_support::tapItem(view, {0, 0});
    EXPECT_EQ(grid->calls, (std::vector<std::string>{"select 0"}));
}

TEST_F(CollectionViewTest, AnUnregisteredIdentifierIsAClearError) {
    // A wrong identifier throws instead of giving back a null cell, which would only surface
    // later, away from the mistake.
    EXPECT_THROW(view->dequeueReusableCell("nothing", {0, 0}), std::logic_error);
}

}  // namespace
