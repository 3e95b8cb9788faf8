#pragma once
// Bytes written in a text read as the text they spell (a part of `readAsAReaderDoes`), the one
// reader of every form of a dump:
// - hex pairs apart, after "0x" or none, with one separator between each two (spaces, commas,
//   colons, semicolons, line breaks: "34 30", "{0x34, 0x30}", "FE:FF"), four bytes or more;
// - hex digits in a row, after "0x" or none, eight or more, a digit missing at either end, cut
//   into words or not (a byte that begins a word begins a word of what it spells);
// - base64 and base64url of six characters or more, padded or not, its lines wrapped or not;
// - bytes escapes wrote ("%00%34", "\x34\x00", "\0\064"), where they hold a NUL (UTF-16: in
//   UTF-8 they were read as what they spell when they were decoded).
// A run in a row is read only when it is coded: a digit or a capital after its first character
// (a word is read as itself). Its bytes are read as UTF-16 by their byte-order mark or, without
// one, as whichever of UTF-8 and UTF-16 of either order spells most (UTF-16 where a quarter of
// its units have a zero byte on one side); what they spell is read in stretches of characters that
// print, four bytes or more, with the NUL that ends one, where they make half its bytes or more.
// What a run spells is read beside it, the run as written after: a reading adds, and takes nothing
// away (digits that spell text in hex are a number too).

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

// Each run that spells text read as that text, each of its characters from the run's characters
// that spell it (and markup's break before the first).
void readTextRuns(std::vector<ReadCharacter>& read);
// Whether `readTextRuns` reads the text's characters as written otherwise: it holds a run that
// spells text.
bool holdsARun(std::string_view text);

}  // namespace kestrova::platform
