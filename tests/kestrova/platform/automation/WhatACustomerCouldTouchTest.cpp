// The driver finds and taps what a customer could touch: the view on top at its place, uncovered
// and not on its way out, on a manual clock that only the test moves. A small payment screen
// shows each trap a host's tests met: a grid on the tab just chosen, Pay under a closing sheet,
// a close button under a page, and two segmented controls side by side.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UICollectionView.h"
#include "kestrova/platform/uikit/UIScrollView.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "support/InputDriver.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;

namespace {

class Tile : public UICollectionViewCell {
public:
    using UICollectionViewCell::UICollectionViewCell;
};

class Grid : public UICollectionViewDataSource, public UICollectionViewDelegate {
public:
    std::vector<int> selected;
    int numberOfItemsInSection(UICollectionView&, int) override { return 3; }
    std::shared_ptr<UICollectionViewCell> cellForItemAt(UICollectionView& grid,
                                                        const IndexPath& item) override {
        return grid.dequeueReusableCell("tile", item);
    }
    void didSelectItemAt(UICollectionView&, const IndexPath& item) override {
        selected.push_back(item.item());
    }
};

class PagerEnds : public UIScrollViewDelegate {
public:
    int ends = 0;
    void scrollViewDidEndScrollingAnimation(UIScrollView&) override { ++ends; }
};

// A language switch at the top, the payment tabs over a pager of two pages (the second holds a
// grid), a close button and Pay, laid out as the payment screen lays its own.
class WhatACustomerCouldTouchTest : public test_support::UIKitTest {
protected:
    void SetUp() override {
        UIKitTest::SetUp();
        const auto& root = host()->view();
        language =
            std::make_shared<UISegmentedControl>(std::vector<std::string>{"English", "বাংলা"});
        language->setFrame({10, 30, 118, 25});
        tabs = std::make_shared<UISegmentedControl>(
            std::vector<std::string>{" CARDS ", " MOBILE BANKING "});
        tabs->setFrame({0, 230, 375, 40});
        tabs->setSelectedSegmentIndex(0);
        pager = std::make_shared<UIScrollView>(CGRect{0, 270, 375, 300});
        pager->setPagingEnabled(true);
        pager->setContentSize({750, 300});
        pager->setClipsToBounds(true);
        pager->setDelegate(pagerEnds);
        auto layout = std::make_shared<UICollectionViewFlowLayout>();
        layout->itemSize = {100, 100};
        grid = std::make_shared<UICollectionView>(CGRect{375, 0, 375, 300}, layout);
        grid->registerCellClass<Tile>("tile");
        grid->setDataSource(gridData);
        grid->setDelegate(gridData);
        pager->addSubview(std::make_shared<UIView>(CGRect{0, 0, 375, 300}));
        pager->addSubview(grid);
        tabs->addAction(
            [this](UIControl&) {
                pager->scrollRectToVisible({375.0 * tabs->selectedSegmentIndex(), 0, 375, 300},
                                           true);
            },
            UIControl::Event::valueChanged);
        close = std::make_shared<UIButton>(CGRect{340, 300, 25, 25});
        close->setTitle("close", UIControl::State::normal);
        close->addAction([this](UIControl&) { ++closeTaps; }, UIControl::Event::touchUpInside);
        pay = std::make_shared<UIButton>(CGRect{0, 600, 375, 50});
        pay->setTitle(" PAY 1350.00", UIControl::State::normal);
        pay->addAction([this](UIControl&) { ++payTaps; }, UIControl::Event::touchUpInside);
        for (const auto& view :
             std::vector<std::shared_ptr<UIView>>{tabs, pager, close, pay, language})
            root->addSubview(view);
    }

    std::shared_ptr<UISegmentedControl> language, tabs;
    std::shared_ptr<UIScrollView> pager;
    std::shared_ptr<PagerEnds> pagerEnds = std::make_shared<PagerEnds>();
    std::shared_ptr<Grid> gridData = std::make_shared<Grid>();
    std::shared_ptr<UICollectionView> grid;
    std::shared_ptr<UIButton> close, pay;
    int closeTaps = 0, payTaps = 0;
};

}  // namespace

TEST_F(WhatACustomerCouldTouchTest, AnItemOfTheTabJustChosenIsTappedBeforeTheClockMoves) {
    ASSERT_TRUE(test_support::tapSegment(tabs, 1));
    // The pager's animation has not ended (the clock has not moved), but the page is where it
    // comes to rest: a customer's finger reaches its grid.
    EXPECT_TRUE(test_support::tapItem(grid, {0, 0})) << test_support::dumpViewTree();
    EXPECT_EQ(gridData->selected, (std::vector<int>{0}));
    EXPECT_EQ(pagerEnds->ends, 0);
    test_support::advance(UIScrollView::scrollAnimationDuration);
    EXPECT_EQ(pagerEnds->ends, 1) << "the scroll's end is told once its time has passed";
}

