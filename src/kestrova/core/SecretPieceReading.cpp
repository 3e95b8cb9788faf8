#include "kestrova/core/SecretPieceReading.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_map>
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

namespace {

bool hasNonASCII(const std::u32string& form) {
    return std::any_of(form.begin(), form.end(), [](char32_t f) { return f >= 0x80; });
}

// Each non-ASCII character of `form` as its skeleton, case-folded, until nothing changes (three
// rounds are more than any skeleton takes; a digit was made ASCII by `appendComparable`).
void toFixedPoint(std::u32string& form) {
    std::u32string next, skeleton;
    for (int round = 0; round < 3 && hasNonASCII(form); ++round) {
        next.clear();
        for (const char32_t f : form) {
            if (f < 0x80) {
                next += f;
                continue;
            }
            skeleton.clear();
            platform::appendSkeleton(skeleton, f);
            for (const char32_t d : skeleton) (void)platform::appendComparable(next, d);
        }
        if (next == form) return;
        form.swap(next);
    }
}

// The skeletons of the Latin letters, capital and small, each with its letter.
struct LatinSkeletons {
    std::unordered_map<std::u32string, char32_t> capital, small;
};
const LatinSkeletons& latinSkeletons() {
    static const LatinSkeletons* const skeletons = [] {
        auto* out = new LatinSkeletons;
        for (char32_t letter = 'A'; letter <= 'Z'; ++letter) {
            for (const char32_t c : {letter, static_cast<char32_t>(letter - 'A' + 'a')}) {
                std::u32string skeleton;
                platform::appendSkeleton(skeleton, c, /*asciiToo=*/true);
                (c < 'a' ? out->capital : out->small).emplace(skeleton, c);
            }
        }
        return out;
    }();
    return *skeletons;
}

// The Latin letter that `c`, whose skeleton is no Latin letter's of its case, imitates, or 0:
// - a small capital, by its name ("LATIN LETTER SMALL CAPITAL J"): the confusable data maps few of
//   them ("ᴊᴀᴍᴜɴᴀ");
// - another small letter, as its capital: a small letter with no look-alike of its own case is
//   a small capital's ("μ" as "Μ", "м" as "М");
// - a letter of no case, as the capital whose skeleton it has (Lisu "ꓲ", as "I", whose skeleton
//   is "l"'s).
char32_t latinLetterImitated(char32_t c, const std::u32string& skeleton) {
    const auto character = static_cast<UChar32>(c);
    const auto& capitals = latinSkeletons().capital;
    const auto capitalOf = [&capitals](const std::u32string& skeleton) -> char32_t {
        const auto found = capitals.find(skeleton);
        return found == capitals.end() ? 0 : found->second;
    };
    if (u_islower(character)) {
        char name[128];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            u_charName(character, U_UNICODE_CHAR_NAME, name, sizeof name, &status);
        const std::string_view named(name, U_SUCCESS(status) && length > 0 ? length : 0);
        constexpr std::string_view smallCapital = " SMALL CAPITAL ";
        if (named.size() > smallCapital.size() &&
            named.substr(named.size() - smallCapital.size() - 1, smallCapital.size()) ==
                smallCapital &&
            named.back() >= 'A' && named.back() <= 'Z')
            return static_cast<char32_t>(named.back());
        const UChar32 capital = u_toupper(character);
        if (capital == character) return 0;
        std::u32string itsSkeleton;
        platform::appendSkeleton(itsSkeleton, static_cast<char32_t>(capital));
        return capitalOf(itsSkeleton);
    }
    if (!u_isupper(character) && !u_istitle(character)) return capitalOf(skeleton);
    return 0;
}

// The comparable forms of the character `c` (not ASCII, a letter or number) read each way;
// `folded` is its comparable form. Kept per thread, a bounded number of them.
struct LookAlikeForms {
    std::u32string foldedFirst, asWritten;
};
const LookAlikeForms& lookAlikeFormsOf(char32_t c, const std::u32string& folded) {
    thread_local std::unordered_map<char32_t, LookAlikeForms> known;
    if (const auto found = known.find(c); found != known.end()) return found->second;
    LookAlikeForms forms{folded, {}};
    toFixedPoint(forms.foldedFirst);
    if (u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER) {
        forms.asWritten = forms.foldedFirst;  // a digit stays a digit
    } else {
        // The letter as it shows: its own skeleton first; a skeleton that is a Latin letter's of
        // the same case is that letter (Greek "Ι" is "I", whose skeleton is that of "l").
        std::u32string skeleton;
        platform::appendSkeleton(skeleton, c);
        const auto& latin = latinSkeletons();
        const auto& sameCase =
            u_isupper(static_cast<UChar32>(c)) || u_istitle(static_cast<UChar32>(c)) ? latin.capital
                                                                                     : latin.small;
        if (const auto found = sameCase.find(skeleton); found != sameCase.end()) {
            (void)platform::appendComparable(forms.asWritten, found->second);
        } else {
            for (const char32_t d : skeleton) (void)platform::appendComparable(forms.asWritten, d);
            toFixedPoint(forms.asWritten);
            // (Its skeleton's letter with its marks stripped, as Greek "η" reads "n", before its
            // name or its capital; "β", whose skeleton is "ß", reads as its capital "Β".)
            const bool aLetter = forms.asWritten.size() == 1 && forms.asWritten[0] >= 'a' &&
                                 forms.asWritten[0] <= 'z';
            if (const char32_t letter = aLetter ? 0 : latinLetterImitated(c, skeleton)) {
                forms.asWritten.clear();
                (void)platform::appendComparable(forms.asWritten, letter);
            }
        }
    }
    if (known.size() >= 4096) known.clear();
    return known.emplace(c, std::move(forms)).first->second;
}

}  // namespace

