#pragma once
// What the developer's line shows of the gateway's own words in live mode (its status word and
// the reason of a refusal): the words refusals are written in, and nothing that could be an echo
// of what was sent.
//
// The text is read as words (runs of letters, Latin or Bangla, that may hold "_" and, between
// Latin letters, an apostrophe), runs of figures (words that hold a digit: numbers, codes, ids)
// and the marks between them. It is shown when
// - it is at most `maxBytes` bytes and `maxWords` words and runs of figures;
// - every word is a known one: one of the library's lists of the words gateways write their
//   refusals in, English (in lower case, capitalised or in upper case) and Bangla, or one of the
//   library's own request keys ("cus_phone", "tran_id", ...), and no word follows itself. No list
//   holds the name of a number (but Bangla "নয়", "is not", also nine, which cannot repeat) or a
//   letter alone but "a", "এ" and "ও";
// - the marks between them are at most three of the space (one at most) and
//   . , : ; ! ? ' " ( ) - / । ৳ …
// Else none: the line says the text was withheld. A run of figures with nothing but marks
// between its parts (a date, "5,000", "4111 1111", "E2E-1") is shown only when it is one number
// of one or two digits (ASCII or Bangla) that stands alone in none of the values sent; any other
// is written as "#". The host guide gives the argument that no echo of a value sent can pass.

#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

class LiveWords {
public:
    static constexpr std::size_t maxBytes = 240;
    static constexpr std::size_t maxWords = 32;
    // What stands in the line for a run of figures that is not shown.
    static constexpr std::string_view figuresMark = "#";

    // The numbers of one or two digits that stand alone (as a run of figures of their own) in
    // the values sent.
    class SentNumbers {
    public:
        // Reads `value` once, in time linear in its length.
        void addFrom(std::string_view value);
        bool has(unsigned number) const { return number < 100 && numbers_[number]; }

    private:
        std::bitset<100> numbers_;
    };

    // The gateway's `text` as a live line shows it, or none when it is withheld. Reads at most
    // `maxBytes` bytes of it.
    static std::optional<std::string> shown(std::string_view text, const SentNumbers& sent);

    LiveWords() = delete;
};

}  // namespace kestrova
