#include "kestrova/platform/foundation/TextAsRead.h"

#include <libxml/HTMLparser.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <unordered_map>

#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/foundation/TextRunsAsRead.h"

namespace kestrova::platform {

namespace {

// A decoded byte that is not ASCII waits here, above the code points, until it makes UTF-8.
constexpr char32_t kByte = 0x110000;
constexpr char32_t kReplacement = 0xFFFD;

// `decodeUTF8At` without a call a character, for the loops over every character of a text (`at`
// within it).
inline char32_t nextCharacter(std::string_view text, std::size_t& at) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    auto i = static_cast<std::int32_t>(at);
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    at = static_cast<std::size_t>(i);
    return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

// The last `count` characters of `out` as one, read from all their bytes.
void collapse(std::vector<ReadCharacter>& out, std::size_t count, char32_t c) {
    const std::size_t first = out.size() - count;
    ReadCharacter merged{c, out[first].begin, out.back().end, out[first].apart};
    out.resize(first);
    out.push_back(merged);
}

// Decoded bytes at the end of `out` that make a UTF-8 sequence become its code point.
void joinBytes(std::vector<ReadCharacter>& out) {
    std::size_t count = 0;
    while (count < 4 && count < out.size() && out[out.size() - 1 - count].c >= kByte) ++count;
    if (count == 0) return;
    std::string bytes;
    for (std::size_t k = out.size() - count; k < out.size(); ++k)
        bytes += static_cast<char>(out[k].c - kByte);
    // The sequence that begins among them and ends with the last.
    for (std::size_t from = 0; from < bytes.size(); ++from) {
        const auto lead = static_cast<unsigned char>(bytes[from]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length != bytes.size() - from) continue;
        const std::string_view sequence = std::string_view(bytes).substr(from);
        if (!isValidUTF8(sequence)) return;
        std::size_t at = 0;
        collapse(out, length, decodeUTF8At(sequence, at));
        return;
    }
}

// The last `count` characters of `out` as the code point `value`: a low surrogate after a high
// one joins it, as every reader of UTF-16 escapes does.
void collapseTo(std::vector<ReadCharacter>& out, std::size_t count, char32_t value) {
    collapse(out, count, value);
    if (isLowSurrogate(out.back().c) && out.size() >= 2 && isHighSurrogate(out[out.size() - 2].c)) {
        const char32_t high = out[out.size() - 2].c, low = out.back().c;
        collapse(out, 2, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
    }
}

// The value of the `count` hex digits of `out` from `at`, or -1.
long hexAt(const std::vector<ReadCharacter>& out, std::size_t at, std::size_t count) {
    long value = 0;
    for (std::size_t k = at; k < at + count; ++k) {
        const int digit = hexValue(out[k].c);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The number of hex digits at the end of `out`, at most `most`.
std::size_t hexDigitsAtEnd(const std::vector<ReadCharacter>& out, std::size_t most) {
    std::size_t count = 0;
    while (count < most && count < out.size() && hexValue(out[out.size() - 1 - count].c) >= 0)
        ++count;
    return count;
}

// The escapes programs write, each a row: what begins it (the pre-filter lets a text that holds it
// through) and how it is decoded once its last character was appended to `out` (`next` is the one
// that follows it, or 0), whether it was.
struct Escape {
    std::string_view begins;
    bool (*decode)(std::vector<ReadCharacter>& out, char32_t next);
};

// A byte an escape wrote: ASCII as it is, another waits for the bytes that make UTF-8 with it.
void collapseToByte(std::vector<ReadCharacter>& out, std::size_t count, long byte) {
    collapse(out, count, static_cast<char32_t>(byte < 0x80 ? byte : kByte + byte));
    if (byte >= 0x80) joinBytes(out);
}

// "%XX": a URL's byte.
bool percent(std::vector<ReadCharacter>& out, char32_t) {
    const std::size_t n = out.size();
    if (n < 3 || out[n - 3].c != '%') return false;
    const long byte = hexAt(out, n - 2, 2);
    if (byte >= 0) collapseToByte(out, 3, byte);
    return byte >= 0;
}

// JSON's "\uXXXX" and JavaScript's escape() "%uXXXX".
bool unit(std::vector<ReadCharacter>& out, char32_t) {
    const std::size_t n = out.size();
    if (n < 6 || (out[n - 6].c != '\\' && out[n - 6].c != '%') || out[n - 5].c != 'u') return false;
    const long value = hexAt(out, n - 4, 4);
    if (value >= 0) collapseTo(out, 6, static_cast<char32_t>(value));
    return value >= 0;
}

// "\xXX" (C, Python, JavaScript): a byte, or a code point below 256 (bytes that spell UTF-8 are
// read as what they spell after).
bool hexByte(std::vector<ReadCharacter>& out, char32_t) {
    const std::size_t n = out.size();
    if (n < 4 || out[n - 4].c != '\\' || out[n - 3].c != 'x') return false;
    const long value = hexAt(out, n - 2, 2);
    if (value >= 0) collapse(out, 4, static_cast<char32_t>(value));
    return value >= 0;
}

// C's octal escape: "\" and one to three octal digits, all of them (a byte, as "%XX" is).
bool octal(std::vector<ReadCharacter>& out, char32_t next) {
    const auto isOctal = [](char32_t c) { return c >= '0' && c <= '7'; };
    const std::size_t n = out.size();
    std::size_t digits = 0;
    while (digits < 3 && digits + 1 < n && isOctal(out[n - 1 - digits].c)) ++digits;
    if (digits == 0 || out[n - digits - 1].c != '\\' || (digits < 3 && isOctal(next))) return false;
    long value = 0;
    for (std::size_t k = n - digits; k < n; ++k) value = value * 8 + (out[k].c - '0');
    if (value <= 0xFF) collapseToByte(out, digits + 1, value);
    return value <= 0xFF;
}

// "\U" and eight hex digits (Python, C).
bool longUnit(std::vector<ReadCharacter>& out, char32_t) {
    const std::size_t n = out.size();
    if (n < 10 || out[n - 10].c != '\\' || out[n - 9].c != 'U') return false;
    const long value = hexAt(out, n - 8, 8);
    if (value >= 0 && value <= 0x10FFFF) collapseTo(out, 10, static_cast<char32_t>(value));
    return value >= 0 && value <= 0x10FFFF;
}

// "\u{", one to six hex digits, "}" (JavaScript, Rust, Swift).
bool bracedUnit(std::vector<ReadCharacter>& out, char32_t) {
    const std::size_t n = out.size();
    if (n < 5 || out[n - 1].c != '}') return false;
    std::size_t digits = 0;
    while (digits < 7 && digits + 1 < n && hexValue(out[n - 2 - digits].c) >= 0) ++digits;
    if (digits < 1 || digits > 6 || n < digits + 4 || out[n - digits - 2].c != '{' ||
        out[n - digits - 3].c != 'u' || out[n - digits - 4].c != '\\')
        return false;
    const long value = hexAt(out, n - digits - 1, digits);
    if (value >= 0 && value <= 0x10FFFF) collapseTo(out, digits + 4, static_cast<char32_t>(value));
    return value >= 0 && value <= 0x10FFFF;
}

// "U+" and four to six hex digits, all of them (the Unicode standard's notation, and many a log's).
bool codePoint(std::vector<ReadCharacter>& out, char32_t next) {
    const std::size_t n = out.size(), digits = hexDigitsAtEnd(out, 6);
    if (digits < 4 || (digits < 6 && hexValue(next) >= 0) || n < digits + 2 ||
        out[n - digits - 1].c != '+' || out[n - digits - 2].c != 'U')
        return false;
    const long value = hexAt(out, n - digits, digits);
    if (value <= 0x10FFFF) collapseTo(out, digits + 2, static_cast<char32_t>(value));
    return value <= 0x10FFFF;
}

// JSON's other escapes: a backslash and one character (a backslash read from "\\\\" may start
// the next escape of a deeper level).
bool jsonEscape(std::vector<ReadCharacter>& out, char32_t) {
    static constexpr std::string_view from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
    const std::size_t n = out.size();
    if (n < 2 || out[n - 2].c != '\\' || out[n - 1].c >= 0x80) return false;
    const std::size_t which = from.find(static_cast<char>(out[n - 1].c));
    if (which != std::string_view::npos) collapse(out, 2, static_cast<unsigned char>(to[which]));
    return which != std::string_view::npos;
}

// (JavaScript's "%u" begins as a URL's byte does.)
constexpr Escape kEscapes[] = {{"%", percent},    {"\\u", unit},     {"\\x", hexByte},
                               {"\\", octal},     {"\\U", longUnit}, {"\\u{", bracedUnit},
                               {"U+", codePoint}, {"\\", jsonEscape}};
// What begins the other readings: markup and references (libxml2's reader), and a character
// U+00C0 to U+00FF (0xC3 in UTF-8), which may lead UTF-8 decoded as Latin-1.
constexpr std::string_view kOtherReadings[] = {"&", "<", "\xC3"};

// After a character was appended: the escape that it ends, if any, is decoded, and so is the
// escape that its decoding ends in turn (a percent escape of any depth). Every escape ends with an
// ASCII character: most characters end none.
void decodeEscapeAtEnd(std::vector<ReadCharacter>& out, char32_t next) {
    while (out.back().c < 0x80 &&
           std::any_of(std::begin(kEscapes), std::end(kEscapes),
                       [&](const Escape& escape) { return escape.decode(out, next); })) {
    }
}

// ---- HTML, as libxml2's HTML reader reads it ----

struct HTMLReading {
    htmlParserCtxtPtr context = nullptr;
    std::string bytes;                  // what the reader reads
    std::vector<std::uint32_t> source;  // for each byte, the read character it belongs to
    const std::vector<ReadCharacter>* in = nullptr;
    std::vector<ReadCharacter> out;
    std::size_t textEnd = 0;   // the end of the bytes of the characters read so far
    std::size_t markupAt = 0;  // where the reader stood at the last markup
    bool apart = false;

    std::size_t position() const {
        const xmlParserInputPtr input = context->input;
        if (!input || !input->cur || !input->base) return textEnd;
        return std::min(bytes.size(), static_cast<std::size_t>(input->cur - input->base));
    }
    // The read character of the bytes [from, to) as one.
    void emit(char32_t c, std::size_t from, std::size_t to) {
        from = std::min(from, bytes.size() - 1);
        to = std::min(std::max(to, from + 1), bytes.size());
        const ReadCharacter& first = (*in)[source[from]];
        const ReadCharacter& last = (*in)[source[to - 1]];
        out.push_back({c, first.begin, last.end, apart});
        apart = false;
    }
    void characters(std::string_view text) {
        if (bytes.empty() || text.empty()) return;
        const std::size_t at = position();
        // Text as written stands after the last text, where the reader is (it reports a chunk a
        // little after reading it, and markup, implied elements too, may stand between); a
        // reference stands between, and anything else is a reference, read from all its bytes.
        const std::size_t found = bytes.find(text, textEnd);
        if (found != std::string::npos && found <= at + 8 && bytes.find('&', textEnd) >= found) {
            for (std::size_t k = 0; k < text.size();) {
                const std::size_t from = k;
                const char32_t c = nextCharacter(text, k);
                emit(c, found + from, found + k);
            }
            textEnd = found + text.size();
            return;
        }
        std::size_t from = std::max(textEnd, markupAt);
        if (from < at && bytes[from] == '>') ++from;  // the end of the markup before
        const std::size_t to = std::max(at, from + 1);
        for (std::size_t k = 0; k < text.size();) emit(nextCharacter(text, k), from, to);
        textEnd = std::min(to, bytes.size());
    }
    void markup() {
        apart = true;
        markupAt = std::max(markupAt, position());
    }
};

// The reading a callback belongs to: the reader calls back with its parser context, which holds
// the reading as its user's data.
HTMLReading& readingOf(void* context) {
    return *static_cast<HTMLReading*>(static_cast<htmlParserCtxtPtr>(context)->_private);
}

void onCharacters(void* context, const xmlChar* text, int length) {
    readingOf(context).characters(
        std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
}
void onStart(void* context, const xmlChar*, const xmlChar**) {
    readingOf(context).markup();
}
void onEnd(void* context, const xmlChar*) {
    readingOf(context).markup();
}
void onComment(void* context, const xmlChar*) {
    readingOf(context).markup();
}

std::vector<ReadCharacter> readHTML(const std::vector<ReadCharacter>& in) {
    HTMLReading reading;
    reading.in = &in;
    reading.out.reserve(in.size());
    // The characters in UTF-8 (what cannot be written, as U+FFFD), encoded here without a call a
    // character, in bytes laid out once.
    const auto scalar = [](char32_t c) {
        return c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)
                   ? static_cast<UChar32>(kReplacement)
                   : static_cast<UChar32>(c);
    };
    std::size_t size = 0;
    for (const ReadCharacter& c : in) size += static_cast<std::size_t>(U8_LENGTH(scalar(c.c)));
    reading.bytes.resize(size);
    reading.source.resize(size);
    auto* bytes = reinterpret_cast<std::uint8_t*>(reading.bytes.data());
    for (std::size_t k = 0, at = 0; k < in.size(); ++k) {
        const std::size_t from = at;
        U8_APPEND_UNSAFE(bytes, at, scalar(in[k].c));
        std::fill(reading.source.begin() + static_cast<std::ptrdiff_t>(from),
                  reading.source.begin() + static_cast<std::ptrdiff_t>(at),
                  static_cast<std::uint32_t>(k));
    }
    if (reading.bytes.empty()) return {};
    htmlSAXHandler handler{};
    handler.characters = onCharacters;
    handler.ignorableWhitespace = onCharacters;
    handler.cdataBlock = onCharacters;
    handler.startElement = onStart;
    handler.endElement = onEnd;
    handler.comment = onComment;
    std::unique_ptr<htmlParserCtxt, void (*)(htmlParserCtxtPtr)> context(htmlNewParserCtxt(),
                                                                         htmlFreeParserCtxt);
    if (!context || !context->sax) return in;
    *context->sax = handler;
    reading.context = context.get();
    context->_private = &reading;
    xmlDocPtr document =
        htmlCtxtReadMemory(context.get(), reading.bytes.data(),
                           static_cast<int>(reading.bytes.size()), nullptr, "UTF-8",
                           HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                               HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED | HTML_PARSE_NODEFDTD);
    if (document) xmlFreeDoc(document);
    return std::move(reading.out);
}

// Characters U+0080 to U+00FF in a row that spell UTF-8 as bytes are read as the characters they
// spell: a text escaped byte by byte ("\u00c3\u009f", "&#195;&#159;" for "ß"), or decoded as
// Latin-1 on its way, shows what it was written from.
void readUTF8Bytes(std::vector<ReadCharacter>& read) {
    // (In place: what is read is never longer than what it is read from.)
    std::size_t kept = 0;
    for (std::size_t k = 0; k < read.size();) {
        const char32_t lead = read[k].c;
        const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                                                  : 0;
        if (length != 0 && k + length <= read.size()) {
            std::string bytes;
            for (std::size_t j = k; j < k + length && read[j].c >= 0x80 && read[j].c <= 0xFF; ++j)
                bytes += static_cast<char>(read[j].c);
            if (bytes.size() == length && isValidUTF8(bytes)) {
                std::size_t at = 0;
                const ReadCharacter joined{decodeUTF8At(bytes, at), read[k].begin,
                                           read[k + length - 1].end, read[k].apart};
                read[kept++] = joined;
                k += length;
                continue;
            }
        }
        read[kept++] = read[k++];
    }
    read.resize(kept);
}

// Markup is text too: a tag, open, closed or cut, its attributes' values and a comment hide what
// they hold from the HTML reader, and a tag left open ("<b passwd: ...") all that follows it. A
// text with markup (a "<" the reader read otherwise) is read as written after what the HTML reader
// shows, apart from it.
void readMarkupBeside(std::vector<ReadCharacter>& html, const std::vector<ReadCharacter>& in) {
    const auto same = [](const ReadCharacter& a, const ReadCharacter& b) { return a.c == b.c; };
    if (std::none_of(in.begin(), in.end(), [](const ReadCharacter& c) { return c.c == '<'; }) ||
        std::equal(html.begin(), html.end(), in.begin(), in.end(), same))
        return;
    const std::size_t size = html.size();
    html.insert(html.end(), in.begin(), in.end());
    html[size].apart = true;
}

}  // namespace

std::vector<ReadCharacter> readEscapes(const std::vector<ReadCharacter>& in) {
    std::vector<ReadCharacter> out;
    out.reserve(in.size());
    for (std::size_t k = 0; k < in.size(); ++k) {
        out.push_back(in[k]);
        decodeEscapeAtEnd(out, k + 1 < in.size() ? in[k + 1].c : 0);
    }
    // What never made a character: a byte that is not UTF-8, half a surrogate pair.
    for (ReadCharacter& c : out) {
        if (c.c >= kByte || isHighSurrogate(c.c) || isLowSurrogate(c.c)) c.c = kReplacement;
    }
    return out;
}

std::vector<ReadCharacter> readAsWritten(std::string_view text) {
    // (Room for its characters, which a text of marks or of another script has far fewer of than
    // bytes: one for each byte that does not go on a character.)
    std::vector<ReadCharacter> out;
    out.reserve(static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char b) {
        return (static_cast<unsigned char>(b) & 0xC0) != 0x80;
    })));
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t begin = at;
        const char32_t c = nextCharacter(text, at);
        out.push_back(
            {c, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(at), false});
    }
    return out;
}

