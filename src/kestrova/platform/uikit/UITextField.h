#pragma once
// The one-line text field, edited as on the platform.
//
// Text. `text()` is "" when empty, never none. Setting the text in code asks the delegate nothing,
// sends no event and puts the cursor at the end. Ranges and positions count UTF-16 units, as the
// platform's do.
//
// A person's edits. Typing (`insertText`, one call per character typed), pasting (`paste`, one
// call for the whole text), replacing a range (`replace`) and backspace (`deleteBackward`,
// overridable) each reach a focused field only. Each asks the delegate
// `shouldChangeCharactersIn(field, range, replacementString)` with the range it would replace (the
// current selection; for backspace with an empty selection, the character before the cursor);
// on true the change is made, the cursor goes after the inserted text, and the editingChanged
// pairs run in the order they were added; on false nothing changes. Backspace at the start of the
// text, or in an empty field, asks nothing. The delegate may change the text, or end editing,
// inside its answer: a range that no longer fits the text is then cut to it.
//
// Focus. A tap on an enabled field, or `becomeFirstResponder()`, starts editing: a disabled field
// (or one in no window) is refused; so is one whose delegate answers false to
// `textFieldShouldBeginEditing`. The field that had the focus resigns first (its
// `textFieldDidEndEditing` and editingDidEnd come before the new field's begin). Then: the text is
// emptied when `clearsOnBeginEditing`, the cursor goes to the end, `textFieldDidBeginEditing`,
// editingDidBegin, and the keyboard's will-show (`UIKeyboard.h`) with the input view's frame or
// the system keyboard's. `resignFirstResponder()` asks `textFieldShouldEndEditing`, then
// `textFieldDidEndEditing`, editingDidEnd and, unless another text input takes over, will-hide.
// (When `endEditing(true)` forces out a field whose delegate refused, those follow at the next
// turn of the main queue.)
//
// Secure text entry and the content type are kept as traits; the text stays readable to code. A
// field that holds a secret (secure entry, or a card number, a one-time code or a password by its
// content type) shows its text to inspection (dumps, the driver's messages) as one bullet a
// character: those go to logs, which no customer's secret may reach.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/NSAttributedString.h"
#include "kestrova/platform/uikit/UIControl.h"
#include "kestrova/platform/uikit/UIFont.h"
#include "kestrova/platform/uikit/WeakDelegate.h"

namespace kestrova::platform {

class UITextField;

// `UITextContentType`: what a field holds, as the platform names it (for autofill); only the
// kinds the library's fields are.
enum class UITextContentType { creditCardNumber, oneTimeCode, password };

// `UIKeyboardType`, with the platform's raw values.
enum class UIKeyboardType : int {
    defaultType = 0,
    asciiCapable = 1,
    numbersAndPunctuation = 2,
    URL = 3,
    numberPad = 4,
    phonePad = 5,
    namePhonePad = 6,
    emailAddress = 7,
    decimalPad = 8,
    twitter = 9,
    webSearch = 10,
    asciiCapableNumberPad = 11,
};
constexpr int rawValue(UIKeyboardType type) {
    return static_cast<int>(type);
}

enum class UITextAutocorrectionType { defaultType, no, yes };
enum class UITextBorderStyle { none, line, bezel, roundedRect };

// A place in the text: its offset from the beginning in UTF-16 units.
struct UITextPosition {
    std::size_t offset = 0;
    friend bool operator==(const UITextPosition&, const UITextPosition&) = default;
};

struct UITextRange {
    UITextPosition start;
    UITextPosition end;
    bool isEmpty() const { return start == end; }
    friend bool operator==(const UITextRange&, const UITextRange&) = default;
};

// The shortcut bar above the keyboard: groups of buttons on each side. Fields start with one group
// on each side (undo/redo and the clipboard's), as on the platform.
struct UIBarButtonItemGroup {
    std::vector<std::string> items;
};
struct UITextInputAssistantItem {
    std::vector<UIBarButtonItemGroup> leadingBarButtonGroups{
        UIBarButtonItemGroup{{"undo", "redo"}}};
    std::vector<UIBarButtonItemGroup> trailingBarButtonGroups{UIBarButtonItemGroup{{"paste"}}};
};

// `UITextFieldDelegate`: every call optional; the defaults allow everything.
class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField& textField) {
        (void)textField;
        return true;
    }
    virtual void textFieldDidBeginEditing(UITextField& textField) { (void)textField; }
    virtual bool textFieldShouldEndEditing(UITextField& textField) {
        (void)textField;
        return true;
    }
    virtual void textFieldDidEndEditing(UITextField& textField) { (void)textField; }
    // `textField(_:shouldChangeCharactersIn:replacementString:)`.
    virtual bool shouldChangeCharactersIn(UITextField& textField, NSRange range,
                                          const std::string& replacementString) {
        (void)textField, (void)range, (void)replacementString;
        return true;
    }
    virtual bool textFieldShouldClear(UITextField& textField) {
        (void)textField;
        return true;
    }
    virtual bool textFieldShouldReturn(UITextField& textField) {
        (void)textField;
        return true;
    }
};

class UITextField : public UIControl {
public:
    UITextField();
    explicit UITextField(const CGRect& frame);
    ~UITextField() override;

