#include "kestrova/platform/uikit/TextMetrics.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "kestrova/platform/foundation/Text.h"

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

struct Prepared {
    std::string text;  // all runs joined
    std::vector<Glyph> glyphs;
    std::size_t utf16Length = 0;
};

Prepared prepare(const std::vector<TextRun>& runs) {
    Prepared p;
    const TextMeasurer& m = TextMetrics::measurer();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::string& s = runs[r].text;
        std::size_t i = 0;
        while (i < s.size()) {
            std::size_t start = i;
            char32_t cp = decodeUTF8At(s, i);
            p.glyphs.push_back({cp, r, p.utf16Length, p.text.size() + start,
                                cp == '\n' ? 0.0 : m.advance(cp, runs[r].font)});
            p.utf16Length += cp >= 0x10000 ? 2 : 1;
        }
        p.text += s;
    }
    return p;
}

std::vector<TextLine> layoutPrepared(const Prepared& p, const std::vector<TextRun>& runs,
                                     CGFloat maxWidth, int maxLines) {
    std::vector<TextLine> lines;
    const auto& g = p.glyphs;
    const std::size_t n = g.size();
    if (n == 0) return lines;
    const TextMeasurer& m = TextMetrics::measurer();
    const auto utf16At = [&](std::size_t k) { return k < n ? g[k].utf16 : p.utf16Length; };
    const auto bytesAt = [&](std::size_t k) { return k < n ? g[k].bytes : p.text.size(); };
    const auto lineHeightOf = [&](std::size_t from, std::size_t to) {
        CGFloat h = 0;
        for (std::size_t k = from; k < to; ++k) h = std::max(h, m.lineHeight(runs[g[k].run].font));
        if (h == 0) {
            // An empty line takes the height of the font around it.
            std::size_t k = std::min(from, n - 1);
            h = m.lineHeight(runs[g[k].run].font);
        }
        return h;
    };

    CGFloat y = 0;
    std::size_t i = 0;
    bool endedWithNewline = false;
    while (i < n || endedWithNewline) {
        if (maxLines > 0 && static_cast<int>(lines.size()) >= maxLines) break;
        const std::size_t start = i;
        std::size_t end = i;   // one past the line's last character
        std::size_t next = i;  // where the next line starts
        CGFloat width = 0;
        std::size_t lastBlank = static_cast<std::size_t>(-1);
        bool wrapped = false;
        endedWithNewline = false;
        std::size_t j = i;
        for (; j < n; ++j) {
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
            while (next < n && (g[next].character == ' ' || g[next].character == '\t')) ++next;
        } else {
            end = j;
            next = j < n ? j + 1 : n;  // skip the newline
            endedWithNewline = j < n && next == n;
        }
        // Trailing blanks take no width.
        std::size_t visibleEnd = end;
        while (visibleEnd > start &&
               (g[visibleEnd - 1].character == ' ' || g[visibleEnd - 1].character == '\t'))
            --visibleEnd;
        CGFloat lineWidth = 0;
        for (std::size_t k = start; k < visibleEnd; ++k) lineWidth += g[k].advance;

        TextLine line;
        line.location = utf16At(start);
        line.length = utf16At(end) - utf16At(start);
        line.width = lineWidth;
        line.height = lineHeightOf(start, end);
        line.y = y;
        line.text = p.text.substr(bytesAt(start), bytesAt(end) - bytesAt(start));
        y += line.height;
        lines.push_back(std::move(line));
        if (start == n) break;  // the empty line after a final newline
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
    return layoutPrepared(prepare(runs), runs, maxWidth, maxLines);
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
    Prepared p = prepare(runs);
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

}  // namespace kestrova::platform
