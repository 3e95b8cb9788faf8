#pragma once
// Bytes written in a text read as the text they spell (a part of `readAsAReaderDoes`), by one
// table of the forms of a dump (`DumpForm`): hex with any one separator, after "0x" or none, in a
// row or cut into words or lines, a digit missing at either end, or glued to the word before it;
// decimal byte lists; quoted-printable; 16-bit words of either order; base64 and base64url,
// wrapped, cut into words or over lines of a log that begin alike; and the bytes escapes wrote
// where they hold a NUL. Each row that reads a run adds its reading, and what a reading spells is
// read again, to a depth of three, within a budget of a few times the text's characters.
// A run in a row is read only when it is coded: a digit or a capital after its first character
// (a word is read as itself). Its bytes are read by their byte-order mark or, without one, as
// whichever of UTF-8, Latin-1, UTF-16 and UTF-32 of either order spells most; what they spell is
// read in stretches of characters that print, four bytes or more, with the NUL that ends one,
// where they make half its bytes or more. What a run spells is read beside it, the run as written
// after: a reading adds, and takes nothing away (digits that spell text in hex are a number too).

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "kestrova/platform/foundation/TextAsRead.h"

namespace kestrova::platform {

// A hex digit's value, or -1; and the two halves of a UTF-16 surrogate pair: shared by the readers
// of escapes and of runs.
inline int hexValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}
inline bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
inline bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// A form of a dump, a row of the run reader's table: a run of pieces of `fewest` to `most` digits,
// each after `each` ("0x", "="; any case), with one or two of `separators` between each two, the
// same throughout; each piece a byte, or, in a `stream`, the digits running on into the next
// piece's (a dump cut into words or lines), of 16-bit words written little-endian when `swapped`.
struct DumpForm {
    enum class Digits { hex, decimal, base64 };
    Digits digits;
    std::string_view each;
    std::size_t fewest, most;
    std::string_view separators;
    bool stream = false;
    bool swapped = false;
    std::size_t fewestPieces = 4;
};
// The table, for the tests and the fuzzer that write each of its forms.
std::span<const DumpForm> dumpForms();

// Each run that spells text read as that text, each of its characters from the run's characters
// that spell it (and markup's break before the first).
void readTextRuns(std::vector<ReadCharacter>& read);
// Whether `readTextRuns` reads the text's characters as written otherwise: it holds a run that
// spells text.
bool holdsARun(std::string_view text);

}  // namespace kestrova::platform
