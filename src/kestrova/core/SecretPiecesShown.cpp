// Masking a text against the pieces of the secrets added.

#include <algorithm>
#include <utility>

#include "kestrova/core/SecretPieceReading.h"
#include "kestrova/core/SecretPieces.h"

namespace kestrova {

namespace {

// ---- Digit words ----

// Digit words (English and Bangla) as compared, with their digits. A run of them spells a number.
const std::vector<std::pair<std::u32string, char32_t>>& digitWords() {
    static const std::vector<std::pair<std::u32string, char32_t>> words = [] {
        const char* const names[][10] = {
            {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"},
            {"শূন্য", "এক", "দুই", "তিন", "চার", "পাঁচ", "ছয়", "সাত", "আট", "নয়"},
        };
        std::vector<std::pair<std::u32string, char32_t>> out;
        for (const auto& language : names) {
            for (int d = 0; d < 10; ++d)
                out.emplace_back(pieces::comparableOf(language[d]), static_cast<char32_t>('0' + d));
        }
        return out;
    }();
    return words;
}

// The digit a token spells (a digit, or a digit word), or 0.
char32_t digitOf(const std::u32string& token) {
    if (token.size() == 1 && token[0] >= '0' && token[0] <= '9') return token[0];
    for (const auto& [word, digit] : digitWords()) {
        if (word == token) return digit;
    }
    return 0;
}

}  // namespace

// ---- Texts ----

std::vector<std::string> SecretPieces::shown(const std::vector<std::string_view>& texts) const {
    std::vector<std::string> out;
    out.reserve(texts.size());
    if (empty_) {
        for (const std::string_view text : texts) out.emplace_back(text);
        return out;
    }
    std::vector<pieces::Unit> units;
    std::uint32_t token = 0;
    for (std::size_t t = 0; t < texts.size(); ++t)
        token = pieces::readUnits(texts[t], static_cast<std::uint32_t>(t), token, units);
    std::vector<char> masked(units.size(), 0);
    const auto maskRange = [&](std::size_t from, std::size_t to) {
        std::fill(masked.begin() + static_cast<std::ptrdiff_t>(from),
                  masked.begin() + static_cast<std::ptrdiff_t>(to), 1);
    };

    // Pieces of the plain and encoded forms.
    std::u32string stream;
    stream.reserve(units.size());
    for (const pieces::Unit& unit : units) stream += unit.c;
    for (std::size_t i = 0; i + pieceLength <= stream.size(); ++i) {
        if (units[i].token == units[i + pieceLength - 1].token &&
            pieces_.contains(pieces::pieceKey(stream.data() + i)))
            maskRange(i, i + pieceLength);
    }
    for (std::size_t i = 0; i + 3 <= stream.size(); ++i) {
        char32_t piece[4];
        if (pieces::acrossOneMark(units, i, piece) && pieces_.contains(pieces::pieceKey(piece)))
            maskRange(i, i + 3);
    }
    for (std::size_t i = 0; i + spanLength <= stream.size(); ++i) {
        if (spans_.contains(pieces::spanKey(stream.data() + i, spanLength)))
            maskRange(i, i + spanLength);
    }
    for (const std::u32string& whole : wholeShort_) {
        for (std::size_t at = stream.find(whole); at != std::u32string::npos;
             at = stream.find(whole, at + 1))
            maskRange(at, at + whole.size());
    }
    for (std::size_t i = 0; i + encodedPieceLength <= stream.size(); ++i) {
        const std::uint64_t key = pieces::encodedKey(stream.data() + i);
        if (key == 0 || !encoded_.contains(key)) continue;
        // An encoded form is letters and digits alone, as common as a word's ends: a window that
        // begins with the last character of a word before it ("passwd" before "u0043...") or
        // ends with the first of one after it leaves that character, which the next window
        // masks when it is the echo's.
        const std::size_t last = i + encodedPieceLength - 1;
        std::size_t from = units[i].token != units[i + 1].token ? i + 1 : i;
        std::size_t to = units[last].token != units[last - 1].token ? last : last + 1;
        // Only every third piece of a form is kept: the characters of the echo before and after
        // the piece in its word (two at most) are the form's too.
        for (std::size_t k = 1;
             k < encodedStride && from > 0 && units[from - 1].token == units[from].token &&
             stream[from - 1] < 0x80;
             ++k)
            --from;
        for (std::size_t k = 1; k < encodedStride && to < units.size() &&
                                units[to].token == units[to - 1].token && stream[to] < 0x80;
             ++k)
            ++to;
        maskRange(from, to);
    }

    // Escapes read back, word by word: a percent escape of any depth ("%34", "%2534",
    // "%25252534": the "25"s left out) and a JSON escape of a byte ("\u0034") as the hex of the
    // byte, compared with the secrets' hex; a decimal character reference ("&#52;") as its
    // character, compared with the secrets themselves. A word of anything else ends a run.
    {
        struct Read {
            std::u32string text;
            std::vector<std::pair<std::size_t, std::size_t>> words;  // units of each character
        };
        Read hex, characters;
        // The bytes the references stand for (UTF-8), with the units of each.
        std::string referred;
        std::vector<std::pair<std::size_t, std::size_t>> referredWords;
        const auto check = [&](Read& read, bool asHex) {
            const std::u32string& t = read.text;
            const std::size_t width = asHex ? encodedPieceLength : pieceLength;
            for (std::size_t i = 0; i + width <= t.size(); ++i) {
                const bool found = asHex ? encoded_.contains(pieces::encodedKey(t.data() + i))
                                         : pieces_.contains(pieces::pieceKey(t.data() + i));
                if (found) maskRange(read.words[i].first, read.words[i + width - 1].second);
            }
            read.text.clear();
            read.words.clear();
        };
        const auto checkReferred = [&] {
            for (std::size_t at = 0; at < referred.size();) {
                const std::size_t start = at;
                const char32_t c = platform::decodeUTF8At(referred, at);
                const std::size_t before = characters.text.size();
                (void)platform::appendComparable(characters.text, c);
                for (std::size_t k = before; k < characters.text.size(); ++k)
                    characters.words.emplace_back(referredWords[start].first,
                                                  referredWords[at - 1].second);
            }
            referred.clear();
            referredWords.clear();
            check(characters, false);
        };
        const auto isHex = [](char32_t c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        };
        for (std::size_t i = 0; i <= units.size();) {
            std::size_t end = i;
            while (end < units.size() && units[end].token == units[i].token) ++end;
            const std::u32string_view word(stream.data() + i, end - i);
            std::u32string_view bytes;
            if (word.size() == 5 && word.substr(0, 3) == U"u00" && isHex(word[3]) &&
                isHex(word[4])) {
                bytes = word.substr(3);
            } else if (!word.empty() && word.size() % 2 == 0 &&
                       std::all_of(word.begin(), word.end(), isHex)) {
                bytes = word;
                while (bytes.size() > 2 && bytes.substr(0, 2) == U"25") bytes.remove_prefix(2);
            }
            if (bytes.empty()) {
                check(hex, true);
            } else {
                for (const char32_t c : bytes) {
                    hex.text += c;
                    hex.words.emplace_back(i, end);
                }
            }
            bool reference = false;
            if (i < end && word.size() <= 3 &&
                std::all_of(word.begin(), word.end(),
                            [](char32_t c) { return c >= '0' && c <= '9'; })) {
                const std::string_view text = texts[units[i].text];
                const std::size_t begin = units[i].begin;
                int value = 0;
                for (const char32_t d : word) value = value * 10 + static_cast<int>(d - '0');
                if (begin >= 2 && text.substr(begin - 2, 2) == "&#" && value < 0x100) {
                    referred += static_cast<char>(value);
                    referredWords.emplace_back(i, end);
                    reference = true;
                }
            }
            if (!reference) checkReferred();
            if (end == units.size()) {
                check(hex, true);
                checkReferred();
                break;
            }
            i = end;
        }
    }

    // Tokens: short secrets whole, and runs of digits and digit words as the number they spell.
    struct Token {
        std::size_t begin, end;  // units
        char32_t digit;
    };
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < units.size();) {
        std::size_t end = i;
        while (end < units.size() && units[end].token == units[i].token) ++end;
        const std::u32string_view spelled(stream.data() + i, end - i);
        const int value = pieces::shortNumberOf(spelled);
        bool shortSecret = value >= 0 && shortNumbers_.test(static_cast<std::size_t>(value));
        for (const std::u32string& word : shortWords_) shortSecret = shortSecret || word == spelled;
        if (shortSecret) maskRange(i, end);
        tokens.push_back({i, end, digitOf(std::u32string(spelled))});
        i = end;
    }
    for (std::size_t i = 0; i < tokens.size();) {
        std::size_t end = i;
        std::u32string digits;
        while (end < tokens.size() && tokens[end].digit != 0) digits += tokens[end++].digit;
        if (end - i >= 2) {
            const int value = pieces::shortNumberOf(digits);
            if (value >= 0 && shortNumbers_.test(static_cast<std::size_t>(value)))
                maskRange(tokens[i].begin, tokens[end - 1].end);
            for (std::size_t k = 0; k + pieceLength <= digits.size(); ++k) {
                if (pieces_.contains(pieces::pieceKey(digits.data() + k)))
                    maskRange(tokens[i + k].begin, tokens[i + k + pieceLength - 1].end);
            }
        }
        i = end == i ? i + 1 : end;
    }

    // Each text with its masked stretches, and what stands between two of them, as one mark.
    std::size_t u = 0;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const std::string_view text = texts[t];
        std::string shown;
        std::size_t copied = 0;
        while (u < units.size() && units[u].text == t) {
            if (!masked[u]) {
                ++u;
                continue;
            }
            const std::size_t from = std::max<std::size_t>(units[u].begin, copied);
            std::size_t to = units[u].end;
            while (u < units.size() && units[u].text == t && masked[u])
                to = std::max<std::size_t>(to, units[u++].end);
            shown.append(text.substr(copied, from - copied));
            shown.append(mark);
            copied = to;
        }
        shown.append(text.substr(copied));
        out.push_back(std::move(shown));
    }
    return out;
}

std::string SecretPieces::shown(std::string_view text) const {
    return std::move(shown(std::vector<std::string_view>{text}).front());
}

}  // namespace kestrova
