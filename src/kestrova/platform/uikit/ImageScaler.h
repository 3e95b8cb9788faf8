#pragma once
// Reducing an image to the size it is held at, row by row as its decoder hands the rows over, so
// that no image is ever held whole at its own size. Each pixel held is the average of the pixels
// that fall in it (a box filter), weighted by their opacity, so that transparent pixels lend no
// colour to the edges beside them. Rows come in order (each decoder's own order: top to bottom),
// and then only one held row is under way at a time; or, for interlaced images, in any order, and
// then every held row is under way until the end. An image held at its own size is written
// through.
//
// A plain structure whose blocks come from the decode's counted memory (ImageCodecs.h): it lives
// in a decode's own state, which libpng and libjpeg may jump over, and `releaseScaler` gives them
// back on every way out.

#include <cstddef>
#include <cstdint>

namespace kestrova::platform::codecs {

struct ImageScaler {
    std::uint32_t width = 0;  // the rows handed over
    std::uint32_t height = 0;
    std::uint32_t outWidth = 0;  // the image held
    std::uint32_t outHeight = 0;
    bool anyOrder = false;
    std::uint8_t* out = nullptr;  // outWidth × outHeight RGBA pixels, zero (transparent) at first
    // Four sums a held pixel (opacity, and each colour times its opacity): of one held row in
    // order, of all of them in any order; none when the image is held at its own size.
    std::uint32_t* sums = nullptr;
    std::uint32_t* columnOf = nullptr;  // the held column of each column handed over
    std::uint32_t sumRow = 0;           // in order: the held row the sums are of
    bool summing = false;               // in order: whether the sums hold anything
};

// The memory a scaler takes for an image of width × height held at outWidth × outHeight (besides
// the held pixels, which are the caller's).
std::size_t scalerBytes(std::uint32_t width, std::uint32_t height, std::uint32_t outWidth,
                        std::uint32_t outHeight, bool anyOrder);

// Sets the scaler up to write into `out` (zeroed by the caller); false, taking nothing, when the
// decode's memory has no room for it. The held size is never larger than the image's, and never
// smaller than a 256th of it a side (ImageDecoder's `fittedPixelSize`), so that its sums never
// overflow.
bool startScaler(ImageScaler& scaler, std::uint32_t width, std::uint32_t height,
                 std::uint32_t outWidth, std::uint32_t outHeight, bool anyOrder, std::uint8_t* out);

// Row `y` of the image: `count` RGBA pixels (straight alpha), the first at column `firstColumn`
// and each `columnStep` columns after the one before (an interlaced pass's row). Columns not
// handed over stay transparent. In order, `y` never goes back.
void scaleRow(ImageScaler& scaler, std::uint32_t y, const std::uint8_t* rgba,
              std::uint32_t firstColumn, std::uint32_t columnStep, std::uint32_t count);

// Writes what the sums hold into the held pixels: the last row, or all of them.
void finishScaler(ImageScaler& scaler);

// Gives back what the scaler took (nothing when it took nothing).
void releaseScaler(ImageScaler& scaler);

}  // namespace kestrova::platform::codecs
