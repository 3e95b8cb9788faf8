// User-perceived characters: ICU's character break iterator (extended grapheme clusters), so a
// flag, an accented letter or a Bangla conjunct counts once and is never split by an edit.

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "kestrova/platform/foundation/Text.h"

namespace kestrova::platform {

namespace {

// ICU's character break iterator of this thread, made once: making one reads and builds its rules
// (about 30,000 instructions, far more than breaking a gateway's name or a typed field), and the
// screens break text on every tile and every edit. Each use gives it its text first (it keeps a
// reference to the last one, never read again). Null without ICU's data.
icu::BreakIterator* characterBreaks() {
    thread_local const std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return breaks.get();
}

// The character boundaries of a UTF-16 text, 0 and the end included.
std::vector<std::size_t> boundaries(const std::u16string& text) {
    std::vector<std::size_t> out{0};
    if (text.empty()) return out;
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return {0, text.size()};
    icu::BreakIterator* it = characterBreaks();
    if (!it) {
        // Without ICU's data, every code point is a character.
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool lead = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
                              text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            if (lead) ++i;
            out.push_back(i + 1);
        }
        return out;
    }
    const icu::UnicodeString subject(false, text.data(), static_cast<int32_t>(text.size()));
    it->setText(subject);
    it->first();
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
        out.push_back(static_cast<std::size_t>(b));
    if (out.back() != text.size()) out.push_back(text.size());
    return out;
}

}  // namespace

std::size_t characterCount(const std::string& text) {
    if (text.empty()) return 0;
    icu::BreakIterator* it = characterBreaks();
    if (!it) return toUTF32(text).size();
    // Read as the platform reads it: a bad byte is one U+FFFD.
    const icu::UnicodeString string = icu::UnicodeString::fromUTF8(text);
    it->setText(string);
    std::size_t count = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    return count;
}

std::vector<std::string> characters(const std::string& text) {
    const std::u16string units = toUTF16(text);
    const auto bounds = boundaries(units);
    std::vector<std::string> out;
    out.reserve(bounds.size() - 1);
    for (std::size_t i = 1; i < bounds.size(); ++i)
        out.push_back(toUTF8(units.substr(bounds[i - 1], bounds[i] - bounds[i - 1])));
    return out;
}

std::size_t bytesOfFirstCharacters(std::string_view utf8, std::size_t count) {
    if (utf8.empty() || count == 0) return 0;
    // No more characters than UTF-16 units: a text of no more units than that is all of them
    // (counted until there are more).
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
        const auto length = static_cast<int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
        std::size_t units = 0;
        for (int32_t i = 0; i < length && units <= count;) {
            UChar32 c;
            U8_NEXT(bytes, i, length, c);
            units += c > 0xFFFF ? 2 : 1;
        }
        if (units <= count) return utf8.size();
    }
    const std::u16string units = toUTF16(std::string(utf8));
    if (units.size() > static_cast<std::size_t>(INT32_MAX)) return utf8.size();
    // The end of the last of them in UTF-16, then in the text's own bytes (an ill-formed sequence,
    // one U+FFFD there, with its own).
    std::size_t end = 0;
    if (icu::BreakIterator* it = characterBreaks()) {
        const icu::UnicodeString subject(false, units.data(), static_cast<int32_t>(units.size()));
        it->setText(subject);
        it->first();
        for (std::size_t counted = 0; counted < count && end < units.size(); ++counted) {
            const int32_t next = it->next();
            end = next == icu::BreakIterator::DONE ? units.size() : static_cast<std::size_t>(next);
        }
    } else {
        // Without ICU's data, every code point is a character.
        for (std::size_t counted = 0; counted < count && end < units.size(); ++counted)
            end += U16_IS_LEAD(units[end]) && end + 1 < units.size() && U16_IS_TRAIL(units[end + 1])
                       ? 2
                       : 1;
    }
    return utf8OffsetOfUTF16Offset(utf8, end);
}

UTF16Range rangeOfComposedCharacterSequences(const std::u16string& text, UTF16Range range) {
    const std::size_t start = std::min(range.location, text.size());
    const std::size_t end =
        std::min(text.size(), start + std::min(range.length, text.size() - start));
    const auto bounds = boundaries(text);
    // The last boundary at or before the start, the first at or after the end.
    auto lower = std::upper_bound(bounds.begin(), bounds.end(), start);
    const std::size_t from = *(lower - 1);
    const std::size_t to = *std::lower_bound(bounds.begin(), bounds.end(), end);
    return {from, to - from};
}

UTF16Range characterRangeBefore(const std::u16string& text, std::size_t utf16Offset) {
    const std::size_t at = std::min(utf16Offset, text.size());
    if (at == 0) return {0, 0};
    const auto bounds = boundaries(text);
    // The last boundary before `at`, and `at` grown to the character's end when it falls inside
    // one.
    auto after = std::lower_bound(bounds.begin(), bounds.end(), at);
    auto before = std::lower_bound(bounds.begin(), bounds.end(), at) - 1;
    return {*before, *after - *before};
}

}  // namespace kestrova::platform
