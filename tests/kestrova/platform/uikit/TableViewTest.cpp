// The plain table view: cell creation and reuse, the row count asked at reload, the deletion
// consistency check, rows on screen, and the selection rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrova/platform/uikit/UITableView.h"
#include "support/InputDriver.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;

namespace {

// Exercises a table of five cards whose cells and delegate keep records: Row notes its first frame
// and its reuses, Cards logs count queries, rows filled and delegate calls. The fixture registers
// the cell class, connects Cards and runs a reload and a layout pass, so a test starts with the
// visible rows filled. Tests then clear the logs they need, act by tap or by code, and compare.
// Data must be changed before the table is told of it.
class Row : public UITableViewCell {
public:
    Row(CellStyle style, const std::string& id) : UITableViewCell(style, id), madeWith(frame()) {
        ++made;
    }
    void prepareForReuse() override { ++reused; }
    // Taken in the constructor, before the table sizes the cell to its row, so it keeps the size a
    // new cell starts with.
    CGRect madeWith;
    int reused = 0;
    std::string shows;
    static inline int made = 0;
};

class Cards : public UITableViewDataSource,
              public UITableViewDelegate,
              public UIScrollViewDelegate {
public:
    std::vector<std::string> cards{"a", "b", "c", "d", "e"};
    std::vector<std::string> calls;
    // Lets a test tell that a reload asks for the count exactly once.
    int countQueries = 0;
    std::vector<int> filled;  // rows asked for, in order
    int numberOfRowsInSection(UITableView&, int) override {
        ++countQueries;
        return static_cast<int>(cards.size());
    }
    std::shared_ptr<UITableViewCell> cellForRowAt(UITableView& t, const IndexPath& ip) override {
        filled.push_back(ip.row);
        // With an index path the table supplies a cell even when none is put aside, making one
        // from the class registered for "card"; that is why the result is used without a null
        // check.
        auto cell = t.dequeueReusableCell<Row>("card", ip);
        // The cell holds a copy of the text, so a later change to cards doesn't show until the row
        // is filled again.
        cell->shows = cards[static_cast<std::size_t>(ip.row)];
        return cell;
    }
    std::optional<CGFloat> heightForRowAt(UITableView&, const IndexPath& ip) override {
        // Five rows come to 95 + 4 × 65 = 355 points, with tops at 0, 95, 160, 225 and 290.
        return ip.row == 0 ? 95.0 : 65.0;
    }
    void didSelectRowAt(UITableView&, const IndexPath& ip) override {
        calls.push_back("select " + std::to_string(ip.row));
    }
    void didDeselectRowAt(UITableView&, const IndexPath& ip) override {
        calls.push_back("deselect " + std::to_string(ip.row));
    }
    // Reached through the same setDelegate call as the row callbacks; the fixture sets no separate
    // scroll delegate.
    void scrollViewDidEndScrollingAnimation(UIScrollView&) override {
        calls.push_back("endAnimation");
    }
};

class TableViewTest : public test_support::UIKitTest {
protected:
    void SetUp() override {
        UIKitTest::SetUp();
        Row::made = 0;
        cards = std::make_shared<Cards>();
        table = std::make_shared<UITableView>(CGRect{10, 100, 355, 250});
        table->registerCellClass<Row>("card");
        table->setDataSource(cards);
        table->setDelegate(cards);
        host()->view()->addSubview(table);
        // The reload reads the counts, and the layout pass after it asks for the cells.
        // Registration and both connections have to come first, because filling a row dequeues
        // "card".
        table->reloadData();
        table->layoutIfNeeded();
    }
    // Null for a row that is off screen, so tests that use the result directly ask for visible
    // rows only.
    std::shared_ptr<Row> row(int r) {
        return std::dynamic_pointer_cast<Row>(table->cellForRow({r, 0}));
    }
    std::shared_ptr<Cards> cards;
    std::shared_ptr<UITableView> table;
};

TEST_F(TableViewTest, CellsAreMadeWithStyleAndIdentifierThenSizedToTheRow) {
    // Rows of 95, 65, 65, 65, 65: 0 to 3 reach into the 250-point table.
    EXPECT_EQ(cards->filled, (std::vector<int>{0, 1, 2, 3}));
    auto first = row(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->madeWith.size, (CGSize{320, 44}));  // a brand-new cell
    EXPECT_EQ(first->reuseIdentifier(), "card");
    EXPECT_EQ(first->frame(), (CGRect{0, 0, 355, 95}));
    EXPECT_EQ(row(1)->frame(), (CGRect{0, 95, 355, 65}));
    EXPECT_EQ(first->contentView()->frame(), (CGRect{0, 0, 355, 95}));
    EXPECT_EQ(table->cellForRow({4, 0}), nullptr);
    EXPECT_EQ(table->indexPathsForVisibleRows(),
              (std::vector<IndexPath>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    // Points are measured in the content: y 120 lies in row 1 (95 to 160), 300 in row 4 (290 to
    // 355), and 400 is past the last row.
    EXPECT_EQ(table->indexPathForRow({10, 120}), (IndexPath{1, 0}));
    EXPECT_EQ(table->indexPathForRow({10, 300}), (IndexPath{4, 0}));  // any row, shown or not
    EXPECT_EQ(table->indexPathForRow({10, 400}), std::nullopt);

    // Without an index path, only a cell put aside.
    EXPECT_EQ(table->dequeueReusableCell("card"), nullptr);
    table->reloadData();  // every cell is put aside
    EXPECT_NE(table->dequeueReusableCell("card"), nullptr);
}

TEST_F(TableViewTest, ReloadDataAsksTheRowCountAtOnceAndDropsTheSelectionSilently) {
    ASSERT_TRUE(test_support::tapRow(table, {1, 0}));
    // Drops the "select 1" left by the tap, so that the empty log further down proves the reload
    // sent no deselect.
    cards->calls.clear();
    const int queries = cards->countQueries;
    cards->cards.pop_back();
    table->reloadData();
    EXPECT_EQ(cards->countQueries, queries + 1);
    EXPECT_EQ(table->numberOfRows(0), 4);
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
    EXPECT_TRUE(cards->calls.empty());
    EXPECT_EQ(table->cellForRow({0, 0}), nullptr);  // asked for again at the next layout pass
    table->layoutIfNeeded();
    // The cell was put aside by the reload and taken up again by the layout pass, with one
    // prepareForReuse between them.
    EXPECT_EQ(row(0)->reused, 1);
}

TEST_F(TableViewTest, DeletingRowsChecksTheCountsAndKeepsTheOtherCells) {
    auto third = row(2);
    cards->filled.clear();
    // The data source still holds five rows: the platform's consistency check fails.
    try {
        // Five rows less one deleted should leave four, but the data source still reports five, so
        // the call throws. The table keeps its count of five, which lets the same deletion succeed
        // once the data has changed.
        table->deleteRows({{1, 0}}, UITableView::RowAnimation::automatic);
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("after the update (5)"), std::string::npos) << message;
        EXPECT_NE(message.find("before the update (5)"), std::string::npos) << message;
    }

    // Index 1 is "b". After the deletion "c" moves from row 2 to row 1, at y 95, and "e" becomes
    // row 3, whose top at 225 is within the table. The log was cleared before the failed attempt,
    // so that attempt filled nothing either.
    cards->cards.erase(cards->cards.begin() + 1);
    table->deleteRows({{1, 0}}, UITableView::RowAnimation::automatic);
    EXPECT_EQ(table->numberOfRows(0), 4);
    EXPECT_EQ(row(1), third);  // moved up, not filled again
    EXPECT_EQ(third->shows, "c");
    EXPECT_EQ(third->frame().origin.y, 95);
    // Only the row that came into view was asked for.
    EXPECT_EQ(cards->filled, (std::vector<int>{3}));
}

TEST_F(TableViewTest, ReloadRowsFillsTheGivenRowsAgain) {
    cards->filled.clear();
    cards->cards[2] = "z";
    // The count is unchanged, so no data source error arises, and the cell is filled within the
    // call, with no layout pass asked for.
    table->reloadRows({{2, 0}}, UITableView::RowAnimation::automatic);
    EXPECT_EQ(cards->filled, (std::vector<int>{2}));
    EXPECT_EQ(row(2)->shows, "z");
}

TEST_F(TableViewTest, SelectionByTapsAndByCode) {
    ASSERT_TRUE(test_support::tapRow(table, {0, 0}));
    ASSERT_TRUE(test_support::tapRow(table, {2, 0}));
    ASSERT_TRUE(test_support::tapRow(table, {2, 0}));
    // The old row is deselected before the new one is selected. Tapping the selected row reports
    // select again, with no deselect.
    EXPECT_EQ(cards->calls,
              (std::vector<std::string>{"select 0", "deselect 0", "select 2", "select 2"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{2, 0}));
    EXPECT_TRUE(row(2)->isSelected());

    cards->calls.clear();
    // Row 2 is still selected from the taps. Selecting row 1 replaces it, which is why nothing
    // remains selected once row 1 is deselected.
    table->selectRow(IndexPath{1, 0}, false, UITableView::ScrollPosition::none);
    table->deselectRow({1, 0}, false);
    EXPECT_TRUE(cards->calls.empty());
    EXPECT_FALSE(table->indexPathForSelectedRow().has_value());
}

TEST_F(TableViewTest, ScrollToRowMovesAfterTheAnimationAndTellsTheScrollDelegate) {
    table->scrollToRow({4, 0}, UITableView::ScrollPosition::top, true);
    test_support::advance(UIScrollView::scrollAnimationDuration);
    // Content of 355 points in a 250-point table: the top of row 4 (290) is clamped to 105.
    EXPECT_EQ(table->contentOffset(), (CGPoint{0, 105}));
    EXPECT_EQ(cards->calls, (std::vector<std::string>{"endAnimation"}));
    // Offset 105 shows content from 105 to 355, so row 4 is now on screen and has a cell.
    EXPECT_NE(table->cellForRow({4, 0}), nullptr);

    cards->calls.clear();
    table->scrollToRow({0, 0}, UITableView::ScrollPosition::top, false);
    EXPECT_EQ(table->contentOffset(), (CGPoint{0, 0}));
    EXPECT_TRUE(cards->calls.empty());
}

TEST_F(TableViewTest, AnUnregisteredIdentifierIsAClearError) {
    // With an index path a cell has to be produced, so an unknown identifier throws; without one,
    // null already means that no cell is put aside.
    EXPECT_THROW(table->dequeueReusableCell("nothing", {0, 0}), std::logic_error);
    EXPECT_EQ(table->dequeueReusableCell("nothing"), nullptr);
}

}  // namespace