const CharacterForms::Forms& CharacterForms::met(char32_t c) {
    const auto [at, made] = known_.try_emplace(c);
    Forms& forms = at->second;
    if (made) {
        forms.word = platform::appendComparable(forms.folded, c);
        if (!forms.folded.empty()) {
            const LookAlikeForms& lookAlikes = lookAlikeFormsOf(c, forms.folded);
            forms.foldedFirst = lookAlikes.foldedFirst;
            forms.asWritten = lookAlikes.asWritten;
            forms.readsOtherwise = forms.asWritten != forms.foldedFirst;
        }
    }
    recent_[c % recent_.size()] = {c, &forms};
    return forms;
}

std::uint32_t readUnits(const std::vector<platform::ReadCharacter>& characters,
                        LookAlikes lookAlikes, std::uint32_t index, std::uint32_t token,
                        std::vector<Unit>& units, bool* readsOtherwise, CharacterForms* forms) {
    CharacterForms own;
    CharacterForms& known = forms ? *forms : own;
    units.reserve(units.size() + characters.size());  // (a character is one unit, mostly)
    bool inWord = false;
    char32_t between = kMany;  // a text starts apart from the one before
    int marks = 0;
    const auto apart = [&](char32_t mark) {
        if (inWord) ++token;
        inWord = false;
        if (!(mark == U' ' && between == U' ')) ++marks;
        between = marks == 1 ? mark : kMany;
    };
    const auto append = [&](char32_t f, const platform::ReadCharacter& read) {
        units.push_back({f, index, read.begin, read.end, token, between});
        between = 0;
        marks = 0;
    };
    for (std::size_t k = 0; k < characters.size(); ++k) {
        const platform::ReadCharacter& read = characters[k];
        const char32_t c = read.c;
        if (read.apart) apart(kMany);  // markup: a break, more than one mark
        if (c < 0x80) {
            // ASCII as `platform::appendComparable` writes it: letters folded, digits as they are,
            // the rest no part of a word.
            if (c >= 'A' && c <= 'Z') {
                append(c - 'A' + 'a', read);
            } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                append(c, read);
            } else {
                apart(isSpace(c) ? U' ' : c);
                continue;
            }
            inWord = true;
            continue;
        }
        const CharacterForms::Forms& character = known.of(c);
        if (!character.word) {
            apart(isSpace(c) ? U' ' : c);
            continue;
        }
        // A letter that imitates another is read as the one it imitates (see `LookAlikes`); a
        // digit stays a digit.
        const std::u32string* form = &character.folded;
        if (lookAlikes != LookAlikes::none && !character.folded.empty()) {
            if (readsOtherwise && character.readsOtherwise) *readsOtherwise = true;
            form = lookAlikes == LookAlikes::asWritten ? &character.asWritten
                                                       : &character.foldedFirst;
        }
        inWord = true;
        if (form->empty()) {
            // A mark or joiner goes with the character before it: masked with it. (So does each
            // of the same marks after it, read here at once: a letter may carry hundreds.)
            Unit* before = !units.empty() && units.back().text == index ? &units.back() : nullptr;
            for (const platform::ReadCharacter* mark = &read;;) {
                if (before && before->end == mark->begin) before->end = mark->end;
                if (k + 1 == characters.size() || characters[k + 1].c != c ||
                    characters[k + 1].apart)
                    break;
                mark = &characters[++k];
            }
            continue;
        }
        for (const char32_t f : *form) append(f, read);
    }
    return inWord ? token + 1 : token;
}

