#pragma once
// The multi-line text view: a scroll view showing text or attributed text. Setting
// `attributedText` also sets `text` to its string; setting `text` drops the attributed text.
// An editable text view takes the focus on a tap (the keyboard shows, as for a text field);
// editing its text is not modelled. Characters of attributed text without a font attribute are
// shown in the view's font.

#include <optional>
#include <string>

#include "kestrova/platform/uikit/NSAttributedString.h"
#include "kestrova/platform/uikit/UIFont.h"
#include "kestrova/platform/uikit/UIScrollView.h"

namespace kestrova::platform {

class UITextView : public UIScrollView {
public:
    UITextView();
    explicit UITextView(const CGRect& frame);

    const std::string& text() const { return text_; }
    void setText(std::optional<std::string> text);
    // The text with its attributes; for plain text, the text in the view's font and colour.
    NSAttributedString attributedText() const;
    void setAttributedText(std::optional<NSAttributedString> text);
    bool hasAttributedText() const { return attributed_.has_value(); }

    const UIFont& font() const { return font_; }
    void setFont(std::optional<UIFont> font) { font_ = font.value_or(UIFont::systemFont(12)); }
    const std::optional<UIColor>& textColor() const { return textColor_; }
    void setTextColor(std::optional<UIColor> color) { textColor_ = std::move(color); }
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment) { alignment_ = alignment; }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    UIEdgeInsets textContainerInset() const { return textContainerInset_; }
    void setTextContainerInset(UIEdgeInsets insets) { textContainerInset_ = insets; }

    // The laid-out text's size in the view's width (less the text container insets).
    CGSize textSize() const;

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void touchesEnded(const UITouch& touch) override;
    std::optional<std::string> inspectableText() const override { return text_; }

private:
    std::string text_;
    std::optional<NSAttributedString> attributed_;
    UIFont font_ = UIFont::systemFont(12);
    std::optional<UIColor> textColor_;
    NSTextAlignment alignment_ = NSTextAlignment::natural;
    bool editable_ = true;
    bool selectable_ = true;
    UIEdgeInsets textContainerInset_{8, 0, 8, 0};
};

}  // namespace kestrova::platform
