#include "kestrova/gateway/ExchangeLogWords.h"

#include <algorithm>
#include <array>
#include <utility>

#include "kestrova/platform/foundation/Data.h"
#include "kestrova/platform/foundation/Text.h"

namespace kestrova {

namespace {

using platform::CharacterSet;
using platform::LetterCase;

// ---- Reading a text as tokens ----

enum class Kind {
    Letter,      // a letter or mark of any script, or a joiner (ZWNJ, ZWJ) inside a word
    Number,      // a number of any script: digits, circled, superscript, fractions, ...
    Underscore,  // joins the parts of a token ("tran_id")
    Apostrophe,  // ' or ’: inside a token between two letters, else between tokens
    Other,       // anything else stands between tokens
};

struct Unit {
    Kind kind = Kind::Other;
    char32_t c = 0;
};

Kind kindOf(char32_t c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return Kind::Letter;
        if (c >= '0' && c <= '9') return Kind::Number;
        if (c == '_') return Kind::Underscore;
        if (c == '\'') return Kind::Apostrophe;
        return Kind::Other;
    }
    if (c == 0x2019) return Kind::Apostrophe;
    if (c == 0x200C || c == 0x200D) return Kind::Letter;
    if (CharacterSet::letters().contains(c)) return Kind::Letter;
    if (CharacterSet::numbers().contains(c)) return Kind::Number;
    return Kind::Other;
}

// A letter, mark or number as tokens are compared: lower case; a decimal digit of any script as
// its ASCII digit; the Bangla letters with a nukta of their own (ড়, ঢ়, য়) as the letter and the
// nukta, as text in canonical order writes them. Joiners add nothing.
void appendFolded(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return;
    }
    if (c == 0x200C || c == 0x200D) return;
    if (c == 0x09DC || c == 0x09DD || c == 0x09DF) {
        platform::appendUTF8(out, c == 0x09DC ? 0x09A1 : c == 0x09DD ? 0x09A2 : 0x09AF);
        platform::appendUTF8(out, 0x09BC);
        return;
    }
    if (const std::optional<int> digit = platform::decimalDigitValue(c)) {
        out += static_cast<char>('0' + *digit);
        return;
    }
    platform::appendUTF8(out, platform::lowercaseOf(c));
}

struct Token {
    std::size_t begin = 0, end = 0;  // bytes of the text
    std::string folded;              // its letters, marks and numbers, folded
    std::size_t characters = 0;      // in `folded`
    bool hasNumber = false;
    bool digitsOnly = true;  // decimal digits (and "_") alone
    std::size_t digits = 0;
    unsigned value = 0;  // of its first two digits
    bool shapeless = false;  // too long, or of mixed case but not camel case
};

// Whether a part's letters, in order of their case (U upper, L lower; uncased letters are not
// in it), read as words: all lower, all upper, capitalised, or words joined in camel case (an
// optional lower-case start, then words of a capital and two lower-case letters or more).
bool readsAsWords(std::string_view cases) {
    if (cases.empty()) return true;
    const bool upperRest = cases.find('L', 1) == std::string_view::npos;
    const bool lowerRest = cases.find('U', 1) == std::string_view::npos;
    if (lowerRest || (cases[0] == 'U' && upperRest)) return true;
    std::size_t at = cases.find_first_not_of('L');
    while (at < cases.size()) {
        ++at;  // the capital
        const std::size_t lower = std::min(cases.find('U', at), cases.size()) - at;
        if (lower < 2) return false;
        at += lower;
    }
    return true;
}