bool mayReadOtherwise(std::string_view text) {
    const auto holds = [text](std::string_view begins) {
        return text.find(begins) != std::string_view::npos;
    };
    return std::any_of(std::begin(kEscapes), std::end(kEscapes),
                       [&](const Escape& escape) { return holds(escape.begins); }) ||
           std::any_of(std::begin(kOtherReadings), std::end(kOtherReadings), holds) ||
           holdsARun(text);
}

std::vector<ReadCharacter> readAsAReaderDoes(std::string_view text) {
    return readAsAReaderDoes(readAsWritten(text));
}

std::vector<ReadCharacter> readAsAReaderDoes(const std::vector<ReadCharacter>& written) {
    std::vector<ReadCharacter> read = readEscapes(written);
    const auto holds = [&read](char32_t a, char32_t b) {
        return std::any_of(read.begin(), read.end(),
                           [&](const ReadCharacter& c) { return c.c == a || c.c == b; });
    };
    if (holds('&', '<')) {
        std::vector<ReadCharacter> html = readHTML(read);
        readMarkupBeside(html, read);
        read.swap(html);
        if (holds('%', '\\')) read = readEscapes(read);
    }
    readUTF8Bytes(read);
    readTextRuns(read);
    return read;
}

// ---- Look-alikes ----

