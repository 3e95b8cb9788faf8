#include "kestrova/platform/uikit/TextMetrics.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/uikit/TextWork.h"
#include "kestrova/platform/uikit/UIKitTesting.h"

namespace kestrova::platform {

namespace {

std::mutex& measurerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const TextMeasurer>& installed() {
    static std::shared_ptr<const TextMeasurer> measurer;
    return measurer;
}

const TextMeasurer& defaultMeasurer() {
    static const TextMeasurer measurer;
    return measurer;
}

// Rounds up to a whole point, forgiving the last bits of floating-point sums.
CGFloat roundUp(CGFloat value) {
    return std::ceil(value - 1e-9);
}

// One character of the text being laid out.
struct Glyph {
    char32_t character;
    std::size_t run;    // index of its run (for its font)
    std::size_t utf16;  // UTF-16 offset in the whole text
    std::size_t bytes;  // UTF-8 offset in the whole text
    CGFloat advance;
};

// The characters of the text being laid out, measured as the layout reaches them: a layout that
// stops after its last line (a label of two lines) measures only what those lines hold, however
// long the text.
class Prepared {
public:
    explicit Prepared(const std::vector<TextRun>& runs) : runs_(runs) {
        for (const auto& run : runs) {
            runStarts_.push_back(text.size());
            text += run.text;
        }
    }
    // Whether the text has a character `k`; measures up to it.
    bool has(std::size_t k) {
        while (glyphs.size() <= k && !done()) measureNext();
        return k < glyphs.size();
    }
    // The number of characters; measures them all.
    std::size_t count() {
        while (!done()) measureNext();
        return glyphs.size();
    }
    // Valid once `has(k)` or, at the end, once every character is measured.
    std::size_t utf16At(std::size_t k) const {
        return k < glyphs.size() ? glyphs[k].utf16 : utf16Length_;
    }
    std::size_t bytesAt(std::size_t k) const {
        return k < glyphs.size() ? glyphs[k].bytes : text.size();
    }

