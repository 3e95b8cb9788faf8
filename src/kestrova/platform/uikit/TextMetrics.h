#pragma once
// Text measurement: one deterministic measurer for the whole process, used by labels, buttons and
// every `sizeToFit` / `intrinsicContentSize`, so that layouts that depend on text sizes (a toast's
// width, a badge fitted to its text) come out the same on every machine.
//
// The default measurer gives every character the same advance, half the font's point size (bold
// and italic alike), and a line height of 1.2 × the point size rounded up to a whole point (17 for
// 14 points). Measured widths are rounded up to whole points. Tests may install another measurer.
//
// Text layout wraps at word boundaries (blanks) when a width is given, breaks a word that is wider
// than a line between characters, starts a new line at every "\n", and stops after the line limit
// (0: none). Character positions are counted in UTF-16 code units, as the platform's text ranges
// (`NSRange`) count them, so attributed text can map ranges onto lines.

#include <memory>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/Geometry.h"
#include "kestrova/platform/uikit/UIFont.h"

namespace kestrova::platform {

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // Horizontal advance of one character (a Unicode code point) in `font`.
    virtual CGFloat advance(char32_t character, const UIFont& font) const;
    // Height of one line of text in `font`.
    virtual CGFloat lineHeight(const UIFont& font) const;
};

// One laid-out line: its characters as a UTF-16 range of the whole text, and its measured width
// (trailing blanks at a wrap do not count).
struct TextLine {
    std::size_t location = 0;  // UTF-16 offset of the line's first character
    std::size_t length = 0;    // UTF-16 units on the line, the newline or wrap blank excluded
    CGFloat width = 0;
    CGFloat height = 0;
    CGFloat y = 0;  // top of the line from the top of the text
    std::string text;
};

// A run of text in one font, for measuring text whose fonts change along it (attributed text).
struct TextRun {
    std::string text;
    UIFont font;
};

class TextMetrics {
public:
    static const TextMeasurer& measurer();
    // Installs another measurer for the whole process; `nullptr` brings back the default.
    static void install(std::shared_ptr<const TextMeasurer> measurer);
    static void reset() { install(nullptr); }

    // Lays `text` out in `font`. `maxWidth` <= 0 means no width limit (lines break only at "\n");
    // `maxLines` 0 means no line limit.
    static std::vector<TextLine> layout(const std::string& text, const UIFont& font,
                                        CGFloat maxWidth = 0, int maxLines = 0);
    static std::vector<TextLine> layout(const std::vector<TextRun>& runs, CGFloat maxWidth = 0,
                                        int maxLines = 0);
    // The size of the laid-out text: the widest line (rounded up to a whole point) by the sum of
    // the line heights. Empty text measures zero by zero.
    static CGSize size(const std::string& text, const UIFont& font, CGFloat maxWidth = 0,
                       int maxLines = 0);
    static CGSize size(const std::vector<TextRun>& runs, CGFloat maxWidth = 0, int maxLines = 0);
    static CGFloat lineHeight(const UIFont& font) { return measurer().lineHeight(font); }

    // Index (UTF-16 units) of the character nearest to `point` in text laid out by `layout` with
    // the same arguments; the point is in the text's own coordinates (top left of the first line
    // at 0, 0). None for empty text.
    static std::size_t characterIndex(CGPoint point, const std::vector<TextRun>& runs,
                                      CGFloat maxWidth = 0, int maxLines = 0);

    // UTF-8 helpers shared with the text views (the foundation's text helpers underneath).
    static std::u32string decodeUTF8(const std::string& text);
    static std::size_t utf16Length(const std::string& text);
};

}  // namespace kestrova::platform
