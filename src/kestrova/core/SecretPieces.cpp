#include "kestrova/core/SecretPieces.h"

#include <algorithm>
#include <utility>

#include "kestrova/platform/foundation/Data.h"
#include "kestrova/platform/foundation/Text.h"

namespace kestrova {

namespace {

// ---- Reading a text as characters compared ----

// A character as compared, with the bytes of the text it comes from.
struct Unit {
    char32_t c = 0;
    std::uint32_t text = 0;  // which of the texts read together
    std::uint32_t begin = 0, end = 0;
    std::uint32_t token = 0;  // letters and numbers with nothing between them are one token
    // What stands between this character and the one before: nothing (0), one space or mark
    // (itself; any space as ' '), or more (kMany).
    char32_t before = 0;
};
constexpr char32_t kMany = 0xFFFFFFFF;

bool isSpace(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Appends the comparable characters of `text` (the `index`th of those read together), from
// `token` on; returns the next token number.
std::uint32_t readUnits(std::string_view text, std::uint32_t index, std::uint32_t token,
                        std::vector<Unit>& units) {
    std::u32string form;
    bool inWord = false;
    char32_t between = kMany;  // a text starts apart from the one before
    int marks = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t c = platform::decodeUTF8At(text, at);
        form.clear();
        const bool word = platform::appendComparable(form, c);
        if (!word) {
            if (inWord) ++token;
            inWord = false;
            const char32_t mark = isSpace(c) ? U' ' : c;
            if (!(mark == U' ' && between == U' ')) ++marks;
            between = marks == 1 ? mark : kMany;
            continue;
        }
        inWord = true;
        if (form.empty()) {
            // A mark or joiner goes with the character before it: masked with it.
            if (!units.empty() && units.back().text == index && units.back().end == start)
                units.back().end = static_cast<std::uint32_t>(at);
            continue;
        }
        for (const char32_t f : form) {
            units.push_back({f, index, static_cast<std::uint32_t>(start),
                             static_cast<std::uint32_t>(at), token, between});
            between = 0;
            marks = 0;
        }
    }
    return inWord ? token + 1 : token;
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

// ---- The encoded forms of a secret ----

constexpr char kHexDigits[] = "0123456789abcdef";

std::string hexOf(std::string_view bytes) {
    std::string out;
    out.reserve(2 * bytes.size());
    for (const char b : bytes) {
        out += kHexDigits[static_cast<unsigned char>(b) >> 4];
        out += kHexDigits[static_cast<unsigned char>(b) & 0xF];
    }
    return out;
}

// Base32 (RFC 4648 section 6), lower case, unpadded.
std::string base32Of(std::string_view bytes) {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char b : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(b);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out += alphabet[(buffer >> bits) & 0x1F];
        }
        buffer &= 0xFF;  // only the bits not yet written are kept
    }
    if (bits > 0) out += alphabet[(buffer << (5 - bits)) & 0x1F];
    return out;
}

// The secret as a query string or quoted-printable writes it: letters and digits as they are,
// every other byte as two hex digits.
std::string escapedOf(std::string_view bytes) {
    std::string out;
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
            out += b;
        } else {
            out += kHexDigits[u >> 4];
            out += kHexDigits[u & 0xF];
        }
    }
    return out;
}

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
                out.emplace_back(comparableOf(language[d]), static_cast<char32_t>('0' + d));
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

// The value of a token of one to three digits, or none (-1).
int shortNumberOf(std::u32string_view digits) {
    if (digits.empty() || digits.size() > 3) return -1;
    int value = 0;
    for (const char32_t d : digits) {
        if (d < '0' || d > '9') return -1;
        value = value * 10 + static_cast<int>(d - '0');
    }
    return value;
}

}  // namespace

// ---- Keys ----

void SecretPieces::Keys::grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    size_ = 0;
    for (const std::uint64_t key : old) {
        if (key != 0) insert(key);
    }
}

void SecretPieces::Keys::reserve(std::size_t count) {
    std::size_t slots = slots_.empty() ? 1024 : slots_.size();
    while (2 * (size_ + count) > slots) slots *= 2;
    if (slots == slots_.size()) return;
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(slots, 0);
    size_ = 0;
    for (const std::uint64_t key : old) {
        if (key != 0) insert(key);
    }
}

void SecretPieces::Keys::insert(std::uint64_t key) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = mix(key) & mask;; at = (at + 1) & mask) {
        if (slots_[at] == key) return;
        if (slots_[at] == 0) {
            slots_[at] = key;
            ++size_;
            return;
        }
    }
}

bool SecretPieces::Keys::contains(std::uint64_t key) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = mix(key) & mask;; at = (at + 1) & mask) {
        if (slots_[at] == key) return true;
        if (slots_[at] == 0) return false;
    }
}

// ---- Secrets ----

void SecretPieces::addSpans(const std::u32string& comparable) {
    for (std::size_t i = 0; i + spanLength <= comparable.size(); ++i)
        spans_.insert(spanKey(comparable.data() + i, spanLength));
}

