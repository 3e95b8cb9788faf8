#pragma once
// Images made in memory for the decoder's tests and benchmarks: plain ones of every kind the
// decoder reads, and hostile ones (a header that declares far more pixels than the bytes hold, a
// progressive JPEG with thousands of scans). No test framework here: the benchmarks use it too.

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

using Bytes = std::string;

// A PNG of zero-valued pixels: `colorType` 0 grey, 2 RGB, 3 palette (one colour), 4 grey and alpha,
// 6 RGBA; `bitDepth` 1 to 16 as the type allows; Adam7-interlaced or not. The pixel data is one
// stream of back-references (13 bits for every 258 bytes), so even 4096 × 4096 16-bit RGBA pixels
// take under a megabyte. `emptyBlocks` empty deflate blocks come before the pixels' block: bytes
// that cost the inflater work and draw nothing; of fixed codes (ten bits each) or, with
// `dynamicBlocks`, each with codes of its own (92 bits, and two tables for the inflater to build).
Bytes zeroPNG(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
              bool interlaced = false, std::size_t emptyBlocks = 0, bool dynamicBlocks = false);

// The same PNG grown to about `fileBytes` with empty deflate blocks before its pixels.
Bytes zeroPNGOfSize(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                    bool interlaced, std::size_t fileBytes, bool dynamicBlocks = false);

// The bytes of a PNG's filtered rows (a filter byte in front of each), of every pass when
// interlaced: what its pixel data inflates to.
std::size_t filteredRowBytes(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                             bool interlaced);
// Filtered rows deflated as an encoder would, behind `emptyBlocks` empty deflate blocks (rounded up
// to a multiple of four, so that they end on a byte), as in `zeroPNG`; with its checksum.
Bytes zlibOfRows(const Bytes& filteredRows, std::size_t emptyBlocks = 0,
                 bool dynamicBlocks = false);
// Filtered rows of long runs of one byte (zeros, say, with a few other bytes) deflated as runs:
// each run a literal and copies of 258 bytes (13 bits each) and literals for what is left, in
// blocks of fixed codes. Before them `leadingBlocks` empty deflate blocks with codes of their own,
// and between them one more such block after every `bytesPerBlock` bytes of rows or more (0: none):
// the inflater builds two tables for each, whatever its few bytes.
Bytes runsStream(const Bytes& filteredRows, std::size_t leadingBlocks, std::size_t bytesPerBlock);
// A PNG whose pixel data is `zlib` as given, in chunks of 64 KiB.
Bytes pngOfZlib(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                bool interlaced, const Bytes& zlib);

// A PNG header declaring width × height 8-bit RGBA pixels whose pixel data is `zlib` as given.
Bytes pngDeclaring(std::uint32_t width, std::uint32_t height, const Bytes& zlib);
// A zlib stream of `bytes` zero bytes, as a compression bomb would be, after `emptyBlocks` empty
// blocks.
Bytes zerosStream(std::size_t bytes, std::size_t emptyBlocks = 0, bool dynamicBlocks = false);

// A PNG of the given filtered rows (each with its filter byte in front), compressed as an encoder
// would, whatever they hold; `chunksAfterPixels` (whole chunks, see pngChunk) come after them.
Bytes pngOfRows(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                const Bytes& filteredRows, const Bytes& chunksAfterPixels = "");
// A PNG chunk of this type and body, with its checksum.
Bytes pngChunk(const char* type, const Bytes& body);

// The JPEG with its last scan repeated once more before its end.
Bytes withScanRepeated(const Bytes& jpeg);

// A grey progressive JPEG of width × height pixels (all one grey) in `scans` scans: one of the DC
// coefficients, then refinements of the AC coefficients, each a few bytes (every block ends at
// once) and each a pass over every block for the decoder. 5,000 scans at 1024 × 1024 take 70 KB.
Bytes progressiveJPEG(std::uint16_t width, std::uint16_t height, std::size_t scans);
// A colour progressive JPEG of width × height pixels (all one colour, every component at full
// resolution) in `scans` scans of the DC coefficients of all three components: each a bit a block
// and a pass over every block of the image.
Bytes progressiveColourJPEG(std::uint16_t width, std::uint16_t height, std::size_t scans);
// A baseline JPEG frame header declaring width × height and nothing after it.
Bytes jpegDeclaring(std::uint16_t width, std::uint16_t height);

// A GIF whose screen is width × height with a 1 × 1 frame in its corner: 35 bytes.
Bytes gifDeclaring(std::uint16_t width, std::uint16_t height);

// A GIF of width × height whose LZW codes cost the decoder as much as codes can: each extends the
// longest chain so far (a pixel more to walk each time), then, once the table is full, the longest
// chain is drawn again and again until a clear code starts over. The codes go on until drawing
// them walks `steps` links (a few thousand past it at most), whether or not the frame is full by
// then; with fewer steps than pixels the frame is left part-drawn. About 1.2 bytes buy 4,000
// steps: a 1 × 1 GIF of 1 MB takes seconds to decode where nothing bounds that work.
Bytes gifOfLongCodes(std::uint16_t width, std::uint16_t height, std::size_t steps);

// A GIF of width × height drawn one pixel a code, as an encoder writing pixels uncompressed does
// (a clear code every `clearEvery` codes, and whenever the table is full), after `leadingClears`
// clear codes that draw nothing.
Bytes gifOfOnePixelCodes(std::uint16_t width, std::uint16_t height, std::size_t clearEvery,
                         std::size_t leadingClears = 0);

}  // namespace test_support
