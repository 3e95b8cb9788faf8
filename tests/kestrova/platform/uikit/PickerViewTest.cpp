// The picker: a person's pick selects and tells the delegate, code's selection tells nobody; what
// a row shows comes from the delegate's view (which wins) or its title.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrova/platform/uikit/UIInputView.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UIPickerView.h"
#include "support/InputDriver.h"

using namespace kestrova::platform;

namespace {

// Drives a picker through small data sources that double as its delegate. Months supplies two
// wheels with titles and records what the delegate is told, as {row, component}; Tenures builds on
// it with row views and a width of its own. Input goes through test_support::pick, which answers
// whether the pick was accepted, while selectRow stands for code. A data source and a delegate are
// both set before a picker is questioned. The last tests cover a wheel with no rows and one whose
// delegate is destroyed first.
class Months : public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    std::vector<std::pair<int, int>> picked;
    int numberOfComponents(UIPickerView&) override { return 2; }
    int numberOfRowsInComponent(UIPickerView&, int component) override {
        return component == 0 ? 12 : 26;
    }
    std::optional<std::string> titleForRow(UIPickerView&, int row, int component) override {
        return (component == 0 ? "month " : "year ") + std::to_string(row);
    }
    void didSelectRow(UIPickerView&, int row, int component) override {
        picked.push_back({row, component});
    }
};

class Tenures : public Months {
public:
    // One entry per viewForRow call, null when the picker had no view to offer for reuse.
    std::vector<std::shared_ptr<UIView>> offered;
    std::shared_ptr<UIView> viewForRow(UIPickerView&, int row, int,
                                       std::shared_ptr<UIView> reusing) override {
        offered.push_back(reusing);
        // The cast gives null both for no view and for a view of another type, so a label is made
        // in either case. The text is set afterwards on old and new labels alike; without that a
        // reused label would keep its former row's text.
        auto label = std::dynamic_pointer_cast<UILabel>(reusing);
        if (!label) label = std::make_shared<UILabel>();
        label->setText("tenure " + std::to_string(row));
        return label;
    }
    std::optional<CGFloat> widthForComponent(UIPickerView& p, int) override {
        // The inner cast drops the fraction, so a picker 320.7 wide gives 320.
        return static_cast<CGFloat>(static_cast<int>(p.bounds().width()));
    }
};

TEST(PickerViewTest, APickSelectsAndTellsTheDelegateCodeTellsNobody) {
    auto months = std::make_shared<Months>();
    auto owned = std::make_shared<UIPickerView>();
    UIPickerView& picker = *owned;
    picker.setDataSource(months);
    picker.setDelegate(months);
    EXPECT_EQ(picker.selectedRow(0), 0);
    EXPECT_EQ(picker.selectedRow(1), 0);

    EXPECT_TRUE(test_support::pick(picker, 4, 0));
    EXPECT_TRUE(test_support::pick(picker, 2, 1));
    EXPECT_EQ(months->picked, (std::vector<std::pair<int, int>>{{4, 0}, {2, 1}}));
    EXPECT_EQ(picker.selectedRow(0), 4);

    EXPECT_FALSE(test_support::pick(picker, 12, 0));  // no such row
    EXPECT_FALSE(test_support::pick(picker, 0, 2));   // no such component
    // Had this told the delegate, picked would hold a third entry; the size check below still
    // expects the two from the accepted picks.
    picker.selectRow(7, 0, true);
    EXPECT_EQ(picker.selectedRow(0), 7);
    EXPECT_EQ(months->picked.size(), 2u);

    EXPECT_EQ(picker.rowTitle(11, 0), "month 11");
    EXPECT_EQ(picker.widthForComponent(1), 160);  // an equal share of 320
}

