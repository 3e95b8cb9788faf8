/*
 * Keeps plain or attributed text in a scroll view and ties its focus to the keyboard. `text_`
 * holds the string in both cases, while `attributed_` is set only for attributed text;
 * `attributedText` otherwise builds a value from the view's font and colour, and `textSize`
 * measures that same value. A tap leads to `becomeFirstResponder`, which shows the keyboard, and
 * resigning hides it unless another input is taking over.
 */
#include "kestrova/platform/uikit/UITextView.h"

#include "kestrova/platform/uikit/TextMetrics.h"
#include "kestrova/platform/uikit/UIKeyboard.h"
#include "kestrova/platform/uikit/UITextField.h"

namespace kestrova::platform {

UITextView::UITextView() = default;

UITextView::UITextView(const CGRect& frame) : UIScrollView(frame) {}

void UITextView::setText(std::optional<std::string> text) {
    text_ = text.value_or("");
    attributed_.reset();
    setNeedsLayout();
}

NSAttributedString UITextView::attributedText() const {
    if (attributed_) return *attributed_;
    NSAttributes attrs{{NSAttributedStringKey::font, font_}};
    if (textColor_) attrs[NSAttributedStringKey::foregroundColor] = *textColor_;
    return NSAttributedString(text_, attrs);
}

void UITextView::setAttributedText(std::optional<NSAttributedString> text) {
    if (!text) {
        attributed_.reset();
        text_.clear();
    } else {
        // The string is read first, because the next line moves the value out of `text`.
        text_ = text->string();
        attributed_ = std::move(text);
    }
    setNeedsLayout();
}

void UITextView::setEditable(bool editable) {
    editable_ = editable;
    if (!editable_ && isFirstResponder()) resignFirstResponder();
}

CGSize UITextView::textSize() const {
    const CGFloat width = bounds().width() - textContainerInset_.left - textContainerInset_.right;
    // Insets wider than the view would make the width negative; 0 is passed then.
    return TextMetrics::size(attributedText().textRuns(font_), width > 0 ? width : 0);
}

bool UITextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!editable_ || !windowPointer()) return false;
    {
        UIKeyboard::HandOver handOver;
        if (!UIScrollView::becomeFirstResponder()) return false;
    }
    UIKeyboard::show(nullptr);
    return true;
}

bool UITextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!UIScrollView::resignFirstResponder()) return false;
    if (!UIKeyboard::isHandingOver()) UIKeyboard::hide();
    return true;
}

void UITextView::touchesEnded(const UITouch& touch) {
    // The tap that asks for the focus is used up here, even if the focus is refused.
    if (editable_ && !isFirstResponder()) {
        becomeFirstResponder();
        return;
    }
    UIScrollView::touchesEnded(touch);
}

}  // namespace kestrova::platform
