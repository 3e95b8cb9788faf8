#pragma once
// How a secret and a gateway's text are read to be compared, and the keys of their pieces: the
// part of the secret-pieces rule that building a secret's index and masking a text share.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrova/platform/foundation/TextAsRead.h"

namespace kestrova::pieces {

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

// How a letter that imitates another is read. A confusable skeleton keeps case ("Μ" reads "M",
// its small "μ" itself; "ν" reads "v", its capital "Ν" "N"), so no one order of case folding and
// skeleton lets every capital meet its small letter and every look-alike the letter it imitates.
// Each text is read both ways, and each secret is indexed both ways:
// - `foldedFirst`: case-folded, then its skeleton ("МОСКВА" meets "москва");
// - `asWritten`: the skeleton of the letter as it shows, then case-folded ("JΑΜUΝΑ" meets
//   "Jamuna", "JАМUNА" too); where the skeleton is no Latin letter, a small capital as the letter
//   its name gives ("ᴊ", LATIN LETTER SMALL CAPITAL J) and another small letter as its capital
//   ("μ" as "Μ", "β" as "Β").
// Each is taken to a fixed point (a skeleton's letters folded and their skeletons taken again
// until nothing changes), so that whatever a step makes is read as the next step reads it.
enum class LookAlikes { none, foldedFirst, asWritten };

// What each character that is not ASCII reads as, each way: worked out once a character for every
// reading of the texts read together (a text is read up to four ways: as written and as read,
// with look-alikes read each way), not once a character a reading. It keeps a form for each
// character met, no more than the texts hold.
class CharacterForms {
public:
    struct Forms {
        bool word = false;            // a letter, number, mark or format character
        bool readsOtherwise = false;  // `foldedFirst` and `asWritten` differ
        std::u32string folded;        // as `platform::appendComparable` writes it
        // Where `folded` is not empty: read as `LookAlikes` says.
        std::u32string foldedFirst, asWritten;
    };
    CharacterForms() = default;
    CharacterForms(const CharacterForms&) = delete;  // (its places point into its own map)
    CharacterForms& operator=(const CharacterForms&) = delete;

    const Forms& of(char32_t c) {
        const Recent& recent = recent_[c % recent_.size()];
        return recent.forms && recent.c == c ? *recent.forms : met(c);
    }

private:
    const Forms& met(char32_t c);
    std::unordered_map<char32_t, Forms> known_;
    // The last character met at each of a few places, before the map is asked (a text repeats
    // its letters and marks).
    struct Recent {
        char32_t c = 0;
        const Forms* forms = nullptr;
    };
    std::array<Recent, 64> recent_{};
};

// Appends the comparable characters of `text` (the `index`th of those read together), from
// `token` on; returns the next token number. `characters` are the text's, as written or as read
// (each with its bytes; markup before one stands between it and the one before); letters that
// imitate others are read as `lookAlikes` says. `readsOtherwise`, when given, is set when a
// letter of the text reads otherwise as written than folded first (the other reading is wanted).
// `forms`, when given, keeps the characters' forms for the next reading of the same texts.
std::uint32_t readUnits(const std::vector<platform::ReadCharacter>& characters,
                        LookAlikes lookAlikes, std::uint32_t index, std::uint32_t token,
                        std::vector<Unit>& units, bool* readsOtherwise = nullptr,
                        CharacterForms* forms = nullptr);
// The same of a text as written.
std::uint32_t readUnits(std::string_view text, std::uint32_t index, std::uint32_t token,
                        std::vector<Unit>& units);

// One reading of the texts (as written, or as read), and what the matches marked of it.
struct Reading {
    struct Token {
        std::size_t begin, end;
        std::u32string digits;
        bool number;  // digits alone
    };
    std::vector<Unit> units;
    std::u32string stream;  // the units' characters
    std::vector<char> masked;

    std::vector<char> found;  // what the pieces and spans found, before it is judged
    std::vector<Token> tokens_;
    bool tokensRead_ = false;

