// The card expiry picker: its wheels' rows, the reports on each pick, its layout and who owns whom.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WidgetsTestSupport.h"
#include "kestrova/core/K.h"
#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/platform/uikit/UIKeyboard.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "kestrova/widgets/CardExpiryDateInputView.h"

namespace kestrova {
namespace {

using kestrova::platform::CGRect;
using kestrova::platform::UIPickerView;

// Stores every call in order, so a test can compare the whole sequence of reports and not just the
// last one.
class RecordingExpiryDelegate : public CardExpiryDateInputDelegate {
public:
    struct Report {
        std::string month;
        std::string year;
        // Lets EXPECT_EQ compare whole vectors of reports, month and year together.
        friend bool operator==(const Report&, const Report&) = default;
    };
    std::vector<Report> reports;
    // A plain pointer, used only to check which view made the call. It stays null until the first
    // report.
    CardExpiryDateInputView* lastView = nullptr;
    void cardExpiryDateInputView(CardExpiryDateInputView& view, const std::string& didSelectMonth,
                                 const std::string& year) override {
        lastView = &view;
        reports.push_back({didSelectMonth, year});
    }
};

class CardExpiryDateInputViewTest : public testing::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // Pins the current year to 2026, so the year list is the same whenever the tests run. It
        // has to be set before a view is made, because the view's years are already filled after
        // construction.
        setCalendarYearSourceForTesting([] { return 2026LL; });
    }
    // Each call also replaces the recorder, so a view made in a loop starts with no reports. The
    // fixture keeps its own reference for reading the reports after a pick.
    std::shared_ptr<CardExpiryDateInputView> makeView() {
        auto view = std::make_shared<CardExpiryDateInputView>();
        recorder = std::make_shared<RecordingExpiryDelegate>();
        view->delegate = recorder;
        return view;
    }
    std::shared_ptr<RecordingExpiryDelegate> recorder;
};

std::vector<std::string> titles(UIPickerView& picker) {
    std::vector<std::string> out;
    for (int row = 0; row < picker.numberOfRows(0); ++row)
        out.push_back(picker.rowTitle(row, 0).value_or("<none>"));
    return out;
}

// Both ends are included: numbers(2026, 2051) gives 26 texts. With twoDigits, 1 becomes "01" while
// 10 stays "10".
std::vector<std::string> numbers(long long from, long long to, bool twoDigits = false) {
    std::vector<std::string> out;
    for (long long n = from; n <= to; ++n)
        out.push_back((twoDigits && n < 10 ? "0" : "") + std::to_string(n));
    return out;
}

TEST_F(CardExpiryDateInputViewTest, TwelveMonthsAndTwentySixYearsFromThisOne) {
    auto view = makeView();
    // The lists and the wheels are checked separately, since the wheels get their rows by asking
    // the view.
    EXPECT_EQ(view->months, numbers(1, 12, true));
    EXPECT_EQ(view->years, numbers(2026, 2051));
    EXPECT_EQ(view->pickerViewMonth->numberOfComponents(), 1);
    EXPECT_EQ(titles(*view->pickerViewMonth), numbers(1, 12, true));
    EXPECT_EQ(titles(*view->pickerViewYear), numbers(2026, 2051));
}

