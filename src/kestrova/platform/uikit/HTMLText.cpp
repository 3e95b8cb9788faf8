/*
 * Turns the bytes of an HTML document into attributed text, and text into bytes of a chosen
 * encoding. The bytes are first decoded to UTF-8, then parsed by libxml2 into a tree, which is
 * walked in document order. For each element the walk derives a style from the one around it, and
 * it hands text, line breaks and markers to a builder that collapses white space and joins
 * neighbouring pieces of equal style. The tree must outlive the walk, and the builder is read out
 * once, at the end.
 */
#include "kestrova/platform/uikit/HTMLText.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/uikit/TextWork.h"

namespace kestrova::platform {

namespace {

// The data as UTF-8 text, or none when it is not text in `encoding`.
std::optional<std::string> decodeText(const Data& data, NSStringEncoding encoding,
                                      std::string& error) {
    if (encoding == NSStringEncoding::utf8) {
        std::string text = data;
        if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        return validUTF8(text);  // ill-formed bytes read as U+FFFD
    }
    // Checked first because the unit reader below takes two bytes at a time: with an even size,
    // any even offset below the size has its second byte in range.
    if (data.size() % 2 != 0) {
        error = "the data is not UTF-16 text (odd number of bytes)";
        return std::nullopt;
    }
    // Plain UTF-16 starts out big-endian and only a byte-order mark changes that. The two
    // explicit-order encodings skip the mark test, so a mark in such data stays in the text as
    // U+FEFF.
    bool bigEndian = encoding != NSStringEncoding::utf16LittleEndian;
    std::size_t i = 0;
    if (encoding == NSStringEncoding::utf16 && data.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(data[0]);
        const auto b1 = static_cast<unsigned char>(data[1]);
        if (b0 == 0xFF && b1 == 0xFE)
            bigEndian = false, i = 2;
        else if (b0 == 0xFE && b1 == 0xFF)
            bigEndian = true, i = 2;
    }
    auto unitAt = [&](std::size_t at) {
        const auto a = static_cast<unsigned char>(data[at]);
        const auto b = static_cast<unsigned char>(data[at + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    std::string out;
    for (; i < data.size(); i += 2) {
        const char16_t u = unitAt(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate needs two more bytes after its own two; this keeps the read of the
            // low one inside the data.
            if (i + 4 > data.size()) {
                error = "the data is not UTF-16 text (unpaired surrogate)";
                return std::nullopt;
            }
            const char16_t low = unitAt(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                error = "the data is not UTF-16 text (unpaired surrogate)";
                return std::nullopt;
            }
            // Each surrogate carries ten bits above 0x10000. For D83D DE00: 0x3D << 10 is 0xF400,
            // plus 0x200 is 0xF600, plus 0x10000 gives U+1F600. The extra step of `i` then passes
            // over the low half, which would otherwise be refused as unpaired.
            appendUTF8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            error = "the data is not UTF-16 text (unpaired surrogate)";
            return std::nullopt;
        } else {
            appendUTF8(out, u);
        }
    }
    return out;
}

std::string lower(std::string s) {
    // The character is taken as unsigned because `std::tolower` is undefined for negative values,
    // which the bytes of non-ASCII UTF-8 can be when `char` is signed.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Strips ASCII white space only: a no-break space (bytes C2 A0) stays. A string of nothing but
// white space gives an empty one.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n\f");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n\f");
    return s.substr(b, e - b + 1);
}

// Reads `#rgb`, `#rrggbb`, `rgb(…)`, `rgba(…)` and a few names, ignoring case and outer white
// space. None means the text was not understood, and callers then keep the colour they had.
std::optional<UIColor> parseColor(const std::string& text) {
    const std::string t = lower(trim(text));
    if (t.empty()) return std::nullopt;
    if (t[0] == '#') {
        std::string hex = t.substr(1);
        // Tested before the conversion because `strtol` would accept a sign and stop quietly at
        // the first bad character.
        if (!std::all_of(hex.begin(), hex.end(),
                         [](unsigned char c) { return std::isxdigit(c) != 0; }))
            return std::nullopt;
        // The short form doubles each digit: "#f80" becomes "ff8800", that is 255, 136, 0.
        if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
        if (hex.size() != 6) return std::nullopt;
        const long v = std::strtol(hex.c_str(), nullptr, 16);
        return UIColor(((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0,
                       1);
    }
    // The prefix also matches "rgba", whose fourth part is the alpha; without one the colour is
    // opaque.
    if (t.rfind("rgb", 0) == 0) {
        const auto open = t.find('('), close = t.find(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            return std::nullopt;
        std::vector<double> parts;
        std::string inner = t.substr(open + 1, close - open - 1);
        std::size_t start = 0;
        // The last part has no comma after it, so the end of the string stands in for one; the
        // start then moves past the size and ends the loop. For "10,20,30" the starts are 0, 3 and
        // 6, then 9, beyond the size of 8.
        while (start <= inner.size()) {
            auto comma = inner.find(',', start);
            if (comma == std::string::npos) comma = inner.size();
            parts.push_back(std::atof(trim(inner.substr(start, comma - start)).c_str()));
            start = comma + 1;
        }
        if (parts.size() < 3) return std::nullopt;
        return UIColor(parts[0] / 255.0, parts[1] / 255.0, parts[2] / 255.0,
                       parts.size() > 3 ? parts[3] : 1.0);
    }
    // CSS names, not the platform's colours of the same name: CSS green is 128 of 255, for
    // instance, so such values are spelled out.
    static const std::pair<const char*, UIColor> named[] = {
        {"black", UIColor::black()},
        {"white", UIColor::white()},
        {"red", UIColor::red()},
        {"green", UIColor(0, 128 / 255.0, 0, 1)},
        {"blue", UIColor::blue()},
        {"gray", UIColor(128 / 255.0, 128 / 255.0, 128 / 255.0, 1)},
        {"grey", UIColor(128 / 255.0, 128 / 255.0, 128 / 255.0, 1)},
        {"orange", UIColor(1, 165 / 255.0, 0, 1)},
        {"yellow", UIColor::yellow()},
        {"purple", UIColor(128 / 255.0, 0, 128 / 255.0, 1)},
    };
    for (const auto& [name, colour] : named)
        if (t == name) return colour;
    return std::nullopt;
}

// A CSS length in points: "14px" (¾ pt each, as the platform reads pixels), "12pt", a bare number.
std::optional<double> parseFontSize(const std::string& text) {
    const std::string t = lower(trim(text));
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // Refuses text that does not begin with a number (such as "large"), and also zero, negative
    // sizes and NaN, which the negated comparison catches.
    if (end == t.c_str() || !(v > 0)) return std::nullopt;
    const std::string unit = trim(end);
    if (unit == "pt") return v;
    // For example, "14px" gives 14 × 0.75 = 10.5 points. A unit not listed here, such as "%",
    // gives none, and the caller keeps its size.
    if (unit == "px" || unit.empty()) return v * 0.75;
    if (unit == "em" || unit == "rem") return v * 12;
    return std::nullopt;
}

// The look of a run of text, with the document's defaults as initial values. Equality decides
// whether two neighbouring pieces are joined, so a new field must take part in it, or text that
// differs only there would be merged.
struct Style {
    CGFloat size = 12;
    bool bold = false;
    bool italic = false;
    UIColor color = UIColor::black();
    bool underline = false;
    bool strike = false;
    std::optional<std::string> link;
    // None means no alignment was asked for, and then no paragraph style is attached at all.
    std::optional<NSTextAlignment> alignment;
    friend bool operator==(const Style&, const Style&) = default;
};

// Applies the declarations of a `style` attribute in order, so a later one wins over an earlier
// one. A colour, size or alignment that is not understood leaves the style as it was.
void applyCSS(Style& style, const std::string& css) {
    std::size_t start = 0;
    while (start < css.size()) {
        auto semi = css.find(';', start);
        if (semi == std::string::npos) semi = css.size();
        const std::string decl = css.substr(start, semi - start);
        // Moved on before the checks below, so that skipping a declaration without a colon cannot
        // loop on it forever.
        start = semi + 1;
        const auto colon = decl.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = lower(trim(decl.substr(0, colon)));
        const std::string value = lower(trim(decl.substr(colon + 1)));
        if (name == "color") {
            if (auto c = parseColor(value)) style.color = *c;
        } else if (name == "font-size") {
            if (auto s = parseFontSize(value)) style.size = *s;
        } else if (name == "font-weight") {
            if (value == "bold" || value == "bolder")
                style.bold = true;
            else if (value == "normal" || value == "lighter")
                style.bold = false;
            else if (std::isdigit(static_cast<unsigned char>(value.empty() ? ' ' : value[0])))
                style.bold = std::atoi(value.c_str()) >= 600;
        } else if (name == "font-style") {
            style.italic = value == "italic" || value == "oblique";
        } else if (name == "text-decoration" || name == "text-decoration-line") {
            // Lines are added to those inherited, and one value may ask for both. Only "none"
            // takes them away, which is also how a link loses the underline its tag gave it.
            if (value.find("underline") != std::string::npos) style.underline = true;
            if (value.find("line-through") != std::string::npos) style.strike = true;
            if (value == "none") style.underline = style.strike = false;
        } else if (name == "text-align") {
            if (value == "center")
                style.alignment = NSTextAlignment::center;
            else if (value == "right")
                style.alignment = NSTextAlignment::right;
            else if (value == "left")
                style.alignment = NSTextAlignment::left;
            else if (value == "justify")
                style.alignment = NSTextAlignment::justified;
        }
    }
}

// None when the element lacks the attribute. `xmlGetProp` returns a copy the caller owns, so it is
// copied into the string and then freed with libxml2's own `xmlFree`.
std::optional<std::string> attribute(xmlNode* node, const char* name) {
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!v) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
}

// Expects a lower-case tag. Table cells are left out on purpose of layout: the walk ends them with
// a tab, so that the cells of a row share a line.
bool isBlock(const std::string& tag) {
    static const char* blocks[] = {
        "p",   "div",    "h1", "h2",    "h3",         "h4",      "h5",      "h6",     "li",
        "ul",  "ol",     "tr", "table", "blockquote", "section", "article", "header", "footer",
        "pre", "center", "dl", "dt",    "dd",         "address", "hr"};
    return std::any_of(std::begin(blocks), std::end(blocks),
                       [&](const char* b) { return tag == b; });
}

// Builds the text as it is laid out, piece by piece: the piece being written stays open (the
// white space at its end may still go), every earlier one is already in the text, so the text
// grows in time linear in its length whatever the number of pieces.
class Builder {
public:
    // Writes document text, collapsing each run of white space to one blank. The flag lasts
    // between calls, so runs collapse across elements too: "a " followed by a bold " b" gives "a "
    // and then "b", the blank keeping the first style. A no-break space is none of the characters
    // tested and passes through.
    void text(const std::string& utf8, const Style& style) {
        std::string piece;
        for (char c : utf8) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                if (!lastWasSpace_) {
                    piece.push_back(' ');
                    lastWasSpace_ = true;
                }
            } else {
                piece.push_back(c);
                lastWasSpace_ = false;
            }
        }
        emit(piece, style);
    }
    // Writes text as given, without collapsing. With `endsWithSpace` set, white space that follows
    // in the document is dropped, so an item's text starts right after its bullet and tab.
    void literal(const std::string& utf8, const Style& style, bool endsWithSpace) {
        emit(utf8, style);
        lastWasSpace_ = endsWithSpace;
    }
    // Breaks the line every time, so two `<br>` in a row leave an empty line, whereas
    // `ensureNewLine` adds nothing at the start of a line.
    void lineBreak(const Style& style) {
        trimTrailingSpace();
        emit("\n", style);
        lastWasSpace_ = true;
    }
    // Makes the next text start on a line of its own.
    void ensureNewLine(const Style& style) {
        trimTrailingSpace();
        if (!endsWithNewLine()) emit("\n", style);
        lastWasSpace_ = true;
    }
    NSAttributedString build() {
        flush();
        // Moves the text out, so the builder is spent after this call.
        return std::move(out_);
    }

private:
    static NSAttributes attributesOf(const Style& s) {
        NSAttributes a;
        UIFont font = s.bold     ? UIFont::boldSystemFont(s.size)
                      : s.italic ? UIFont::italicSystemFont(s.size)
                                 : UIFont::systemFont(s.size);
        a[NSAttributedStringKey::font] = font;
        a[NSAttributedStringKey::foregroundColor] = s.color;
        if (s.underline) a[NSAttributedStringKey::underlineStyle] = NSUnderlineStyle::single;
        if (s.strike) a[NSAttributedStringKey::strikethroughStyle] = NSUnderlineStyle::single;
        if (s.link) a[NSAttributedStringKey::link] = *s.link;
        if (s.alignment) {
            NSParagraphStyle p;
            p.alignment = *s.alignment;
            a[NSAttributedStringKey::paragraphStyle] = p;
        }
        return a;
    }
    void emit(const std::string& text, const Style& style) {
        // Dropping empty pieces matters for white space between blocks: it collapses to nothing
        // and must not flush the open piece or replace its style.
        if (text.empty()) return;
        if (!open_.empty() && openStyle_ == style) {
            open_ += text;
            return;
        }
        flush();
        open_ = text;
        openStyle_ = style;
    }
    // Puts the open piece into the text (where it merges with the piece before when their
    // attributes are equal).
    void flush() {
        if (open_.empty()) return;
        out_.append(NSAttributedString(std::move(open_), attributesOf(openStyle_)));
        // A moved-from string has unspecified content, so it is emptied explicitly; an empty
        // `open_` is what marks that no piece is open.
        open_.clear();
    }
    bool endsWithNewLine() const {
        if (!open_.empty()) return open_.back() == '\n';
        // Nothing yet counts as the start of a line.
        return out_.length() == 0 || out_.string().back() == '\n';
    }
    // White space collapses as it is written, so a blank is only ever the last character written
    // and the piece before the open one never ends in one.
    void trimTrailingSpace() {
        while (!open_.empty() && open_.back() == ' ') open_.pop_back();
    }
    NSAttributedString out_;
    std::string open_;
    // Means something only while `open_` is not empty.
    Style openStyle_;
    // Starts true so that white space opening the document is dropped, as at the start of any
    // line.
    bool lastWasSpace_ = true;
};

// The style an element gives its content, from the style around it.
Style styleOf(xmlNode* n, const std::string& tag, const Style& inherited) {
    // Starts from a copy of the inherited style and refines it in three steps: the tag, then
    // `align`, then the `style` attribute. Later steps win, so a link with "color: red" is red and
    // not the link blue.
    Style style = inherited;
    if (tag == "b" || tag == "strong")
        style.bold = true;
    else if (tag == "i" || tag == "em" || tag == "cite")
        style.italic = true;
    else if (tag == "u" || tag == "ins")
        style.underline = true;
    else if (tag == "s" || tag == "strike" || tag == "del")
        style.strike = true;
    else if (tag == "center")
        style.alignment = NSTextAlignment::center;
    else if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') {
        // Headings as multiples of the 12-point default: 2, 1.5, 1.17, 1, 0.83 and 0.67. The digit
        // test above keeps "hr" out of this table.
        static const double sizes[] = {24, 18, 14.04, 12, 9.96, 8.04};
        style.bold = true;
        style.size = sizes[tag[1] - '1'];
    } else if (tag == "a") {
        // An anchor without `href` is not a link and keeps the surrounding look.
        if (auto href = attribute(n, "href")) {
            style.link = *href;
            style.underline = true;
            style.color = UIColor(0, 0, 238 / 255.0, 1);
        }
    } else if (tag == "font") {
        if (auto c = attribute(n, "color"))
            if (auto colour = parseColor(*c)) style.color = *colour;
        if (auto s = attribute(n, "size")) {
            static const double sizes[] = {7.5, 10, 12, 13.5, 18, 24, 36};
            const int k = std::atoi(s->c_str());
            // Sizes run from 1 to 7, with 3 being the default 12 points. Text that is not a number
            // reads as 0 and so changes nothing.
            if (k >= 1 && k <= 7) style.size = sizes[k - 1];
        }
    }
    if (auto align = attribute(n, "align")) {
        const std::string a = lower(trim(*align));
        if (a == "center")
            style.alignment = NSTextAlignment::center;
        else if (a == "right")
            style.alignment = NSTextAlignment::right;
        else if (a == "left")
            style.alignment = NSTextAlignment::left;
    }
    if (auto css = attribute(n, "style")) applyCSS(style, *css);
    return style;
}

// Lays out the document's nodes in order. Unclosed markup nests as deep as the document is long,
// so the walk keeps its own stack of open elements instead of recursing: the depth costs memory in
// proportion to the document, never the thread's stack, and each node is visited once.
void walk(xmlNode* root, Builder& out) {
    // An element whose children are being visited: its style is what they inherit and what its
    // closing text is written in, and the node is where the walk finds the next sibling.
    struct Open {
        xmlNode* element;
        std::string tag;
        Style style;
        bool block;
    };
    std::vector<Open> open;
    const Style outside{};
    xmlNode* n = root;
    while (true) {
        // Past the last child of an open element: close it, then go on after it.
        while (!n && !open.empty()) {
            // Closing text is written before the element leaves the stack. For nested blocks only
            // the innermost adds a line break: in `<div><p>x</p></div>` the `p` writes it, and the
            // `div` finds the line already ended.
            const Open& closed = open.back();
            if (closed.block)
                out.ensureNewLine(closed.style);
            else if (closed.tag == "td" || closed.tag == "th")
                out.literal("\t", closed.style, true);
            // Read before the pop, which destroys what `closed` refers to. The sibling may be null
            // too, and then the loop closes the parent as well.
            n = closed.element->next;
            open.pop_back();
        }
        if (!n) break;
        // Refers into the stack, so it must not be used after the push below, which may move the
        // elements.
        const Style& inherited = open.empty() ? outside : open.back().style;
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            if (n->content) out.text(reinterpret_cast<const char*>(n->content), inherited);
            n = n->next;
            continue;
        }
        const std::string tag =
            n->type == XML_ELEMENT_NODE ? lower(reinterpret_cast<const char*>(n->name)) : "";
        // Comments and other non-elements are passed over, and so are elements that show nothing.
        // Going straight to the sibling leaves out everything inside them.
        if (n->type != XML_ELEMENT_NODE || tag == "script" || tag == "style" || tag == "head" ||
            tag == "title") {
            n = n->next;
            continue;
        }
        Style style = styleOf(n, tag, inherited);
        if (tag == "br") {
            out.lineBreak(style);
            n = n->next;
            continue;
        }
        const bool block = isBlock(tag);
        // The line break comes before the bullet, so that the bullet opens the item's line. Both
        // use the style before it is moved into the stack.
        if (block) out.ensureNewLine(style);
        if (tag == "li") out.literal("\u2022\t", style, true);
        open.push_back({n, tag, std::move(style), block});
        // Null for an element without children, which the next turn of the loop then closes at
        // once.
        n = n->children;
    }
}

}  // namespace

Data dataUsingEncoding(const std::string& text, NSStringEncoding encoding) {
    if (encoding == NSStringEncoding::utf8) return text;
    const std::u32string points = toUTF32(text);  // ill-formed bytes read as U+FFFD
    const bool big = encoding == NSStringEncoding::utf16BigEndian;
    Data out;
    // The mark is what lets `decodeText` read these bytes back: without one it takes plain UTF-16
    // as big-endian, while the units here are written low byte first.
    if (encoding == NSStringEncoding::utf16) out += "\xFF\xFE";
    auto put = [&](char16_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        if (big)
            out.push_back(hi), out.push_back(lo);
        else
            out.push_back(lo), out.push_back(hi);
    };
    for (char32_t c : points) {
        if (c >= 0x10000) {
            // Above U+FFFF a character takes two units: after subtracting 0x10000, the upper ten
            // bits go in the first and the lower ten in the second. U+1F600 gives D83D and DE00,
            // written as 3D D8 00 DE in little-endian order.
            put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::optional<NSAttributedString> attributedStringFromHTML(const Data& data,
                                                           NSStringEncoding encoding,
                                                           std::string* error) {
    std::string why;
    // Every failure leaves through here, so the message is stored only when the caller passed
    // somewhere to put it.
    auto fail = [&](std::string message) -> std::optional<NSAttributedString> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    auto text = decodeText(data, encoding, why);
    if (!text) return fail(why);
    // Data of white space alone is refused here, before any parsing. The byte count below
    // therefore covers only text that goes on to the parser.
    if (trim(*text).empty()) return fail("the data holds no HTML document");
    text_work::htmlBytesRead.fetch_add(text->size(), std::memory_order_relaxed);

    // Broken markup is repaired instead of refused, the parser prints no messages of its own, and
    // it is barred from the network.
    const int options =
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    // The text is UTF-8 by now whatever the data was, so that encoding is passed outright instead
    // of being left to a charset the document declares. The pointer owns the whole tree, and the
    // nodes the walk visits live only as long as it does.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
        htmlReadMemory(text->data(), static_cast<int>(text->size()), nullptr, "UTF-8", options),
        xmlFreeDoc);
    if (!doc) return fail("the HTML could not be read");
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root) return fail("the HTML could not be read");

    Builder builder;
    walk(root, builder);
    // Cleared on success, so a string reused from an earlier failure does not keep its old
    // message.
    if (error) error->clear();
    return builder.build();
}

}  // namespace kestrova::platform
