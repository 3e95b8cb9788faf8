#include "kestrova/platform/foundation/TextRunsAsRead.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "kestrova/platform/foundation/Text.h"

namespace kestrova::platform {

namespace {

// A character of a hex or base64 run (either base64 alphabet; its padding is read after).
bool isRunCharacter(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
           c == '/' || c == '-' || c == '_';
}

// What stands between the bytes of a dump: spaces, commas, colons, semicolons, line breaks.
bool isByteSeparator(char32_t c) {
    return c == ' ' || c == ',' || c == ':' || c == ';' || c == '\t' || c == '\n' || c == '\r';
}

// The fewest characters of a run of hex (two UTF-16 characters) and of base64 (four bytes: an
// expiry's "MTIvMzk"), and the fewest bytes of a dump apart and of a stretch read as text.
constexpr std::size_t kShortestRun = 8;
constexpr std::size_t kShortestBase64 = 6;
constexpr std::size_t kFewestBytes = 4;

int base64Value(char32_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0' + 52);
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// A character an escape wrote as one byte ("%34", "\x00", "\064"): below 256, and read from more
// bytes of the text than it is written in.
bool isEscapedByte(const ReadCharacter& c) {
    return c.c <= 0xFF && c.end - c.begin > (c.c < 0x80 ? 1u : 2u);
}

// A run's bytes, each with the characters of the text [first, last] it was read from.
// A byte that begins a word of a dump cut into words (a value of its own, as like as not) begins
// a word of what it spells too.
struct RunBytes {
    std::string bytes;
    std::vector<std::uint32_t> first, last;
    std::vector<char> breaks;
    void clear() {
        bytes.clear();
        first.clear();
        last.clear();
        breaks.clear();
    }
    void add(unsigned value, std::size_t from, std::size_t to, bool apart = false) {
        bytes += static_cast<char>(value & 0xFF);
        first.push_back(static_cast<std::uint32_t>(from));
        last.push_back(static_cast<std::uint32_t>(to));
        breaks.push_back(apart);
    }
};

// A character the bytes spell, with the bytes [first, last] it was read from, and whether it
// begins a stretch.
struct Spelled {
    char32_t c;
    std::uint32_t first, last;
    bool begins;
};

// The stretches of text the bytes spell: UTF-16 by its byte-order mark, or without one the reading
// that spells most of UTF-8 and UTF-16 of either order where a quarter of its units have a zero
// byte on that side (text in a Latin script, digits, marks); UTF-8 by its mark, or else. A stretch
// is characters in a row that print (or are white space), of `kFewestBytes` bytes or more: the
// bytes of an id or a word read as base64 spell controls, unassigned and private characters, and
// the bytes around a secret in a dump may spell nothing. A NUL after a stretch (a C string's end)
// goes with its last character. Returns the bytes the stretches make. The stretches of the bytes
// from `from` read as UTF-8 (`utf16` 0) or UTF-16, big-endian (1) or little-endian (2); the bytes
// they make.
std::size_t decodeAs(std::string_view bytes, std::size_t from, int utf16,
                     std::vector<Spelled>& out) {
    out.clear();
    const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const auto prints = [](char32_t c) {
        return c == '\t' || c == '\n' || c == '\r' || isPrintable(c);
    };
    // Each character in turn, and whether it prints; then the stretches kept.
    std::size_t stretch = 0;  // where the current stretch begins in `out`
    bool open = false;
    const auto close = [&] {
        if (open && out.back().last + 1 - out[stretch].first < kFewestBytes) out.resize(stretch);
        open = false;
    };
    const auto take = [&](char32_t c, std::size_t first, std::size_t last) {
        if (c == 0 && open) {
            out.back().last = static_cast<std::uint32_t>(last);  // the stretch's NUL ends it
            close();
            return;
        }
        if (c == 0 || !prints(c)) {
            close();
            return;
        }
        if (!open) stretch = out.size();
        out.push_back(
            {c, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last), !open});
        open = true;
    };
    if (utf16 != 0) {
        const auto unit = [&](std::size_t at) -> char32_t {
            return utf16 == 1 ? (byteAt(at) << 8) | byteAt(at + 1)
                              : (byteAt(at + 1) << 8) | byteAt(at);
        };
        std::size_t k = from;
        for (; k + 1 < bytes.size(); k += 2) {
            char32_t c = unit(k);
            std::size_t last = k + 1;
            if (isHighSurrogate(c) && k + 3 < bytes.size() && isLowSurrogate(unit(k + 2))) {
                c = 0x10000 + ((c - 0xD800) << 10) + (unit(k + 2) - 0xDC00);
                last = k + 3;
            } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
                c = 0xFFFF;  // half a pair: prints not
            }
            take(c, k, last);
            k = last - 1;
        }
        // A byte left over (the dump cut) goes with the stretch before it.
        if (k < bytes.size() && open) out.back().last = static_cast<std::uint32_t>(k);
    } else {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        const auto length = static_cast<std::int32_t>(bytes.size());
        for (auto k = static_cast<std::int32_t>(from); k < length;) {
            const std::int32_t begin = k;
            UChar32 c;
            U8_NEXT(data, k, length, c);
            take(c < 0 ? 0xFFFF : static_cast<char32_t>(c), static_cast<std::size_t>(begin),
                 static_cast<std::size_t>(k - 1));
        }
    }
    close();
    std::size_t spelled = 0;
    for (std::size_t k = 0, begin = 0; k < out.size(); ++k) {
        if (out[k].begins) begin = out[k].first;
        if (k + 1 == out.size() || out[k + 1].begins) spelled += out[k].last + 1 - begin;
    }
    return spelled;
}

// What a reading scores: its characters, ASCII counted four times (the units of UTF-16 read a
// byte off or in the wrong order, and base64 read from the wrong character, spell characters of
// other scripts).
std::size_t score(const std::vector<Spelled>& read) {
    std::size_t points = 0;
    for (const Spelled& c : read) points += c.c < 0x80 ? 4 : 1;
    return points;
}

std::size_t textOfBytes(std::string_view bytes, std::vector<Spelled>& out) {
    const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    if (bytes.size() >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF)
        return decodeAs(bytes, 2, 1, out);
    if (bytes.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE)
        return decodeAs(bytes, 2, 2, out);
    if (bytes.size() >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF)
        return decodeAs(bytes, 3, 0, out);
    // The reading that scores most.
    std::size_t most = decodeAs(bytes, 0, 0, out), best = score(out);
    // UTF-16 where a quarter of its units or more have a zero byte on one side, of either order
    // from either byte (a byte before it in a dump shifts its units by one).
    std::size_t zeroFirst = 0, zeroSecond = 0;
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
        zeroFirst += byteAt(k) == 0;
        zeroSecond += byteAt(k + 1) == 0;
    }
    const std::size_t units = bytes.size() / 2;
    if (units < 2 || 4 * std::max(zeroFirst, zeroSecond) < units) return most;
    thread_local std::vector<Spelled> other;
    for (const int order : {1, 2}) {
        for (const std::size_t from : {std::size_t{0}, std::size_t{1}}) {
            const std::size_t spelled = decodeAs(bytes, from, order, other);
            if (const std::size_t points = score(other); points > best) {
                best = points, most = spelled;
                out.swap(other);
            }
        }
    }
    return most;
}

