// The EMI tenure picker: its rows, what it reports, the bank list beside the wheel, its three
// layouts and its language.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WidgetsTestSupport.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/widgets/EMISelectionInputView.h"

namespace kestrova {
namespace {

using kestrova::platform::CGRect;

// Tenures are numbered 3, 6, 9 by position whatever the texts say, so a third entry called "12
// Months" has tenure 9. An entry given as std::nullopt still exists but has no text, and an empty
// argument gives a list that is present but empty.
std::shared_ptr<Emi> bankWith(const std::vector<std::optional<std::string>>& descs) {
    auto emi = std::make_shared<Emi>();
    emi->emiBankID = "7";
    emi->bankName = "Bank A";
    std::vector<std::shared_ptr<EmiBankTenureDesc>> list;
    std::int64_t tenure = 3;
    for (const auto& d : descs) {
        auto entry = std::make_shared<EmiBankTenureDesc>();
        entry->tenure = tenure;
        tenure += 3;
        entry->desc = d;
        list.push_back(entry);
    }
    emi->emiBankTenureDesc = list;
    return emi;
}

class RecordingEMIDelegate : public EMISelectionInputDelegate {
public:
    // Holds shared pointers, so tests can check that the very same objects came back and not equal
    // copies. Both are null when the row without EMI is picked.
    struct Report {
        std::shared_ptr<EmiBankTenureDesc> tenure;
        std::shared_ptr<Emi> bank;
    };
    std::vector<Report> reports;
    void emiSelected(EMISelectionInputView& view, std::shared_ptr<EmiBankTenureDesc> tenure,
                     std::shared_ptr<Emi> bank) override {
        (void)view;
        reports.push_back({std::move(tenure), std::move(bank)});
    }
};

// Frames worked out through centres may differ from the same numbers computed directly in the
// last bit.
::testing::AssertionResult nearlyEqual(const CGRect& a, const CGRect& b) {
    // Compares to within a billionth of a point, far below anything visible but enough to absorb
    // rounding in the last bits.
    const auto near = [](double x, double y) { return std::abs(x - y) < 1e-9; };
    if (near(a.minX(), b.minX()) && near(a.minY(), b.minY()) && near(a.width(), b.width()) &&
        near(a.height(), b.height()))
        return ::testing::AssertionSuccess();
    // Spells out both rectangles, because a bare false from EXPECT_TRUE would not show which side
    // is off.
    return ::testing::AssertionFailure()
           << "{" << a.minX() << ", " << a.minY() << ", " << a.width() << ", " << a.height()
           << "} is not {" << b.minX() << ", " << b.minY() << ", " << b.width() << ", "
           << b.height() << "}";
}

class EMISelectionInputViewTest : public testing::WidgetTest {
protected:
    // Leaving out the names is not the same as passing an empty list: std::nullopt gives the wheel
    // alone, while an empty list still brings up the list area. The recorder is renewed on each
    // call, so reports never mix between views.
    std::shared_ptr<EMISelectionInputView> makeView(
        std::shared_ptr<Emi> emi, std::optional<std::vector<std::string>> names = std::nullopt) {
        auto view = std::make_shared<EMISelectionInputView>(std::move(emi), std::move(names));
        recorder = std::make_shared<RecordingEMIDelegate>();
        view->delegate = recorder;
        return view;
    }
    std::vector<std::string> rows(EMISelectionInputView& view) {
        std::vector<std::string> out;
        auto& picker = *view.pickerViewTenure;
        for (int row = 0; row < picker.numberOfRows(0); ++row)
            out.push_back(picker.rowTitle(row, 0).value_or("<none>"));
        return out;
    }
    std::shared_ptr<RecordingEMIDelegate> recorder;
};

TEST_F(EMISelectionInputViewTest, TenuresThenProceedWithoutEMI) {
    auto view = makeView(bankWith({"3 Months", "6 Months", "12 Months"}));
    // The row for going on without EMI is not in the bank's data. The view adds it after the last
    // tenure, so three entries make four rows.
    EXPECT_EQ(rows(*view), (std::vector<std::string>{"3 Months", "6 Months", "12 Months",
                                                     "Proceed without EMI"}));
    EXPECT_EQ(view->pickerViewTenure->numberOfComponents(), 1);
}

TEST_F(EMISelectionInputViewTest, WithoutTenuresThereIsNoRowAtAll) {
    auto noList = std::make_shared<Emi>();
    // Three ways of having no tenures: an empty list, a record whose list was never set, and no
    // record at all. In each the extra row is missing too, so there is nothing to pick.
    for (const auto& emi : {bankWith({}), noList, std::shared_ptr<Emi>()}) {
        auto view = makeView(emi);
        EXPECT_EQ(view->pickerViewTenure->numberOfRows(0), 0);
        // The pick has to fail here, since row 0 does not exist, and so nothing may reach the
        // delegate.
        EXPECT_FALSE(test_support::pick(*view->pickerViewTenure, 0, 0));
        EXPECT_TRUE(recorder->reports.empty());
    }
}

TEST_F(EMISelectionInputViewTest, EachPickReportsTheEntryAndTheVeryBankOrNone) {
    // Three entries make rows 0 to 2, with the row without EMI at index 3. The middle entry has no
    // text, to show that a report depends on the row's position and not on its title.
    auto bank = bankWith({"3 Months", std::nullopt, "12 Months"});
    auto view = makeView(bank);
    EXPECT_TRUE(recorder->reports.empty()) << "the first row on screen is not a choice yet";

    ASSERT_TRUE(test_support::pick(*view->pickerViewTenure, 0, 0));
    ASSERT_TRUE(
        test_support::pick(*view->pickerViewTenure, 1, 0));  // a row without text still counts
    // One row past the last entry, so it is reported with neither a tenure nor a bank, which is
    // how the delegate recognises the choice.
    ASSERT_TRUE(test_support::pick(*view->pickerViewTenure, 3, 0));
    ASSERT_EQ(recorder->reports.size(), 3u);
    // Compares pointers, so the entry must be the one stored in the bank's own list.
    EXPECT_EQ(recorder->reports[0].tenure, (*bank->emiBankTenureDesc)[0]);
    EXPECT_EQ(recorder->reports[0].bank, bank);
    EXPECT_EQ(recorder->reports[1].tenure, (*bank->emiBankTenureDesc)[1]);
    EXPECT_EQ(recorder->reports[1].bank, bank);
    EXPECT_EQ(recorder->reports[2].tenure, nullptr);
    EXPECT_EQ(recorder->reports[2].bank, nullptr);
}

TEST_F(EMISelectionInputViewTest, NbspIsRemovedWithoutLeavingASpace) {
    struct Case {
        std::optional<std::string> desc;
        std::string shown;
    };
    // Only the complete "&nbsp;" with its semicolon is taken out, and the words around it close
    // up, so "3&nbsp;Months" becomes "3Months". In "&&nbsp;nbsp;" removing the middle part leaves
    // a new "&nbsp;", which stays because the result is not searched again. An entry without text
    // remains without a title.
    const std::vector<Case> cases{
        {"3&nbsp;Months", "3Months"},
        {"&nbsp;6&nbsp;&nbsp;Months @ 9%&nbsp;", "6Months @ 9%"},
        {"12 Months&nbsp", "12 Months&nbsp"},
        {"&&nbsp;nbsp;", "&nbsp;"},  // one pass, as a text replacement does
        {std::nullopt, "<none>"},
    };
    std::vector<std::optional<std::string>> descs;
    for (const auto& c : cases) descs.push_back(c.desc);
    // All cases go into one view, one row each, so row i belongs to case i.
    auto view = makeView(bankWith(descs));
    const auto shown = rows(*view);
    // Runs over the cases and not over the rows, since the picker has one row more than there are
    // cases.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(shown[i], cases[i].shown) << i;
    // The cleaning happens only when a title is asked for; an owner reading the record still finds
    // the raw text.
    EXPECT_EQ(*(*view->emi->emiBankTenureDesc)[0]->desc, "3&nbsp;Months")
        << "the record is left as it is";
}

TEST_F(EMISelectionInputViewTest, RowLabelsAndTheirReuse) {
    auto view = makeView(bankWith({"3 Months"}));
    auto label = std::dynamic_pointer_cast<kestrova::platform::UILabel>(
        view->pickerViewTenure->rowView(0, 0));
    // The cast gives null if the row view is no label, and the checks below would then read
    // through a null pointer.
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font(), K::UI::font(K::UI::FontStyle::medium, 14));
    EXPECT_EQ(label->textAlignment(), kestrova::platform::NSTextAlignment::center);
    // Long tenure texts may take two lines and shrink to 0.7 of the font size before they are cut
    // in the middle.
    EXPECT_EQ(label->numberOfLines(), 2);
    EXPECT_EQ(label->lineBreakMode(), kestrova::platform::NSLineBreakMode::byTruncatingMiddle);
    EXPECT_TRUE(label->adjustsFontSizeToFitWidth());
    EXPECT_EQ(label->minimumScaleFactor(), 0.7);
    EXPECT_TRUE(label->allowsDefaultTighteningForTruncation());
    EXPECT_EQ(label->textColor(), kestrova::platform::UIColor::darkText());

