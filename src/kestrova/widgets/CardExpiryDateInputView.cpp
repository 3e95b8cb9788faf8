/*
 * Offers an expiry month and year on two picker wheels and reports the current pair to a delegate.
 * The rows are plain strings built during construction, the years from a replaceable year source
 * that must be set before the view is made. One view object serves as data source and delegate of
 * both wheels and tells them apart by address. A wheel coming to rest updates its stored index,
 * and both indices then select the strings that are reported.
 */
#include "kestrova/widgets/CardExpiryDateInputView.h"

#include <cmath>

#include "kestrova/core/K.h"
#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/platform/foundation/Calendar.h"
#include "kestrova/widgets/WidgetsTesting.h"

namespace kestrova {

using platform::CGFloat;
using platform::CGRect;
using platform::UIPickerView;

namespace {

// Returns a reference to one function-local static, so the setter below and the year lookup share
// the same source. It starts empty, which means the system calendar is used.
CalendarYearSource& yearSource() {
    static CalendarYearSource source;
    return source;
}

std::optional<long long> systemCalendarYear() {
    return platform::Calendar::currentGregorianYear();
}

// The year that starts the list; 0 when the calendar gives none.
long long currentCalendarYear() {
    // A source that is set replaces the system calendar entirely: if it gives no year, the result
    // is 0, not the system's year.
    const auto& source = yearSource();
    return (source ? source() : systemCalendarYear()).value_or(0);
}

std::vector<std::string> twoDigitMonths() {
    std::vector<std::string> months;
    // Only one-digit months get the zero, so 9 becomes "09" and 10 stays "10". Row r therefore
    // holds month r + 1.
    for (int m = 1; m <= 12; ++m) months.push_back((m < 10 ? "0" : "") + std::to_string(m));
    return months;
}

std::vector<std::string> yearsFromNow() {
    const long long first = currentCalendarYear();
    std::vector<std::string> years;
    // The upper bound is included, which makes 26 rows: a first year of 2030 gives "2030" to
    // "2055", and a first year of 0 gives "0" to "25".
    for (long long y = first; y <= first + 25; ++y) years.push_back(std::to_string(y));
    return years;
}

std::shared_ptr<platform::UILabel> titleLabel(const std::string& text) {
    auto label = std::make_shared<platform::UILabel>();
    label->setText(text);
    label->setFont(K::UI::font(K::UI::FontStyle::medium, 14));
    label->setTextAlignment(platform::NSTextAlignment::center);
    return label;
}

// Holds its target weakly, so being owned by a view does not prolong the target's life.
class ForwardingExpiryDelegate : public CardExpiryDateInputDelegate {
public:
    explicit ForwardingExpiryDelegate(std::weak_ptr<CardExpiryDateInputDelegate> target)
        : target_(std::move(target)) {}
    void cardExpiryDateInputView(CardExpiryDateInputView& view, const std::string& didSelectMonth,
                                 const std::string& year) override {
        // The locked pointer keeps the target alive for the length of the call. Once the target is
        // gone, the report is dropped silently.
        if (auto target = target_.lock())
            target->cardExpiryDateInputView(view, didSelectMonth, year);
    }

private:
    std::weak_ptr<CardExpiryDateInputDelegate> target_;
};

}  // namespace

// Affects only views made afterwards, since each view builds its year list once in its
// constructor. An empty source brings the system calendar back.
void setCalendarYearSourceForTesting(CalendarYearSource source) {
    yearSource() = std::move(source);
}

std::shared_ptr<CardExpiryDateInputDelegate> CardExpiryDateInputDelegate::forwardingTo(
    std::weak_ptr<CardExpiryDateInputDelegate> target) {
    return std::make_shared<ForwardingExpiryDelegate>(std::move(target));
}

CardExpiryDateInputView::CardExpiryDateInputView(const CGRect& frame, Style inputViewStyle)
    : UIInputView(frame, inputViewStyle),
      monthTitleLabel(titleLabel("Month")),
      yearTitleLabel(titleLabel("Year")),
      months(twoDigitMonths()),
      years(yearsFromNow()),
      pickerViewMonth(std::make_shared<UIPickerView>()),
      pickerViewYear(std::make_shared<UIPickerView>()) {
    setAutoresizingMask(AutoresizingMask::flexibleHeight);
}

// Runs the other constructor first, so the labels, lists and wheels already exist when they are
// added and wired here.
CardExpiryDateInputView::CardExpiryDateInputView()
    : CardExpiryDateInputView(CGRect::zero(), Style::defaultStyle) {
    setBackgroundColor(colorWithBytes(210, 213, 217, 1));
    addSubview(monthTitleLabel);
    addSubview(yearTitleLabel);
    pickerViewMonth->setDelegate(this);
    pickerViewMonth->setDataSource(this);
    pickerViewYear->setDelegate(this);
    pickerViewYear->setDataSource(this);
    addSubview(pickerViewMonth);
    addSubview(pickerViewYear);
}

CardExpiryDateInputView::~CardExpiryDateInputView() = default;

void CardExpiryDateInputView::layoutSubviews() {
    UIInputView::layoutSubviews();
    const CGRect b = viewBounds();
    const CGFloat w = b.width();
    const CGFloat h = b.height();
    const CGFloat inset = K::UI::bottomSafeAreaInset();

    // With a width of 320, a height of 260 and an inset of 34, the wheel gets a width of 160 and a
    // height of 260 - 25 - 34 = 201.
    pickerViewMonth->setFrame(CGRect{0, titleLabelsHeight, w / 2, h - titleLabelsHeight - inset});
    monthTitleLabel->setFrame(CGRect{0, 0, pickerViewMonth->frame().width(), titleLabelsHeight});
    monthTitleLabel->setCenter({pickerViewMonth->center().x, monthTitleLabel->center().y});

    // Starts where the month wheel ends, so the month frame has to be set first.
    pickerViewYear->setFrame(CGRect{pickerViewMonth->frame().maxX(), titleLabelsHeight, w / 2,
                                    h - titleLabelsHeight - inset});
    yearTitleLabel->setFrame(CGRect{0, 0, pickerViewYear->frame().width(), titleLabelsHeight});
    // The title was placed at x = 0 and only its centre's x moves now: for a width of 320 it goes
    // from 80 to 240, while y stays 12.5.
    yearTitleLabel->setCenter({pickerViewYear->center().x, yearTitleLabel->center().y});

    layoutIfNeeded();
}

int CardExpiryDateInputView::numberOfComponents(UIPickerView& pickerView) {
    (void)pickerView;
    return 1;
}

int CardExpiryDateInputView::numberOfRowsInComponent(UIPickerView& pickerView, int component) {
    (void)component;
    return static_cast<int>(&pickerView == pickerViewMonth.get() ? months.size() : years.size());
}

std::optional<std::string> CardExpiryDateInputView::titleForRow(UIPickerView& pickerView, int row,
                                                                int component) {
    (void)component;
    const auto& rows = &pickerView == pickerViewMonth.get() ? months : years;
    // The sign is tested before the cast, because a negative row would turn into a huge unsigned
    // index.
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return std::nullopt;
    return rows[static_cast<std::size_t>(row)];
}

std::optional<CGFloat> CardExpiryDateInputView::widthForComponent(UIPickerView& pickerView,
                                                                  int component) {
    (void)component;
    // Drops the fraction, so a wheel 187.5 wide gets a component of 187.
    return std::trunc(pickerView.bounds().width());
}

void CardExpiryDateInputView::didSelectRow(UIPickerView& pickerView, int row, int component) {
    (void)component;
    // The index is stored before the delegate is looked at, so a choice made while there is no
    // delegate still counts in the next report.
    if (&pickerView == pickerViewMonth.get()) {
        pickedMonthIndex = row;
    } else {
        pickedYearIndex = row;
    }
    if (!delegate) return;
    // The lists and indices are open to the owner: report only rows that exist.
    if (pickedMonthIndex < 0 || static_cast<std::size_t>(pickedMonthIndex) >= months.size() ||
        pickedYearIndex < 0 || static_cast<std::size_t>(pickedYearIndex) >= years.size()) {
        return;
    }
    // The local copy keeps the delegate alive even if its handler replaces the view's `delegate`
    // during the call.
    auto keep = delegate;
    // Month row 2 and year row 1 in a list starting at 2030 report "03" and "2031".
    keep->cardExpiryDateInputView(*this, months[static_cast<std::size_t>(pickedMonthIndex)],
                                  years[static_cast<std::size_t>(pickedYearIndex)]);
}

}  // namespace kestrova