// Whether the bytes read as text: stretches of `kFewestBytes` or more that make a `share`th of
// them (a half; a quarter of base64 joined with the words before it), no fewer. The bytes of a
// word or an id read as base64 spell a stretch of four now and then.
bool readsAsText(std::string_view bytes, std::vector<Spelled>& out, std::size_t share) {
    const std::size_t spelled = textOfBytes(bytes, out);
    if (spelled < kFewestBytes || share * spelled < bytes.size()) out.clear();
    return !out.empty();
}

// Whether the run [from, to) of characters is coded: a digit or a capital after its first
// character (a word is read as itself: "Insufficient" is no code).
template <typename At>
bool coded(const At& at, std::size_t from, std::size_t to) {
    for (std::size_t k = from + 1; k < to; ++k) {
        const char32_t c = at(k);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return true;
    }
    return false;
}

// The one reader of byte runs, over the characters of a text (`At` gives the character at an
// index): it calls `spells(from, to, bytes, share)` for each run [from, to) with its bytes, which
// returns whether they spell text (`readsAsText`) and takes it, and `copy(from, to)` for what it
// reads as it is. A run that spells nothing is not looked into again (the work is linear in the
// text). `characters`, when given, are the text's as read, whose escaped bytes are read again as
// bytes.
template <typename At, typename Spells, typename Copy>
void readRuns(std::size_t size, const At& at, const Spells& spells, const Copy& copy,
              const std::vector<ReadCharacter>* characters) {
    RunBytes bytes;
    std::vector<Spelled> text;
    const auto hex = [&](std::size_t k) { return k < size ? hexValue(at(k)) : -1; };
    const auto run = [&](std::size_t k) { return k < size && isRunCharacter(at(k)); };
    const auto prefixAt = [&](std::size_t k) {
        return k + 2 < size && at(k) == '0' && (at(k + 1) == 'x' || at(k + 1) == 'X') &&
               hex(k + 2) >= 0;
    };
    // The hex digits in [from, to) as bytes (what stands between them skipped), from `skip`
    // digits in (a digit missing at an end goes with the byte beside it).
    std::vector<std::uint32_t> positions;
    const auto hexBytes = [&](std::size_t from, std::size_t to, std::size_t skip) {
        positions.clear();
        for (std::size_t k = from; k < to; ++k) {
            if (hex(k) >= 0) positions.push_back(static_cast<std::uint32_t>(k));
        }
        bytes.clear();
        for (std::size_t p = skip; p + 1 < positions.size(); p += 2)
            bytes.add(static_cast<unsigned>(hex(positions[p]) * 16 + hex(positions[p + 1])),
                      positions[p], positions[p + 1],
                      p > skip && positions[p] > positions[p - 1] + 1);
        if (bytes.bytes.empty()) return;
        bytes.first.front() = static_cast<std::uint32_t>(from);
        bytes.last.back() = static_cast<std::uint32_t>(to - 1);
    };
    // Base64 of the run characters in [from, to), white space between groups skipped.
    const auto base64Bytes = [&](std::size_t from, std::size_t to, std::size_t skip) {
        bytes.clear();
        unsigned buffer = 0;
        int bits = 0;
        std::size_t previous = from;
        for (std::size_t k = from; k < to; ++k) {
            const int value = base64Value(at(k));
            if (value < 0) continue;
            if (skip > 0) {
                --skip;
                previous = k + 1;
                continue;
            }
            buffer = (buffer << 6) | static_cast<unsigned>(value);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                // (Six bits a character: a byte's begin in the character before.)
                bytes.add((buffer >> bits) & 0xFF, previous, k);
            }
            buffer &= 0x3F;
            previous = k;
        }
    };
    std::size_t joinedTo = 0;   // base64 groups before this were tried joined already
    std::size_t escapedTo = 0;  // escaped bytes before this were looked at
    for (std::size_t k = 0; k < size;) {
        // Bytes escapes wrote, read again as bytes where they hold a NUL (UTF-16): in UTF-8 they
        // were read as what they spell when they were decoded.
        if (characters && k >= escapedTo && isEscapedByte((*characters)[k])) {
            std::size_t end = k;
            bool nul = false;
            for (; end < size && isEscapedByte((*characters)[end]); ++end)
                nul = nul || (*characters)[end].c == 0;
            escapedTo = end;
            if (nul && end - k >= kFewestBytes) {
                bytes.clear();
                for (std::size_t j = k; j < end; ++j) bytes.add(at(j), j, j);
                if (spells(k, end, bytes, 2)) {
                    k = end;
                    continue;
                }
            }
        }
        if (!run(k) || (k > 0 && run(k - 1))) {
            copy(k, k + 1);
            ++k;
            continue;
        }
        // Bytes apart: two hex digits each, after "0x" (one or two) or none, with the same
        // separator between each two ("34 30", "0x34, 0x30", "34:30"); the last may have lost a
        // digit, which goes with the byte before it.
        {
            const bool prefixed = prefixAt(k);
            std::string separator;
            std::size_t item = k, end = k, count = 0;
            bytes.clear();
            while (prefixed == prefixAt(item)) {
                const std::size_t digits = item + (prefixed ? 2 : 0);
                std::size_t after = digits;
                while (hex(after) >= 0) ++after;
                if (after == digits || after - digits > 2 || run(after)) break;
                if (after - digits == 1 && !prefixed) {
                    if (count > 0)
                        bytes.last.back() = static_cast<std::uint32_t>(after - 1), end = after;
                    break;
                }
                bytes.add(
                    static_cast<unsigned>(after - digits == 2 ? hex(digits) * 16 + hex(digits + 1)
                                                              : hex(digits)),
                    item, after - 1);
                ++count;
                end = after;
                std::string between;
                for (std::size_t next = after;
                     next < size && between.size() < 3 && isByteSeparator(at(next)); ++next)
                    between += static_cast<char>(at(next));
                if (between.empty() || (count > 1 && between != separator)) break;
                separator = between;
                item = after + between.size();
            }
            if (count >= kFewestBytes) {
                if (!spells(k, end, bytes, 2)) copy(k, end);
                k = end;
                continue;
            }
        }
        std::size_t end = k;
        while (run(end)) ++end;
        // Groups of characters apart by one space or line break that each are `one` (a hex dump
        // or base64 cut into words or lines): where the groups from `k` end.
        const auto groupsEnd = [&](std::size_t to, const auto& one) {
            while (true) {
                std::size_t next = to;
                if (next < size && at(next) == '\r') ++next;
                if (next < size && (at(next) == ' ' || at(next) == '\n')) ++next;
                if (next == to || !run(next)) return to;
                std::size_t after = next;
                while (run(after)) ++after;
                if (!one(next, after)) return to;
                to = after;
            }
        };
        const auto allHex = [&](std::size_t from, std::size_t to) {
            for (std::size_t j = from; j < to; ++j) {
                if (hex(j) < 0) return false;
            }
            return true;
        };
        // Hex digits in a row, after "0x" or none, its groups apart or not, a digit missing at
        // either end.
        const std::size_t digits = prefixAt(k) ? k + 2 : k;
        if (allHex(digits, end) && (digits > k || coded(at, k, end))) {
            // Its groups joined, from the first or from the second (a number before the dump), or
            // the first alone; from either digit where they are odd: the reading that scores most.
            const std::size_t joined = groupsEnd(end, allHex);
            std::size_t second = end;
            while (second < joined && hex(second) < 0) ++second;
            std::size_t most = 0, bestFrom = 0, bestTo = 0, bestSkip = 0;
            for (const auto& [from, to] :
                 {std::pair{digits, joined}, std::pair{second, joined}, std::pair{digits, end}}) {
                if (from >= to || (from == second && second == joined)) continue;
                std::size_t count = 0;
                for (std::size_t j = from; j < to; ++j) count += hex(j) >= 0;
                for (const std::size_t skip : {0, 1}) {
                    if (count < kShortestRun || (skip == 1 && count % 2 == 0)) break;
                    hexBytes(from, to, skip);
                    if (!readsAsText(bytes.bytes, text, 2)) continue;
                    if (const std::size_t points = score(text); points > most)
                        most = points, bestFrom = from, bestTo = to, bestSkip = skip;
                }
            }
            bool read = false;
            if (most > 0) {
                hexBytes(bestFrom, bestTo, bestSkip);
                if (bestFrom == digits) bytes.first.front() = static_cast<std::uint32_t>(k);
                if ((read = spells(k, bestTo, bytes, 2))) k = bestTo;
            }
            if (read) continue;
        }
        // Base64, its groups apart or not (a line wrapped, as MIME writes it); its padding shows.
        // (A run of hex, after "0x" or of eight digits, is no group: it is read as hex.)
        const auto base64 = [&](std::size_t to, std::size_t share) {
            // (Digits alone are a number: base64 of anything holds letters.)
            std::size_t characters = 0;
            bool letters = false;
            for (std::size_t j = k; j < to; ++j) {
                characters += run(j);
                const char32_t c = at(j);
                letters = letters || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            }
            if (characters < kShortestBase64 || !letters || !coded(at, k, to)) return false;
            // From its start or, joined, from its second group (a word before the lines), the one
            // that scores most; joined, a quarter of its bytes are enough (a word before it
            // spells nothing).
            std::size_t best = 0, most = 0;
            for (const std::size_t skip : {std::size_t{0}, to == end ? 0 : end - k}) {
                base64Bytes(k, to, skip);
                textOfBytes(bytes.bytes, text);
                if (const std::size_t points = score(text); points > most)
                    best = skip, most = points;
            }
            base64Bytes(k, to, best);
            return spells(k, to, bytes, share);
        };
        if (base64(end, 2)) {
            k = end;
            continue;
        }
        // A group too short to be read alone may be a line of base64 wrapped: read with the
        // groups after it (of three characters or more: two are a byte of a dump in hex).
        if (k >= joinedTo && end - k >= 3 && end - k < kShortestBase64) {
            // (Lines of one width, the last no longer: words of a sentence are none.) Joined in
            // vain, the groups are not joined again but from the last (a word before a dump
            // wrapped is joined with its first line alone).
            bool last = false;
            std::size_t lastFrom = k;
            const std::size_t joined = groupsEnd(end, [&](std::size_t from, std::size_t to) {
                if (last || to - from > end - k || prefixAt(from) ||
                    (to - from >= kShortestRun && allHex(from, to)))
                    return false;
                last = to - from < end - k;
                lastFrom = from;
                return true;
            });
            if (joined != end && base64(joined, 4)) {
                k = joined;
                continue;
            }
            joinedTo = std::max(lastFrom, end);
        }
        copy(k, end);
        k = end;
    }
}

}  // namespace

