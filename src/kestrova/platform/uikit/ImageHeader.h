#pragma once
// What an image's header says before any decoding: its format and size, and the figures that tell
// how much memory and work decoding it takes (a PNG's sample depth, colour type and interlacing; a
// JPEG's components, their sampling, whether it is progressive and how many scans it holds). Read
// from the bytes alone, the way the decoder reads them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/Data.h"

namespace kestrova::platform {

struct ImageHeader {
    enum class Format { png, jpeg, gif };
    Format format = Format::png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // PNG: bits per sample (1, 2, 4, 8 or 16), colour type (0 grey, 2 RGB, 3 palette, 4 grey and
    // alpha, 6 RGBA) and Adam7 interlacing.
    int bitDepth = 8;
    int colorType = 0;
    bool interlaced = false;

    // JPEG: each component's sampling factors (1 to 4 each way), whether the frame is progressive,
    // and the start-of-scan markers anywhere in the bytes (at least the scans a decoder reads).
    struct Sampling {
        int horizontal = 1;
        int vertical = 1;
    };
    std::vector<Sampling> components;
    bool progressive = false;
    std::size_t scans = 0;

    // "png", "jpeg" or "gif".
    std::string formatName() const;
};

// None for bytes that are no PNG, JPEG or GIF, and for a header that is cut short or that no
// decoder would read (a zero size, an unknown colour type or sample depth, a JPEG frame type other
// than baseline, extended or progressive).
std::optional<ImageHeader> readImageHeader(const Data& data);

}  // namespace kestrova::platform