    // ---- Text ----
    std::string text() const;
    virtual void setText(std::optional<std::string> text);
    // UTF-16 length of the text.
    std::size_t length() const { return text16_.size(); }
    std::optional<std::string> placeholder() const;
    void setPlaceholder(std::optional<std::string> placeholder);
    const std::optional<NSAttributedString>& attributedPlaceholder() const {
        return attributedPlaceholder_;
    }
    void setAttributedPlaceholder(std::optional<NSAttributedString> placeholder) {
        attributedPlaceholder_ = std::move(placeholder);
    }

    // ---- Look ----
    const UIFont& font() const { return font_; }
    void setFont(std::optional<UIFont> font) { font_ = font.value_or(UIFont::systemFont(17)); }
    const UIColor& textColor() const { return textColor_; }
    void setTextColor(std::optional<UIColor> color) {
        textColor_ = color.value_or(UIColor::black());
    }
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment) { alignment_ = alignment; }
    UITextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(UITextBorderStyle style) { borderStyle_ = style; }

    // ---- Input traits ----
    UIKeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(UIKeyboardType type) { keyboardType_ = type; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure) { secure_ = secure; }
    std::optional<UITextContentType> textContentType() const { return contentType_; }
    void setTextContentType(std::optional<UITextContentType> type) { contentType_ = type; }
    // Whether the text is a customer's secret (see above).
    bool holdsSecret() const { return secure_ || contentType_.has_value(); }
    UITextAutocorrectionType autocorrectionType() const { return autocorrection_; }
    void setAutocorrectionType(UITextAutocorrectionType type) { autocorrection_ = type; }
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool clears) { clearsOnBeginEditing_ = clears; }
    const std::shared_ptr<UIView>& inputView() const { return inputView_; }
    void setInputView(std::shared_ptr<UIView> view) { inputView_ = std::move(view); }
    const std::shared_ptr<UIView>& inputAccessoryView() const { return inputAccessoryView_; }
    void setInputAccessoryView(std::shared_ptr<UIView> view) {
        inputAccessoryView_ = std::move(view);
    }
    // Shows the current input view again while the field has the focus (will-show follows).
    void reloadInputViews();
    UITextInputAssistantItem& inputAssistantItem() { return assistant_; }
    const UITextInputAssistantItem& inputAssistantItem() const { return assistant_; }

    // ---- Delegate (held weakly) ----
    template <class T>
    void setDelegate(T&& delegate) {
        delegate_.set(std::forward<T>(delegate));
    }
    UITextFieldDelegate* delegate() const { return delegate_.get(); }

    // ---- Focus ----
    bool isEditing() const { return editing_ && isFirstResponder(); }
    bool canBecomeFirstResponder() const override;
    bool canResignFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // ---- Selection (UTF-16 positions) ----
    UITextPosition beginningOfDocument() const { return {0}; }
    UITextPosition endOfDocument() const { return {text16_.size()}; }
    // None when the result falls outside the text.
    std::optional<UITextPosition> position(UITextPosition from, std::ptrdiff_t offset) const;
    std::ptrdiff_t offset(UITextPosition from, UITextPosition to) const;
    // None when either end falls outside the text; the ends are put in order.
    std::optional<UITextRange> textRange(UITextPosition from, UITextPosition to) const;
    std::optional<UITextRange> selectedTextRange() const { return selection_; }
    // Ends outside the text are cut to it; none puts the cursor at the end.
    void setSelectedTextRange(std::optional<UITextRange> range);
    NSRange selectedRange() const;

    // ---- A person's edits (see above); each returns whether the change was made ----
    bool insertText(const std::string& text);
    bool paste(const std::string& text);
    bool replace(NSRange range, const std::string& text);
    virtual void deleteBackward();
    bool hasText() const { return !text16_.empty(); }

    // ---- Views ----
    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void touchesEnded(const UITouch& touch) override;
    void didMoveToWindow() override;
    std::optional<std::string> inspectableText() const override;
    std::string inspectableDetails() const override;

private:
    // Asks the delegate and applies one change; see above.
    bool userChange(NSRange range, const std::u16string& replacement);
    void finishEditing(bool notifyKeyboard);

    std::u16string text16_;
    std::optional<NSAttributedString> attributedPlaceholder_;
    UIFont font_ = UIFont::systemFont(17);
    UIColor textColor_ = UIColor::black();
    NSTextAlignment alignment_ = NSTextAlignment::natural;
    UITextBorderStyle borderStyle_ = UITextBorderStyle::none;
    UIKeyboardType keyboardType_ = UIKeyboardType::defaultType;
    bool secure_ = false;
    std::optional<UITextContentType> contentType_;
    UITextAutocorrectionType autocorrection_ = UITextAutocorrectionType::defaultType;
    bool clearsOnBeginEditing_ = false;
    std::shared_ptr<UIView> inputView_;
    std::shared_ptr<UIView> inputAccessoryView_;
    UITextInputAssistantItem assistant_;
    WeakDelegate<UITextFieldDelegate> delegate_;
    UITextRange selection_;
    bool editing_ = false;
    bool ending_ = false;
};

}  // namespace kestrova::platform
