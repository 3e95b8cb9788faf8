/*
 * Shows one bank's tenures on a wheel, with a closing row for paying without EMI, and optionally a
 * text list of bank names beside it. The wheel's callbacks read the tenures afresh from the `emi`
 * record through one accessor, so row count, row labels and selection all follow the same list.
 * The row index equal to the list's size stands for the closing row. A selection goes to the
 * delegate as a tenure with its bank, or as two null pointers. Whether bank names were given
 * decides both the subviews and the layout.
 */
#include "kestrova/widgets/EMISelectionInputView.h"

#include <cmath>

#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/platform/uikit/NSAttributedString.h"

namespace kestrova {

using platform::CGFloat;
using platform::CGRect;
using platform::NSLineBreakMode;
using platform::NSTextAlignment;
using platform::UILabel;
using platform::UIPickerView;

namespace {

// These two texts are shown as they stand; only the bank-list title goes through the language
// lookup.
const std::string selectEMIOptionText = "Select EMI Option";
const std::string proceedWithoutEMIText = "Proceed without EMI";

std::shared_ptr<UILabel> wrappingTitleLabel(K::UI::FontStyle style) {
    auto label = std::make_shared<UILabel>();
    label->setFont(K::UI::font(style, 12));
    label->setTextAlignment(NSTextAlignment::center);
    // Zero means no limit on the number of lines, so a long title wraps instead of being cut.
    label->setNumberOfLines(0);
    label->setLineBreakMode(NSLineBreakMode::byWordWrapping);
    return label;
}

std::shared_ptr<platform::UITextView> bankList() {
    auto view = std::make_shared<platform::UITextView>();
    view->setFont(K::UI::font(K::UI::FontStyle::regular, 14));
    view->setEditable(false);
    view->setSelectable(false);
    view->setScrollEnabled(true);
    view->setBackgroundColor(platform::UIColor::clear());
    view->setTextAlignment(NSTextAlignment::center);
    return view;
}

// The tenure texts come from the gateway with HTML non-breaking spaces written out.
std::string withoutNbsp(std::string text) {
    static const std::string nbsp = "&nbsp;";
    // The search resumes at the place of the last removal, so neighbouring entities are all
    // caught. Nothing is put in their place: "3&nbsp;&nbsp;months" becomes "3months".
    for (std::size_t at = text.find(nbsp); at != std::string::npos; at = text.find(nbsp, at))
        text.erase(at, nbsp.size());
    return text;
}

// Keeps only a weak reference to the target, so a view that owns this object does not own the
// target.
class ForwardingEMIDelegate : public EMISelectionInputDelegate {
public:
    explicit ForwardingEMIDelegate(std::weak_ptr<EMISelectionInputDelegate> target)
        : target_(std::move(target)) {}
    void emiSelected(EMISelectionInputView& view, std::shared_ptr<EmiBankTenureDesc> tenure,
                     std::shared_ptr<Emi> bank) override {
        // The target is held for the length of the call; a target that has gone simply misses the
        // report.
        if (auto target = target_.lock())
            target->emiSelected(view, std::move(tenure), std::move(bank));
    }

private:
    std::weak_ptr<EMISelectionInputDelegate> target_;
};

}  // namespace

std::shared_ptr<EMISelectionInputDelegate> EMISelectionInputDelegate::forwardingTo(
    std::weak_ptr<EMISelectionInputDelegate> target) {
    return std::make_shared<ForwardingEMIDelegate>(std::move(target));
}

// Leaves `emi` and `allBanksNames` empty, so a view made this way has no wheel rows and lays
// itself out without the bank list.
EMISelectionInputView::EMISelectionInputView(const CGRect& frame, Style inputViewStyle)
    : UIInputView(frame, inputViewStyle),
      availableBanksTitleLabel(wrappingTitleLabel(K::UI::FontStyle::regular)),
      tenureTitleLabel(wrappingTitleLabel(K::UI::FontStyle::medium)),
      bankNamesTextView(bankList()),
      pickerViewTenure(std::make_shared<UIPickerView>()) {
    tenureTitleLabel->setText(selectEMIOptionText);
    setAutoresizingMask(AutoresizingMask::flexibleHeight);
}

EMISelectionInputView::EMISelectionInputView(std::shared_ptr<Emi> emi,
                                             std::optional<std::vector<std::string>> allBanksNames)
    : EMISelectionInputView(CGRect::zero(), Style::defaultStyle) {
    setBackgroundColor(colorWithBytes(210, 213, 217, 1));
    // The parameters share the members' names and are moved from here, so everything below must go
    // through `this->`. A moved-from optional still counts as holding a value, but its vector is
    // empty, so the bare name would list no banks.
    this->emi = std::move(emi);
    this->allBanksNames = std::move(allBanksNames);
    if (this->allBanksNames) {
        addSubview(availableBanksTitleLabel);
        addSubview(bankNamesTextView);
    }
    addSubview(tenureTitleLabel);
    addSubview(pickerViewTenure);
    pickerViewTenure->setDelegate(this);
    pickerViewTenure->setDataSource(this);
    if (this->allBanksNames) {
        // Each name ends its own line after one blank line at the top: the names A and B give
        // "\nA\nB\n", and an empty list gives just "\n".
        std::string text = "\n";
        for (const auto& name : *this->allBanksNames) text += name + "\n";
        platform::NSParagraphStyle style;
        style.lineSpacing = 10;
        style.alignment = NSTextAlignment::center;
        bankNamesTextView->setAttributedText(platform::NSAttributedString(
            text, {{platform::NSAttributedStringKey::paragraphStyle, style}}));
    }
    // Called during construction, this virtual call runs this class's version even when a subclass
    // overrides it.
    setLanguageTexts();
}

EMISelectionInputView::~EMISelectionInputView() = default;

// The pointer leads into the record held by `emi`, so it must not be kept beyond a change of the
// record or its list. A missing record or list gives null, while an empty list gives a valid
// pointer; callers handle the two cases separately.
const std::vector<std::shared_ptr<EmiBankTenureDesc>>* EMISelectionInputView::tenures() const {
    if (!emi || !emi->emiBankTenureDesc) return nullptr;
    return &*emi->emiBankTenureDesc;
}

void EMISelectionInputView::setLanguageTexts() {
    availableBanksTitleLabel->setText(
        localized(emiAvailableForBanksText, languageHandler().currentLanguage()));
}

// The argument is ignored, because the text is looked up with the handler's current language. The
// handler must already have switched when this is called.
void EMISelectionInputView::languageChanged(Language language) {
    (void)language;
    setLanguageTexts();
}

void EMISelectionInputView::layoutSubviews() {
    UIInputView::layoutSubviews();
    const CGRect b = viewBounds();
    const CGFloat w = b.width();
    const CGFloat h = b.height();
    const CGFloat inset = K::UI::bottomSafeAreaInset();
    const CGFloat listHeight = h - titleLabelsHeight - inset;

    // Tests whether names were given, not whether there are some: an empty list still takes up its
    // column.
    if (!allBanksNames) {
        pickerViewTenure->setFrame(CGRect{0, titleLabelsHeight, w, listHeight});
    } else {
        // For a width of 315 the list is 315 / 2.25 = 140 wide and the wheel 315 / 1.75 = 180,
        // which together reach 5 past the edge.
        bankNamesTextView->setFrame(CGRect{0, titleLabelsHeight, w / 2.25, listHeight});
        availableBanksTitleLabel->setFrame(
            CGRect{0, 0, bankNamesTextView->frame().width(), titleLabelsHeight});
        availableBanksTitleLabel->setCenter(
            {bankNamesTextView->center().x, availableBanksTitleLabel->center().y});
        // As wide as the list's remainder would be with 1.75: the wheel reaches a little past the
        // right edge, which the wheel's centred rows do not show.
        pickerViewTenure->setFrame(
            CGRect{bankNamesTextView->frame().maxX(), titleLabelsHeight, w / 1.75, listHeight});
    }
    // Comes after both branches because it takes its width and centre from the wheel's final
    // frame. With a width of 315 and bank names, the title's centre moves from 90 to 140 + 90 =
    // 230.
    tenureTitleLabel->setFrame(CGRect{0, 0, pickerViewTenure->frame().width(), titleLabelsHeight});
    tenureTitleLabel->setCenter({pickerViewTenure->center().x, tenureTitleLabel->center().y});

    layoutIfNeeded();
}

int EMISelectionInputView::numberOfComponents(UIPickerView& pickerView) {
    (void)pickerView;
    return 1;
}

int EMISelectionInputView::numberOfRowsInComponent(UIPickerView& pickerView, int component) {
    (void)pickerView, (void)component;
    const auto* list = tenures();
    // An empty list gives no rows at all, so the closing row never stands alone. Three tenures
    // give four rows, with index 3 as the closing one.
    if (!list || list->empty()) return 0;
    return static_cast<int>(list->size()) + 1;
}

std::shared_ptr<platform::UIView> EMISelectionInputView::viewForRow(
    UIPickerView& pickerView, int row, int component, std::shared_ptr<platform::UIView> reusing) {
    (void)pickerView, (void)component;
    // A null or differently typed view casts to null and leads to a new label. A recycled label
    // keeps the set-up below and only needs its text and colour.
    auto label = std::dynamic_pointer_cast<UILabel>(reusing);
    if (!label) {
        label = std::make_shared<UILabel>();
        label->setFont(K::UI::font(K::UI::FontStyle::medium, 14));
        label->setTextAlignment(NSTextAlignment::center);
        label->setNumberOfLines(2);
        label->setLineBreakMode(NSLineBreakMode::byTruncatingMiddle);
        label->setAdjustsFontSizeToFitWidth(true);
        // Lets the 14-point text shrink to about 9.8 points before it is truncated.
        label->setMinimumScaleFactor(0.7);
        label->setAllowsDefaultTighteningForTruncation(true);
    }
    const auto* list = tenures();
    const int n = list ? static_cast<int>(list->size()) : 0;
    if (row == n) {
        label->setText(proceedWithoutEMIText);
        return label;
    }
    // Stays without a value for a row out of range, a null entry or an entry without a
    // description. It is set on the label all the same, so that a recycled label does not keep
    // another row's text.
    std::optional<std::string> text;
    if (list && row >= 0 && row < n) {
        const auto& entry = (*list)[static_cast<std::size_t>(row)];
        if (entry && entry->desc) text = withoutNbsp(*entry->desc);
    }
    label->setText(text);
    label->setTextColor(platform::UIColor::darkText());
    return label;
}

std::optional<CGFloat> EMISelectionInputView::widthForComponent(UIPickerView& pickerView,
                                                                int component) {
    (void)component;
    return std::trunc(pickerView.bounds().width());
}

void EMISelectionInputView::didSelectRow(UIPickerView& pickerView, int row, int component) {
    (void)pickerView, (void)component;
    const auto* list = tenures();
    // Without a list the count is 0, so row 0 is then taken as the closing row, as in
    // `viewForRow`.
    const int n = list ? static_cast<int>(list->size()) : 0;
    // This copy keeps the delegate alive if its handler replaces the view's `delegate` during the
    // call.
    auto keep = delegate;
    if (row == n) {
        if (keep) keep->emiSelected(*this, nullptr, nullptr);
        return;
    }
    if (!list || row < 0 || row >= n) return;
    // Copying the shared pointer keeps the entry alive for the handler even if the record's list
    // changes meanwhile.
    auto tenure = (*list)[static_cast<std::size_t>(row)];
    if (keep) keep->emiSelected(*this, std::move(tenure), emi);
}

}  // namespace kestrova