std::uint32_t readUnits(std::string_view text, std::uint32_t index, std::uint32_t token,
                        std::vector<Unit>& units) {
    return readUnits(platform::readAsWritten(text), LookAlikes::none, index, token, units);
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

bool Reading::joinedTo(std::size_t begin) const {
    return begin > 0 && begin < units.size() && units[begin].text == units[begin - 1].text &&
           joins(units[begin].before);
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
    found.assign(units.size(), 0);
    tokens_.clear();
    tokensRead_ = false;
}

const std::vector<Reading::Token>& Reading::tokens() {
    if (tokensRead_) return tokens_;
    tokensRead_ = true;
    bool tens = false;  // the token before ends in a tens' name
    for (std::size_t i = 0; i < stream.size();) {
        const std::size_t end = tokenEnd(i);
        const std::u32string_view token(stream.data() + i, end - i);
        Token read{i, end, {}, std::all_of(token.begin(), token.end(), isDigit)};
        const bool after = tens && units[i].text == units[i - 1].text && units[i].before != kMany;
        tens = false;
        if (read.number) {
            if (token.size() == 1) read.digits.push_back(token[0]);
        } else {
            read.digits = digitsSpelled(token, &tens);
        }
        // "twenty-two", "twenty two": one number, the tens' zero this digit.
        if (after && !read.number && read.digits.size() == 1 && read.digits[0] != '0')
            tokens_.back().digits.pop_back();
        tokens_.push_back(std::move(read));
        i = end;
    }
    return tokens_;
}

namespace {

bool isLetter(char32_t c) {
    return c >= 0x80 || (c >= 'a' && c <= 'z');
}

// A dash or a connector ("-", "_", "‐"): the marks that join the parts of one id.
bool joinsAnId(char32_t mark) {
    if (mark == 0 || mark == kMany) return false;
    const auto type = u_charType(static_cast<UChar32>(mark));
    return type == U_DASH_PUNCTUATION || type == U_CONNECTOR_PUNCTUATION;
}

}  // namespace

bool Reading::insideAValue(std::size_t begin, std::size_t end) const {
    const auto sameKind = [](char32_t a, char32_t b) {
        return (isDigit(a) && isDigit(b)) || (isLetter(a) && isLetter(b));
    };
    return (begin > 0 && units[begin - 1].token == units[begin].token &&
            sameKind(units[begin - 1].c, units[begin].c)) ||
           (end < units.size() && units[end].token == units[end - 1].token &&
            sameKind(units[end].c, units[end - 1].c));
}

bool Reading::joinedToAValue(std::size_t begin, std::size_t end) const {
    // A number on the other side of the mark, whole: "907.00", "1,907" (a key's "cvv2=" or
    // "code:" names the value, it is none).
    const auto numberAt = [this](std::size_t at) {
        for (std::size_t k = at; k < units.size() && units[k].token == units[at].token; ++k) {
            if (!isDigit(units[k].c)) return false;
        }
        for (std::size_t k = at; k > 0 && units[k - 1].token == units[at].token; --k) {
            if (!isDigit(units[k - 1].c)) return false;
        }
        return true;
    };
    const auto keyValue = [](char32_t mark) { return mark == '=' || mark == ':'; };
    if ((joinedBefore(begin) && !keyValue(units[begin].before) && numberAt(begin - 1)) ||
        (joinedAfter(end) && !keyValue(units[end].before) && numberAt(end)))
        return true;
    return (begin > 0 && units[begin].text == units[begin - 1].text &&
            joinsAnId(units[begin].before)) ||
           (end < units.size() && units[end].text == units[end - 1].text &&
            joinsAnId(units[end].before));
}

void Reading::judgeFound() {
    constexpr std::size_t kLong = SecretPieces::spanLength + 2;
    // A word here is tokens joined each to the next by one mark but a key's "=" or ":"
    // ("Jamuna$Bridge47", not "pass=hunter"). The last word read, and how far words are masked.
    std::size_t wordBegin = 0, wordEnd = 0, wordsMaskedTo = 0;
    const auto inWord = [this](std::size_t token) {
        return joinedTo(token) && units[token].before != '=' && units[token].before != ':';
    };
    for (std::size_t at = 0; at < found.size();) {
        if (!found[at]) {
            ++at;
            continue;
        }
        std::size_t end = at;
        bool tells = false;
        for (; end < found.size() && found[end]; ++end) tells = tells || found[end] == 2;
        if (tells && (end - at >= kLong || !insideAValue(at, end))) mask(at, end);
        if (tells && end - at >= kLong &&
            std::any_of(stream.begin() + static_cast<std::ptrdiff_t>(at),
                        stream.begin() + static_cast<std::ptrdiff_t>(end), isLetter)) {
            // Long enough to tell on its own, of letters: a word that holds `kLong` of it is
            // masked whole, so that a look-alike read as another letter than the secret's inside
            // it leaves none of its first letters ("JАМUНА$ВRIDGЕ47" with a Cyrillic "Н"). Each
            // word is read once, however many stretches it holds.
            for (std::size_t w = at; w < end; w = wordEnd) {
                if (w >= wordEnd) {
                    const std::size_t before = wordEnd;
                    wordBegin = w;
                    while (wordBegin > before && units[wordBegin - 1].token == units[w].token)
                        --wordBegin;
                    while (wordBegin > before && inWord(wordBegin)) {
                        const std::uint32_t token = units[--wordBegin].token;
                        while (wordBegin > before && units[wordBegin - 1].token == token)
                            --wordBegin;
                    }
                    wordEnd = w;
                    do wordEnd = tokenEnd(wordEnd);
                    while (wordEnd < units.size() && inWord(wordEnd));
                }
                if (std::min(wordEnd, end) - std::max(wordBegin, at) >= kLong &&
                    wordsMaskedTo < wordEnd) {
                    mask(std::max(wordBegin, wordsMaskedTo), wordEnd);
                    wordsMaskedTo = wordEnd;
                }
            }
        }
        at = end;
    }
}

bool tellsEnough(const char32_t* c, std::size_t count) {
    std::size_t changes = 0;
    for (std::size_t k = 1; k < count && changes < 2; ++k) changes += c[k] != c[k - 1];
    return changes >= 2;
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
    (void)readUnits(platform::readAsWritten(text), LookAlikes::foldedFirst, 0, 0, units);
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
    std::uint64_t key = 0x5A;  // never 0; keys of different widths never meet
    for (std::size_t k = 0; k < count; ++k) key = (key << 4) | ((digits[k] - '0') & 0xF);
    return key;
}

int shortNumberOf(std::u32string_view digits) {
    return digits.size() > 3 ? -1 : numberOf(digits);
}

}  // namespace kestrova::pieces
