#pragma once
// Bytes a dump holds read as the text they spell (a part of `readTextRuns`): by their byte-order
// mark, or else as whichever of UTF-8, Latin-1, UTF-16 and UTF-32 of either order spells most,
// in stretches of characters that print.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrova::platform {

// The fewest bytes of a stretch read as text.
inline constexpr std::size_t kFewestBytes = 4;

// A character the bytes spell, with the bytes [first, last] it was read from, and whether it
// begins a stretch.
struct Spelled {
    char32_t c;
    std::uint32_t first, last;
    bool begins;
};

// Whether the bytes read as text: stretches of `kFewestBytes` or more that make a `share`th of
// them, no fewer (the bytes of a word or an id read as base64 spell a stretch of four now and
// then).
bool readsAsText(std::string_view bytes, std::vector<Spelled>& out, std::size_t share);

}  // namespace kestrova::platform
