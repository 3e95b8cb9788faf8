#pragma once
// Outside text as its reader reads it, each character with the bytes it was read from: what a
// browser, a JSON reader or a URL decoder would show of a gateway's message, whatever form it was
// written in. A text that writes "4" as "&#x34;", "&#0052;", "%34", "%2534", "\u0034",
// "&#37;34" or "<b>4</b>" reads "4", its bytes being the whole escape.
//
// - Percent escapes of any depth ("%2534" is "%34" is "4"), JSON string escapes ("\u0034",
//   a surrogate pair, "\n") and C's ("\x34", "\064") are decoded as their decoders decode
//   them; bytes that do not make UTF-8 read as U+FFFD.
// - What remains is read by libxml2's HTML reader: character references of every form (decimal
//   and hexadecimal of any number of digits, named, with or without their semicolon, as the
//   reader takes them) are their characters; markup, comments and declarations read as a break
//   between what stands on either side (`apart`). Markup is text too: a text the HTML reader
//   read otherwise for its markup is read as written after it (a tag left open hides the rest).
// - Escapes written inside references ("&#37;34") are decoded once more after.
// - Characters U+0080 to U+00FF in a row that spell UTF-8 as bytes read as what they spell: a
//   text escaped byte by byte ("\u00c3\u009f", "&#195;&#159;" for "ß") or decoded as Latin-1
//   on its way shows what it was written from.
// - The bytes a program dumps (one table of forms, `TextRunsAsRead.h`) read as the text they
//   spell, beside the dump as written, and what they spell is read again (`readTextRuns`).
//
// The work is linear in the text's length (each escape shortens what is read; the reader makes
// one pass; the readings of readings are bounded by a budget of the text's length).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::platform {

struct ReadCharacter {
    char32_t c = 0;
    std::uint32_t begin = 0, end = 0;  // the bytes of the text it was read from
    bool apart = false;                // markup stood before it
};

std::vector<ReadCharacter> readAsAReaderDoes(std::string_view text);
// The same, of the text's characters as written (`readAsWritten`).
std::vector<ReadCharacter> readAsAReaderDoes(const std::vector<ReadCharacter>& written);

// Its escapes alone decoded (a part of `readAsAReaderDoes`): what a run of bytes spells is read
// through them too.
std::vector<ReadCharacter> readEscapes(const std::vector<ReadCharacter>& characters);

// The characters of the text with their own bytes, nothing decoded (ill-formed UTF-8 as U+FFFD).
std::vector<ReadCharacter> readAsWritten(std::string_view text);

// Whether `readAsAReaderDoes` could read the text otherwise than as written: it holds what begins a
// row of the escapes' table, markup or a character of U+00C0 to U+00FF, or a run of bytes the run
// reader reads (`holdsARun`: the reader itself, so that a form it learns needs no character here).
bool mayReadOtherwise(std::string_view text);

// Appends the confusable skeleton of `c` (Unicode TR 39, ICU's `uspoof_getSkeleton`): the
// characters it imitates, so that Cyrillic "а" and Greek "ο" read as Latin "a" and "o" (and
// Latin "I" as "l" with `asciiToo`; else ASCII is appended as it is). Thread-safe; each thread
// keeps the skeletons it met, a few thousand at most.
void appendSkeleton(std::u32string& out, char32_t c, bool asciiToo = false);

}  // namespace kestrova::platform
