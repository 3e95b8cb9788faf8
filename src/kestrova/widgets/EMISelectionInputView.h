#pragma once
// The EMI tenure picker: the input view that stands in for the keyboard under the card form's EMI
// field. A wheel offers the instalment tenures of one EMI bank followed by "Proceed without EMI";
// given the names of the banks that offer EMI, it lists them beside the wheel. Whenever the
// customer brings the wheel to rest, the delegate is told the tenure and the bank chosen, or
// (last row) that no EMI is wanted; the view never writes into the field.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/core/Delegates.h"
#include "kestrova/platform/uikit/UIInputView.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UIPickerView.h"
#include "kestrova/platform/uikit/UITextView.h"
#include "kestrova/records/EMIListResponseModel.h"

namespace kestrova {

class EMISelectionInputView;

class EMISelectionInputDelegate {
public:
    virtual ~EMISelectionInputDelegate() = default;
    // A tenure entry of the bank and the bank's own record; neither for paying without EMI.
    virtual void emiSelected(EMISelectionInputView& view, std::shared_ptr<EmiBankTenureDesc> tenure,
                             std::shared_ptr<Emi> bank) = 0;

    // A delegate that passes each report on to `target` while it lives. The view owns its
    // delegate; an owner that also owns the view (through a field's input view) hands it this, so
    // that no cycle keeps the two alive.
    static std::shared_ptr<EMISelectionInputDelegate> forwardingTo(
        std::weak_ptr<EMISelectionInputDelegate> target);
};

class EMISelectionInputView : public platform::UIInputView,
                              public platform::UIPickerViewDataSource,
                              public platform::UIPickerViewDelegate,
                              public KestrovaLanguageDelegate {
public:
    // `init(emi:allBanksNames:)`: the view for one bank; with names (an empty list too) the list
    // of banks is shown beside the wheel.
    EMISelectionInputView(std::shared_ptr<Emi> emi,
                          std::optional<std::vector<std::string>> allBanksNames);
    // `init(frame:inputViewStyle:)`: the properties only (no colour, subviews or wiring).
    EMISelectionInputView(const platform::CGRect& frame, Style inputViewStyle);
    ~EMISelectionInputView() override;

    // Told of every choice; owned by the view for its lifetime.
    std::shared_ptr<EMISelectionInputDelegate> delegate;
    const platform::CGFloat titleLabelsHeight = 25;
    std::shared_ptr<platform::UILabel> availableBanksTitleLabel;
    const std::shared_ptr<platform::UILabel> tenureTitleLabel;
    std::shared_ptr<platform::UITextView> bankNamesTextView;
    std::shared_ptr<platform::UIPickerView> pickerViewTenure;
    std::shared_ptr<Emi> emi;
    std::optional<std::vector<std::string>> allBanksNames;

    platform::CGRect viewBounds() const { return bounds(); }

    // The bank-list title in the active language.
    virtual void setLanguageTexts();
    // Not registered with the language handler by anyone: the title keeps the language in which
    // the view was made.
    void languageChanged(Language language) override;

    void layoutSubviews() override;

    int numberOfComponents(platform::UIPickerView& pickerView) override;
    // The bank's tenures and one row more; none at all without tenures.
    int numberOfRowsInComponent(platform::UIPickerView& pickerView, int component) override;
    void didSelectRow(platform::UIPickerView& pickerView, int row, int component) override;
    std::shared_ptr<platform::UIView> viewForRow(
        platform::UIPickerView& pickerView, int row, int component,
        std::shared_ptr<platform::UIView> reusing) override;
    std::optional<platform::CGFloat> widthForComponent(platform::UIPickerView& pickerView,
                                                       int component) override;

private:
    // The bank's tenure entries, when there are a record and a list.
    const std::vector<std::shared_ptr<EmiBankTenureDesc>>* tenures() const;
};

}  // namespace kestrova
