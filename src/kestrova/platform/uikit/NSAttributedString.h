#pragma once
// Attributed text: a string with attributes over ranges. Ranges count UTF-16 code units, as the
// platform's `NSRange` does. A value type; `NSMutableAttributedString` is the same type (its
// mutating members are available on any value).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kestrova/platform/uikit/Geometry.h"
#include "kestrova/platform/uikit/TextMetrics.h"
#include "kestrova/platform/uikit/UIColor.h"
#include "kestrova/platform/uikit/UIFont.h"

namespace kestrova::platform {

struct NSRange {
    std::size_t location = 0;
    std::size_t length = 0;
    static constexpr std::size_t notFound = static_cast<std::size_t>(-1);
    std::size_t end() const { return location + length; }
    friend bool operator==(const NSRange&, const NSRange&) = default;
};

enum class NSTextAlignment { left, center, right, justified, natural };
enum class NSLineBreakMode {
    byWordWrapping,
    byCharWrapping,
    byClipping,
    byTruncatingHead,
    byTruncatingTail,
    byTruncatingMiddle
};

struct NSParagraphStyle {
    CGFloat lineSpacing = 0;
    CGFloat paragraphSpacing = 0;
    NSTextAlignment alignment = NSTextAlignment::natural;
    NSLineBreakMode lineBreakMode = NSLineBreakMode::byWordWrapping;
    friend bool operator==(const NSParagraphStyle&, const NSParagraphStyle&) = default;
};

using NSAttributeValue =
    std::variant<UIFont, UIColor, NSParagraphStyle, double, std::int64_t, std::string>;
using NSAttributes = std::map<std::string, NSAttributeValue>;

// `NSAttributedString.Key`.
namespace NSAttributedStringKey {
inline const std::string font = "NSFont";
inline const std::string foregroundColor = "NSColor";
inline const std::string backgroundColor = "NSBackgroundColor";
inline const std::string paragraphStyle = "NSParagraphStyle";
inline const std::string underlineStyle = "NSUnderline";
inline const std::string kern = "NSKern";
inline const std::string link = "NSLink";
}  // namespace NSAttributedStringKey

class NSAttributedString {
public:
    NSAttributedString() = default;
    explicit NSAttributedString(std::string string, NSAttributes attributes = {});

    const std::string& string() const { return string_; }
    // UTF-16 length.
    std::size_t length() const { return length_; }

    // Attributes in force at UTF-16 `index`, and the run they hold over.
    NSAttributes attributes(std::size_t index, NSRange* effectiveRange = nullptr) const;
    // Runs of equal attributes covering the whole text, in order.
    std::vector<std::pair<NSRange, NSAttributes>> runs() const;
    template <class T>
    std::optional<T> attribute(const std::string& key, std::size_t index) const {
        auto attrs = attributes(index);
        auto it = attrs.find(key);
        if (it == attrs.end()) return std::nullopt;
        if (auto* v = std::get_if<T>(&it->second)) return *v;
        return std::nullopt;
    }

    // The text of a UTF-16 range (clamped to the text).
    std::string substring(NSRange range) const;
    // The first occurrence of `text`, case-sensitive; location `NSRange::notFound` when absent.
    NSRange range(const std::string& text) const;

    // Mutation (`NSMutableAttributedString`). Ranges outside the text are clamped.
    void addAttribute(const std::string& key, NSAttributeValue value, NSRange range);
    void addAttributes(const NSAttributes& attributes, NSRange range);
    void setAttributes(const NSAttributes& attributes, NSRange range);
    void removeAttribute(const std::string& key, NSRange range);
    // Costs what is appended, whatever the text already holds.
    void append(const NSAttributedString& other);
    void append(NSAttributedString&& other);
    // Adds each of `attributes` wherever the text has no value for its key, in one pass.
    void addMissingAttributes(const NSAttributes& attributes);

    // The text as runs of one font each, for measuring (`TextMetrics`); characters without a font
    // attribute take `defaultFont`.
    std::vector<TextRun> textRuns(const UIFont& defaultFont) const;

    friend bool operator==(const NSAttributedString&, const NSAttributedString&) = default;

private:
    // Attributes per UTF-16 unit would be simplest but heavy; runs are kept as (start, attributes)
    // boundaries, merged when neighbours are equal.
    void normalize();
    std::string string_;
    std::size_t length_ = 0;
    std::vector<std::pair<std::size_t, NSAttributes>> spans_;  // starts ascending, first at 0
};

using NSMutableAttributedString = NSAttributedString;

}  // namespace kestrova::platform