void SecretPieces::addEncoded(std::string_view form) {
    std::u32string comparable;
    comparable.reserve(form.size());
    for (const char b : form)
        (void)platform::appendComparable(comparable, static_cast<unsigned char>(b));
    // Every `encodedStride`th piece: an echo a few characters longer than a piece holds one of
    // them, and the work of an encoded form is a third of its length.
    // The form's last pieces too: an echo of a whole secret ends where the form ends.
    const auto keep = [&](std::size_t i) {
        if (const std::uint64_t key = encodedKey(comparable.data() + i)) encoded_.insert(key);
    };
    for (std::size_t i = 0; i + encodedPieceLength <= comparable.size(); i += encodedStride)
        keep(i);
    for (std::size_t back = 1; back < encodedStride; ++back) {
        if (comparable.size() >= encodedPieceLength + back)
            keep(comparable.size() - encodedPieceLength - back + 1);
    }
}

void SecretPieces::add(std::string_view secret) {
    secret = secret.substr(0, maxValueBytes);
    std::vector<Unit> units;
    (void)readUnits(secret, 0, 0, units);
    if (units.empty()) return;
    empty_ = false;
    // Room for every piece at once: the sets are laid out once, not grown piece by piece.
    pieces_.reserve(3 * secret.size());
    spans_.reserve(3 * secret.size());
    encoded_.reserve(4 * secret.size());
    std::u32string comparable;
    for (const Unit& unit : units) comparable += unit.c;

    // Short: a secret of fewer than four characters, and groups of one to three digits that
    // stand alone in a secret (the month and year of an expiry).
    if (comparable.size() < pieceLength) {
        if (const int value = shortNumberOf(comparable); value >= 0) {
            shortNumbers_.set(static_cast<std::size_t>(value));
        } else {
            shortWords_.push_back(comparable);
        }
        // Its encoded forms are as short as words: compared whole ("MTIz" is "123" in base64).
        for (const std::string& form :
             {hexOf(secret), platform::base64EncodedString(secret), base32Of(secret)}) {
            std::u32string encoded = comparableOf(form);
            if (encoded.size() < encodedPieceLength) shortWords_.push_back(std::move(encoded));
        }
    }
    for (std::size_t i = 0; i < units.size();) {
        std::size_t end = i;
        std::u32string token;
        while (end < units.size() && units[end].token == units[i].token) token += units[end++].c;
        if (const int value = shortNumberOf(token); value >= 0)
            shortNumbers_.set(static_cast<std::size_t>(value));
        i = end;
    }

    // Pieces as sent and reversed, within its words; and as escaped (one word).
    for (std::size_t i = 0; i + pieceLength <= units.size(); ++i) {
        if (units[i].token != units[i + pieceLength - 1].token) continue;
        pieces_.insert(pieceKey(comparable.data() + i));
        const char32_t back[] = {comparable[i + 3], comparable[i + 2], comparable[i + 1],
                                 comparable[i]};
        pieces_.insert(pieceKey(back));
    }
    // Four characters of it, a space or mark among them ("é-Cr" of "Café-Crème9").
    for (std::size_t i = 0; i + 3 <= units.size(); ++i) {
        char32_t piece[4];
        if (!acrossOneMark(units, i, piece)) continue;
        pieces_.insert(pieceKey(piece));
        const char32_t back[] = {piece[3], piece[2], piece[1], piece[0]};
        pieces_.insert(pieceKey(back));
    }
    // Escaped, where a letter or digit as it is meets an escape ("st40", "40si" of
    // "kestrovatest%40sim"): a piece of letters alone is one above, a piece of escapes alone
    // one of its hex below.
    // A secret mostly of other bytes (another script, binary) is compared in its escapes as hex.
    const std::size_t own =
        static_cast<std::size_t>(std::count_if(secret.begin(), secret.end(), [](char b) {
            const auto u = static_cast<unsigned char>(b);
            return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        }));
    const std::string escapedText = 4 * own >= 3 * secret.size() ? escapedOf(secret) : "";
    std::u32string escaped;
    std::vector<char> plain;  // whether each character of `escaped` is the secret's own
    for (std::size_t at = 0, from = 0; !escapedText.empty() && at < secret.size(); ++at) {
        const auto u = static_cast<unsigned char>(secret[at]);
        const bool own = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        for (std::size_t k = 0; k < (own ? 1u : 2u); ++k) {
            escaped += static_cast<unsigned char>(escapedText[from++]) | 0x20u;
            plain.push_back(own ? 1 : 0);
        }
    }
    const auto mixed = [&plain](std::size_t at, std::size_t width) {
        return std::find(plain.begin() + static_cast<std::ptrdiff_t>(at),
                         plain.begin() + static_cast<std::ptrdiff_t>(at + width),
                         plain[at] ? 0 : 1) !=
               plain.begin() + static_cast<std::ptrdiff_t>(at + width);
    };
    for (std::size_t i = 0; i + pieceLength <= escaped.size(); ++i) {
        if (mixed(i, pieceLength)) pieces_.insert(pieceKey(escaped.data() + i));
    }
    for (std::size_t i = 0; i + spanLength <= escaped.size(); ++i) {
        if (mixed(i, spanLength)) spans_.insert(spanKey(escaped.data() + i, spanLength));
    }
    // Stretches across the spaces and marks between its words, or a text's.
    const std::u32string back(comparable.rbegin(), comparable.rend());
    addSpans(comparable);
    addSpans(back);
    if (comparable.size() >= pieceLength && comparable.size() < spanLength) {
        wholeShort_.push_back(comparable);
        wholeShort_.push_back(back);
    }
    if (escaped != comparable && escaped.size() >= pieceLength && escaped.size() < spanLength)
        wholeShort_.push_back(escaped);

    // Encoded, as sent and with its letters and numbers alone ("4111 1111" as "41111111").
    std::string compact;
    std::uint32_t copiedTo = 0;
    for (const Unit& unit : units) {
        if (unit.end > copiedTo) {
            compact.append(secret.substr(std::max(unit.begin, copiedTo),
                                         unit.end - std::max(unit.begin, copiedTo)));
            copiedTo = unit.end;
        }
    }
    // (Its letters and numbers alone of a secret as short as a card, a phone or a password: a
    // gateway's long token is written as it is.)
    std::vector<std::string_view> sources = {secret};
    if (compact != secret && secret.size() <= 64) sources.emplace_back(compact);
    for (const std::string_view bytes : sources) {
        // Percent escapes of any depth, JSON escapes and character references are read back to
        // hex or to the characters on the text's side (`shown`).
        addEncoded(hexOf(bytes));
        addEncoded(base32Of(bytes));
        // Base64 (base64url spells the same letters and digits) at each alignment: a secret
        // inside a longer text encoded whole starts at any byte of a group of three.
        addEncoded(platform::base64EncodedString(bytes));
        for (const std::size_t shift : {std::size_t{1}, std::size_t{2}}) {
            const std::string shifted =
                platform::base64EncodedString(std::string(shift, '\0') + std::string(bytes));
            addEncoded(std::string_view(shifted).substr(std::min(shifted.size(), shift + 1)));
        }
    }
}