    // A label offered for reuse is used as it is, only its text changes.
    label->setFont(kestrova::platform::UIFont::systemFont(9));
    view->pickerViewTenure->reloadAllComponents();
    // With one tenure, row 1 is the row without EMI. The label made for row 0 is offered for it
    // and must come back as the same object with new text.
    auto last = std::dynamic_pointer_cast<kestrova::platform::UILabel>(
        view->pickerViewTenure->rowView(1, 0));
    EXPECT_EQ(last, label);
    EXPECT_EQ(last->text(), "Proceed without EMI");
    EXPECT_EQ(last->font(), kestrova::platform::UIFont::systemFont(9));
}

TEST_F(EMISelectionInputViewTest, MadeWithItsPanelTitlesAndList) {
    // Names are passed so that the title and text view of the bank list are part of the view as
    // well.
    auto view = makeView(bankWith({"3 Months"}), std::vector<std::string>{"A"});
    EXPECT_EQ(view->backgroundColor(), colorWithBytes(210, 213, 217));
    EXPECT_EQ(view->autoresizingMask(),
              kestrova::platform::UIView::AutoresizingMask::flexibleHeight);
    EXPECT_EQ(view->tenureTitleLabel->text(), "Select EMI Option");
    EXPECT_EQ(view->tenureTitleLabel->font(), K::UI::font(K::UI::FontStyle::medium, 12));
    EXPECT_EQ(view->availableBanksTitleLabel->text(), "EMI Available for banks below");
    EXPECT_EQ(view->availableBanksTitleLabel->font(), K::UI::font(K::UI::FontStyle::regular, 12));
    for (const auto& label : {view->tenureTitleLabel, view->availableBanksTitleLabel}) {
        EXPECT_EQ(label->numberOfLines(), 0);
        EXPECT_EQ(label->lineBreakMode(), kestrova::platform::NSLineBreakMode::byWordWrapping);
        EXPECT_EQ(label->textAlignment(), kestrova::platform::NSTextAlignment::center);
    }
    const auto& list = *view->bankNamesTextView;
    EXPECT_EQ(list.font(), K::UI::font(K::UI::FontStyle::regular, 14));
    // The list can be scrolled but neither edited nor selected, so it serves for reading only.
    EXPECT_FALSE(list.isEditable());
    EXPECT_FALSE(list.isSelectable());
    EXPECT_TRUE(list.isScrollEnabled());
    EXPECT_EQ(list.backgroundColor(), kestrova::platform::UIColor::clear());
    EXPECT_EQ(view->pickerViewTenure->delegate(), view.get());
    EXPECT_EQ(view->pickerViewTenure->dataSource(), view.get());

    // Made from frame and style alone, the view has no subviews, background or picker delegate.
    // The tenure title already has its text, so that does not depend on the setup done by the
    // other constructor.
    EMISelectionInputView bare(CGRect{0, 0, 320, 200},
                               kestrova::platform::UIInputView::Style::defaultStyle);
    EXPECT_TRUE(bare.subviews().empty());
    EXPECT_FALSE(bare.backgroundColor().has_value());
    EXPECT_EQ(bare.pickerViewTenure->delegate(), nullptr);
    EXPECT_EQ(bare.tenureTitleLabel->text(), "Select EMI Option");
}

TEST_F(EMISelectionInputViewTest, TheBankListHasOneNamePerLineAfterAnEmptyOne) {
    struct Case {
        std::vector<std::string> names;
        std::string text;
    };
    // The text starts with one line break and each name adds itself and another, so {"A", "B"}
    // gives "\nA\nB\n". No names leave just the first break, and an empty name is not skipped but
    // shows as a blank line.
    for (const Case& c :
         {Case{{"A", "B"}, "\nA\nB\n"}, Case{{}, "\n"},
          Case{{"Dutch-Bangla Bank", "", "City"}, "\nDutch-Bangla Bank\n\nCity\n"}}) {
        SCOPED_TRACE(c.text);
        auto view = makeView(bankWith({"3 Months"}), c.names);
        const auto text = view->bankNamesTextView->attributedText();
        EXPECT_EQ(text.string(), c.text);
        const auto runs = text.runs();
        // A single run means the style covers the whole text, so reading the attribute at position
        // 0 below speaks for every line.
        ASSERT_EQ(runs.size(), 1u);
        ASSERT_EQ(runs[0].second.size(), 1u) << "the paragraph style is the only attribute";
        const auto style = text.attribute<kestrova::platform::NSParagraphStyle>(
            kestrova::platform::NSAttributedStringKey::paragraphStyle, 0);
        // Checked with an assertion, because the optional is dereferenced right after.
        ASSERT_TRUE(style.has_value());
        EXPECT_EQ(style->lineSpacing, 10);
        EXPECT_EQ(style->alignment, kestrova::platform::NSTextAlignment::center);
    }
}

TEST_F(EMISelectionInputViewTest, ThreeLayouts) {
    window()->setSafeAreaInsets(kestrova::platform::UIEdgeInsets{44, 0, 34, 0});
    // The wheel gets what is left under the 25-point title and above the bottom inset: 260 - 25 -
    // 34 = 201.
    const double w = 360, h = 260, wheelHeight = h - 25 - 34;
    using Views = std::vector<std::shared_ptr<kestrova::platform::UIView>>;

    // No names: the wheel alone, full width.
    auto alone = makeView(bankWith({"3 Months"}));
    // Without names the bank title and list are not merely hidden; they are not subviews at all.
    EXPECT_EQ(alone->subviews(), (Views{alone->tenureTitleLabel, alone->pickerViewTenure}));
    alone->setFrame(CGRect{0, 0, w, h});
    alone->layoutIfNeeded();
    EXPECT_EQ(alone->pickerViewTenure->frame(), (CGRect{0, 25, w, wheelHeight}));
    EXPECT_EQ(alone->tenureTitleLabel->frame(), (CGRect{0, 0, w, 25}));
    EXPECT_EQ(alone->pickerViewTenure->widthForComponent(0), 360);

    // Names, or an empty list of them: the list on the left, the wheel to its right (reaching a
    // little past the edge).
    for (const auto& names : {std::vector<std::string>{"A", "B"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(names.size());
        auto view = makeView(bankWith({"3 Months"}), names);
        // The order puts the list and its title before the tenure title and wheel, so the latter
        // are drawn on top.
        EXPECT_EQ(view->subviews(), (Views{view->availableBanksTitleLabel, view->bankNamesTextView,
                                           view->tenureTitleLabel, view->pickerViewTenure}));
        view->setFrame(CGRect{0, 0, w, h});
        view->layoutIfNeeded();
        // The list is 360 / 2.25 = 160 wide. The wheel starts there with 360 / 1.75, about 205.7,
        // so it ends near 365.7, some 5.7 points beyond the view. The two divisors are not meant
        // to add up to the full width.
        EXPECT_EQ(view->bankNamesTextView->frame(), (CGRect{0, 25, w / 2.25, wheelHeight}));
        EXPECT_EQ(view->availableBanksTitleLabel->frame(), (CGRect{0, 0, w / 2.25, 25}));
        // The wheel's frame needs the tolerant comparison, while the list's frame above matches
        // exactly.
        EXPECT_TRUE(nearlyEqual(view->pickerViewTenure->frame(),
                                CGRect{w / 2.25, 25, w / 1.75, wheelHeight}));
        EXPECT_TRUE(
            nearlyEqual(view->tenureTitleLabel->frame(), CGRect{w / 2.25, 0, w / 1.75, 25}));
        EXPECT_EQ(view->pickerViewTenure->widthForComponent(0), 205);  // 205.71… in whole points
    }
}

TEST_F(EMISelectionInputViewTest, TheListTitleKeepsTheLanguageItWasMadeIn) {
    // Made before the switch, so its title is fixed in English. Changing the active language alone
    // does not reach a view that already exists.
    auto english = makeView(bankWith({"3 Months"}), std::vector<std::string>{"A"});
    languageHandler().setLanguage(Language::Bangla);
    EXPECT_EQ(english->availableBanksTitleLabel->text(), "EMI Available for banks below");

    auto bangla = makeView(bankWith({"3 Months"}), std::vector<std::string>{"A"});
    EXPECT_EQ(bangla->availableBanksTitleLabel->text(),
              localized(emiAvailableForBanksText, Language::Bangla));
    // Only the title above the bank list follows the language. The tenure title and the last row
    // stay in English even in a view made under Bangla.
    EXPECT_EQ(bangla->tenureTitleLabel->text(), "Select EMI Option");
    EXPECT_EQ(rows(*bangla).back(), "Proceed without EMI");

    // Told directly, it takes the active language whatever it is told.
    english->languageChanged(Language::English);
    // The argument said English but the active language is Bangla, and the active one wins.
    EXPECT_EQ(english->availableBanksTitleLabel->text(),
              localized(emiAvailableForBanksText, Language::Bangla));
    // Puts the active language back, so the switch does not outlast this test.
    languageHandler().setLanguage(Language::English);
}

class EMIOwner : public RecordingEMIDelegate {
public:
    // Closes the chain of ownership to be tested: the owner holds the field, and the field holds
    // the picker as its input view.
    std::shared_ptr<kestrova::platform::UITextField> field =
        std::make_shared<kestrova::platform::UITextField>();
};

TEST_F(EMISelectionInputViewTest, AForwardingDelegateLetsTheOwnerGo) {
    auto owner = std::make_shared<EMIOwner>();
    auto view = std::make_shared<EMISelectionInputView>(bankWith({"3 Months"}), std::nullopt);
    // The delegate slot holds a forwarder instead of the owner, so the view does not keep the
    // owner alive.
    view->delegate = EMISelectionInputDelegate::forwardingTo(owner);
    owner->field->setInputView(view);
    std::weak_ptr<EMISelectionInputView> weakView = view;
    view.reset();
    // The view now lives only through the owner's field. Row 1 is the row without EMI, and its
    // report has to pass through the forwarder too.
    ASSERT_TRUE(test_support::pick(*weakView.lock()->pickerViewTenure, 1, 0));
    EXPECT_EQ(owner->reports.size(), 1u);
    owner.reset();
    // Were the owner held by the view, the two would keep each other alive and this pointer would
    // not expire.
    EXPECT_TRUE(weakView.expired());
}

}  // namespace
}  // namespace kestrova