TEST_F(WhatACustomerCouldTouchTest, ATapUnderASheetOnItsWayOutSaysSoAndTouchesNothing) {
    int noEMI = 0;
    auto sheet = std::make_shared<UIAlertController>("Do you want to pay with EMI ?", std::nullopt,
                                                     UIAlertController::Style::actionSheet);
    sheet->addAction(UIAlertAction::make("EMI", UIAlertAction::Style::default_));
    sheet->addAction(
        UIAlertAction::make("No EMI", UIAlertAction::Style::default_, [&](auto&) { ++noEMI; }));
    host()->present(sheet, true);
    test_support::advance(UIViewController::animatedTransitionDuration);
    ASSERT_TRUE(test_support::tapAlertAction("No EMI"));
    ASSERT_TRUE(sheet->isBeingDismissed());

    const auto early = test_support::tap(pay);
    EXPECT_FALSE(early);
    EXPECT_EQ(early.hit, nullptr) << "nothing on its way out takes a touch";
    EXPECT_NE(early.message.find("on its way out"), std::string::npos) << early.message;
    EXPECT_NE(early.message.find("UIAlertController \"Do you want to pay with EMI ?\""),
              std::string::npos)
        << early.message;
    EXPECT_EQ(payTaps, 0);
    EXPECT_EQ(test_support::findViewWithText("No EMI"), nullptr) << "the closing sheet's button";
    EXPECT_EQ(test_support::findViewWithText(" PAY 1350.00"), nullptr) << "Pay is under it";

    test_support::advance(UIViewController::animatedTransitionDuration);
    EXPECT_EQ(noEMI, 1);
    EXPECT_EQ(test_support::findViewWithText(" PAY 1350.00"), pay);
    EXPECT_TRUE(test_support::tap(pay));
    EXPECT_EQ(payTaps, 1);
    EXPECT_EQ(noEMI, 1);
}

TEST_F(WhatACustomerCouldTouchTest, UnderAPageTheCloseButtonFoundIsThePagesOwn) {
    auto page = std::make_shared<UIViewController>();
    auto pageClose = std::make_shared<UIButton>(CGRect{340, 10, 25, 25});
    pageClose->setTitle("close", UIControl::State::normal);
    int pageCloseTaps = 0;
    pageClose->addAction([&](UIControl&) { ++pageCloseTaps; }, UIControl::Event::touchUpInside);
    page->view()->addSubview(pageClose);
    host()->present(page, true);
    test_support::advance(UIViewController::animatedTransitionDuration);

    EXPECT_EQ(test_support::findViewWithText("close"), pageClose) << test_support::dumpViewTree();
    const auto buttons = test_support::findViews<UIButton>(nullptr, true);
    EXPECT_EQ(std::count(buttons.begin(), buttons.end(), close), 0) << "the covered one";
    EXPECT_EQ(std::count(buttons.begin(), buttons.end(), pageClose), 1);

    // Tapped all the same, the covered button says what is in front; the page takes the touch,
    // as it would a finger's.
    const auto covered = test_support::tap(close);
    EXPECT_FALSE(covered);
    EXPECT_NE(covered.message.find("covered"), std::string::npos) << covered.message;
    EXPECT_TRUE(covered.hit && covered.hit->isDescendant(page->view().get()));
    EXPECT_EQ(closeTaps, 0);

    ASSERT_TRUE(test_support::tap(test_support::findViewWithText("close")));
    EXPECT_EQ(pageCloseTaps, 1);
}

TEST_F(WhatACustomerCouldTouchTest, ATabIsFoundByItsTitleNotTakenForTheLanguageSwitch) {
    // Two segmented controls are on screen; the customer means a tab by the words on it.
    const auto tapped = test_support::tapText(" MOBILE BANKING ");
    ASSERT_TRUE(tapped) << tapped.message << "\n" << test_support::dumpViewTree();
    EXPECT_EQ(tabs->selectedSegmentIndex(), 1);
    EXPECT_EQ(language->selectedSegmentIndex(), -1) << "the language switch was not touched";

    ASSERT_TRUE(test_support::tapText("বাংলা"));
    EXPECT_EQ(language->selectedSegmentIndex(), 1);
    EXPECT_EQ(tabs->selectedSegmentIndex(), 1);

    // A title changed in code is what the finder reads.
    tabs->setTitle(" মোবাইল ব্যাংকিং ", 1);
    EXPECT_EQ(test_support::findViewWithText(" MOBILE BANKING "), nullptr);
    ASSERT_TRUE(test_support::tapText(" CARDS "));
    EXPECT_EQ(tabs->selectedSegmentIndex(), 0);
    ASSERT_TRUE(test_support::tapText(" মোবাইল ব্যাংকিং "));
    EXPECT_EQ(tabs->selectedSegmentIndex(), 1);
}

// A screen that lays a clear blocker over everything while a field is edited (a tap anywhere ends
// the edit): the field with the focus is still found, as a customer types into it without a
// touch; a field under the blocker without the focus is not, and a tap on it meets the blocker.
TEST_F(WhatACustomerCouldTouchTest, TheFieldBeingTypedIntoIsFoundUnderABlocker) {
    auto cvv = std::make_shared<UITextField>(CGRect{20, 100, 100, 40});
    cvv->setPlaceholder("CVC/CVV");
    auto name = std::make_shared<UITextField>(CGRect{20, 150, 200, 40});
    name->setPlaceholder("Card Holder Name");
    host()->view()->addSubview(cvv);
    host()->view()->addSubview(name);
    ASSERT_TRUE(test_support::focus(cvv));
    auto blocker = std::make_shared<UIView>(host()->view()->bounds());
    host()->view()->addSubview(blocker);

    EXPECT_EQ(test_support::findViewWithPlaceholder("CVC/CVV"), cvv);
    EXPECT_EQ(test_support::findViewWithPlaceholder("Card Holder Name"), nullptr);
    const auto covered = test_support::tap(name);
    EXPECT_FALSE(covered);
    EXPECT_EQ(covered.hit, blocker);
}
