// The help screen: its video row, its question rows expanding and collapsing, the answer's texts,
// and a web view that loads the configured video address and nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "InfoTestSupport.h"
#include "kestrova/core/K.h"
#include "kestrova/core/Settings.h"
#include "kestrova/info/HelpTableViewCells.h"
#include "kestrova/info/HelpViewController.h"

namespace kestrova {
namespace {

using kestrova::platform::CGRect;
using kestrova::platform::IndexPath;
using test_support::tap;

// Records the rows that the table asks to be filled, so a test sees which rows a tap reloads.
class RecordingHelpViewController : public HelpViewController {
public:
    // Row numbers in the order of the calls, with repeats kept, so a row filled twice shows up
    // twice.
    std::vector<int> filledRows;
    std::shared_ptr<kestrova::platform::UITableViewCell> cellForRowAt(
        kestrova::platform::UITableView& tableView, const IndexPath& indexPath) override {
        // Noted before handing over to the real method, which still builds the cell; the screen
        // behaves as it would without the recording.
        filledRows.push_back(indexPath.row);
        return HelpViewController::cellForRowAt(tableView, indexPath);
    }
};

class HelpViewControllerTest : public testing::InfoScreenTest {
protected:
    std::shared_ptr<RecordingHelpViewController> showHelp() {
        auto screen = std::make_shared<RecordingHelpViewController>();
        present(screen);
        // Presenting fills the visible rows once. Dropping those entries leaves a test with just
        // the rows that its own taps reload.
        screen->filledRows.clear();
        return screen;
    }
    // Asks the table for the row's rectangle, so the result is the height in use by the layout,
    // not a figure computed by the test.
    static double rowHeight(HelpViewController& screen, int row) {
        return screen.helpTableView()->rectForRow({row, 0}).height();
    }
    // Null when the table has no cell for row 0 or the cell is of another class; the same holds
    // for questionCell and its row.
    static std::shared_ptr<HelpVideoTableViewCell> videoCell(HelpViewController& screen) {
        return std::dynamic_pointer_cast<HelpVideoTableViewCell>(
            screen.helpTableView()->cellForRow({0, 0}));
    }
    static std::shared_ptr<HelpFAQTableViewCell> questionCell(HelpViewController& screen, int row) {
        return std::dynamic_pointer_cast<HelpFAQTableViewCell>(
            screen.helpTableView()->cellForRow({row, 0}));
    }
};

TEST_F(HelpViewControllerTest, HeaderCloseButtonAndTableStandWhereTheScreenPutsThem) {
    // The model name picks the button's size: 35 for "iPhone SE", "iPhone 5s" and the simulator's
    // SE, 25 for the rest of the table. "iPhone 5S" with a capital S gets 25, so the comparison is
    // case-sensitive.
    struct Case {
        const char* model;
        CGRect close;
    };
    // W 375, status bar 20: the header is 30 to 70, so the close button's centre is at 50.
    const Case cases[] = {
        {"iPhone SE", {330, 32.5, 35, 35}},           {"iPhone 5s", {330, 32.5, 35, 35}},
        {"Simulator iPhone SE", {330, 32.5, 35, 35}}, {"iPhone 5", {340, 37.5, 25, 25}},
        {"iPhone 5c", {340, 37.5, 25, 25}},           {"iPhone 5S", {340, 37.5, 25, 25}},
        {"iPhone XR", {340, 37.5, 25, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Set before the screen is made, and each case makes a new screen, so no size carries over
        // from the case before.
        setDeviceModelNameForTesting(c.model);
        auto screen = std::make_shared<HelpViewController>();
        screen->loadViewIfNeeded();
        EXPECT_EQ(screen->butttonClose()->frame(), c.close);
        // Both sizes share this edge: 330 + 35 and 340 + 25 are each 365. The larger button
        // therefore grows to the left and evenly up and down around the centre at 50.
        EXPECT_EQ(screen->butttonClose()->frame().maxX(), 365) << "10 points from the right edge";
        EXPECT_EQ(screen->butttonClose()->center().y, screen->headerTextLabel()->center().y);
        EXPECT_EQ(screen->headerTextLabel()->frame(), (CGRect{10, 30, 320, 40}));
        EXPECT_EQ(screen->headerTextLabel()->text(),
                  "We are here to help you. Check the Video & FAQ");
        // The table starts 10 below the header's lower edge at 70 and ends at 80 + 587 = 667. Its
        // width is 375 less 10 on either side.
        EXPECT_EQ(screen->helpTableView()->frame(), (CGRect{10, 80, 355, 587}));
    }
}

TEST_F(HelpViewControllerTest, QuestionRowsExpandAndCollapseOnTaps) {
    auto screen = showHelp();
    auto& table = *screen->helpTableView();
    ASSERT_EQ(table.numberOfRows(0), 3);
    // The table is 355 wide, so the video takes 355 × 0.5625 = 199.6875, and 20 more make the row
    // 219.6875 high.
    const double video = 355 * 0.5625 + 20;
    EXPECT_EQ(rowHeight(*screen, 0), video);
    EXPECT_EQ(rowHeight(*screen, 1), 50);
    EXPECT_EQ(rowHeight(*screen, 2), 50);

    struct Step {
        int tapped;
        std::vector<int> reloaded;  // in row order
        int expanded;               // -1: none
    };
    // The steps run on one screen and build on each other: each starts from the row that the step
    // before left expanded, so they can't be reordered or removed singly.
    const Step steps[] = {
        {1, {1}, 1},   // the first tap, nothing expanded: only the tapped row
        {1, {1}, -1},  // the expanded row again: it collapses
        {1, {1}, 1},
        {2, {1, 2}, 2},  // another row: it expands and the first collapses, in one reload
        {0, {0, 2}, 0},  // the video row: it keeps its height, the question row collapses
        {0, {0}, -1},
        {2, {2}, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("tap on row " + std::to_string(step.tapped));
        screen->filledRows.clear();
        // Fetched again for each step, since a reload may have put a different cell in the row.
        auto cell = table.cellForRow({step.tapped, 0});
        ASSERT_TRUE(cell);
        ASSERT_TRUE(tap(cell));
        // The tap's effects need time to play out, and the layout pass after it makes the table
        // ask for the reloaded rows. Reading filledRows earlier could miss some.
        test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
        table.layoutIfNeeded();
        // The order in which the table asks for rows is not part of the expectation. Sorting keeps
        // repeats, so a row reloaded twice in one step still fails the comparison.
        std::sort(screen->filledRows.begin(), screen->filledRows.end());
        EXPECT_EQ(screen->filledRows, step.reloaded);
        EXPECT_EQ(screen->selectedRowIndexPath.row, step.expanded);
        // The video row can be the selected one, as in the fifth step, yet its height must not
        // change.
        EXPECT_EQ(rowHeight(*screen, 0), video);
        EXPECT_EQ(rowHeight(*screen, 1), step.expanded == 1 ? 126 : 50);
        EXPECT_EQ(rowHeight(*screen, 2), step.expanded == 2 ? 126 : 50);
    }
    // The fifth and sixth steps both refill row 0, so the count would be higher if filling the row
    // started a new load.
    EXPECT_EQ(videoCell(*screen)->helpVideoWebView->visitedURLs().size(), 1u)
        << "a video row filled again does not load its page again";
}

TEST_F(HelpViewControllerTest, OnANarrowScreenTheVideoRowKeepsSixteenToNine) {
    // Must come before the screen is made, so that its layout uses the narrow width.
    kestrova::platform::UIScreen::main().setBounds({0, 0, 320, 568});
    auto screen = std::make_shared<HelpViewController>();
    screen->loadViewIfNeeded();
    screen->helpTableView()->layoutIfNeeded();
    // A 320 screen leaves a 300 wide table: 300 × 0.5625 = 168.75 for the video, plus 20 gives
    // 188.75. The web view takes the part without the 20, and the indicator sits at its middle,
    // 150 and 168.75 / 2 = 84.375.
    EXPECT_EQ(rowHeight(*screen, 0), 188.75);
    auto cell = videoCell(*screen);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->helpVideoWebView->frame(), (CGRect{0, 0, 300, 168.75}));
    EXPECT_EQ(cell->activityIndicator->center(), (kestrova::platform::CGPoint{150, 84.375}));
}

TEST_F(HelpViewControllerTest, BothQuestionsShowTheSameQuestionAndAnAnswerEndingInRedMoreInfo) {
    struct Case {
        Language atCreation;
        std::string question, moreInfo;
    };
    const Case cases[] = {
        {Language::English, "How to save a card ?", "More Info"},
        {Language::Bangla, "কিভাবে একটি কার্ড সংরক্ষণ করবেন?", "অধিক তথ্য"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moreInfo);
        // The language has to be in place before the constructor runs, because the screen picks
        // its more-info words there.
        languageHandler().setLanguage(c.atCreation);
        auto screen = std::make_shared<HelpViewController>();
        // A switch after the screen was made: the more-info words stay as they were.
        languageHandler().setLanguage(c.atCreation == Language::English ? Language::Bangla
                                                                        : Language::English);
        // Switched back before the view loads, so that the rows are later filled in the language
        // of creation and both texts can be checked against one case.
        languageHandler().setLanguage(c.atCreation);
        screen->loadViewIfNeeded();
        // The same round trip once more, now with the view loaded, since loading may not change
        // the more-info words either.
        languageHandler().setLanguage(c.atCreation == Language::English ? Language::Bangla
                                                                        : Language::English);
        languageHandler().setLanguage(c.atCreation);
        EXPECT_EQ(screen->MORE_INFO_TEXT, c.moreInfo);
        // Makes the table fill its rows now; before this there may be no question cells to look
        // at.
        screen->helpTableView()->layoutIfNeeded();
        for (int row : {1, 2}) {
            SCOPED_TRACE(row);
            auto cell = questionCell(*screen, row);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->faqTitleLabel->text(), c.question);
            const auto answer = cell->faqDetailLabel->attributedText();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->string(), K::StaticText::loremIpsum + " " + c.moreInfo);
            // Looks up where the more-info words lie in the whole answer. The check further down
            // that the second run has this very range proves that the red part is those words and
            // nothing else.
            const kestrova::platform::NSRange red = answer->range(c.moreInfo);
            const auto runs = answer->runs();
            ASSERT_EQ(runs.size(), 2u) << "the answer, then the more-info words";
            // The answer shows in the label's own font and colour.
            EXPECT_EQ(answer
                          ->attribute<kestrova::platform::UIFont>(
                              kestrova::platform::NSAttributedStringKey::font, 0)
                          .value_or(cell->faqDetailLabel->font()),
                      kestrova::platform::UIFont::systemFont(14));
            // Passes for an answer without a colour attribute as well as for one in another
            // colour; what it rules out is red spreading over the answer's start.
            EXPECT_NE(answer->attribute<kestrova::platform::UIColor>(
                          kestrova::platform::NSAttributedStringKey::foregroundColor, 0),
                      kestrova::platform::UIColor::red());
            EXPECT_EQ(runs[1].first, red);
            EXPECT_EQ(answer->attribute<kestrova::platform::UIColor>(
                          kestrova::platform::NSAttributedStringKey::foregroundColor, red.location),
                      kestrova::platform::UIColor::red());
            EXPECT_EQ(answer->attribute<kestrova::platform::UIFont>(
                          kestrova::platform::NSAttributedStringKey::font, red.location),
                      kestrova::platform::UIFont::boldSystemFont(14));
        }
    }

    // A screen made in English whose rows are filled after a switch to Bangla: Bangla questions,
    // English more-info words.
    languageHandler().setLanguage(Language::English);
    auto screen = std::make_shared<HelpViewController>();
    // There is no switch back this time, which separates the two moments: question titles follow
    // the language when a row is filled, the more-info words the one at construction.
    languageHandler().setLanguage(Language::Bangla);
    screen->loadViewIfNeeded();
    screen->helpTableView()->layoutIfNeeded();
    EXPECT_EQ(questionCell(*screen, 1)->faqTitleLabel->text(), "কিভাবে একটি কার্ড সংরক্ষণ করবেন?");
    EXPECT_EQ(questionCell(*screen, 1)->faqDetailLabel->text(),
              K::StaticText::loremIpsum + " More Info");
}

TEST_F(HelpViewControllerTest, QuestionRowShowsItsAnswerOnlyWhenExpanded) {
    struct Case {
        double height, container;
    };
    // The container is 10 shorter than the row in both states: 50 - 10 = 40 and 126 - 10 = 116.
    for (const Case& c : {Case{50, 40}, Case{126, 116}}) {
        SCOPED_TRACE(c.height);
        HelpFAQTableViewCell cell(kestrova::platform::UITableViewCell::CellStyle::defaultStyle,
                                  "helpFAQCellId");
        cell.setFrame({0, 0, 355, c.height});
        cell.layoutIfNeeded();
        EXPECT_EQ(cell.containerView->frame(), (CGRect{0, 0, 355, c.container}));
        // Clipping is what hides the answer. The inner frames below are the same in both states,
        // so without it a collapsed row would draw its answer over the rows beneath.
        EXPECT_TRUE(cell.containerView->clipsToBounds());
        EXPECT_EQ(cell.faqTitleLabelBGView->frame(), (CGRect{0, 0, 355, 40}));
        EXPECT_EQ(cell.faqTitleLabel->frame(), (CGRect{20, 0, 330, 40}));
        EXPECT_EQ(cell.underBarForTitleLabelBG->frame(), (CGRect{0, 40, 355, 1}));
        EXPECT_EQ(cell.faqDetailLabel->frame(), (CGRect{20, 51, 330, 60}));
        // The answer ends at 51 + 60 = 111, which fits into 116 but not into 40. A taller answer
        // label needs a taller expanded row, or its end is cut off.
        EXPECT_EQ(cell.faqDetailLabel->frame().maxY() <= cell.containerView->bounds().height(),
                  c.height == 126)
            << "the answer lies inside the clipped container only when expanded";
        EXPECT_EQ(cell.containerView->layer()->cornerRadius, 6);
        EXPECT_EQ(cell.containerView->layer()->borderWidth, 1);
        EXPECT_EQ(cell.selectionStyle(), kestrova::platform::UITableViewCell::SelectionStyle::none);
    }
}

// Notes whether the indicator turns after each navigation call has been handled.
class WatchedVideoCell : public HelpVideoTableViewCell {
public:
    using HelpVideoTableViewCell::HelpVideoTableViewCell;
    // One entry per navigation call, such as "start:turning", so that the order of the calls and
    // the indicator's state are compared together.
    std::vector<std::string> log;
    void didStartProvisionalNavigation(
        kestrova::platform::WKWebView& webView,
        const kestrova::platform::WKNavigation* navigation) override {
        // The real handler runs first, so the entry shows the state it leaves behind; logging
        // before it would show the state from before the call.
        HelpVideoTableViewCell::didStartProvisionalNavigation(webView, navigation);
        log.push_back(std::string("start:") +
                      (activityIndicator->isAnimating() ? "turning" : "still"));
    }
    void didFinish(kestrova::platform::WKWebView& webView,
                   const kestrova::platform::WKNavigation* navigation) override {
        HelpVideoTableViewCell::didFinish(webView, navigation);
        log.push_back(std::string("finish:") +
                      (activityIndicator->isAnimating() ? "turning" : "still"));
    }
};

TEST_F(HelpViewControllerTest,
       VideoRowLoadsTheConfiguredAddressOnlyWithTheIndicatorTurningMeanwhile) {
    // The address has to be set before the cell is made: the cell starts the load by itself and
    // the test never asks for one.
    Settings::shared().helpVideoURL = "https://video.example.com/embed/help-1";
    auto cell = std::make_shared<WatchedVideoCell>(
        kestrova::platform::UITableViewCell::CellStyle::defaultStyle, "helpVideoCellId");
    auto& web = *cell->helpVideoWebView;
    // Making the cell is not enough to turn the indicator; it starts with the navigation, which
    // needs time to pass.
    EXPECT_FALSE(cell->activityIndicator->isAnimating());
    // Long enough for the page load to start and finish, so both log entries are in place for the
    // next check.
    test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    EXPECT_EQ(cell->log, (std::vector<std::string>{"start:turning", "finish:still"}));
    EXPECT_EQ(web.visitedURLs(),
              std::vector<std::string>{"https://video.example.com/embed/help-1"});

    // A link on the page, in the page or in a frame of it, goes nowhere.
    web.navigate(*kestrova::platform::URL::make("https://elsewhere.example.com/watch"));
    web.navigate(*kestrova::platform::URL::make("https://ads.example.com/frame"), false);
    // Gives a navigation that was wrongly let through the time to show up in the visited list.
    test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    EXPECT_EQ(web.visitedURLs().size(), 1u);
    // The page on show must still be the configured one, besides the count staying at one.
    EXPECT_EQ(web.url()->absoluteString(), "https://video.example.com/embed/help-1");
}

TEST_F(HelpViewControllerTest, AVideoAddressThatIsNotHTTPSLoadsNothing) {
    for (const char* address :
         {"http://video.example.com/embed/help", "file:///etc/passwd", "not an address", ""}) {
        SCOPED_TRACE(address);
        // Each address gets a new cell, made after the setting changes, so a load can't be left
        // over from the address before.
        Settings::shared().helpVideoURL = address;
        HelpVideoTableViewCell cell(kestrova::platform::UITableViewCell::CellStyle::defaultStyle,
                                    "helpVideoCellId");
        test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
        // With no navigation there is no start call and no finish call, so an indicator turned on
        // too early would keep turning; hence the check that it stands still.
        EXPECT_TRUE(cell.helpVideoWebView->visitedURLs().empty());
        EXPECT_FALSE(cell.activityIndicator->isAnimating());
    }
}

TEST_F(HelpViewControllerTest, CloseButtonDismissesTheScreen) {
    auto screen = showHelp();
    ASSERT_TRUE(tap(screen->butttonClose()));
    // The dismissal is animated, so the host still has its presented screen right after the tap;
    // the check waits for the transition to end.
    test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    EXPECT_EQ(host()->presentedViewController(), nullptr);
}

}  // namespace
}  // namespace kestrova
