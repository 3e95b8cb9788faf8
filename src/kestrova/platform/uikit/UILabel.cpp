/*
 * Stores a label's text, plain or attributed, and measures it through `TextMetrics`. Both forms
 * become text runs, which feed the size queries and the line layout, and the text rectangle is
 * built from those lines. Setters that can change the measured size invalidate the intrinsic size.
 */
#include "kestrova/platform/uikit/UILabel.h"

#include <algorithm>

namespace kestrova::platform {

UILabel::UILabel() : UILabel(CGRect{}) {}

UILabel::UILabel(const CGRect& frame) : UIView(frame) {
    setUserInteractionEnabled(false);
}

void UILabel::setText(std::optional<std::string> text) {
    text_ = std::move(text);
    attributed_.reset();
    invalidateIntrinsicContentSize();
}

std::optional<NSAttributedString> UILabel::attributedText() const {
    if (attributed_) {
        // As on the platform, characters set without a font or colour read back in the label's
        // own, so a text system built from this text measures what the label shows.
        NSAttributedString out = *attributed_;
        out.addMissingAttributes({{NSAttributedStringKey::font, font_},
                                  {NSAttributedStringKey::foregroundColor, textColor_}});
        return out;
    }
    if (!text_) return std::nullopt;
    return NSAttributedString(*text_, {{NSAttributedStringKey::font, font_},
                                       {NSAttributedStringKey::foregroundColor, textColor_}});
}

void UILabel::setAttributedText(std::optional<NSAttributedString> text) {
    if (text) {
        // Copied before the move below. The plain string has to follow the attributed one, because
        // the size methods look at it alone to decide whether there is text.
        text_ = text->string();
        attributed_ = std::move(text);
    } else {
        text_.reset();
        attributed_.reset();
    }
    invalidateIntrinsicContentSize();
}

void UILabel::setFont(const UIFont& font) {
    font_ = font;
    // As on the platform, a new font covers the whole attributed text too.
    if (attributed_)
        attributed_->addAttribute(NSAttributedStringKey::font, font_, {0, attributed_->length()});
    invalidateIntrinsicContentSize();
}

void UILabel::setTextColor(std::optional<UIColor> color) {
    // No colour means the dark text default. Colour does not affect measurement, so the intrinsic
    // size stays valid.
    textColor_ = color.value_or(UIColor::darkText());
    if (attributed_)
        attributed_->addAttribute(NSAttributedStringKey::foregroundColor, textColor_,
                                  {0, attributed_->length()});
}

std::vector<TextRun> UILabel::textRuns() const {
    if (attributed_) return attributed_->textRuns(font_);
    return {{text_.value_or(std::string()), font_}};
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    if (!text_ || text_->empty()) return {0, 0};
    // An offer of 100 is used as 100 when two lines are allowed, but a one-line label passes 0, as
    // does an offer without a positive width.
    const CGFloat width = numberOfLines_ == 1 || size.width <= 0 ? 0 : size.width;
    return TextMetrics::size(textRuns(), width, numberOfLines_);
}

CGSize UILabel::intrinsicContentSize() const {
    if (!text_ || text_->empty()) return {0, 0};
    // No width is offered here, so the preferred maximum takes its place, and only when it is
    // positive and more than one line is possible.
    const CGFloat width =
        numberOfLines_ != 1 && preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : 0;
    return TextMetrics::size(textRuns(), width, numberOfLines_);
}

std::vector<TextLine> UILabel::layoutLines() const {
    // Only absent text stops here; an empty string still goes through layout, unlike in the size
    // methods.
    if (!text_) return {};
    const CGFloat width = numberOfLines_ == 1 ? 0 : bounds().size.width;
    return TextMetrics::layout(textRuns(), width, numberOfLines_);
}

// Takes the widest line and the sum of the line heights, then centres the block vertically. In
// bounds of 100 by 40 at the origin, text of 60 by 20 lands at y 10, with x 20 when centred and 40
// when right-aligned.
CGRect UILabel::textRect() const {
    const CGRect b = bounds();
    CGSize used{0, 0};
    for (const auto& line : layoutLines()) {
        used.width = std::max(used.width, line.width);
        used.height += line.height;
    }
    // A one-line text can be wider than the label; without the cap, centre and right alignment
    // would start left of the bounds.
    used.width = std::min(used.width, b.size.width);
    CGFloat x = b.origin.x;
    switch (alignment_) {
        case NSTextAlignment::center:
            x += (b.size.width - used.width) / 2;
            break;
        case NSTextAlignment::right:
            x += b.size.width - used.width;
            break;
        default:
            break;
    }
    return {x, b.origin.y + (b.size.height - used.height) / 2, used.width, used.height};
}

}  // namespace kestrova::platform
