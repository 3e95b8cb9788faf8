#include "kestrova/platform/foundation/TextRunsAsRead.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "kestrova/platform/foundation/Text.h"

namespace kestrova::platform {

namespace {

// A character of a hex or base64 run (either base64 alphabet; its padding is read after).
bool isRunCharacter(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '+' || c == '/' || c == '-' || c == '_';
}

// The fewest characters of a run read as text: two UTF-16 characters in hex, six bytes in base64.
constexpr std::size_t kShortestRun = 8;

int base64Value(char32_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0' + 52);
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// The bytes a run spells, with for each the run's characters [first, last] it came from: in hex
// when the run is hex digits of an even number, else in base64 (from the run's start, as a
// decoder reads it).
struct RunBytes {
    std::string bytes;
    std::vector<std::uint32_t> first, last;
};
RunBytes bytesOfRun(const std::vector<ReadCharacter>& run, bool asHex) {
    RunBytes out;
    if (asHex) {
        for (std::size_t k = 0; k + 1 < run.size(); k += 2) {
            out.bytes += static_cast<char>(hexValue(run[k].c) * 16 + hexValue(run[k + 1].c));
            out.first.push_back(static_cast<std::uint32_t>(k));
            out.last.push_back(static_cast<std::uint32_t>(k + 1));
        }
        return out;
    }
    unsigned buffer = 0;
    int bits = 0;
    for (std::size_t k = 0; k < run.size(); ++k) {
        buffer = (buffer << 6) | static_cast<unsigned>(base64Value(run[k].c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.bytes += static_cast<char>((buffer >> bits) & 0xFF);
            // (Six bits a character: a byte's begin in the character before.)
            out.first.push_back(static_cast<std::uint32_t>(k - 1));
            out.last.push_back(static_cast<std::uint32_t>(k));
        }
        buffer &= 0x3F;
    }
    return out;
}

// The characters the bytes spell as text, each with the bytes [first, last] it came from, or
// nothing when they spell none: UTF-16 by its byte-order mark, or without one when three
// characters in four are of the first 256 (text in a Latin script, digits, marks); UTF-8 by its
// mark, or when it is UTF-8. Every character must print (or be white space): the bytes of an id
// or a word read as base64 spell controls, unassigned and private characters.
std::vector<std::pair<char32_t, std::pair<std::uint32_t, std::uint32_t>>> textOfBytes(
    std::string_view bytes) {
    std::vector<std::pair<char32_t, std::pair<std::uint32_t, std::uint32_t>>> out;
    const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const auto prints = [](char32_t c) {
        return c == '\t' || c == '\n' || c == '\r' || isPrintable(c);
    };
    std::size_t from = 0;
    int utf16 = 0;  // 1: big-endian, 2: little-endian
    if (bytes.size() >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF) {
        utf16 = 1, from = 2;
    } else if (bytes.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE) {
        utf16 = 2, from = 2;
    } else if (bytes.size() >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF) {
        from = 3;
    } else if (bytes.size() % 2 == 0) {
        std::size_t highZeroBE = 0, highZeroLE = 0;
        for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
            highZeroBE += byteAt(k) == 0;
            highZeroLE += byteAt(k + 1) == 0;
        }
        const std::size_t units = bytes.size() / 2;
        if (4 * highZeroBE >= 3 * units && highZeroBE >= highZeroLE) utf16 = 1;
        else if (4 * highZeroLE >= 3 * units) utf16 = 2;
    }
    if (utf16 != 0) {
        for (std::size_t k = from; k + 1 < bytes.size(); k += 2) {
            const auto unit = [&](std::size_t at) -> char32_t {
                return utf16 == 1 ? (byteAt(at) << 8) | byteAt(at + 1)
                                  : (byteAt(at + 1) << 8) | byteAt(at);
            };
            char32_t c = unit(k);
            std::size_t last = k + 1;
            if (isHighSurrogate(c) && k + 3 < bytes.size() && isLowSurrogate(unit(k + 2))) {
                c = 0x10000 + ((c - 0xD800) << 10) + (unit(k + 2) - 0xDC00);
                last = k + 3;
            }
            if (!prints(c)) return {};
            out.push_back({c, {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(last)}});
            k = last - 1;
        }
        return out;
    }
    const std::string_view text = bytes.substr(from);
    if (!isValidUTF8(text)) return {};
    for (std::size_t k = 0; k < text.size();) {
        const std::size_t begin = k;
        const char32_t c = decodeUTF8At(text, k);
        if (!prints(c)) return {};
        out.push_back({c, {static_cast<std::uint32_t>(from + begin),
                           static_cast<std::uint32_t>(from + k - 1)}});
    }
    return out;
}

}  // namespace

// Each run of hex digits or base64 that spells text (`textOfBytes`) read as that text.
void readTextRuns(std::vector<ReadCharacter>& read) {
    // (In place: a run spells fewer characters than it has.)
    std::size_t kept = 0;
    std::vector<ReadCharacter> run;
    for (std::size_t k = 0; k < read.size();) {
        if (!isRunCharacter(read[k].c)) {
            read[kept++] = read[k++];
            continue;
        }
        std::size_t end = k;
        while (end < read.size() && isRunCharacter(read[end].c)) ++end;
        run.assign(read.begin() + static_cast<std::ptrdiff_t>(k),
                   read.begin() + static_cast<std::ptrdiff_t>(end));
        std::vector<std::pair<char32_t, std::pair<std::uint32_t, std::uint32_t>>> text;
        RunBytes bytes;
        if (run.size() >= kShortestRun) {
            const bool hex = run.size() % 2 == 0 &&
                             std::all_of(run.begin(), run.end(),
                                         [](const ReadCharacter& c) { return hexValue(c.c) >= 0; });
            for (const bool asHex : {true, false}) {
                if (asHex && !hex) continue;
                if (!asHex && std::any_of(run.begin(), run.end(), [](const ReadCharacter& c) {
                        return base64Value(c.c) < 0;
                    }))
                    continue;
                bytes = bytesOfRun(run, asHex);
                text = textOfBytes(bytes.bytes);
                if (!text.empty()) break;
            }
        }
        if (text.empty()) {
            std::copy(run.begin(), run.end(), read.begin() + static_cast<std::ptrdiff_t>(kept));
            kept += run.size();
        } else {
            for (std::size_t t = 0; t < text.size(); ++t) {
                const ReadCharacter& first = run[bytes.first[text[t].second.first]];
                const ReadCharacter& last = run[bytes.last[text[t].second.second]];
                read[kept++] = {text[t].first, first.begin, last.end, t == 0 || first.apart};
            }
        }
        k = end;
    }
    read.resize(kept);
}

bool holdsARun(std::string_view text) {
    // A run long enough, with a digit or a capital after its first character (a word is read
    // as itself: "Insufficient" is no code).
    std::size_t length = 0;
    bool coded = false;
    for (const char b : text) {
        if (!isRunCharacter(static_cast<unsigned char>(b))) {
            length = 0, coded = false;
            continue;
        }
        coded = coded || (length > 0 && ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z')));
        if (++length >= kShortestRun && coded) return true;
    }
    return false;
}

}  // namespace kestrova::platform
