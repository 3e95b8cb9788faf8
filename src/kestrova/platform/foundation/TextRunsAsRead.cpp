#include "kestrova/platform/foundation/TextRunsAsRead.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/foundation/TextBytesAsRead.h"

namespace kestrova::platform {

namespace {

using namespace std::literals;

// The fewest hex digits of a run in a row (two UTF-16 characters) and base64 characters of a run
// (four bytes: an expiry's "MTIvMzk").
constexpr std::size_t kShortestRun = 8;
constexpr std::size_t kShortestBase64 = 6;
// Readings of readings (hex of base64 of UTF-16), and the characters all of them may look at, a
// few times the text's: what a reading yields is shorter than what it was read from.
constexpr int kDeepest = 3;
constexpr std::size_t kBudgetPerCharacter = 4;
// The groups of base64 joined to a first that is uncoded, a word as like as not.
constexpr std::size_t kUncodedGroups = 12;

// ---- The table of readings ----

using Row = DumpForm;
using Digits = DumpForm::Digits;

constexpr Row kRows[] = {
    {Digits::hex, "", 2, 2, " ,:;-\t\n\r"},         // "34 30 31 32", "34-30-31", "FE:FF"
    {Digits::hex, "0x", 1, 2, " ,:;\t\n\r"},        // "{0x34, 0x30}", "[0X34,0X30]"
    {Digits::decimal, "", 1, 3, " ,;\t\n\r"},       // "[52,48,49,50]", "{74, 97}"
    {Digits::hex, "=", 2, 2, ""},                   // quoted-printable of every byte, "=4A=61"
    {Digits::hex, "", 4, 4, " \n", true, true, 2},  // "614a 756d": od -x on a little-endian machine
    {Digits::hex, "", 1, 4096, " \n", true, false, 1},     // hex in a row, or cut into words
    {Digits::base64, "", 1, 4096, " \n", true, false, 1},  // base64 and base64url, wrapped or not
};

int base64Value(char32_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0' + 52);
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

int digitValue(Digits digits, char32_t c) {
    switch (digits) {
        case Digits::hex:
            return hexValue(c);
        case Digits::decimal:
            return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
        default:
            return base64Value(c);
    }
}

bool isIn(std::string_view set, char32_t c) {
    return c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

bool isAlphanumeric(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A character of a word that may be a run (either base64 alphabet).
bool isRunCharacter(char32_t c) {
    return base64Value(c) >= 0;
}

// A character an escape wrote as one byte ("%34", "\x00", "\064"): below 256, and read from more
// bytes of the text than it is written in.
bool isEscapedByte(const ReadCharacter& c) {
    return c.c <= 0xFF && c.end - c.begin > (c.c < 0x80 ? 1u : 2u);
}

// ---- A run's bytes ----

// A run's bytes, each with the characters [first, last] it was read from, and whether it begins a
// word of the dump (a value of its own, as like as not: it begins a word of what it spells too).
struct RunBytes {
    std::string bytes;
    std::vector<std::uint32_t> first, last;
    std::vector<char> breaks;
    void clear() { bytes.clear(), first.clear(), last.clear(), breaks.clear(); }
    void add(unsigned value, std::size_t from, std::size_t to, bool apart = false) {
        bytes += static_cast<char>(value & 0xFF);
        first.push_back(static_cast<std::uint32_t>(from));
        last.push_back(static_cast<std::uint32_t>(to));
        breaks.push_back(apart);
    }
};

// ---- The reader of runs ----

// A run [from, to) of the text, its bytes, and what it needs of them to read as text. The text
// reads on from `resume`: a run of words joined is read word by word too (values apart).
struct Run {
    std::size_t from = 0, to = 0;
    RunBytes bytes;
    std::size_t share = 2;
    std::size_t resume = 0;
};

class RunReader {
public:
    // `inAReading`: the text is what a run spells, no sentence a person wrote.
    explicit RunReader(const std::vector<ReadCharacter>& text, bool inAReading = false)
        : text_(text), inAReading_(inAReading) {}
    // Each run that spells text, to `found(from, to, spelled)` (its characters read from the
    // text's), which returns whether to read on. A run that spells nothing is not joined again
    // (the work is linear in the text).
    template <typename Found>
    void read(const Found& found);

private:
    const std::vector<ReadCharacter>& text_;
    const bool inAReading_;
    std::vector<Spelled> spelled_;
    std::vector<std::pair<std::size_t, std::size_t>> groups_;  // of a stream run, [from, to)
    std::size_t joinedTo_[std::size(kRows)] = {};
    std::size_t width_ = 0;  // the first word's of a stream run

    std::size_t size() const { return text_.size(); }
    char32_t at(std::size_t k) const { return k < size() ? text_[k].c : 0; }
    bool run(std::size_t k) const { return k < size() && isRunCharacter(text_[k].c); }
    bool startsWith(std::size_t k, std::string_view prefix) const {
        for (std::size_t j = 0; j < prefix.size(); ++j) {
            const char32_t c = at(k + j);
            if (c != static_cast<unsigned char>(prefix[j]) && !(prefix[j] == 'x' && c == 'X'))
                return false;
        }
        return true;
    }
    bool pieces(const Row& row, std::size_t k, Run& out);
    bool stream(const Row& row, std::size_t k, bool glued);
    std::vector<Run> streamRuns_;  // a stream run's readings, each of its spans and alignments
    void readGroups(const Row& row, std::size_t k, std::size_t end, std::size_t most);
    void streamBytes(const Row& row, std::size_t first, std::size_t last, std::size_t skip,
                     RunBytes& out);
    bool escapedBytes(std::size_t k, Run& out) const;
    // Hex digits alone, eight or more: read as hex, no group of base64.
    bool hexWord(std::size_t from, std::size_t to) const {
        if (to - from < kShortestRun) return false;
        for (std::size_t j = from; j < to; ++j) {
            if (hexValue(at(j)) < 0) return false;
        }
        return true;
    }
    std::vector<ReadCharacter> spelled(const Run& run);
};

// A row's pieces apart from `k`, one byte each, the same separator between each two; the last may
// have lost a digit, which goes with the byte before it.
bool RunReader::pieces(const Row& row, std::size_t k, Run& out) {
    // (Quoted-printable may be glued to the word before it: "pw=4A=61".)
    const std::size_t index = static_cast<std::size_t>(&row - kRows);
    if (k < joinedTo_[index] || (row.each != "=" && isAlphanumeric(at(k - 1)))) return false;
    std::u32string separator;
    out.bytes.clear();
    out.from = k;
    for (std::size_t item = k, count = 0;; ++count) {
        if (!startsWith(item, row.each)) break;
        const std::size_t digits = item + row.each.size();
        std::size_t after = digits;
        unsigned value = 0;
        for (int d; after - digits <= row.most && (d = digitValue(row.digits, at(after))) >= 0;
             ++after)
            value = value * (row.digits == Digits::decimal ? 10 : 16) + static_cast<unsigned>(d);
        const std::size_t length = after - digits;
        if (length == 0 || length > row.most || value > 0xFF || isAlphanumeric(at(after))) break;
        if (length < row.fewest) {
            if (count > 0) out.bytes.last.back() = static_cast<std::uint32_t>(after - 1);
            out.to = count > 0 ? after : out.to;
            break;
        }
        out.bytes.add(value, item, after - 1);
        out.to = after;
        std::u32string between;
        while (between.size() < 2 && isIn(row.separators, at(after + between.size())))
            between += at(after + between.size());
        if (!row.separators.empty() && (between.empty() || (count > 0 && between != separator)))
            break;
        separator = between;
        item = after + between.size();
    }
    // (A run read is not read again from within, whatever it spells.)
    if (out.bytes.bytes.size() < row.fewestPieces) return false;
    joinedTo_[index] = out.to;
    return true;
}

// The groups of a stream row from `k` (the first ending at `end`): groups apart by one space or
// line break, or by a line break and the label the first line gave the run ("log: "), each of the
// row's digits alone; of base64, coded, and lines of one width, the last no longer (words of a
// sentence are none), but a label's line.
void RunReader::readGroups(const Row& row, std::size_t k, std::size_t end, std::size_t most) {
    // The label: a word, a mark or two and spaces before the run ("log: ").
    std::size_t label = k, marks = 0;
    while (label > 0 && k - label < 2 && at(label - 1) == ' ') --label;
    for (; label > 0 && marks < 2 && at(label - 1) > ' ' && !run(label - 1); --label) ++marks;
    for (std::size_t word = 0; marks > 0 && label > 0 && word < 12 && run(label - 1); ++word)
        --label;
    if (marks == 0) label = k;
    const std::size_t width = end - k;
    bool last = false;
    for (std::size_t to = end;;) {
        std::size_t next = to + (at(to) == '\r');
        if ((at(next) != ' ' && at(next) != '\n') || groups_.size() >= most) return;
        // A line of a log goes on after the label its first line gave the run ("log: "), when it
        // begins with it.
        bool labelled = false;
        if (at(next++) == '\n' && label < k) {
            std::size_t m = 0;
            while (label + m < k && at(next + m) == at(label + m)) ++m;
            if (label + m == k) next += m, labelled = true;
        }
        std::size_t after = next;
        while (run(after)) ++after;
        if (after == next || last) return;
        for (std::size_t j = next; j < after; ++j) {
            if (digitValue(row.digits, at(j)) < 0) return;
        }
        if (row.swapped && after - next != 4) return;
        if (row.digits == Digits::base64) {
            // (A word of a sentence after a value is no line of it: "... rejected". In what a
            // run spells, a last line shorter than the first is, whatever its letters.)
            bool coded = labelled || after - next <= 4 || after - next == width ||
                         (inAReading_ && after - next < width);
            for (std::size_t j = next + 1; j < after && !coded; ++j)
                coded = (at(j) >= '0' && at(j) <= '9') || (at(j) >= 'A' && at(j) <= 'Z');
            // (A line of base64 may be all hex digits.)
            const bool line = labelled || after - next == width;
            if (!coded || (!line && hexWord(next, after)) || (!labelled && after - next > width))
                return;
            last = !labelled && after - next < width;
        }
        groups_.emplace_back(next, after);
        to = after;
    }
}

// The digits of the groups [first, last) of a stream run as bytes, from `skip` digits in (a digit
// missing at an end goes with the byte beside it).
void RunReader::streamBytes(const Row& row, std::size_t first, std::size_t last, std::size_t skip,
                            RunBytes& out) {
    const unsigned bits = row.digits == Digits::hex ? 4 : 6;
    // (A byte that begins a word of hex begins a word of what it spells, but where the words are
    // lines of one width: base64 and hex are cut as they wrap.)
    const bool hexWords = bits == 4 && !row.swapped;
    out.clear();
    unsigned buffer = 0, held = 0;
    std::size_t begin = 0;
    for (std::size_t g = first; g < last; ++g) {
        for (std::size_t k = groups_[g].first; k < groups_[g].second; ++k) {
            const int value = digitValue(row.digits, at(k));
            if (value < 0 || (skip > 0 && skip-- > 0)) continue;
            if (held == 0) begin = k;
            buffer = (buffer << bits) | static_cast<unsigned>(value), held += bits;
            if (held < 8) continue;
            held -= 8;
            const std::size_t width = groups_[g].second - groups_[g].first;
            out.add((buffer >> held) & 0xFF, begin, k,
                    hexWords && begin == groups_[g].first && g > first && width != width_);
            buffer &= (1u << held) - 1;
            begin = k;  // (six bits a character: the next byte begins in this one)
        }
    }
    if (out.bytes.empty()) return;
    out.first.front() = static_cast<std::uint32_t>(groups_[first].first);
    out.last.back() = static_cast<std::uint32_t>(groups_[last - 1].second - 1);
    // (Each byte of a word swapped is read from the whole word.)
    for (std::size_t b = 0; row.swapped && b + 1 < out.bytes.size(); b += 2) {
        std::swap(out.bytes[b], out.bytes[b + 1]);
        out.first[b + 1] = out.first[b], out.last[b] = out.last[b + 1];
    }
}

// A stream row's runs from `k` (`glued`: inside a word, the hex that ends it): its groups joined,
// from the first or from the second (a word before the dump), or the first alone; from either
// digit where hex is odd: each is read (which spells the secret, no score tells: a dump shifted
// by a digit spells as much).
bool RunReader::stream(const Row& row, std::size_t k, bool glued) {
    streamRuns_.clear();
    const bool hex = row.digits == Digits::hex, prefixed = hex && startsWith(k, "0x");
    std::size_t end = k + (prefixed ? 2 : 0), letters = 0, coded = 0;
    for (; run(end); ++end) {
        if (digitValue(row.digits, at(end)) < 0) return false;
        const char32_t c = at(end);
        letters += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        coded += end > k && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'));
    }
    // A word is read as itself ("Insufficient" is no code): a run is coded, a digit or a capital
    // after its first character, or after "0x" or glued to a word. (Hex is read as base64 too: a
    // line of base64 may be all hex digits.)
    const std::size_t digits = k + (prefixed ? 2 : 0), word = end - digits;
    if (row.swapped ? word != 4
        : hex       ? !(prefixed || coded || glued)
                    : !letters || startsWith(k, "0x"))
        return false;
    const std::size_t index = static_cast<std::size_t>(&row - kRows);
    groups_.assign(1, {digits, end});
    width_ = end - k;
    // Of base64 cut into words the first may be uncoded: a word of a sentence too, so that a few
    // groups alone are joined to it, and what follows it is joined again from its own start.
    const bool uncoded = !hex && coded == 0;
    if (k >= joinedTo_[index]) readGroups(row, k, end, uncoded ? kUncodedGroups : size());
    const std::size_t groups = groups_.size(), joined = groups_.back().second;
    for (std::size_t j = end; uncoded && coded == 0 && j < joined; ++j)
        coded += (at(j) >= '0' && at(j) <= '9') || (at(j) >= 'A' && at(j) <= 'Z');
    if (coded == 0 && !hex) return false;
    if (!uncoded) joinedTo_[index] = std::max(joinedTo_[index], joined);
    const std::pair<std::size_t, std::size_t> spans[] = {{0, groups}, {1, groups}, {0, 1}};
    for (const auto& [first, last] : spans) {
        if (first >= last || (groups == 1 && first + last > 1)) continue;
        std::size_t count = 0;
        for (std::size_t g = first; g < last; ++g) count += groups_[g].second - groups_[g].first;
        if (count < (hex ? kShortestRun : kShortestBase64)) continue;
        for (const std::size_t skip : {0, 1}) {
            if (skip == 1 && (!hex || count % 2 == 0)) break;
            Run candidate{first == 0 ? k : groups_[first].first, groups_[last - 1].second, {}, 2};
            streamBytes(row, first, last, skip, candidate.bytes);
            candidate.bytes.first.front() = static_cast<std::uint32_t>(candidate.from);
            // Base64 of groups too short alone joined: a quarter of its bytes are enough (a word
            // before it spells nothing).
            if (!hex && candidate.to == joined && end - k < kShortestBase64) candidate.share = 4;
            candidate.resume = groups > 1 ? end : 0;
            streamRuns_.push_back(std::move(candidate));
        }
    }
    return !streamRuns_.empty();
}

// Bytes escapes wrote ("%00%34", "\x34\x00", "\0\064"), where they hold a NUL: UTF-16 (in UTF-8
// they were read as what they spell when they were decoded).
bool RunReader::escapedBytes(std::size_t k, Run& out) const {
    if (!isEscapedByte(text_[k]) || (k > 0 && isEscapedByte(text_[k - 1]))) return false;
    std::size_t end = k;
    bool nul = false;
    for (; end < size() && isEscapedByte(text_[end]); ++end) nul = nul || text_[end].c == 0;
    if (!nul || end - k < kFewestBytes) return false;
    out.bytes.clear();
    out.from = k, out.to = end;
    for (std::size_t j = k; j < end; ++j) out.bytes.add(text_[j].c, j, j);
    return true;
}

// What a run spells, each character from the run's characters its bytes came from (a base64
// character may give bits to two), apart from what precedes it.
std::vector<ReadCharacter> RunReader::spelled(const Run& run) {
    std::vector<ReadCharacter> out;
    if (!readsAsText(run.bytes.bytes, spelled_, run.share)) return out;
    for (const Spelled& s : spelled_) {
        const std::size_t first = run.bytes.first[s.first], last = run.bytes.last[s.last];
        out.push_back({s.c, text_[first].begin, text_[last].end,
                       s.begins || run.bytes.breaks[s.first] || text_[first].apart});
    }
    return out;
}

template <typename Found>
void RunReader::read(const Found& found) {
    Run candidate;
    for (std::size_t k = 0; k < size();) {
        // Each row's reading of a run from here is added; the text reads on after the longest.
        std::size_t end = k;
        std::vector<std::u32string> taken;  // (two rows that read the same, read once)
        const auto take = [&](const Run& run) {
            std::vector<ReadCharacter> text = spelled(run);
            std::u32string spelled;
            for (const ReadCharacter& c : text) spelled += c.c;
            if (text.empty() || std::find(taken.begin(), taken.end(), spelled) != taken.end())
                return true;
            taken.push_back(std::move(spelled));
            end = std::max(end, run.resume ? run.resume : run.to);
            return found(run.from, run.to, std::move(text));
        };
        if (escapedBytes(k, candidate) && !take(candidate)) return;
        for (const Row& row : kRows) {
            if (row.stream && !run(k - 1) && run(k) && stream(row, k, false)) {
                for (const Run& read : streamRuns_) {
                    if (!take(read)) return;
                }
            } else if (!row.stream && pieces(row, k, candidate) && !take(candidate)) {
                return;
            }
        }
        // Hex glued to the word before it ("attem4a0061006d"): the hex that ends the word.
        if (end == k && run(k) && (k == 0 || !run(k - 1))) {
            std::size_t wordEnd = k, hexFrom = k;
            for (; run(wordEnd); ++wordEnd) {
                if (hexValue(at(wordEnd)) < 0) hexFrom = wordEnd + 1;
            }
            if (hexFrom > k && wordEnd - hexFrom >= kShortestRun &&
                stream(kRows[std::size(kRows) - 2], hexFrom, true)) {
                for (const Run& read : streamRuns_) {
                    if (!take(read)) return;
                }
            }
            if (end == k) end = wordEnd;
        }
        k = std::max(end, k + 1);
    }
}

// Each run's reading, and the readings of what it spells, its escapes decoded, to `depth`, within
// `budget` characters. What the bytes spell stands before the run, which is read as written
// after it, apart: a reading adds, and takes nothing away (digits that spell text in hex are a
// number too). What a reading spells stays whole, its own readings after it (a run inside it
// would part it).
void readRunsOf(std::vector<ReadCharacter>& text, int depth, std::size_t& budget) {
    if (text.size() > budget) return;
    budget -= text.size();
    std::vector<ReadCharacter> out, after;
    std::size_t copied = 0;
    bool read = false;
    // What stands before `to` as written; after a reading, apart from it.
    const auto copy = [&](std::size_t to) {
        if (to <= copied) return;
        const std::size_t first = out.size();
        out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(copied),
                   text.begin() + static_cast<std::ptrdiff_t>(to));
        out[first].apart = out[first].apart || read;
        copied = to, read = false;
    };
    RunReader(text, depth > 1)
        .read([&](std::size_t from, std::size_t, std::vector<ReadCharacter> spelled) {
            if (depth < kDeepest) {
                spelled = readEscapes(spelled);
                readRunsOf(spelled, depth + 1, budget);
            }
            if (depth > 1) {
                spelled.front().apart = true;
                after.insert(after.end(), spelled.begin(), spelled.end());
                return true;
            }
            if (out.empty()) out.reserve(text.size() + spelled.size());
            copy(from);
            out.insert(out.end(), spelled.begin(), spelled.end());
            read = true;
            return true;
        });
    text.insert(text.end(), after.begin(), after.end());
    if (out.empty()) return;
    copy(text.size());
    text.swap(out);
}

}  // namespace

std::span<const DumpForm> dumpForms() {
    return kRows;
}

void readTextRuns(std::vector<ReadCharacter>& read) {
    std::size_t budget = kBudgetPerCharacter * read.size() + 64;
    readRunsOf(read, 1, budget);
}

bool holdsARun(std::string_view text) {
    // The reader itself, on the text's characters as written, up to the first run that spells
    // text: what it reads otherwise is what this lets through.
    if (text.empty()) return false;
    const std::vector<ReadCharacter> written = readAsWritten(text);
    bool found = false;
    RunReader(written).read([&](std::size_t, std::size_t, const std::vector<ReadCharacter>&) {
        found = true;
        return false;
    });
    return found;
}

}  // namespace kestrova::platform