// Reads `text` (UTF-8) as tokens, at most `limit` of them (one more tells that there are more).
std::vector<Token> tokensOf(std::string_view text, std::size_t limit) {
    std::vector<Token> tokens;
    std::optional<Token> token;
    std::string cases;  // of the current part
    std::size_t partLetters = 0, letters = 0;
    const auto endPart = [&] {
        if (!readsAsWords(cases) || partLetters > 24) token->shapeless = true;
        cases.clear();
        partLetters = 0;
    };
    const auto endToken = [&] {
        if (!token) return;
        endPart();
        if (letters > 40) token->shapeless = true;
        tokens.push_back(std::move(*token));
        token.reset();
        letters = 0;
    };
    std::size_t at = 0;
    bool previousLetter = false;
    while (at < text.size() && tokens.size() <= limit) {
        const std::size_t start = at;
        const char32_t c = platform::decodeUTF8At(text, at);
        Kind kind = kindOf(c);
        if (kind == Kind::Apostrophe) {
            // Inside a token only between two letters ("bank's", "doesn't").
            std::size_t after = at;
            const bool letterAfter =
                after < text.size() && kindOf(platform::decodeUTF8At(text, after)) == Kind::Letter;
            if (!(token && previousLetter && letterAfter)) kind = Kind::Other;
        }
        previousLetter = kind == Kind::Letter;
        if (kind == Kind::Other) {
            endToken();
            continue;
        }
        if (!token) {
            token = Token{};
            token->begin = start;
        }
        token->end = at;
        switch (kind) {
            case Kind::Letter: {
                appendFolded(token->folded, c);
                ++token->characters;
                token->digitsOnly = false;
                ++letters;
                ++partLetters;
                const LetterCase letterCase =
                    c < 0x80 ? (c <= 'Z' ? LetterCase::Upper : LetterCase::Lower)
                             : platform::letterCase(c);
                if (letterCase != LetterCase::None)
                    cases += letterCase == LetterCase::Upper ? 'U' : 'L';
                break;
            }
            case Kind::Number: {
                appendFolded(token->folded, c);
                ++token->characters;
                token->hasNumber = true;
                const std::optional<int> digit =
                    c < 0x80 ? std::optional<int>(static_cast<int>(c - '0'))
                             : platform::decimalDigitValue(c);
                if (!digit) {
                    token->digitsOnly = false;
                } else if (++token->digits <= 2) {
                    token->value = token->value * 10 + static_cast<unsigned>(*digit);
                }
                break;
            }
            default:  // "_" and an apostrophe inside: a part ends
                endPart();
                break;
        }
    }
    endToken();
    return tokens;
}

// ---- Number words ----

// The names of digits and numbers, English and Bangla (folded): a run of them is a number
// spelled out. Sorted by bytes.
// clang-format off
constexpr std::string_view kNumberWords[] = {
    "billion", "crore", "double", "eight", "eighteen", "eighty", "eleven", "fifteen", "fifty",
    "five", "forty", "four", "fourteen", "hundred", "lakh", "million", "nil", "nine", "nineteen",
    "ninety", "one", "seven", "seventeen", "seventy", "six", "sixteen", "sixty", "ten",
    "thirteen", "thirty", "thousand", "three", "triple", "twelve", "twenty", "two", "zero",
    "আট", "এক", "এগারো", "কোটি", "চার", "ছয়", "তিন", "দশ", "দুই", "নয়", "পাঁচ", "বারো",
    "লাখ", "শত", "শূন্য", "সাত", "হাজার",
};
// clang-format on
constexpr bool sortedOnce() {
    for (std::size_t i = 1; i < std::size(kNumberWords); ++i) {
        if (!(kNumberWords[i - 1] < kNumberWords[i])) return false;
    }
    return true;
}
static_assert(sortedOnce(), "the number words are looked up by halving: keep them sorted");

bool isNumberWord(const Token& token) {
    return !token.hasNumber && std::binary_search(std::begin(kNumberWords), std::end(kNumberWords),
                                                  std::string_view(token.folded));
}

// ---- The forms of a value ----