TEST(PickerViewTest, TheDelegatesViewWinsAndKeptViewsAreOfferedAgainAfterAReload) {
    auto tenures = std::make_shared<Tenures>();
    auto owned = std::make_shared<UIPickerView>(CGRect{0, 0, 320.7, 200});
    UIPickerView& picker = *owned;
    picker.setDataSource(tenures);
    picker.setDelegate(tenures);
    // Tenures inherits titleForRow, which would give "month 1"; the answer is read from the view's
    // label instead.
    EXPECT_EQ(picker.rowTitle(1, 0), "tenure 1");
    EXPECT_EQ(tenures->offered.back(), nullptr);
    // Holding the view here keeps the pointer comparable after the reload. Row 3 is then offered
    // the label that showed row 1, so reuse isn't tied to the row.
    auto shown = picker.rowView(1, 0);
    picker.reloadAllComponents();
    picker.rowView(3, 0);
    EXPECT_EQ(tenures->offered.back(), shown);
    EXPECT_EQ(picker.rowTitle(3, 0), "tenure 3");
    EXPECT_EQ(picker.widthForComponent(0), 320);
}

TEST(PickerViewTest, APickerWithoutRowsOffersNothing) {
    class Empty : public Months {
        // Private in this local class, yet still reached, because access is checked against the
        // interface the picker calls through.
        int numberOfRowsInComponent(UIPickerView&, int) override { return 0; }
    };
    auto empty = std::make_shared<Empty>();
    auto owned = std::make_shared<UIPickerView>();
    UIPickerView& picker = *owned;
    picker.setDataSource(empty);
    picker.setDelegate(empty);
    // With no rows there is no row 0 to fall back on, so the selection reads -1 rather than the 0
    // a filled wheel starts with.
    EXPECT_EQ(picker.selectedRow(0), -1);
    EXPECT_FALSE(test_support::pick(picker, 0, 0));
    EXPECT_TRUE(empty->picked.empty());
    // The inherited titleForRow would answer for any number; the row count alone rules row 0 out.
    EXPECT_EQ(picker.rowView(0, 0), nullptr);
}

// An input view that is its own wheel's data source and delegate, wired in its constructor.
class ExpiryInput : public UIInputView, public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    // No shared_ptr owns the object while its constructor runs, so it hands over a plain this. The
    // wheel is made in the initializer list because the body already uses it.
    ExpiryInput()
        : UIInputView(CGRect::zero(), Style::defaultStyle),
          wheel(std::make_shared<UIPickerView>()) {
        wheel->setDelegate(this);
        wheel->setDataSource(this);
        addSubview(wheel);
    }
    int numberOfComponents(UIPickerView&) override { return 1; }
    int numberOfRowsInComponent(UIPickerView&, int) override { return 12; }
    std::optional<std::string> titleForRow(UIPickerView&, int row, int) override {
        // Rows count from 0 and titles from 1: row 8 gives "09" and row 9 gives "10", so the
        // padding stops at row < 9.
        return (row < 9 ? "0" : "") + std::to_string(row + 1);
    }
    void didSelectRow(UIPickerView&, int row, int) override { picked.push_back(row); }
    std::shared_ptr<UIPickerView> wheel;
    std::vector<int> picked;
};

TEST(PickerViewTest, AViewMayServeItsOwnWheelFromItsConstructorAndIsNotCalledOnceGone) {
    auto input = std::make_shared<ExpiryInput>();
    // This second owner keeps the wheel alive when the input, which holds the other references, is
    // destroyed.
    auto wheel = input->wheel;
    EXPECT_EQ(wheel->rowTitle(4, 0), "05");
    EXPECT_TRUE(test_support::pick(*wheel, 4, 0));
    EXPECT_EQ(input->picked, (std::vector<int>{4}));

    input.reset();  // held weakly: the wheel outlives its delegate and asks nobody
    EXPECT_EQ(wheel->dataSource(), nullptr);
    EXPECT_EQ(wheel->numberOfRows(0), 0);
    EXPECT_FALSE(test_support::pick(*wheel, 4, 0));
}

}  // namespace
