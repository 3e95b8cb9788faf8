#pragma once
// Attributed text read from an HTML document, as the platform's
// `NSAttributedString(data:options: [.documentType: .html, .characterEncoding: …])` does it, on a
// real HTML parser (libxml2's HTML reader). The reading can fail: the bytes are not UTF-16 text
// (an odd number of bytes, an unpaired surrogate), or there is no document at all (empty data).
// Ill-formed UTF-8 reads as U+FFFD, as browsers do. Badly nested or unclosed markup is repaired.
//
// What the styling gives: text in the 12-point system font in black (the platform's HTML
// defaults), `<b>`/`<strong>`/`<h1>`…`<h6>` bold (headings larger), `<i>`/`<em>` italic, `<u>`
// underlined, `<s>`/`<strike>`/`<del>` struck through, `<font color size face>`, `<a href>` a
// link, and the `style` attribute's `color`, `font-size` (px or pt), `font-weight` (bold or ≥ 600),
// `font-style: italic`, `text-decoration` (underline, line-through) and `text-align`. White space
// collapses as in HTML; `<br>` breaks the line; blocks (`p`, `div`, headings, `li`, `tr`) stand on
// lines of their own; `<li>` items start with "•\t"; `script`, `style` and `head` show nothing.
// Entities are decoded ("&nbsp;" is U+00A0). Like the platform's, the text ends with a line break
// when its last block does; text that opens the document without a block is put in a paragraph
// (the parser's implied `<p>`).

#include <cstdint>
#include <optional>
#include <string>

#include "kestrova/platform/foundation/Data.h"
#include "kestrova/platform/uikit/NSAttributedString.h"

namespace kestrova::platform {

// `String.Encoding`, for the HTML reader and `dataUsingEncoding`.
enum class NSStringEncoding { utf8, utf16, utf16LittleEndian, utf16BigEndian };

// More attribute keys (`NSAttributedString.Key`).
namespace NSAttributedStringKey {
inline const std::string strikethroughStyle = "NSStrikethrough";
inline const std::string strikethroughColor = "NSStrikethroughColor";
}  // namespace NSAttributedStringKey

// `NSUnderlineStyle` raw values, for the underline and strike-through attributes (stored as
// `std::int64_t`).
namespace NSUnderlineStyle {
inline constexpr std::int64_t none = 0;
inline constexpr std::int64_t single = 1;
inline constexpr std::int64_t thick = 2;
inline constexpr std::int64_t double_ = 9;
}  // namespace NSUnderlineStyle

// `text.data(using:)`: UTF-8 as is; `.utf16` as the platform writes it, a byte-order mark and then
// little-endian units; the explicit-order forms without a mark.
Data dataUsingEncoding(const std::string& text, NSStringEncoding encoding);

// Reads `data` as an HTML document in `encoding` (for `.utf16`: the byte-order mark decides,
// big-endian without one). None when the reading fails; `error` then says why.
std::optional<NSAttributedString> attributedStringFromHTML(const Data& data,
                                                           NSStringEncoding encoding,
                                                           std::string* error = nullptr);

}  // namespace kestrova::platform