std::string hexOf(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (const char b : bytes) {
        out += digits[static_cast<unsigned char>(b) >> 4];
        out += digits[static_cast<unsigned char>(b) & 0xF];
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

// The value's characters in reverse order.
std::string reversedOf(std::string_view value) {
    std::vector<std::string_view> characters;
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t start = at;
        (void)platform::decodeUTF8At(value, at);
        characters.push_back(value.substr(start, at - start));
    }
    std::string out;
    out.reserve(value.size());
    for (auto it = characters.rbegin(); it != characters.rend(); ++it) out.append(*it);
    return out;
}

// ---- Runs of tokens that stand in a value sent ----

// The suffix automaton of the text's folded tokens, joined: every piece of them is a path from
// its start. Its size is linear in the text's.
class Pieces {
public:
    explicit Pieces(const std::string& joined) {
        root_.fill(-1);
        states_.push_back({});
        for (const char c : joined) extend(static_cast<unsigned char>(c));
        best_.assign(states_.size(), 0);
    }

    // Marks every piece of the text that stands in `spelling`, reading it once.
    void find(std::string_view spelling) {
        int state = 0;
        std::size_t length = 0;
        for (const char ch : spelling) {
            const auto c = static_cast<unsigned char>(ch);
            int next = go(state, c);
            while (next < 0 && state != 0) {
                state = states_[state].link;
                length = states_[state].length;
                next = go(state, c);
            }
            if (next < 0) continue;  // at the start, a byte the text does not hold
            state = next;
            ++length;
            best_[state] = std::max(best_[state], length);
        }
    }

    // After every `find`. A piece found stands with every piece it ends with: the state it ends
    // at is found for its length, and all that the state's link holds is found whole.
    void settle() {
        std::vector<int> order(states_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return states_[a].length > states_[b].length; });
        for (const int state : order) {
            const int link = states_[state].link;
            if (state != 0 && best_[state] > 0 && link >= 0)
                best_[link] = std::max(best_[link], states_[link].length);
        }
    }
    // The path of a piece of the text, a byte on.
    int step(int state, unsigned char c) const { return go(state, c); }
    // Whether the piece of `length` bytes that the path `state` ends at stands in a spelling.
    bool stands(int state, std::size_t length) const { return best_[state] >= length; }

private:
    struct State {
        std::size_t length = 0;
        int link = -1;
        std::vector<std::pair<unsigned char, int>> next;  // a few, but from the start
    };
    std::vector<State> states_;
    std::array<int, 256> root_{};  // the start's moves, looked up at every byte of a spelling
    std::vector<std::size_t> best_;
    int last_ = 0;

    int go(int state, unsigned char c) const {
        if (state == 0) return root_[c];
        for (const auto& [byte, to] : states_[state].next) {
            if (byte == c) return to;
        }
        return -1;
    }
    void set(int state, unsigned char c, int to) {
        if (state == 0) {
            root_[c] = to;
            return;
        }
        for (auto& [byte, target] : states_[state].next) {
            if (byte == c) {
                target = to;
                return;
            }
        }
        states_[state].next.emplace_back(c, to);
    }

    void extend(unsigned char c) {
        const int current = static_cast<int>(states_.size());
        states_.push_back({states_[last_].length + 1, -1, {}});
        int p = last_;
        while (p != -1 && go(p, c) < 0) {
            set(p, c, current);
            p = states_[p].link;
        }
        if (p == -1) {
            states_[current].link = 0;
        } else {
            const int q = go(p, c);
            if (states_[p].length + 1 == states_[q].length) {
                states_[current].link = q;
            } else {
                const int clone = static_cast<int>(states_.size());
                State copy = states_[q];
                copy.length = states_[p].length + 1;
                states_.push_back(std::move(copy));
                while (p != -1 && go(p, c) == q) {
                    set(p, c, clone);
                    p = states_[p].link;
                }
                states_[q].link = clone;
                states_[current].link = clone;
            }
        }
        last_ = current;
    }
};

// A run of tokens joined is compared when it holds at least this many bytes, and at most that
// many (more is the spelling of a whole value, whose pieces are compared).
constexpr std::size_t kShortestRun = 4;
constexpr std::size_t kLongestRun = 96;

}  // namespace