// ---- Texts ----

std::vector<std::string> SecretPieces::shown(const std::vector<std::string_view>& texts) const {
    std::vector<std::string> out;
    out.reserve(texts.size());
    if (empty_) {
        for (const std::string_view text : texts) out.emplace_back(text);
        return out;
    }
    std::vector<Unit> units;
    std::uint32_t token = 0;
    for (std::size_t t = 0; t < texts.size(); ++t)
        token = readUnits(texts[t], static_cast<std::uint32_t>(t), token, units);
    std::vector<char> masked(units.size(), 0);
    const auto maskRange = [&](std::size_t from, std::size_t to) {
        std::fill(masked.begin() + static_cast<std::ptrdiff_t>(from),
                  masked.begin() + static_cast<std::ptrdiff_t>(to), 1);
    };

    // Pieces of the plain and encoded forms.
    std::u32string stream;
    stream.reserve(units.size());
    for (const Unit& unit : units) stream += unit.c;
    for (std::size_t i = 0; i + pieceLength <= stream.size(); ++i) {
        if (units[i].token == units[i + pieceLength - 1].token &&
            pieces_.contains(pieceKey(stream.data() + i)))
            maskRange(i, i + pieceLength);
    }
    for (std::size_t i = 0; i + 3 <= stream.size(); ++i) {
        char32_t piece[4];
        if (acrossOneMark(units, i, piece) && pieces_.contains(pieceKey(piece)))
            maskRange(i, i + 3);
    }
    for (std::size_t i = 0; i + spanLength <= stream.size(); ++i) {
        if (spans_.contains(spanKey(stream.data() + i, spanLength))) maskRange(i, i + spanLength);
    }
    for (const std::u32string& whole : wholeShort_) {
        for (std::size_t at = stream.find(whole); at != std::u32string::npos;
             at = stream.find(whole, at + 1))
            maskRange(at, at + whole.size());
    }
    for (std::size_t i = 0; i + encodedPieceLength <= stream.size(); ++i) {
        const std::uint64_t key = encodedKey(stream.data() + i);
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
                const bool found = asHex ? encoded_.contains(encodedKey(t.data() + i))
                                         : pieces_.contains(pieceKey(t.data() + i));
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
        const int value = shortNumberOf(spelled);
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
            const int value = shortNumberOf(digits);
            if (value >= 0 && shortNumbers_.test(static_cast<std::size_t>(value)))
                maskRange(tokens[i].begin, tokens[end - 1].end);
            for (std::size_t k = 0; k + pieceLength <= digits.size(); ++k) {
                if (pieces_.contains(pieceKey(digits.data() + k)))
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
