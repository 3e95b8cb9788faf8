#pragma once
// Reading PNG, JPEG and GIF bytes (libpng, libjpeg-turbo, giflib: ImageCodecs.h) within caps
// fitted to what the screens show. The largest slot an image from the network fills is a
// gateway's tile on the card page, a third of the 375-point screen (about 118 points square;
// the store's logo is 60, a mobile-banking tile's logo 85): 237 pixels at the screen's scale of 2,
// 355 at 3. An image is refused from its header, before any decoding, when its file or its sides
// pass the caps below, or when it is a JPEG of more scans than its cap or a GIF whose codes would
// take more work than the caps' pixels (GIFCodes.h). Under the caps the costliest image any bytes
// can make decodes, or is refused at its last byte, within a hundredth of a second of processor
// time, so a fault found late (a bad checksum, a damaged last row, a scan cut short) needs no
// search before decoding: the decoders find it. What the header says bounds the decode's memory
// too (its pixels, 16-bit samples included, and every working buffer of the decoder's own): a
// decode may hold no more than that, so neither a lying header nor pixel data that inflates past
// its image can take more.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "kestrova/platform/foundation/Data.h"

namespace kestrova::platform {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::string format;  // "png", "jpeg" or "gif"
};

// The caps. A side of 512 pixels and 131,072 pixels in all (512 × 256, or 362 × 362) hold what
// the largest slot needs at a scale of 3 (355 × 355) and more than twice what it needs at the
// screen's scale of 2 (237 × 237); 64 KiB of file is 9 bits a pixel of that need (a logo's flat
// colours take a fraction of a bit). What they bound, on one core: the inflater spends at most
// about 80 ns a byte of compressed data (on empty deflate blocks with codes of their own, whose
// tables it builds for each: 5 ms for the file cap) and libpng about 20 ns a pixel (16-bit RGBA
// rows, interlaced, every one Paeth-filtered: 3 ms); libjpeg about 60 ns a byte of densely coded
// scans, and each scan of a JPEG is one pass over the blocks of its components (under 0.1 ms at
// the caps); 32 scans leave room for any encoder's script (libjpeg's progressive scripts write 10
// for colour, 18 for CMYK). The benchmark's slowest-images lines measure the costliest images the
// caps take: within a hundredth of a second, so that a fault at their last byte costs no more.
inline constexpr std::size_t maximumImageFileBytes = 64u << 10;
inline constexpr std::uint32_t maximumImageSide = 512;
inline constexpr std::size_t maximumImagePixels = 512 * 256;
inline constexpr std::size_t maximumJPEGScans = 32;
// The most steps a GIF's decoder may take to read and draw the codes of its first frame (a step
// for each code, one for each link of the chain of earlier codes it walks to draw it, and
// `gifClearCodeSteps` for a clear code): three for each pixel the caps allow, whatever the
// image's own size. An honest frame reads a code and draws a pixel or fewer a pixel, with a clear
// code now and then; a flood of clear codes, which draw nothing, is what this stops.
inline constexpr std::size_t maximumGIFCodeSteps = 3 * maximumImagePixels;
// The most memory all decodes under way at once may hold together (the images themselves keep
// only their size once decoded). A decode that would take it past this is refused.
inline constexpr std::size_t maximumImageDecodeBytesInAll = 32u << 20;

// The whole image decoded once, to be sure it is one (a truncated file does not count); none for
// bytes that are no PNG, JPEG or GIF image, and for an image over any of the caps above.
std::optional<DecodedImage> decodeImage(const Data& data);

// Test hooks.
// The most memory (bytes) the decoder held during the last `decodeImage` on this thread; 0 when it
// decoded nothing.
std::size_t lastImageDecodePeakBytesForTesting();
// What the decoder still held (bytes, by its own count) when the last `decodeImage` on this thread
// ended: 0 unless a block it took was not given back.
std::size_t lastImageDecodeHeldBytesForTesting();
// What the header says a decode of `data` would hold at most; none for data whose header is not
// read.
std::optional<std::size_t> imageDecodeBytesEstimateForTesting(const Data& data);
// Takes `bytes` of the budget of all decodes at once, as decodes on other threads would, until
// called again (0 gives them back).
void reserveImageDecodeBytesForTesting(std::size_t bytes);

}  // namespace kestrova::platform