void LiveWords::Sent::addFrom(std::string_view value, bool secret) {
    value = value.substr(0, maxValueBytes);
    if (value.empty()) return;
    // The value without what stands between its tokens, as a gateway may hold it ("4111 1111"
    // as "41111111"); encoded too.
    std::string compact;
    const std::vector<Token> tokens = tokensOf(value, value.size());
    for (const Token& token : tokens)
        compact.append(value.substr(token.begin, token.end - token.begin));
    if (compact == value) compact.clear();
    // A value that is not secret and is one short token is a code chosen among a few (a
    // currency, a language, a yes or no): a refusal names it as a word ("No funds were debited"
    // when "NO" was sent), and its echo tells nothing. Its numbers are compared still.
    const bool code = !secret && tokens.size() == 1 && tokens.front().characters <= 3 &&
                      tokens.front().begin == 0 && tokens.front().end == value.size();
    std::vector<std::string> encoded = {reversedOf(value)};
    for (const std::string_view bytes : {value, std::string_view(compact)}) {
        if (bytes.empty()) continue;
        // Base64url's letters and figures are base64's; a percent-encoded or escaped value
        // writes its letters as they are and its other bytes in hex.
        encoded.push_back(hexOf(bytes));
        encoded.push_back(platform::base64EncodedString(bytes));
        encoded.push_back(base32Of(bytes));
    }
    std::vector<std::string_view> forms = {value};
    forms.insert(forms.end(), encoded.begin(), encoded.end());
    for (const Token& token : tokens) {
        // A number that stands alone in the value as sent.
        if (token.digitsOnly && token.digits >= 1 && token.digits <= 2) numbers_.set(token.value);
    }
    if (code) return;
    for (const std::string_view form : forms) {
        // An encoded form's short tokens are short values' ("MA" is "0" in base64), as common
        // as words: they are compared in runs only.
        const std::size_t shortest = form.data() == value.data() || form.data() == encoded[0].data()
                                         ? 2
                                         : 4;
        std::string spelling;
        for (const Token& token : tokensOf(form, form.size())) {
            if (token.characters >= shortest) tokens_.insert(token.folded);
            spelling += token.folded;
        }
        if (!spelling.empty()) spellings_.push_back(std::move(spelling));
    }
}

std::optional<std::string> LiveWords::shown(std::string_view text, const Sent& sent) {
    if (text.size() > maxBytes || !platform::isValidUTF8(text)) return std::nullopt;
    const std::vector<Token> tokens = tokensOf(text, maxWords);
    if (tokens.size() > maxWords) return std::nullopt;

    enum class Show { AsIs, Figures, Word };  // shown, or hidden as figures or as a word
    std::vector<Show> show(tokens.size(), Show::AsIs);

    // Runs of figures and number words: one number word, or one small number that stands alone
    // in no value sent, is shown.
    for (std::size_t i = 0; i < tokens.size();) {
        const auto figure = [&](std::size_t k) {
            return tokens[k].hasNumber || isNumberWord(tokens[k]);
        };
        if (!figure(i)) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < tokens.size() && figure(end)) ++end;
        const Token& one = tokens[i];
        const bool alone =
            end == i + 1 && (!one.hasNumber || (one.digitsOnly && one.digits <= 2 &&
                                                !sent.hasNumber(one.value)));
        if (!alone) std::fill(show.begin() + static_cast<std::ptrdiff_t>(i),
                              show.begin() + static_cast<std::ptrdiff_t>(end), Show::Figures);
        i = end;
    }

    // Tokens of a value sent, and tokens that read as no word.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (show[i] != Show::AsIs) continue;
        const Token& token = tokens[i];
        if (token.hasNumber) continue;  // a number is hidden where it stands alone in a value
        if ((token.characters >= 2 && sent.tokens_.count(token.folded)) || token.shapeless) {
            show[i] = Show::Word;
        }
    }

    // Runs of tokens whose letters and figures, joined, stand in a value sent.
    std::string joined;
    std::vector<std::size_t> starts;
    for (const Token& token : tokens) {
        starts.push_back(joined.size());
        joined += token.folded;
    }
    starts.push_back(joined.size());
    Pieces pieces(joined);
    for (const std::string& spelling : sent.spellings_) pieces.find(spelling);
    pieces.settle();
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        int state = 0;
        std::size_t at = starts[i];
        for (std::size_t j = i; j < tokens.size() && starts[j + 1] - starts[i] <= kLongestRun;
             ++j) {
            for (; at < starts[j + 1]; ++at) state = pieces.step(state, static_cast<unsigned char>(joined[at]));
            const std::size_t length = starts[j + 1] - starts[i];
            if (j == i || length < kShortestRun || !pieces.stands(state, length)) continue;
            for (std::size_t k = i; k <= j; ++k) {
                if (show[k] == Show::AsIs)
                    show[k] = tokens[k].hasNumber ? Show::Figures : Show::Word;
            }
        }
    }

    // The text with each run of tokens hidden alike (with nothing but marks between them) as one
    // mark.
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < tokens.size();) {
        if (show[i] == Show::AsIs) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < tokens.size() && show[end] == show[i]) ++end;
        out.append(text.substr(copied, tokens[i].begin - copied));
        out.append(show[i] == Show::Word ? wordMark : figuresMark);
        copied = tokens[end - 1].end;
        i = end;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace kestrova