    std::string text;  // all runs joined
    std::vector<Glyph> glyphs;

private:
    bool done() const { return run_ >= runs_.size(); }
    void measureNext() {
        const std::string& s = runs_[run_].text;
        if (offset_ >= s.size()) {
            ++run_, offset_ = 0;
            return;
        }
        const std::size_t start = offset_;
        const char32_t cp = decodeUTF8At(s, offset_);
        text_work::charactersMeasured.fetch_add(1, std::memory_order_relaxed);
        glyphs.push_back({cp, run_, utf16Length_, runStarts_[run_] + start,
                          cp == '\n' ? 0.0 : measurer_.advance(cp, runs_[run_].font)});
        utf16Length_ += cp >= 0x10000 ? 2 : 1;
    }
    const std::vector<TextRun>& runs_;
    const TextMeasurer& measurer_ = TextMetrics::measurer();
    std::vector<std::size_t> runStarts_;
    std::size_t run_ = 0, offset_ = 0;  // the next character to measure
    std::size_t utf16Length_ = 0;       // of the characters measured
};

std::vector<TextLine> layoutPrepared(Prepared& p, const std::vector<TextRun>& runs,
                                     CGFloat maxWidth, int maxLines) {
    std::vector<TextLine> lines;
    const auto& g = p.glyphs;
    if (!p.has(0)) return lines;
    const TextMeasurer& m = TextMetrics::measurer();
    const auto lineHeightOf = [&](std::size_t from, std::size_t to) {
        CGFloat h = 0;
        for (std::size_t k = from; k < to; ++k) h = std::max(h, m.lineHeight(runs[g[k].run].font));
        if (h == 0) {
            // An empty line takes the height of the font around it.
            std::size_t k = p.has(from) ? from : p.count() - 1;
            h = m.lineHeight(runs[g[k].run].font);
        }
        return h;
    };

    CGFloat y = 0;
    std::size_t i = 0;
    bool endedWithNewline = false;
    while (p.has(i) || endedWithNewline) {
        if (maxLines > 0 && static_cast<int>(lines.size()) >= maxLines) break;
        const std::size_t start = i;
        std::size_t end = i;   // one past the line's last character
        std::size_t next = i;  // where the next line starts
        CGFloat width = 0;
        std::size_t lastBlank = static_cast<std::size_t>(-1);
        bool wrapped = false;
        endedWithNewline = false;
        std::size_t j = i;
        for (; p.has(j); ++j) {
            const char32_t c = g[j].character;
            if (c == '\n') break;
            const bool blank = c == ' ' || c == '\t';
            // Blanks never push a line over: they hang at its end and are where it may wrap.
            if (!blank && maxWidth > 0 && j > start && width + g[j].advance > maxWidth + 1e-9) {
                wrapped = true;
                break;
            }
            if (blank) lastBlank = j;
            width += g[j].advance;
        }
        if (wrapped) {
            if (lastBlank != static_cast<std::size_t>(-1) && lastBlank >= start) {
                end = lastBlank;
                next = lastBlank + 1;
            } else {
                end = j;
                next = j;
            }
            while (p.has(next) && (g[next].character == ' ' || g[next].character == '\t')) ++next;
        } else {
            const bool atNewline = p.has(j);
            end = j;
            next = atNewline ? j + 1 : j;  // skip the newline
            endedWithNewline = atNewline && !p.has(next);
        }
        // Trailing blanks take no width.
        std::size_t visibleEnd = end;
        while (visibleEnd > start &&
               (g[visibleEnd - 1].character == ' ' || g[visibleEnd - 1].character == '\t'))
            --visibleEnd;
        CGFloat lineWidth = 0;
        for (std::size_t k = start; k < visibleEnd; ++k) lineWidth += g[k].advance;

        TextLine line;
        line.location = p.utf16At(start);
        line.length = p.utf16At(end) - p.utf16At(start);
        line.width = lineWidth;
        line.height = lineHeightOf(start, end);
        line.y = y;
        line.text = p.text.substr(p.bytesAt(start), p.bytesAt(end) - p.bytesAt(start));
        y += line.height;
        lines.push_back(std::move(line));
        if (!p.has(start)) break;  // the empty line after a final newline
        i = next;
    }
    return lines;
}

CGSize sizeOf(const std::vector<TextLine>& lines) {
    CGSize size;
    for (const auto& line : lines) {
        size.width = std::max(size.width, line.width);
        size.height += line.height;
    }
    size.width = roundUp(size.width);
    size.height = roundUp(size.height);
    return size;
}

}  // namespace

CGFloat TextMeasurer::advance(char32_t character, const UIFont& font) const {
    (void)character;
    return font.pointSize() * 0.5;
}

CGFloat TextMeasurer::lineHeight(const UIFont& font) const {
    return roundUp(font.pointSize() * 1.2);
}

const TextMeasurer& TextMetrics::measurer() {
    std::lock_guard lock(measurerMutex());
    const auto& m = installed();
    return m ? *m : defaultMeasurer();
}

void TextMetrics::install(std::shared_ptr<const TextMeasurer> measurer) {
    std::lock_guard lock(measurerMutex());
    installed() = std::move(measurer);
}

std::vector<TextLine> TextMetrics::layout(const std::string& text, const UIFont& font,
                                          CGFloat maxWidth, int maxLines) {
    return layout(std::vector<TextRun>{{text, font}}, maxWidth, maxLines);
}

std::vector<TextLine> TextMetrics::layout(const std::vector<TextRun>& runs, CGFloat maxWidth,
                                          int maxLines) {
    Prepared p(runs);
    return layoutPrepared(p, runs, maxWidth, maxLines);
}

CGSize TextMetrics::size(const std::string& text, const UIFont& font, CGFloat maxWidth,
                         int maxLines) {
    return sizeOf(layout(text, font, maxWidth, maxLines));
}

CGSize TextMetrics::size(const std::vector<TextRun>& runs, CGFloat maxWidth, int maxLines) {
    return sizeOf(layout(runs, maxWidth, maxLines));
}

std::size_t TextMetrics::characterIndex(CGPoint point, const std::vector<TextRun>& runs,
                                        CGFloat maxWidth, int maxLines) {
    Prepared p(runs);
    auto lines = layoutPrepared(p, runs, maxWidth, maxLines);
    if (lines.empty()) return 0;
    const TextLine* line = &lines.back();
    for (const auto& l : lines) {
        if (point.y < l.y + l.height) {
            line = &l;
            break;
        }
    }
    // The glyphs of that line.
    auto first = std::find_if(p.glyphs.begin(), p.glyphs.end(),
                              [&](const Glyph& g) { return g.utf16 >= line->location; });
    CGFloat x = 0;
    std::size_t index = line->location;
    for (auto it = first; it != p.glyphs.end() && it->utf16 < line->location + line->length; ++it) {
        index = it->utf16;
        if (point.x < x + it->advance) return it->utf16;
        x += it->advance;
    }
    return index;
}

std::u32string TextMetrics::decodeUTF8(const std::string& text) {
    return toUTF32(text);
}

std::size_t TextMetrics::utf16Length(const std::string& text) {
    return platform::utf16Length(text);
}

TextWorkForTesting textWorkForTesting() {
    return {text_work::htmlBytesRead.load(std::memory_order_relaxed),
            text_work::charactersMeasured.load(std::memory_order_relaxed)};
}

void resetTextWorkForTesting() {
    text_work::htmlBytesRead.store(0, std::memory_order_relaxed);
    text_work::charactersMeasured.store(0, std::memory_order_relaxed);
}

}  // namespace kestrova::platform
