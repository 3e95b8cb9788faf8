#pragma once
// Reading PNG, JPEG and GIF bytes (stb_image) with bounded memory: the size comes from the header
// alone, an image whose pixels exceed a budget is never decoded, and a decode may hold no more
// memory than its declared size calls for, so neither a lying header nor pixel data that inflates
// past its image can take more.

#include <cstddef>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"

namespace platform {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::string format;  // "png", "jpeg" or "gif"
};

// The budget of pixels (width × height) that one image may have; larger ones are refused before
// any decoding. Process-wide, read from any thread.
inline constexpr std::size_t defaultMaximumImagePixels = 4096 * 4096;
std::size_t maximumImagePixels();
// 0 is refused (false).
bool setMaximumImagePixels(std::size_t pixels);

// The whole image decoded once, to be sure it is one (a truncated file does not count); none for
// bytes that are no PNG, JPEG or GIF image, for an image over the pixel budget, and for one whose
// decoding would need more memory than its size allows.
std::optional<DecodedImage> decodeImage(const Data& data);

// The most memory (bytes) the decoder held during the last `decodeImage` on this thread; 0 when it
// decoded nothing.
std::size_t lastImageDecodePeakBytesForTesting();

}  // namespace platform
