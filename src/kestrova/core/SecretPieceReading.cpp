#include "kestrova/core/SecretPieceReading.h"

#include <algorithm>
#include <utility>

#include "kestrova/core/SecretPieces.h"
#include "kestrova/platform/foundation/Text.h"

namespace kestrova::pieces {

namespace {

bool isSpace(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::uint32_t readUnits(const std::vector<platform::ReadCharacter>& characters, bool lookAlikes,
                        std::uint32_t index, std::uint32_t token, std::vector<Unit>& units) {
    std::u32string form, skeleton, folded;
    bool inWord = false;
    char32_t between = kMany;  // a text starts apart from the one before
    int marks = 0;
    const auto apart = [&](char32_t mark) {
        if (inWord) ++token;
        inWord = false;
        if (!(mark == U' ' && between == U' ')) ++marks;
        between = marks == 1 ? mark : kMany;
    };
    for (const platform::ReadCharacter& read : characters) {
        const char32_t c = read.c;
        if (read.apart) apart(kMany);  // markup: a break, more than one mark
        form.clear();
        const bool word = platform::appendComparable(form, c);
        if (!word) {
            apart(isSpace(c) ? U' ' : c);
            continue;
        }
        // A letter that imitates another is read as the one it imitates, once case-folded (the
        // skeleton keeps case: "Σ" and "σ" have their own); a digit stays a digit.
        if (lookAlikes &&
            std::any_of(form.begin(), form.end(), [](char32_t f) { return f >= 0x80; })) {
            folded.clear();
            for (const char32_t f : form) {
                if (f < 0x80) {
                    folded += f;
                    continue;
                }
                skeleton.clear();
                platform::appendSkeleton(skeleton, f);
                for (const char32_t d : skeleton) (void)platform::appendComparable(folded, d);
            }
            form.swap(folded);
        }
        inWord = true;
        if (form.empty()) {
            // A mark or joiner goes with the character before it: masked with it.
            if (!units.empty() && units.back().text == index && units.back().end == read.begin)
                units.back().end = read.end;
            continue;
        }
        for (const char32_t f : form) {
            units.push_back({f, index, read.begin, read.end, token, between});
            between = 0;
            marks = 0;
        }
    }
    return inWord ? token + 1 : token;
}

std::uint32_t readUnits(std::string_view text, std::uint32_t index, std::uint32_t token,
                        std::vector<Unit>& units) {
    return readUnits(platform::readAsWritten(text), false, index, token, units);
}

namespace {

bool joins(char32_t between) {
    return between != 0 && between != kMany && between != U' ';
}
bool isDigit(char32_t c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool Reading::joinedBefore(std::size_t begin) const {
    return begin > 0 && begin < units.size() && units[begin].text == units[begin - 1].text &&
           joins(units[begin].before) && isDigit(units[begin - 1].c);
}

bool Reading::joinedAfter(std::size_t end) const {
    return end > 0 && end < units.size() && units[end].text == units[end - 1].text &&
           joins(units[end].before) && isDigit(units[end].c);
}

void Reading::finish() {
    stream.clear();
    stream.reserve(units.size());
    for (const Unit& unit : units) stream += unit.c;
    masked.assign(units.size(), 0);
}

// Three characters in a row from `at` with one space or mark between two of them, as four
// characters ("é-Cr"); false when there is no such mark or more than one.
bool acrossOneMark(const std::vector<Unit>& units, std::size_t at, char32_t (&out)[4]) {
    if (at + 3 > units.size()) return false;
    const char32_t first = units[at + 1].before, second = units[at + 2].before;
    if ((first == 0) == (second == 0) || first == kMany || second == kMany) return false;
    if (first != 0) {
        out[0] = units[at].c, out[1] = first, out[2] = units[at + 1].c, out[3] = units[at + 2].c;
    } else {
        out[0] = units[at].c, out[1] = units[at + 1].c, out[2] = second, out[3] = units[at + 2].c;
    }
    return true;
}

std::u32string foldedOf(std::string_view text) {
    std::vector<Unit> units;
    (void)readUnits(platform::readAsWritten(text), true, 0, 0, units);
    std::u32string out;
    for (const Unit& unit : units) out += unit.c;
    return out;
}

std::u32string comparableOf(std::string_view text) {
    std::u32string out;
    for (std::size_t at = 0; at < text.size();)
        (void)platform::appendComparable(out, platform::decodeUTF8At(text, at));
    return out;
}

// ---- Keys of pieces ----

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return x;
}

// Four characters in a row (a collision only masks more).
std::uint64_t pieceKey(const char32_t* c) {
    const std::uint64_t low = static_cast<std::uint64_t>(c[0]) |
                              (static_cast<std::uint64_t>(c[1]) << 21) |
                              (static_cast<std::uint64_t>(c[2]) << 42);
    const std::uint64_t key =
        mix(low) ^ mix(static_cast<std::uint64_t>(c[3]) + 0x9E3779B97F4A7C15ULL);
    return key == 0 ? 1 : key;
}

// Characters in a row, any number (a collision only masks more).
std::uint64_t spanKey(const char32_t* c, std::size_t length) {
    std::uint64_t key = length;
    for (std::size_t i = 0; i < length; ++i)
        key = mix(key ^ (static_cast<std::uint64_t>(c[i]) << 8));
    return key == 0 ? 1 : key;
}

// Six ASCII characters in a row, exactly; none when one is not ASCII.
std::uint64_t encodedKey(const char32_t* c) {
    std::uint64_t key = 1;
    for (std::size_t i = 0; i < SecretPieces::encodedPieceLength; ++i) {
        if (c[i] >= 0x80) return 0;
        key = (key << 8) | c[i];
    }
    return key;
}

int numberOf(std::u32string_view digits) {
    if (digits.empty() || digits.size() > 4) return -1;
    int value = 0;
    for (const char32_t d : digits) {
        if (d < '0' || d > '9') return -1;
        value = value * 10 + static_cast<int>(d - '0');
    }
    return value;
}

std::uint64_t digitKey(const char32_t* digits, std::size_t count) {
    std::uint64_t key = 0x5A;  // never 0
    for (std::size_t k = 0; k < count; ++k) key = (key << 8) | (digits[k] & 0xFF);
    return key;
}

namespace {

// Digit words (English and Bangla) as compared, with their digits.
const std::vector<std::pair<std::u32string, char32_t>>& digitWords() {
    static const std::vector<std::pair<std::u32string, char32_t>> words = [] {
        const char* const names[][10] = {
            {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"},
            {"শূন্য", "এক", "দুই", "তিন", "চার", "পাঁচ", "ছয়", "সাত", "আট", "নয়"},
        };
        std::vector<std::pair<std::u32string, char32_t>> out;
        for (const auto& language : names) {
            for (int d = 0; d < 10; ++d)
                out.emplace_back(foldedOf(language[d]), static_cast<char32_t>('0' + d));
        }
        return out;
    }();
    return words;
}

}  // namespace

char32_t digitOf(std::u32string_view token) {
    if (token.size() == 1 && token[0] >= '0' && token[0] <= '9') return token[0];
    if (token.size() < 2 || token.size() > 8) return 0;
    for (const auto& [word, digit] : digitWords()) {
        if (word == token) return digit;
    }
    return 0;
}

int shortNumberOf(std::u32string_view digits) {
    return digits.size() > 3 ? -1 : numberOf(digits);
}

}  // namespace kestrova::pieces
