#pragma once
// Text written as hex or base64 read as the text it spells (a part of `readAsAReaderDoes`): a
// run of hex digits or base64 of eight characters or more, read as UTF-16 by its byte-order mark
// or, without one, when three characters in four are of the first 256 (either byte order), or
// as UTF-8 by its mark or when it is UTF-8; every character it spells must print.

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
// Whether the text holds a run long enough, with a digit or a capital after its first character
// (a word is read as itself: "Insufficient" is no code).
bool holdsARun(std::string_view text);

}  // namespace kestrova::platform
