#pragma once
// Labels: text (or attributed text) in a font and colour, measured by `TextMetrics`. Setting
// `attributedText` also sets `text` to its string; setting `text` drops the attributed text, and
// `attributedText` then reads the text in the label's font and colour. Labels take no touches by
// default. The text is laid out in the label's bounds and centred vertically, as on the platform.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/NSAttributedString.h"
#include "kestrova/platform/uikit/TextMetrics.h"
#include "kestrova/platform/uikit/UIFont.h"
#include "kestrova/platform/uikit/UIView.h"

namespace kestrova::platform {

class UILabel : public UIView {
public:
    UILabel();
    explicit UILabel(const CGRect& frame);

    const std::optional<std::string>& text() const { return text_; }
    virtual void setText(std::optional<std::string> text);
    std::optional<NSAttributedString> attributedText() const;
    virtual void setAttributedText(std::optional<NSAttributedString> text);
    bool hasAttributedText() const { return attributed_.has_value(); }

    const UIFont& font() const { return font_; }
    void setFont(const UIFont& font);
    const UIColor& textColor() const { return textColor_; }
    void setTextColor(std::optional<UIColor> color);  // none: the default dark text
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment) { alignment_ = alignment; }
    // 0: any number of lines.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines) {
        numberOfLines_ = lines;
        invalidateIntrinsicContentSize();
    }
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode mode) { lineBreakMode_ = mode; }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { adjustsFontSize_ = adjusts; }
    CGFloat minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(CGFloat factor) { minimumScaleFactor_ = factor; }
    bool allowsDefaultTighteningForTruncation() const { return tightening_; }
    void setAllowsDefaultTighteningForTruncation(bool allows) { tightening_ = allows; }
    CGFloat preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(CGFloat width) {
        preferredMaxLayoutWidth_ = width;
        invalidateIntrinsicContentSize();
    }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // Width wraps only when more than one line is allowed (a one-line label measures its whole
    // text); a width <= 0 does not wrap. Empty or absent text measures zero by zero.
    CGSize sizeThatFits(CGSize size) const override;
    // The text's size on one line per paragraph, or wrapped at `preferredMaxLayoutWidth` when set
    // and more than one line is allowed.
    CGSize intrinsicContentSize() const override;

    // The text laid out in the label's current bounds (lines limited by `numberOfLines`).
    std::vector<TextLine> layoutLines() const;
    // Where the laid-out text sits in the bounds: centred vertically, placed horizontally by the
    // alignment (natural and justified as left).
    CGRect textRect() const;
    // The text's runs in the label's fonts (what the measurer sees).
    std::vector<TextRun> textRuns() const;

    std::optional<std::string> inspectableText() const override { return text_; }

private:
    std::optional<std::string> text_;
    std::optional<NSAttributedString> attributed_;
    UIFont font_ = UIFont::systemFont(17);
    UIColor textColor_ = UIColor::darkText();
    NSTextAlignment alignment_ = NSTextAlignment::natural;
    int numberOfLines_ = 1;
    NSLineBreakMode lineBreakMode_ = NSLineBreakMode::byTruncatingTail;
    bool adjustsFontSize_ = false;
    CGFloat minimumScaleFactor_ = 0;
    bool tightening_ = false;
    CGFloat preferredMaxLayoutWidth_ = 0;
    bool enabled_ = true;
};

}  // namespace kestrova::platform
