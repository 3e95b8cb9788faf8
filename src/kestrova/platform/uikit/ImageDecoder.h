#pragma once
// Reading PNG, JPEG and GIF bytes (libpng, libjpeg-turbo, giflib: ImageCodecs.h) within budgets
// of memory and work. The header is read first (ImageHeader.h): it tells the size, and from it
// what the decoder will hold at most (its output, 16-bit samples included, and every working
// buffer of its own); an image that would need more than one image's budget, that the budget of
// all decodes at once cannot take now, a JPEG of more scans or coefficients than its budgets, a
// PNG whose bytes would take the inflater longer than its budget of work or whose chunks or
// pixel data are cut short, damaged or of more deflate blocks than its rows allow, a GIF whose
// codes would take more work than its pixels need (GIFCodes.h), or an image whose bytes are far
// more than its pixels need is refused without decoding. A decode may then hold no more than its
// header called for, so neither a lying header nor pixel data that inflates past its image can take
// more.

#include <cstddef>
#include <optional>
#include <string>

#include "kestrova/platform/foundation/Data.h"

namespace kestrova::platform {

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

// The most memory one decode may hold (pixels and the decoder's buffers): a PNG logo of 1400 × 1400
// 16-bit RGBA pixels, or 2000 × 2000 8-bit ones, fits.
inline constexpr std::size_t maximumImageDecodeBytes = 16u << 20;
// The most memory all decodes under way at once may hold together (the images themselves keep
// only their size once decoded). A decode that would take it past this is refused.
inline constexpr std::size_t maximumImageDecodeBytesInAll = 32u << 20;
// The most scans a JPEG may have, and the most 8 × 8 blocks all its scans may visit (counted as
// if each scan visited every block of every component): each scan of a progressive JPEG is a pass
// over its blocks, so its work grows with the two together. Encoders write at most about twenty
// scans (libjpeg's progressive scripts 10 for colour, 18 for CMYK), and any such image that the
// memory budget takes stays within the blocks; the most it allows is about a tenth of a second.
inline constexpr std::size_t maximumJPEGScans = 32;
inline constexpr std::size_t maximumJPEGScanBlocks = 1'500'000;
// The most coefficients all a JPEG's scans may code, block by block (a scan codes its band of
// coefficients in every block of its components): the decoder reads them one by one, about 7 ns
// each on an idle core, so densely coded scans cost far more than the blocks alone tell. An
// encoder's progressive script codes about 190 a block of brightness and 130 of colour (a
// baseline image 64), so a 1400 × 1400 photograph at half colour resolution (7.7 million) fits.
inline constexpr std::size_t maximumJPEGCoefficientVisits = 10'000'000;
// The work of inflating and unfiltering a PNG: its bytes count this many times (an inflater's
// worst, empty deflate blocks, about 10 ns a byte, 13 interlaced) and its decoded pixels' bytes
// once (about 3.5 ns a byte); more than the sum allows is refused before decoding. An encoder's
// PNG of a logo is a small part of its pixels' bytes.
inline constexpr std::size_t pngWorkPerByte = 4;
inline constexpr std::size_t maximumPNGWork = 20u << 20;
// What a PNG's pixel data does when inflated is bounded as well, before a row is drawn: its
// deflate blocks are counted as they start, against the bytes of rows inflated so far. A block
// with codes of its own costs the inflater about 0.6 µs to start, whatever its size (433,000 empty
// ones, 4.99 MB, took 0.26 s); a stored or fixed-code block next to nothing. An encoder starts a
// block every 16 KiB of rows or more, or two a row when it flushes after each.
inline constexpr std::size_t pngCodedBlockAllowance = 4096;
inline constexpr std::size_t pngBytesPerCodedBlock = 512;
inline constexpr std::size_t pngPlainBlockAllowance = 65536;
inline constexpr std::size_t pngBytesPerPlainBlock = 64;
// The most steps a GIF's decoder may take to read and draw the codes of its first frame (a step
// for each code, and one for each link of the chain of earlier codes it walks to draw it), per
// pixel of the image, beside a small allowance. An honest frame reads at most a code and a clear
// code now and then per pixel, and draws each pixel once (its last code may run a little past the
// frame); a GIF whose codes would take more is refused before decoding, as is one cut short.
inline constexpr std::size_t maximumGIFCodeStepsPerPixel = 3;
inline constexpr std::size_t gifCodeStepAllowance = 1u << 16;
// The most bytes an image may have beyond its decoded pixels' bytes times this factor: room for
// metadata and poor compression, none for megabytes behind a tiny image.
inline constexpr std::size_t maximumImageBytesPerPixelByte = 4;
inline constexpr std::size_t imageMetadataAllowance = 1u << 20;

// The whole image decoded once, to be sure it is one (a truncated file does not count); none for
// bytes that are no PNG, JPEG or GIF image, and for an image over any of the budgets above.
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