TEST_F(CardExpiryDateInputViewTest, YearsAreTheCalendarsAsTheyAre) {
    struct Case {
        std::string name;
        std::optional<long long> year;
        std::vector<std::string> years;
    };
    // Year texts are neither padded nor completed to four digits: a calendar year of 8 gives "8"
    // to "33". With no year at all, counting starts from 0 and ends at 25.
    const std::vector<Case> cases{
        {"a calendar of small year numbers", 8, numbers(8, 33)},
        {"no year from the calendar", std::nullopt, numbers(0, 25)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Captures the year by value and returns it as an optional, so the same lambda also covers
        // the case where the calendar has no answer.
        setCalendarYearSourceForTesting([year = c.year] { return year; });
        EXPECT_EQ(CardExpiryDateInputView().years, c.years);
    }
    // The system's own calendar: four-digit Gregorian years, this one first.
    setCalendarYearSourceForTesting({});
    const auto years = CardExpiryDateInputView().years;
    // Must hold before front() is read below, hence an assertion that stops the test.
    ASSERT_EQ(years.size(), 26u);
    EXPECT_EQ(years.front().size(), 4u);
    // Only a lower bound, because the real year depends on the day the test runs.
    EXPECT_GE(std::stoi(years.front()), 2024);
}

TEST_F(CardExpiryDateInputViewTest, MadeWithItsTitlesWheelsAndPanel) {
    auto view = makeView();
    EXPECT_EQ(view->backgroundColor(), colorWithBytes(210, 213, 217));
    EXPECT_EQ(view->autoresizingMask(),
              kestrova::platform::UIView::AutoresizingMask::flexibleHeight);
    // Compares the very objects and their order, which also decides what is drawn on top: both
    // titles first, then the wheels.
    const std::vector<std::shared_ptr<kestrova::platform::UIView>> order{
        view->monthTitleLabel, view->yearTitleLabel, view->pickerViewMonth, view->pickerViewYear};
    EXPECT_EQ(view->subviews(), order);
    for (const auto& [label, text] :
         {std::pair{view->monthTitleLabel, "Month"}, std::pair{view->yearTitleLabel, "Year"}}) {
        EXPECT_EQ(label->text(), text);
        EXPECT_EQ(label->font(), K::UI::font(K::UI::FontStyle::medium, 14));
        EXPECT_EQ(label->textAlignment(), kestrova::platform::NSTextAlignment::center);
    }
    for (const auto& picker : {view->pickerViewMonth, view->pickerViewYear}) {
        // The view serves as delegate and data source of both wheels, so its callbacks have to
        // tell the two pickers apart.
        EXPECT_EQ(picker->delegate(), view.get());
        EXPECT_EQ(picker->dataSource(), view.get());
    }
    EXPECT_EQ(view->pickedMonthIndex, 0);
    EXPECT_EQ(view->pickedYearIndex, 0);
}

TEST_F(CardExpiryDateInputViewTest, TheFrameAndStyleInitializerOnlySetsTheProperties) {
    // This way of making the view adds no subviews, background or picker delegate, yet the year
    // list is filled, so the list does not depend on that setup.
    CardExpiryDateInputView view(CGRect{0, 0, 320, 200},
                                 kestrova::platform::UIInputView::Style::keyboard);
    EXPECT_TRUE(view.subviews().empty());
    EXPECT_FALSE(view.backgroundColor().has_value());
    EXPECT_EQ(view.pickerViewMonth->delegate(), nullptr);
    EXPECT_EQ(view.years.size(), 26u);
    EXPECT_EQ(view.inputViewStyle(), kestrova::platform::UIInputView::Style::keyboard);
}

TEST_F(CardExpiryDateInputViewTest, EveryPickReportsBothWheels) {
    using Report = RecordingExpiryDelegate::Report;
    // True turns the month wheel, false the year wheel. The row counts from 0, so month row 11 is
    // "12" and year row 3 is 2026 + 3 = "2029".
    struct Pick {
        bool month;
        int row;
    };
    struct Case {
        std::string name;
        std::vector<Pick> picks;
        std::vector<Report> reports;
    };
    // A wheel that has not been moved counts as standing on row 0, so the first pick already
    // reports a full pair. Later picks keep the other wheel's choice: year row 2 gives 01/2028,
    // then month row 4 gives 05/2028.
    const std::vector<Case> cases{
        {"nothing moved", {}, {}},
        {"only the year", {{false, 3}}, {{"01", "2029"}}},
        {"only the month", {{true, 11}}, {{"12", "2026"}}},
        {"year then month", {{false, 2}, {true, 4}}, {{"01", "2028"}, {"05", "2028"}}},
        {"the last year, then back", {{false, 25}, {false, 0}}, {{"01", "2051"}, {"01", "2026"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view per case, so neither picked rows nor reports carry over from the case before.
        auto view = makeView();
        for (const auto& p : c.picks)
            ASSERT_TRUE(test_support::pick(p.month ? *view->pickerViewMonth : *view->pickerViewYear,
                                           p.row, 0));
        EXPECT_EQ(recorder->reports, c.reports);
        if (!c.reports.empty()) {
            EXPECT_EQ(recorder->lastView, view.get());
        }
    }
}

TEST_F(CardExpiryDateInputViewTest, ShownAsAnInputViewItIsLaidOutAndReportsNothing) {
    // The bottom inset of 34 is what the wheels must stay clear of. The top inset of 44 does not
    // appear in any expected frame.
    window()->setSafeAreaInsets(kestrova::platform::UIEdgeInsets{44, 0, 34, 0});
    auto view = makeView();
    // The width is left at 0 on purpose: it has to come from being shown as an input view, while
    // the height of 260 is kept.
    view->setFrame(CGRect{0, 0, 0, 260});
    auto field = std::make_shared<kestrova::platform::UITextField>(CGRect{20, 100, 200, 40});
    root()->addSubview(field);
    field->setInputView(view);
    // Focusing the field is what brings its input view on screen, and the next check makes sure it
    // is this very view.
    ASSERT_TRUE(test_support::focus(field));
    ASSERT_EQ(kestrova::platform::UIKeyboard::inputView(), view);
    view->layoutIfNeeded();

    // The expected frames are worked out from the width actually received. Each wheel gets half of
    // it, starts below the 25-point title row and is 260 - 25 - 34 = 201 high.
    const double w = view->bounds().width();
    ASSERT_GT(w, 0);
    EXPECT_EQ(view->pickerViewMonth->frame(), (CGRect{0, 25, w / 2, 260 - 25 - 34}));
    EXPECT_EQ(view->pickerViewYear->frame(), (CGRect{w / 2, 25, w / 2, 260 - 25 - 34}));
    EXPECT_EQ(view->monthTitleLabel->frame(), (CGRect{0, 0, w / 2, 25}));
    EXPECT_EQ(view->yearTitleLabel->frame(), (CGRect{w / 2, 0, w / 2, 25}));
    EXPECT_TRUE(recorder->reports.empty());
    // The wheel already stands on 2026 although nothing was reported, so an owner learns of that
    // choice only after a pick.
    EXPECT_EQ(view->pickerViewYear->rowTitle(view->pickerViewYear->selectedRow(0), 0), "2026");
}

TEST_F(CardExpiryDateInputViewTest, AComponentFillsItsWheelInWholePoints) {
    auto view = makeView();
    // A fractional width tells cutting off from rounding: 320.7 has to give 320, not 321.
    view->pickerViewYear->setFrame(CGRect{0, 0, 320.7, 200});
    EXPECT_EQ(view->pickerViewYear->widthForComponent(0), 320);
}

TEST_F(CardExpiryDateInputViewTest, WithoutDelegateThePicksAreOnlyKept) {
    auto view = std::make_shared<CardExpiryDateInputView>();
    // The picks must succeed with no delegate set, and the chosen rows stay readable in the two
    // index fields.
    ASSERT_TRUE(test_support::pick(*view->pickerViewMonth, 6, 0));
    ASSERT_TRUE(test_support::pick(*view->pickerViewYear, 9, 0));
    EXPECT_EQ(view->pickedMonthIndex, 6);
    EXPECT_EQ(view->pickedYearIndex, 9);
}

TEST_F(CardExpiryDateInputViewTest, ListsEmptiedByTheOwnerReportNothing) {
    auto view = makeView();
    // With no months, the stored month index of 0 points at nothing. The year pick is still kept,
    // but no report can be put together, so none is sent.
    view->months.clear();
    // Makes the wheel ask for its rows again, so that it matches the emptied list.
    view->pickerViewMonth->reloadAllComponents();
    ASSERT_TRUE(test_support::pick(*view->pickerViewYear, 1, 0));
    EXPECT_EQ(view->pickedYearIndex, 1);
    EXPECT_TRUE(recorder->reports.empty());
}

// A stand-in for the card screen: it owns the field whose input view is the picker, and is the
// picker's delegate.
class ExpiryOwner : public RecordingExpiryDelegate,
                    public std::enable_shared_from_this<ExpiryOwner> {
public:
    // The field keeps its input view alive, which makes the chain owner, field, view. Were the
    // owner itself the view's delegate, that chain would close into a cycle.
    std::shared_ptr<kestrova::platform::UITextField> field =
        std::make_shared<kestrova::platform::UITextField>();
};

TEST_F(CardExpiryDateInputViewTest, TheViewOwnsItsDelegateAndAForwarderBreaksTheCycle) {
    auto owner = std::make_shared<ExpiryOwner>();
    auto view = std::make_shared<CardExpiryDateInputView>();
    // The forwarder passes reports on without keeping the owner alive, so the view's strong hold
    // on its delegate ends at the forwarder.
    view->delegate = CardExpiryDateInputDelegate::forwardingTo(owner);
    owner->field->setInputView(view);
    std::weak_ptr<CardExpiryDateInputView> weakView = view;
    std::weak_ptr<ExpiryOwner> weakOwner = owner;
    // From here the field alone keeps the view alive, so weakView.lock() below works only as long
    // as the owner exists.
    view.reset();

    ASSERT_TRUE(test_support::pick(*weakView.lock()->pickerViewMonth, 2, 0));
    ASSERT_EQ(owner->reports.size(), 1u);
    EXPECT_EQ(owner->reports[0].month, "03");

    // Drops the last strong reference to the owner. Its field goes with it and then the view, so
    // both weak pointers must be expired.
    owner.reset();
    EXPECT_TRUE(weakOwner.expired());
    EXPECT_TRUE(weakView.expired());

    // A plain delegate is kept alive by the view.
    auto kept = std::make_shared<CardExpiryDateInputView>();
    auto plain = std::make_shared<RecordingExpiryDelegate>();
    std::weak_ptr<RecordingExpiryDelegate> weakPlain = plain;
    kept->delegate = plain;
    // The view's delegate member is now the only strong reference left, so the recorder living on
    // proves ownership.
    plain.reset();
    EXPECT_FALSE(weakPlain.expired());
}

}  // namespace
}  // namespace kestrova
