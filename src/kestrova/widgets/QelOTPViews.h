#pragma once
// The one-time-password entry: one row of N code boxes (QelOTPTextFields.h), one character per
// box. Focus moves forward as characters are typed and back on backspace; empty and filled boxes
// show their own colours; when the entries add up to N characters the delegate is given the code,
// asked whether it is valid, and every box's border shows the answer.
//
// Use: make the view with a frame, set the properties, set the delegate, add it to a window and
// call `setUpFields()`, which builds the boxes and focuses the first. Calling it again clears the
// entry. The properties are plain members that react to nothing when set: the look of the boxes
// is read when they are built, the rest at each focus, change or evaluation.
//
// Box i (0-based) is a subview with tag i + 1; the view finds boxes by tag, as it keeps no list.
// The code is made from `secureEntryData`, never from what the boxes show, so masking does not
// change it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/UIFont.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "kestrova/platform/uikit/UIView.h"
#include "kestrova/platform/uikit/WeakDelegate.h"
#include "kestrova/widgets/QelOTPTextFields.h"

namespace kestrova {

class QelOTPViews;

// Told of the entry of a code view. Held weakly by the view.
class QelOTPViewDelegate {
public:
    virtual ~QelOTPViewDelegate() = default;
    // May box `index` (0-based) take the focus? Asked each time a box is about to take it.
    virtual bool otpView(int shouldFocusFieldAt) = 0;
    // The code, each time an accepted entry leaves it exactly as long as there are boxes.
    virtual void otpView(const std::string& didEnterCode) = 0;
    // With true right after `otpView(didEnterCode)`: is the code valid? With false after every
    // deletion, when the answer is not used.
    virtual bool otpView(bool didCompleteEntry) = 0;

    // A text literal would pick the Boolean overload: pass a std::string.
    void otpView(const char*) = delete;
};

class QelOTPViews : public platform::UIView, public platform::UITextFieldDelegate {
public:
    using DisplayType = QelOTPDisplayType;

    // What the boxes accept; raw values 0, 1, 2.
    enum class KeyboardType { numeric = 0, alphabet = 1, alphaNumeric = 2 };
    static std::optional<KeyboardType> keyboardTypeWithRawValue(int rawValue);
    static int rawValue(KeyboardType type) { return static_cast<int>(type); }

    QelOTPViews();
    explicit QelOTPViews(const platform::CGRect& frame);
    ~QelOTPViews() override;

    DisplayType otpFieldDisplayType = DisplayType::square;
    int otpFieldsCount = 4;
    // The input filter (alphabet: a proposed text without any letter is refused) and the keyboard
    // that `makeField` chooses, which `buildFields` then replaces with the ASCII number pad.
    KeyboardType otpFieldInputType = KeyboardType::numeric;
    platform::UIFont otpFieldFont = platform::UIFont::systemFont(20);
    // Show "*" in a filled box instead of what was typed.
    bool otpFieldEntrySecureType = false;
    // Show " " in a filled box instead of what was typed; wins over the "*".
    bool otpFilledEntryDisplay = false;
    // True: the boxes' cursor is `cursorColor`; false: no visible cursor.
    bool shouldRequireCursor = true;
    platform::UIColor cursorColor = platform::UIColor::blue();
    platform::CGFloat otpFieldSize = 45;
    platform::CGFloat otpFieldSeparatorSpace = 16;
    platform::CGFloat otpFieldBorderWidth = 2;
    // False: only the first empty box, or the box just before it, may take the focus.
    bool shouldAllowIntermediateEditing = true;
    platform::UIColor otpFieldDefaultBackgroundColor = platform::UIColor::clear();
    platform::UIColor otpFieldEnteredBackgroundColor = platform::UIColor::clear();
    platform::UIColor otpFieldDefaultBorderColor = platform::UIColor::black();
    // Border of a filled box, and of every box when a complete code is accepted.
    platform::UIColor otpFieldEnteredBorderColor = platform::UIColor::black();
    // Border of every box when a complete code is refused; none: the entered border colour.
    std::optional<platform::UIColor> otpFieldErrorBorderColor;
    // Per box (index = box index): the replacement text last accepted there, "" while empty.
    std::vector<std::string> secureEntryData;

    // Held weakly: a shared pointer, or a plain pointer to a view or controller.
    template <class T>
    void setDelegate(T&& delegate) {
        delegate_.set(std::forward<T>(delegate));
    }
    QelOTPViewDelegate* delegate() const { return delegate_.get(); }

    // Clips to the bounds, lays out, builds the boxes and asks box 0 to take the focus.
    virtual void setUpFields();
    // Replaces the boxes (those of an earlier build too, whatever their count) with N new, empty
    // ones and empties `secureEntryData`.
    virtual void buildFields();
    // A new styled box for index `index`, not yet added: centred in the row, of side
    // `otpFieldSize`, tag index + 1, this view its delegate.
    virtual std::shared_ptr<QelOTPTextFields> makeField(int index);
    // The intermediate-editing rule for a box.
    virtual bool canEditField(platform::UITextField& textField);
    // Recolours the boxes and reports to the delegate (see `QelOTPViewDelegate`).
    virtual void evaluateEntry(bool afterDeletion);
    // Empties one box and its entry, gives it the default colours and the focus, then evaluates.
    void clearField(platform::UITextField& textField);

    // The focus rule: the delegate's answer, then `canEditField`.
    bool textFieldShouldBeginEditing(platform::UITextField& textField) override;
    // Applies every change itself (entry, deletion, focus moves) and answers false.
    bool shouldChangeCharactersIn(platform::UITextField& textField, platform::NSRange range,
                                  const std::string& replacementString) override;

private:
    // Box `tag` (1-based) as a code box, or none.
    std::shared_ptr<QelOTPTextFields> box(int tag);
    // The entry index of a box, when it has an entry.
    std::optional<std::size_t> entryIndex(const platform::UITextField& textField) const;
    // Sets a box's background and border colours in the way its shape shows them.
    void applyColors(platform::UITextField& textField, const platform::UIColor& background,
                     const platform::UIColor& border);

    platform::WeakDelegate<QelOTPViewDelegate> delegate_;
};

}  // namespace kestrova
