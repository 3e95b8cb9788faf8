#pragma once
// What of a gateway's free text may be shown to a person (the developer's line, the customer's
// toast or alert): all of it but what could be a piece of a secret that was sent. What must not
// show is known, the secrets; so the rule is built from them, not from a list of the words
// refusals use, and every word, code and number that is in no secret is shown as written.
//
// A text is first read as its reader would read it (`platform::readAsAReaderDoes`: percent, JSON
// and C escapes, HTML references of every form and markup, the bytes a program dumps in hex or
// base64), and compared twice, as written and as read. Texts and secrets are compared for what they spell: each character as
// `platform::appendComparable` writes it (compatibility form, fully case-folded, marks stripped,
// digits of any script as ASCII), then each non-ASCII letter as the letter it imitates (its
// confusable skeleton: Cyrillic "а" as "a"; where that is no Latin letter, a small capital by its
// name, another small letter as its capital: `pieces::LookAlikes`); only letters and numbers are
// compared, and a word is a run of them with nothing else between (markup stands between). A
// stretch of the text is masked when:
// - four of its characters in a row, in one word, stand in a row in one word of a secret of
//   fewer than `longSecretLength` letters and numbers (a password, a card, a phone): as sent
//   ("Greenbazaar****", "'greenbaz...'" for "Greenbazaar2024"), or three of them with one space
//   or mark among them ("é-Cr" of "Café-Crème9"), not in what a dump spells (an order's key that
//   spells "test", a word of "kestrovatest@sim"; a secret dumped is found by six in a row). Four digits that stand within a group of digits
//   of a secret with letters (the year of "Greenbazaar2026") are no piece: that group is masked
//   where a number of the text equals it, as a short group is (below), but in a date or a time;
// - six of its characters in a row stand in a row in a secret, as sent or reversed, whatever
//   stands between them, in the text or in the secret ("h u n t e r", "<td>4111</td><td>1111",
//   a password split between a status and a reason), or in the secret escaped as a query string
//   or quoted-printable writes it ("kestrovatest=40sim"), or a whole secret of four or five does;
//   eight of them with a letter among them mask the words (joined by single marks) that hold
//   eight, whole ("JАМUНА$ВRIDGЕ47": a look-alike read as another letter leaves no first letters);
// - six of them in a row stand in a row in the secret's base32, in an echo of eight or more
//   (about four characters of the secret; see `encodedStride`), of the secret as sent and of its
//   letters and numbers alone (hex and base64 are read back by the text's reader, whatever
//   separates their bytes);
// - it is a short secret, whole. A secret of fewer than four characters (a CVV "737") cannot be
//   told from any other small number by its pieces: a number that stands alone in the text (or
//   spelled in numbers' names, "seven three seven", "seven thirty-seven") is masked when its
//   value equals a secret of one to three digits or such a group of digits that stands alone in
//   a secret shorter than `longSecretLength`, a group of four or five when it equals it (not as
//   one of a run of three numbers or more joined by one mark, a date's or a time's:
//   "2026-12-17"), and a word when it equals a short secret of letters or one of its encoded
//   forms too short for a piece ("MTIz" for "123").
// By its form (`SecretForm`):
// - a number (`digits`: a card, a phone, a one-time password) is compared on the text's digits
//   alone, whatever stands between them (spaces, letters, markup, field names, references, numbers'
//   names): six of its digits in order (all of one of four or five) are masked, digit by digit;
//   of a card (`card`), its first six and its last four, alone or with something between them
//   ("R-4012", "401288XXXXXX1881"), are no piece: every receipt prints them;
// - an expiry (`expiry`, "09/28") is masked where its month and year stand as two numbers in a
//   row of the text (whatever between: "month 9, year 28", "09/2028"), or as one ("0928"), and
//   not as two of a run of numbers joined by marks (a date's or a time's, "2026-09-28",
//   "09:28:10"); its numbers alone are a day's or a count's too;
// - a card's record: where a run of values joined each to the next by one mark holds two of the
//   payment's values ("4012888888881881,09/28,737", "737/0928"; the card's first six or last
//   four, and a month and a year, count: "****1881,737", "737/0130"), the CVV's value and the
//   expiry's numbers in it are masked, whatever joins them (alone in such a run they are an
//   id's, an amount's or a date's: "R-737", "737.00", "2026-09-28");
// - an e-mail address (`email`) is compared by what stands before its "@": its domain is the
//   mail provider's name ("gmail"), which refusals write.
// The texts given together are read as one (a password split across a status and a reason is
// caught); each is written with every masked stretch (and whatever stands between two of them
// that is no letter or number) as one `mark`.
//
// The work is bounded by what was sent and linear in the text: the pieces of every form of every
// secret are hashed once into sets when the secret is added (of each secret only its first
// `maxValueBytes` bytes, more than a line shows), the text is read once each way, and each of its
// characters costs a few look-ups; a masked stretch is marked once.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kestrova/core/SecretPieceReading.h"

