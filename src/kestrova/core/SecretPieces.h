#pragma once
// What of a gateway's free text may be shown to a person (the developer's line, the customer's
// toast or alert): all of it but what could be a piece of a secret that was sent. What must not
// show is known, the secrets; so the rule is built from them, not from a list of the words
// refusals use, and every word, code and number that is in no secret is shown as written.
//
// Texts and secrets are compared for what they spell: each character as
// `platform::appendComparable` writes it (compatibility form, fully case-folded, marks stripped,
// digits of any script as ASCII); only letters and numbers are compared, and a word is a run of
// them with nothing else between. A stretch of the text is masked when:
// - four of its characters in a row, in one word, stand in a row in one word of a secret of
//   fewer than `longSecretLength` letters and numbers (a password, a card, a phone), as sent or
//   reversed ("Greenbazaar****" and "'greenbaz...'" for "Greenbazaar2024"), or in the
//   secret escaped as a query string writes it ("kestrovatest%40sim", "=40" in
//   quoted-printable); or three of them with one space or mark among them stand so in a secret
//   ("é-Cr" of "Café-Crème9", "11 1" of a card written in groups);
// - six of its characters in a row stand in a row in a secret whatever stands between them, in
//   the text or in the secret ("h u n t e r", "4,1,1,1,1,1", "<td>4111</td><td>1111", a
//   password split between a status and a reason), or a whole secret of four or five does. Four
//   characters across a space are too common to tell ("while contacting" holds "leco" of
//   "example.com"): such a stretch must be longer, or a word's;
// - six of them in a row stand in a row in a secret's encoded form, in an echo of eight or more
//   (about four characters of the secret; see `encodedStride`): hex (hex dumps, and percent escapes
//   of any depth and JSON escapes read back to hex), base64 and base64url at each of their three
//   alignments, base32, of the secret as sent and of its letters and numbers alone; or, read back,
//   decimal character references ("&#52;") spell four characters of it;
// - it is a short secret, whole. A secret of fewer than four characters (a CVV "737", a group of
//   the expiry "09/28") cannot be told from any other small number by its pieces: a number that
//   stands alone in the text (or spelled in digit words, "seven three seven") is masked when its
//   value equals a secret of one to three digits or such a group of digits that stands alone in
//   a secret shorter than `longSecretLength` ("9" for "09/28"), and a word when it equals a short secret of letters or one of its
//   encoded forms too short for a piece ("MTIz" for "123"). Every other small number shows:
//   only a secret sent hides it, and only its own value.
// Digit words in a row ("four one one one", "চার এক") are compared as the digits they spell.
// The texts given together are read as one (a password split across a status and a reason is
// caught); each is written with every masked stretch (and whatever stands between two of them)
// as one `mark`.
//
// The work is bounded by what was sent, not by the text: the pieces of every form of every
// secret are hashed once into sets when the secret is added (of each secret only its first
// `maxValueBytes` bytes, more than a line shows), and a text costs one look-up per character.
//
// What this stops is an accidental echo, in any of these forms, cased, spaced or cut. No rule can
// stop a gateway that codes a value on purpose ("Card 40 a 12 a 88 ..." for a card number): it
// writes other words. The host guide says so.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class SecretPieces {
public:
    // Of each secret, what is compared.
    static constexpr std::size_t maxValueBytes = 512;
    // Characters in a row shared with a secret: within a word of the text and of the secret,
    // across spaces and marks, and with a secret's encoded form.
    static constexpr std::size_t pieceLength = 4;
    static constexpr std::size_t spanLength = 6;
    static constexpr std::size_t encodedPieceLength = 6;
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
    void add(std::string_view secret);
    bool empty() const { return empty_; }

    // The texts read as one, each as it may be shown. A text that is not UTF-8 is read as its
    // valid characters, the rest shown as it is (the caller escapes what does not print).
    std::vector<std::string> shown(const std::vector<std::string_view>& texts) const;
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

    void addSpans(const std::u32string& comparable);
    void addEncoded(std::string_view form);

    bool empty_ = true;
    Keys pieces_;   // `pieceLength` characters in a row of a word of a secret, and escaped
    Keys spans_;    // `spanLength` characters in a row of a secret, across its marks
    Keys encoded_;  // `encodedPieceLength` characters in a row of its encoded forms
    std::vector<std::u32string> wholeShort_;  // secrets shorter than a span, whole
    std::bitset<1000> shortNumbers_;          // values of the secrets' short groups of digits
    std::vector<std::u32string> shortWords_;  // short secrets, and their short encoded forms
};

}  // namespace kestrova