void appendSkeleton(std::u32string& out, char32_t c, bool asciiToo) {
    if ((c < 0x80 && !asciiToo) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        out += c;
        return;
    }
    thread_local std::unordered_map<char32_t, std::u32string> known;
    if (const auto found = known.find(c); found != known.end()) {
        out += found->second;
        return;
    }
    struct Checker {
        USpoofChecker* checker = nullptr;
        Checker() {
            UErrorCode status = U_ZERO_ERROR;
            checker = uspoof_open(&status);
            if (U_FAILURE(status)) checker = nullptr;
        }
    };
    // Opened once and never closed: a skeleton may be asked for from any thread until exit.
    static const Checker* const spoof = new Checker();
    std::u32string skeleton(1, c);
    if (spoof->checker) {
        UChar in[2];
        int32_t length = 0;
        U16_APPEND_UNSAFE(in, length, static_cast<UChar32>(c));
        UChar buffer[32];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t written =
            uspoof_getSkeleton(spoof->checker, 0, in, length, buffer,
                               static_cast<int32_t>(std::size(buffer)), &status);
        if (U_SUCCESS(status) && written > 0) {
            skeleton.clear();
            for (int32_t at = 0; at < written;) {
                UChar32 d;
                U16_NEXT(buffer, at, written, d);
                skeleton += static_cast<char32_t>(d);
            }
        }
    }
    if (known.size() >= 4096) known.clear();
    out += skeleton;
    known.emplace(c, std::move(skeleton));
}

}  // namespace kestrova::platform
