#include "kestrova/platform/uikit/NSAttributedString.h"

#include <algorithm>
#include <string_view>

#include "kestrova/platform/foundation/Text.h"

namespace kestrova::platform {

namespace {

// Byte offset in `text` of UTF-16 offset `target` (clamped to the end).
std::size_t byteOffset(const std::string& text, std::size_t target) {
    return utf8OffsetOfUTF16Offset(text, target);
}

// Byte offsets of ascending UTF-16 offsets in one text, each found from the one before, with
// what `byteOffset` gives for each.
class TextCursor {
public:
    explicit TextCursor(std::string_view text) : text_(text) {}
    std::size_t byteAt(std::size_t utf16Offset) {
        if (utf16Offset > unit_) {
            const std::size_t next =
                byte_ + utf8OffsetOfUTF16Offset(text_.substr(byte_), utf16Offset - unit_);
            unit_ += utf16Length(text_.substr(byte_, next - byte_));
            byte_ = next;
        }
        return byte_;
    }

private:
    std::string_view text_;
    std::size_t byte_ = 0;  // a character boundary
    std::size_t unit_ = 0;  // the UTF-16 offset of `byte_`
};

}  // namespace

NSAttributedString::NSAttributedString(std::string string, NSAttributes attributes)
    : string_(std::move(string)), length_(TextMetrics::utf16Length(string_)) {
    spans_.push_back({0, std::move(attributes)});
}

NSAttributes NSAttributedString::attributes(std::size_t index, NSRange* effectiveRange) const {
    if (spans_.empty()) {
        if (effectiveRange) *effectiveRange = {0, length_};
        return {};
    }
    // The last span that starts at or before `index` (the first starts at 0).
    const auto after = std::upper_bound(spans_.begin() + 1, spans_.end(), index,
                                        [](std::size_t i, const auto& s) { return i < s.first; });
    const auto k = static_cast<std::size_t>(after - spans_.begin()) - 1;
    if (effectiveRange) {
        std::size_t end = k + 1 < spans_.size() ? spans_[k + 1].first : length_;
        *effectiveRange = {spans_[k].first, end - spans_[k].first};
    }
    return spans_[k].second;
}

std::vector<std::pair<NSRange, NSAttributes>> NSAttributedString::runs() const {
    std::vector<std::pair<NSRange, NSAttributes>> out;
    for (std::size_t k = 0; k < spans_.size(); ++k) {
        std::size_t end = k + 1 < spans_.size() ? spans_[k + 1].first : length_;
        if (end > spans_[k].first)
            out.push_back({{spans_[k].first, end - spans_[k].first}, spans_[k].second});
    }
    return out;
}

std::string NSAttributedString::substring(NSRange range) const {
    std::size_t from = byteOffset(string_, std::min(range.location, length_));
    std::size_t to = byteOffset(string_, std::min(range.location + range.length, length_));
    return string_.substr(from, to - from);
}

NSRange NSAttributedString::range(const std::string& text) const {
    auto at = string_.find(text);
    if (text.empty() || at == std::string::npos) return {NSRange::notFound, 0};
    return {TextMetrics::utf16Length(string_.substr(0, at)), TextMetrics::utf16Length(text)};
}

void NSAttributedString::addAttribute(const std::string& key, NSAttributeValue value,
                                      NSRange range) {
    addAttributes(NSAttributes{{key, std::move(value)}}, range);
}

namespace {

// Makes sure a span starts at `pos` (0 < pos < length); returns nothing.
void splitAt(std::vector<std::pair<std::size_t, NSAttributes>>& spans, std::size_t pos,
             std::size_t length) {
    if (pos == 0 || pos >= length) return;
    auto it =
        std::find_if(spans.begin(), spans.end(), [&](const auto& s) { return s.first >= pos; });
    if (it != spans.end() && it->first == pos) return;
    auto before = std::prev(it);
    spans.insert(it, {pos, before->second});
}

template <class F>
void forEachSpanIn(std::vector<std::pair<std::size_t, NSAttributes>>& spans, NSRange range,
                   std::size_t length, F f) {
    std::size_t from = std::min(range.location, length);
    std::size_t to = std::min(range.location + range.length, length);
    if (from >= to) return;
    splitAt(spans, from, length);
    splitAt(spans, to, length);
    for (auto& s : spans) {
        if (s.first >= from && s.first < to) f(s.second);
    }
}

}  // namespace

void NSAttributedString::addAttributes(const NSAttributes& attributes, NSRange range) {
    if (spans_.empty()) spans_.push_back({0, {}});
    forEachSpanIn(spans_, range, length_, [&](NSAttributes& a) {
        for (const auto& [k, v] : attributes) a.insert_or_assign(k, v);
    });
    normalize();
}

void NSAttributedString::setAttributes(const NSAttributes& attributes, NSRange range) {
    if (spans_.empty()) spans_.push_back({0, {}});
    forEachSpanIn(spans_, range, length_, [&](NSAttributes& a) { a = attributes; });
    normalize();
}

void NSAttributedString::removeAttribute(const std::string& key, NSRange range) {
    if (spans_.empty()) return;
    forEachSpanIn(spans_, range, length_, [&](NSAttributes& a) { a.erase(key); });
    normalize();
}

void NSAttributedString::append(const NSAttributedString& other) {
    append(NSAttributedString(other));
}

void NSAttributedString::append(NSAttributedString&& other) {
    // Both sides are already merged runs, so only the seam can need merging: appending costs what
    // is appended, not what the text already holds, and text built piece by piece stays linear.
    if (length_ == 0) {
        // An empty text's own span is replaced by what is appended.
        spans_ = other.spans_.empty() ? decltype(spans_){{0, {}}} : std::move(other.spans_);
    } else if (other.length_ > 0) {
        const std::size_t offset = length_;
        auto it = other.spans_.begin();
        if (it != other.spans_.end() && it->second == spans_.back().second) ++it;
        for (; it != other.spans_.end(); ++it)
            spans_.push_back({it->first + offset, std::move(it->second)});
    }
    string_ += other.string_;
    length_ += other.length_;
}

void NSAttributedString::addMissingAttributes(const NSAttributes& attributes) {
    if (length_ == 0) return;  // no character to add them to
    for (auto& span : spans_)
        for (const auto& [key, value] : attributes) span.second.try_emplace(key, value);
    normalize();
}

std::vector<TextRun> NSAttributedString::textRuns(const UIFont& defaultFont) const {
    std::vector<TextRun> out;
    // The runs are in order: each one's bytes are found from where the one before ended, not
    // from the start of the text.
    TextCursor cursor{string_};
    out.reserve(spans_.size());
    for (std::size_t k = 0; k < spans_.size(); ++k) {
        // The runs as `runs()` gives them, without copying their attributes.
        const std::size_t start = spans_[k].first;
        const std::size_t end = k + 1 < spans_.size() ? spans_[k + 1].first : length_;
        if (end <= start) continue;
        const NSAttributes& attrs = spans_[k].second;
        const std::size_t from = cursor.byteAt(start);
        const std::size_t to = cursor.byteAt(end);
        UIFont font = defaultFont;
        auto it = attrs.find(NSAttributedStringKey::font);
        if (it != attrs.end()) {
            if (auto* f = std::get_if<UIFont>(&it->second)) font = *f;
        }
        out.push_back({string_.substr(from, to - from), font});
    }
    if (out.empty()) out.push_back({std::string(), defaultFont});
    return out;
}

void NSAttributedString::normalize() {
    std::vector<std::pair<std::size_t, NSAttributes>> merged;
    for (auto& span : spans_) {
        if (span.first >= length_ && span.first != 0) continue;  // nothing left to cover
        if (!merged.empty() &&
            (merged.back().second == span.second || merged.back().first == span.first)) {
            if (merged.back().first == span.first) merged.back().second = span.second;
            continue;
        }
        merged.push_back(span);
    }
    spans_ = std::move(merged);
}

}  // namespace kestrova::platform
