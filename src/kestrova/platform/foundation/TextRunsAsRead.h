#pragma once
// Text written as hex or base64 read as the text it spells (a part of `readAsAReaderDoes`): a
// run of hex digits or base64 of eight characters or more, read as UTF-16 by its byte-order mark
// or, without one, when three characters in four are of the first 256 (either byte order), or
// as UTF-8 by its mark or when it is UTF-8; every character it spells must print.

#include <string_view>
#include <vector>

#include "kestrova/platform/foundation/TextAsRead.h"

namespace kestrova::platform {

// Each run that spells text read as that text, each of its characters from the run's characters
// that spell it (and markup's break before the first).
void readTextRuns(std::vector<ReadCharacter>& read);
// Whether the text holds a run long enough, with a digit or a capital after its first character
// (a word is read as itself: "Insufficient" is no code).
bool holdsARun(std::string_view text);

}  // namespace kestrova::platform