void readTextRuns(std::vector<ReadCharacter>& read) {
    std::vector<ReadCharacter> out;
    std::vector<Spelled> text;
    out.reserve(read.size());
    const auto at = [&read](std::size_t k) { return read[k].c; };
    const auto copy = [&](std::size_t from, std::size_t to) {
        out.insert(out.end(), read.begin() + static_cast<std::ptrdiff_t>(from),
                   read.begin() + static_cast<std::ptrdiff_t>(to));
    };
    const auto spells = [&](std::size_t from, std::size_t to, const RunBytes& bytes,
                            std::size_t share) {
        if (!readsAsText(bytes.bytes, text, share)) return false;
        // Each stretch read from the run's characters its bytes came from (a base64 character
        // may give bits to two of them), apart from what precedes it; then the run as written,
        // apart too: what the bytes spell is read beside the run, never instead of it (digits
        // that spell text in hex are a number's too).
        for (const Spelled& s : text) {
            const std::size_t first = bytes.first[s.first], last = bytes.last[s.last];
            out.push_back({s.c, read[first].begin, read[last].end,
                           s.begins || bytes.breaks[s.first] || read[first].apart});
        }
        const std::size_t written = out.size();
        copy(from, to);
        out[written].apart = true;
        return true;
    };
    readRuns(read.size(), at, spells, copy, &read);
    read.swap(out);
}

bool holdsARun(std::string_view text) {
    // The reader itself, on the text's characters as written, up to the first run that spells
    // text: what it reads otherwise is what this lets through.
    if (text.empty()) return false;
    const std::vector<ReadCharacter> written = readAsWritten(text);
    bool found = false;
    std::vector<Spelled> spelled;
    const auto at = [&written](std::size_t k) { return written[k].c; };
    readRuns(
        written.size(), at,
        [&](std::size_t, std::size_t, const RunBytes& bytes, std::size_t share) {
            if (found) return false;
            found = readsAsText(bytes.bytes, spelled, share);
            return found;
        },
        [](std::size_t, std::size_t) {}, nullptr);
    return found;
}

}  // namespace kestrova::platform