namespace kestrova {

// How a gateway's text is compared with a secret (see above).
enum class SecretForm { text, digits, card, expiry, email };

namespace pieces {
struct Reading;
}

class SecretPieces {
public:
    // Of each secret, what is compared.
    static constexpr std::size_t maxValueBytes = 512;
    // Characters in a row shared with a secret: within a word of the text and of the secret,
    // across spaces and marks, and with a secret's encoded form.
    static constexpr std::size_t pieceLength = 4;
    static constexpr std::size_t spanLength = 6;  // (`pieces::spanKey` reads six)
    static constexpr std::size_t encodedPieceLength = 6;
    // Of a card this many digits in order, and of a password this many characters in a row (one
    // of them a letter), are masked whatever they spell: that a stretch changes character twice
    // (`pieces::tellsEnough`) holds back what shorter stretches share with round amounts by
    // chance, not most of a card of repeated digits ("555555555555444" of "5555555555554444").
    static constexpr std::size_t cardRunLength = 8;
    // A secret of this many letters and numbers or more (a key or token handed out at random) is
    // compared in spans and encoded forms alone: five of its characters, or a group of a few
    // digits between its marks, tell nothing of it, while they stand by chance in about one
    // gateway message in ten that carries ids, codes or times.
    static constexpr std::size_t longSecretLength = 24;
    // Of an encoded form every third piece is kept: an encoded echo of eight characters or more
    // holds one (and its ends, a character or two that spell less than one of the secret's, may
    // stay).
    static constexpr std::size_t encodedStride = 3;
    // What stands for a masked stretch.
    static constexpr std::string_view mark = "*";

    // Adds a secret (its first `maxValueBytes` bytes), in time linear in its length.
    void add(std::string_view secret, SecretForm form = SecretForm::text);
    // Lays out, once, room for the encoded forms of secrets of these sizes, about to be added
    // (each add then finds it; their other keys depend on how they read, and are made room for
    // as each is added).
    void reserve(const std::vector<std::size_t>& secretSizes);
    bool empty() const { return empty_; }

    // The texts read as one, each as it may be shown. A text that is not UTF-8 is read as its
    // valid characters, the rest shown as it is (the caller escapes what does not print).
    std::vector<std::string> shown(const std::vector<std::string_view>& texts) const;
    // The same, of each text only its first `shownBytes[i]` written (each a character's end):
    // judged with what follows them, so that a secret across the cut shows nothing.
    std::vector<std::string> shown(const std::vector<std::string_view>& texts,
                                   const std::vector<std::size_t>& shownBytes) const;
    std::string shown(std::string_view text) const;

private:
    // A set of 64-bit keys, open addressing (0 is no key).
    class Keys {
    public:
        void reserve(std::size_t count);  // room for `count` more keys
        void insert(std::uint64_t key);
        bool contains(std::uint64_t key) const;

    private:
        std::vector<std::uint64_t> slots_;
        std::size_t size_ = 0;
        void grow();
    };

    // (`aNumber`: a card, a phone or a one-time password, also compared as text. `card`: its
    // first six and last four are no piece of it.)
    void addText(std::string_view secret, bool card = false, bool aNumber = false);
    void addReading(const std::vector<pieces::Unit>& units, bool card, bool aNumber);
    void addPieces(const std::vector<pieces::Unit>& units, bool withLetters, bool card);
    void addDigits(std::string_view secret, bool card);
    void addExpiry(std::string_view secret);
    void addEncodedForms(std::string_view secret, const std::vector<pieces::Unit>& units);
    void addSpans(const std::u32string& comparable, bool password = false);
    void addEncoded(std::string_view form);

    void markReading(pieces::Reading& reading, std::vector<std::vector<int>>& masked) const;
    // The kinds of match, each marking what it finds in a reading of the texts.
    void matchPieces(pieces::Reading& reading) const;
    void matchSpans(pieces::Reading& reading) const;
    void matchEncoded(pieces::Reading& reading) const;
    void matchShort(pieces::Reading& reading) const;
    void matchDigits(pieces::Reading& reading) const;
    void matchExpiries(pieces::Reading& reading) const;
    void matchRecords(pieces::Reading& reading) const;
    bool isExpiry(int month, int year) const;

    bool empty_ = true;
    Keys pieces_;   // `pieceLength` characters in a row of a word of a secret, and escaped
    Keys spans_;    // `spanLength` characters in a row of a secret, across its marks
    Keys plainSpans_;  // those of a password that tell too little, and hold a letter
    Keys encoded_;  // `encodedPieceLength` characters in a row of its encoded forms
    std::vector<std::u32string> wholeShort_;   // secrets shorter than a long one, whole
    std::bitset<1000> shortNumbers_;           // values of the secrets' short groups of digits
    std::vector<std::u32string> shortWords_;   // short secrets, and their short encoded forms
    std::vector<std::u32string> digitGroups_;  // groups of four or five digits in a secret
    Keys digitRuns_;                           // digits in a row of a number (`digitKey`)
    std::bitset<16> digitWidths_;              // how many of them in a row are compared
    std::vector<std::u32string> wholeNumbers_;  // the digits of a number longer than that, whole
    struct Expiry {
        int month = 0, year = 0;
        std::u32string digits;  // as one number
    };
    std::vector<Expiry> expiries_;
    struct CardEnds {  // of each card, what a receipt shows: its first six and last four digits
        std::u32string first, last;
    };
    std::vector<CardEnds> cardEnds_;
};

}  // namespace kestrova
