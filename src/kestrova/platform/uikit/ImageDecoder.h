#pragma once
// Reading PNG, JPEG and GIF bytes (libpng, libjpeg-turbo, giflib: ImageCodecs.h) within caps
// fitted to the logos real services ship, and holding each image at the size of the slot it is
// shown in, never at its own. Logos come at up to about 1024 pixels a side and a few hundred
// kilobytes (a 200 × 200 photograph-like PNG takes 86 KB); the largest slot an image from the
// network fills is a gateway's tile on the card page, a third of the 375-point screen (about 118
// points square, 237 pixels at the screen's scale of 2, 355 at 3). Each image is decoded row by
// row and reduced to its slot as the rows come (libjpeg scales at decode time too), so a decode
// holds a few rows of the image and the image at its slot's size.
//
// An image is refused from its header, before any decoding, when its file or its sides pass the
// caps below, or when it is a JPEG of more scans than its cap or a GIF whose codes would take more
// work than the caps' pixels (GIFCodes.h). Under the caps the costliest image any bytes can make
// decodes, or is refused at its last byte, within the time an honest logo of the caps may take, so
// a fault found late (a bad checksum, a damaged last row, a scan cut short) needs no search before
// decoding: the decoders find it. What the header says bounds the decode's memory too (libpng's
// and libjpeg's working memory, a progressive JPEG's coefficients, the rows under way and the
// image held): a decode may hold no more than that, so neither a lying header nor pixel data that
// inflates past its image can take more.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/Data.h"

namespace kestrova::platform {

// The most pixels each way an image is held at: a larger one is reduced to fit, its sides in
// proportion.
struct ImageBox {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct DecodedImage {
    int width = 0;  // the image's own size, as its header declares it
    int height = 0;
    int pixelWidth = 0;  // the size it is held at
    int pixelHeight = 0;
    std::vector<std::uint8_t> pixels;  // pixelWidth × pixelHeight RGBA, straight alpha, top down
    std::string format;                // "png", "jpeg" or "gif"
};

// The caps. 1,048,576 pixels (1024 × 1024, or 2048 × 512) and 2048 a side take the logos services
// ship with room to spare; 512 KiB of file holds a logo of a few hundred kilobytes (a 1024 × 1024
// logo with alpha takes tens of kilobytes, a photograph-like 200 × 200 one 86). What they bound,
// on one core: the inflater spends at most about 70 ns a byte of compressed data (on empty
// deflate blocks with codes of their own, whose tables it builds for each: 35 ms for the file
// cap), and the inflater and libpng together about 5 ns a byte of the rows they make (Paeth-
// filtered), which the cap on a PNG's rows as stored holds at 20 ms (a 1024 × 1024 image at 8-bit
// RGBA; 16-bit samples take twice the bytes, so a 16-bit RGBA image may have half the pixels);
// libjpeg about 70 ns a byte of densely coded scans, and each scan of a JPEG is one pass over the
// blocks of its components (32 of them over a 1024 × 1024 image: 25 ms); 32 scans leave room for
// any encoder's script (libjpeg's progressive scripts write 10 for colour, 18 for CMYK). The
// benchmark's slowest-images lines measure the costliest images the caps take.
inline constexpr std::size_t maximumImageFileBytes = 512u << 10;
inline constexpr std::uint32_t maximumImageSide = 2048;
inline constexpr std::size_t maximumImagePixels = 1024 * 1024;
inline constexpr std::size_t maximumPNGStoredBytes = 4 * maximumImagePixels;
inline constexpr std::size_t maximumJPEGScans = 32;
// The most steps a GIF's decoder may take to read and draw the codes of its first frame (a step
// for each code, one for each link of the chain of earlier codes it walks to draw it, and
// `gifClearCodeSteps` for a clear code): three for each pixel the caps allow, whatever the
// image's own size. An honest frame reads a code and draws a pixel or fewer a pixel, with a clear
// code now and then; a flood of clear codes, which draw nothing, is what this stops.
inline constexpr std::size_t maximumGIFCodeSteps = 3 * maximumImagePixels;
// The most memory all decodes under way at once may hold together (the images they make are
// the images' own). A decode that would take it past this is refused.
inline constexpr std::size_t maximumImageDecodeBytesInAll = 32u << 20;

// The size an image of width × height is held at in `box`: its own when it fits, else reduced in
// proportion until it fits (a side never below one pixel, nor below a 256th of its own, whatever
// the box).
ImageBox fittedPixelSize(std::uint32_t width, std::uint32_t height, ImageBox box);

// The whole image decoded once, to be sure it is one (a truncated file does not count), and held
// at its size fitted in `box` (its own size without a box); none for bytes that are no PNG, JPEG
// or GIF image, and for an image over any of the caps above.
std::optional<DecodedImage> decodeImage(const Data& data, std::optional<ImageBox> box = {});

// Test hooks.
// The most memory (bytes) the decoder held during the last `decodeImage` on this thread; 0 when it
// decoded nothing.
std::size_t lastImageDecodePeakBytesForTesting();
// What the decoder still held (bytes, by its own count) when the last `decodeImage` on this thread
// ended: 0 unless a block it took was not given back.
std::size_t lastImageDecodeHeldBytesForTesting();
// What the header says a decode of `data` in `box` would hold at most; none for data whose header
// is not read.
std::optional<std::size_t> imageDecodeBytesEstimateForTesting(const Data& data,
                                                              std::optional<ImageBox> box = {});
// Takes `bytes` of the budget of all decodes at once, as decodes on other threads would, until
// called again (0 gives them back).
void reserveImageDecodeBytesForTesting(std::size_t bytes);

}  // namespace kestrova::platform
