#pragma once
// The card expiry picker: the input view that stands in for the keyboard under the card form's
// expiry field. Two wheels side by side, months ("01" … "12") on the left and years (this year …
// this year + 25) on the right, each under a title, on a light grey panel. Whenever the customer
// brings either wheel to rest, the delegate is told the month and the year now chosen on both
// wheels (the first row of a wheel not yet moved); the view never writes into the field.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/UIInputView.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UIPickerView.h"

namespace kestrova {

class CardExpiryDateInputView;

class CardExpiryDateInputDelegate {
public:
    virtual ~CardExpiryDateInputDelegate() = default;
    virtual void cardExpiryDateInputView(CardExpiryDateInputView& view,
                                         const std::string& didSelectMonth,
                                         const std::string& year) = 0;

    // A delegate that passes each report on to `target` while it lives. The view owns its
    // delegate; an owner that also owns the view (through a field's input view) hands it this, so
    // that no cycle keeps the two alive.
    static std::shared_ptr<CardExpiryDateInputDelegate> forwardingTo(
        std::weak_ptr<CardExpiryDateInputDelegate> target);
};

class CardExpiryDateInputView : public platform::UIInputView,
                                public platform::UIPickerViewDataSource,
                                public platform::UIPickerViewDelegate {
public:
    // `init()`: the panel with its titles and wheels, sized later by whoever shows it.
    CardExpiryDateInputView();
    // `init(frame:inputViewStyle:)`: the properties only (no colour, subviews or wiring).
    CardExpiryDateInputView(const platform::CGRect& frame, Style inputViewStyle);
    ~CardExpiryDateInputView() override;

    // Told of every choice; owned by the view for its lifetime.
    std::shared_ptr<CardExpiryDateInputDelegate> delegate;
    const platform::CGFloat titleLabelsHeight = 25;
    std::shared_ptr<platform::UILabel> monthTitleLabel;
    const std::shared_ptr<platform::UILabel> yearTitleLabel;
    std::vector<std::string> months;
    // Fixed when the view is made: a view kept into the next year still starts at its year.
    std::vector<std::string> years;
    std::shared_ptr<platform::UIPickerView> pickerViewMonth;
    std::shared_ptr<platform::UIPickerView> pickerViewYear;
    int pickedMonthIndex = 0;
    int pickedYearIndex = 0;

    platform::CGRect viewBounds() const { return bounds(); }

    void layoutSubviews() override;

    // Data source and delegate of both wheels: the month wheel is `pickerViewMonth`, any other
    // picker counts as the year wheel; the component is not looked at.
    int numberOfComponents(platform::UIPickerView& pickerView) override;
    int numberOfRowsInComponent(platform::UIPickerView& pickerView, int component) override;
    void didSelectRow(platform::UIPickerView& pickerView, int row, int component) override;
    std::optional<std::string> titleForRow(platform::UIPickerView& pickerView, int row,
                                           int component) override;
    std::optional<platform::CGFloat> widthForComponent(platform::UIPickerView& pickerView,
                                                       int component) override;
};

}  // namespace kestrova
