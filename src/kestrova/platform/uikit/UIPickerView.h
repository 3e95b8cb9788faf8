#pragma once
// The picker: wheels (components) of rows. Nothing turns by itself; code selects rows
// (`selectRow`, which tells nobody) and a person brings a wheel to rest on a row (`userSelectRow`,
// or the test driver's `pick`), which selects it and tells the delegate `didSelectRow`.
//
// What a row shows: the delegate's `viewForRow(…, reusing)` when it gives a view (that wins),
// else a centred label with `titleForRow`. Row views are asked for when a row is first shown
// (`rowView`) and kept; `reloadAllComponents` / `reloadComponent` put the kept views aside and
// offer them again as `reusing` to the rows asked for next.
//
// Data-source and delegate calls are named after the platform method's distinguishing label
// (`pickerView(_:numberOfRowsInComponent:)` → `numberOfRowsInComponent`).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrova/platform/uikit/UIView.h"
#include "kestrova/platform/uikit/WeakDelegate.h"

namespace kestrova::platform {

class UIPickerView;

class UIPickerViewDataSource {
public:
    virtual ~UIPickerViewDataSource() = default;
    // `numberOfComponents(in:)`
    virtual int numberOfComponents(UIPickerView& pickerView) = 0;
    virtual int numberOfRowsInComponent(UIPickerView& pickerView, int component) = 0;
};

// `UIPickerViewDelegate`: every call optional.
class UIPickerViewDelegate {
public:
    virtual ~UIPickerViewDelegate() = default;
    virtual std::optional<std::string> titleForRow(UIPickerView& pickerView, int row,
                                                   int component) {
        (void)pickerView, (void)row, (void)component;
        return std::nullopt;
    }
    // None: not given (the title is used).
    virtual std::shared_ptr<UIView> viewForRow(UIPickerView& pickerView, int row, int component,
                                               std::shared_ptr<UIView> reusing) {
        (void)pickerView, (void)row, (void)component, (void)reusing;
        return nullptr;
    }
    // None: an equal share of the picker's width.
    virtual std::optional<CGFloat> widthForComponent(UIPickerView& pickerView, int component) {
        (void)pickerView, (void)component;
        return std::nullopt;
    }
    // None: the platform's 32 points.
    virtual std::optional<CGFloat> rowHeightForComponent(UIPickerView& pickerView, int component) {
        (void)pickerView, (void)component;
        return std::nullopt;
    }
    virtual void didSelectRow(UIPickerView& pickerView, int row, int component) {
        (void)pickerView, (void)row, (void)component;
    }
};

class UIPickerView : public UIView {
public:
    static constexpr CGFloat defaultRowHeight = 32;

    UIPickerView();  // the platform's 320 × 216
    explicit UIPickerView(const CGRect& frame);

    // Both held weakly.
    template <class T>
    void setDataSource(T&& dataSource) {
        dataSource_.set(std::forward<T>(dataSource));
        reloadAllComponents();
    }
    template <class T>
    void setDelegate(T&& delegate) {
        delegate_.set(std::forward<T>(delegate));
        reloadAllComponents();
    }
    UIPickerViewDataSource* dataSource() const { return dataSource_.get(); }
    UIPickerViewDelegate* delegate() const { return delegate_.get(); }

    // Asked of the data source each time (0 without one).
    int numberOfComponents();
    int numberOfRows(int inComponent);
    // The selected row: the first (0) until another is selected; -1 for a wheel without rows.
    int selectedRow(int inComponent);
    // Selects a row without telling anybody; rows that do not exist are ignored.
    void selectRow(int row, int inComponent, bool animated);
    // A person brings the wheel to rest on `row`: false (and nothing happens) when the row does
    // not exist; else it is selected and the delegate told.
    bool userSelectRow(int row, int inComponent);

    void reloadAllComponents();
    void reloadComponent(int component);

    // The view shown for a row (see above); none when the row does not exist.
    std::shared_ptr<UIView> rowView(int row, int component);
    // What a row reads: its label's text (the given view's, when it is a label), else none.
    std::optional<std::string> rowTitle(int row, int component);
    // The width of a component (the delegate's, else an equal share) and a row's size.
    CGFloat widthForComponent(int component);
    CGSize rowSize(int forComponent);

    std::string inspectableDetails() const override;

private:
    using Key = std::pair<int, int>;  // component, row
    WeakDelegate<UIPickerViewDataSource> dataSource_;
    WeakDelegate<UIPickerViewDelegate> delegate_;
    std::map<int, int> selected_;
    std::map<Key, std::shared_ptr<UIView>> rowViews_;
    std::vector<std::shared_ptr<UIView>> reusable_;
};

}  // namespace kestrova::platform
