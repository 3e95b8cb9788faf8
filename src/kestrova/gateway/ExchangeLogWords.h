#pragma once
// What the developer's line shows of the gateway's own words in live mode (its status word and
// the reason of a refusal): every word the gateway wrote, in any script, but what could be an
// echo of a value the payment sent. What must not show is known: the values sent. So the rule is
// built from them, not from a list of the words refusals use.
//
// The text is read as tokens (runs of letters, marks and figures of any script, that may hold
// "_", and an apostrophe between two letters) and what stands between them (spaces and
// punctuation, shown as they are). A token is hidden when it could be (a piece of) a value sent:
// - a token of a value sent, compared case folded and on its letters and figures alone
//   ("secure_payment" is "SECUREPAYMENT"), the value taken as sent and in the forms an echo
//   writes it in: reversed, in hex (percent escapes and hex dumps), base64 (and base64url),
//   base32. Only tokens of two characters or more (four, of an encoded form) are compared
//   alone, and not those of a value that is no secret and one short token (a currency, a
//   language, "NO": a code chosen among a few, which a refusal names as a word);
// - a run of two tokens or more, with anything but tokens between them, whose letters and figures
//   joined (4 to 96 bytes) stand in one of those forms: a value spaced out, split by marks,
//   wrapped in words;
// - a run of figures (tokens that hold a number, of any script) and number words ("four one",
//   "চার এক"): shown only when it is one number word, or one number of one or two digits that
//   stands alone in no value sent; else "#". Spelled digits, grouped digits, dates and amounts
//   are "#";
// - a token longer than any word (a part between "_" of more than 24 letters, or more than 40
//   in all), or one of mixed case that is not words joined in camel case ("riskScoreTooHigh",
//   "bKash" pass, "eFNLOTNKMkFMUTA" does not): a key, token or id, of a value sent in some form
//   not tried.
// Hidden tokens of a kind with nothing but marks between them are written as one mark: "#" for
// figures, "*" for other tokens. A text over `maxBytes` bytes or `maxWords` tokens, or not UTF-8, is withheld
// whole: the line says how long it was.
//
// What this stops is an accidental echo: a gateway that quotes what it received, in any of the
// forms above, cased, spaced or cut into pieces. No rule can stop a gateway that codes a value
// on purpose ("Card 40 a 12 a 88 ..." for a card number): it writes other words. The host guide
// says so.

#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrova {

class LiveWords {
public:
    // A refusal is a sentence or two: 300 bytes hold two sentences of English or one hundred
    // Bangla characters.
    static constexpr std::size_t maxBytes = 300;
    static constexpr std::size_t maxWords = 48;
    // What stands in the line for hidden figures, and for any other hidden token.
    static constexpr std::string_view figuresMark = "#";
    static constexpr std::string_view wordMark = "*";

    // The values sent, as the line compares the gateway's words with them.
    class Sent {
    public:
        // Reads the first `maxValueBytes` bytes of `value`, in time linear in their length. A
        // value that is not `secret` and is one token of three characters or fewer (a currency,
        // a language, "NO") is a code chosen among a few: only its number is compared.
        void addFrom(std::string_view value, bool secret = true);
        // Of each value, what is compared: a line shows less.
        static constexpr std::size_t maxValueBytes = 512;

        // Whether `number` (of one or two digits) stands alone in a value sent.
        bool hasNumber(unsigned number) const { return number < 100 && numbers_[number]; }

    private:
        friend class LiveWords;
        std::bitset<100> numbers_;
        // The folded tokens of two characters or more of every form of every value.
        std::unordered_set<std::string> tokens_;
        // Every form of every value: its folded letters and figures, joined.
        std::vector<std::string> spellings_;
    };

    // The gateway's `text` as a live line shows it, or none when it is withheld. Reads at most
    // `maxBytes` bytes of it; its work is linear in that and in the size of what was sent.
    static std::optional<std::string> shown(std::string_view text, const Sent& sent);

    LiveWords() = delete;
};

}  // namespace kestrova