    void finish();  // `stream`, `masked` and `found` from `units`
    void mask(std::size_t from, std::size_t to) {
        markedCharacters.fetch_add(to - from, std::memory_order_relaxed);
        for (std::size_t k = from; k < to; ++k) masked[k] = 1;
    }
    // The characters every mask so far has covered, in all readings of the process: the matches'
    // work, which a test of their cost counts (one relaxed addition a mask).
    static inline std::atomic<std::uint64_t> markedCharacters{0};
    // Its tokens, and the digits each spells: a digit alone as it is, a word by
    // `digitsSpelled` (with a tens' name that a digit's name follows, as one number: "twenty"
    // spells "2" before "two"), else none. Read once, when a match first asks.
    const std::vector<Token>& tokens();
    // The end of the token that begins at `at`.
    std::size_t tokenEnd(std::size_t at) const {
        std::size_t end = at;
        while (end < units.size() && units[end].token == units[at].token) ++end;
        return end;
    }
    // Whether the number of units [begin, end) is one of a run of numbers joined by single
    // marks, a date's, a time's or an id's ("2026-12-17", "11:27:43", "B-2026-351"), on the side
    // before it or after it.
    bool joinedBefore(std::size_t begin) const;
    bool joinedAfter(std::size_t end) const;
    // Whether the token that begins at `begin` is joined to the one before it by one mark (any
    // but a space), in the same text.
    bool joinedTo(std::size_t begin) const;
    // Whether the units [begin, end) are part of another value: a letter or a digit goes on
    // within their token on either side ("jamuna" of "jamunashop"), or they are a number joined
    // to a number by one mark but "=" or ":" ("907" of "907.00", "1,907") or to a word by a dash
    // or a connector
    // ("R-907", "ref_907").
    bool insideAValue(std::size_t begin, std::size_t end) const;
    bool joinedToAValue(std::size_t begin, std::size_t end) const;
    // What the pieces and spans found (2 where it tells enough, else 1), masked where it is
    // evidence of a secret: a stretch of found characters that tells enough somewhere and stands
    // as a value of its own, or is long enough to tell on its own (`spanLength` + 2).
    void judgeFound();
};
// Whether `count` characters in a row tell enough of a secret to be evidence of it: they change
// at least twice. A run of one repeated character ("000000"), or a digit and a run of zeros
// ("100000", the round numbers of amounts and references), stands in any text by chance.
bool tellsEnough(const char32_t* c, std::size_t count);
// Three characters in a row from `at` with one space or mark between two of them, as four
// characters ("é-Cr"); false when there is no such mark or more than one.
bool acrossOneMark(const std::vector<Unit>& units, std::size_t at, char32_t (&out)[4]);
// Every character of `text` as compared.
std::u32string comparableOf(std::string_view text);
// The same, each letter that imitates another read as the one it imitates, as texts and secrets
// are compared.
std::u32string foldedOf(std::string_view text);

// A 64-bit finalizer (splitmix64's): the keys' hash, inline, as every look-up and insert asks it.
inline std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return x;
}
// Four characters in a row (a collision only masks more). Inline, as every character of a text
// and of a secret asks it.
inline std::uint64_t pieceKey(const char32_t* c) {
    const std::uint64_t low = static_cast<std::uint64_t>(c[0]) |
                              (static_cast<std::uint64_t>(c[1]) << 21) |
                              (static_cast<std::uint64_t>(c[2]) << 42);
    const std::uint64_t key =
        mix(low) ^ mix(static_cast<std::uint64_t>(c[3]) + 0x9E3779B97F4A7C15ULL);
    return key == 0 ? 1 : key;
}
// Six characters in a row (`SecretPieces::spanLength`; a collision only masks more): three to a
// word of 63 bits (a character is 21), two mixes, as every character asks it.
inline std::uint64_t spanKey(const char32_t* c) {
    const auto three = [](const char32_t* d) {
        return static_cast<std::uint64_t>(d[0]) | (static_cast<std::uint64_t>(d[1]) << 21) |
               (static_cast<std::uint64_t>(d[2]) << 42);
    };
    const std::uint64_t key = mix(three(c) ^ mix(three(c + 3) + 0x9E3779B97F4A7C15ULL));
    return key == 0 ? 1 : key;
}
// Six ASCII characters in a row, exactly; none (0) when one is not ASCII.
std::uint64_t encodedKey(const char32_t* c);
// The value of a token of one to three digits, or none (-1).
int shortNumberOf(std::u32string_view digits);
// The value of a token of one to four digits, or none (-1).
int numberOf(std::u32string_view digits);
// Digits in a row (at most 14; a collision only masks more).
std::uint64_t digitKey(const char32_t* digits, std::size_t count);
// The digits a word spells (a token of letters): a number's name from zero to ninety-nine as ICU
// spells it in English ("seven", "eleven", "twenty"), a digit's name in Bangla, or such names run
// together ("oneonetwo", "twentytwo"); empty when it spells none. `tens`, when given, is set when
// it ends in a tens' name: a digit from one to nine spelled next takes that name's zero
// ("twenty-two").
std::u32string digitsSpelled(std::u32string_view word, bool* tens = nullptr);

}  // namespace kestrova::pieces
