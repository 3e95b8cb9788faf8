/*
 * Shrinks an image by adding each incoming pixel, weighted by its opacity, into the sums of the
 * held pixel it falls in, then dividing those sums into output bytes. `startScaler` comes first,
 * then `scaleRow` for the rows, then `finishScaler`, and `releaseScaler` gives the two blocks
 * back. In order, one row of sums is reused, and moving to a new held row writes out the one
 * before; in any order, nothing is written until `finishScaler`. When the sizes match there are no
 * sums, and `scaleRow` copies straight to `out`.
 */
#include "kestrova/platform/uikit/ImageScaler.h"

#include <cstring>

#include "kestrova/platform/uikit/ImageCodecs.h"

namespace kestrova::platform::codecs {

namespace {

bool reduces(const ImageScaler& s) {
    return s.outWidth != s.width || s.outHeight != s.height;
}

// The first of the `whole` pixels handed over that falls in held pixel `index` of `held`: pixel
// p falls in held pixel p × held / whole (rounded down).
std::uint32_t firstOf(std::uint32_t index, std::uint32_t whole, std::uint32_t held) {
    // Rounds up, as the inverse of `heldIndexOf`: reducing 10 to 4, held pixels start at 0, 3, 5
    // and 8, so they take 3, 2, 3 and 2 pixels.
    return static_cast<std::uint32_t>((std::uint64_t{index} * whole + held - 1) / held);
}

std::uint32_t heldIndexOf(std::uint32_t pixel, std::uint32_t whole, std::uint32_t held) {
    return static_cast<std::uint32_t>(std::uint64_t{pixel} * held / whole);
}

// Writes held row `row` from its sums: the opacity averaged over every pixel that falls in each
// held pixel (those never handed over count as transparent), the colours averaged by opacity.
void resolveRow(const ImageScaler& s, std::uint32_t row, const std::uint32_t* sums) {
    const std::uint32_t rows =
        firstOf(row + 1, s.height, s.outHeight) - firstOf(row, s.height, s.outHeight);
    std::uint8_t* out = s.out + std::size_t{row} * s.outWidth * 4;
    std::uint32_t first = 0;
    for (std::uint32_t x = 0; x < s.outWidth; ++x, sums += 4, out += 4) {
        const std::uint32_t next = firstOf(x + 1, s.width, s.outWidth);
        const std::uint32_t count = (next - first) * rows;
        first = next;
        const std::uint32_t alpha = sums[0];
        // Skipping avoids dividing by zero and leaves the pixel as the caller zeroed it.
        if (alpha == 0 || count == 0) continue;
        // Half the divisor is added to round to nearest. One opaque red pixel and one transparent
        // one give red (65025 + 127) / 255 = 255 and opacity (255 + 1) / 2 = 128.
        out[0] = static_cast<std::uint8_t>((sums[1] + alpha / 2) / alpha);
        out[1] = static_cast<std::uint8_t>((sums[2] + alpha / 2) / alpha);
        out[2] = static_cast<std::uint8_t>((sums[3] + alpha / 2) / alpha);
        out[3] = static_cast<std::uint8_t>((alpha + count / 2) / count);
    }
}

std::size_t sumsBytes(std::uint32_t outWidth, std::uint32_t outHeight, bool anyOrder) {
    return std::size_t{outWidth} * (anyOrder ? outHeight : 1) * 4 * sizeof(std::uint32_t);
}

}  // namespace

std::size_t scalerBytes(std::uint32_t width, std::uint32_t height, std::uint32_t outWidth,
                        std::uint32_t outHeight, bool anyOrder) {
    if (outWidth == width && outHeight == height) return 0;
    return sumsBytes(outWidth, outHeight, anyOrder) + std::size_t{width} * sizeof(std::uint32_t) +
           2 * alignof(std::max_align_t);
}

bool startScaler(ImageScaler& s, std::uint32_t width, std::uint32_t height, std::uint32_t outWidth,
                 std::uint32_t outHeight, bool anyOrder, std::uint8_t* out) {
    // Clears the pointers before any early return, so a scaler still holding blocks must be
    // released before it is started again.
    s = ImageScaler{};
    if (width == 0 || height == 0 || outWidth == 0 || outHeight == 0 || outWidth > width ||
        outHeight > height)
        return false;
    s.width = width;
    s.height = height;
    s.outWidth = outWidth;
    s.outHeight = outHeight;
    s.anyOrder = anyOrder;
    s.out = out;
    if (!reduces(s)) return true;
    const std::size_t bytes = sumsBytes(outWidth, outHeight, anyOrder);
    s.sums = static_cast<std::uint32_t*>(decodeAllocate(bytes));
    s.columnOf = static_cast<std::uint32_t*>(decodeAllocate(width * sizeof(std::uint32_t)));
    if (!s.sums || !s.columnOf) {
        // One of the two blocks may have been obtained, so it is given back here.
        releaseScaler(s);
        return false;
    }
    std::memset(s.sums, 0, bytes);
    for (std::uint32_t x = 0; x < width; ++x) s.columnOf[x] = heldIndexOf(x, width, outWidth);
    return true;
}

void scaleRow(ImageScaler& s, std::uint32_t y, const std::uint8_t* rgba, std::uint32_t firstColumn,
              std::uint32_t columnStep, std::uint32_t count) {
    if (y >= s.height || firstColumn >= s.width || count == 0) return;
    // Never past the row's end, whatever the caller counted.
    const std::uint32_t fits = (s.width - 1 - firstColumn) / columnStep + 1;
    // From column 4 of 20 in steps of 8, `fits` is 15 / 8 + 1 = 2: columns 4 and 12. `columnStep`
    // must be at least 1, since it divides.
    if (count > fits) count = fits;
    if (!reduces(s)) {
        std::uint8_t* out = s.out + (std::size_t{y} * s.width + firstColumn) * 4;
        if (columnStep == 1) {
            std::memcpy(out, rgba, std::size_t{count} * 4);
            return;
        }
        for (std::uint32_t i = 0; i < count; ++i, rgba += 4, out += 4 * std::size_t{columnStep})
            std::memcpy(out, rgba, 4);
        return;
    }
    const std::uint32_t row = heldIndexOf(y, s.height, s.outHeight);
    std::uint32_t* sums = s.sums;
    if (s.anyOrder) {
        sums += std::size_t{row} * s.outWidth * 4;
    } else if (!s.summing || row != s.sumRow) {
        // The first row finds the sums already zeroed by `startScaler`. Going back to an earlier
        // held row would overwrite its pixels from partial sums.
        if (s.summing) {
            resolveRow(s, s.sumRow, s.sums);
            std::memset(s.sums, 0, sumsBytes(s.outWidth, 1, false));
        }
        s.sumRow = row;
        s.summing = true;
    }
    std::uint32_t x = firstColumn;
    for (std::uint32_t i = 0; i < count; ++i, rgba += 4, x += columnStep) {
        const std::uint32_t alpha = rgba[3];
        // A transparent pixel would add nothing, and `resolveRow` still counts it because it takes
        // its count from the sizes.
        if (alpha == 0) continue;
        std::uint32_t* sum = sums + std::size_t{s.columnOf[x]} * 4;
        sum[0] += alpha;
        // At 256 × 256 pixels to a held pixel, this reaches at most 65536 × 255 × 255 =
        // 4261478400, which still fits 32 bits.
        sum[1] += rgba[0] * alpha;
        sum[2] += rgba[1] * alpha;
        sum[3] += rgba[2] * alpha;
    }
}

void finishScaler(ImageScaler& s) {
    if (!s.sums) return;
    if (s.anyOrder) {
        for (std::uint32_t row = 0; row < s.outHeight; ++row)
            resolveRow(s, row, s.sums + std::size_t{row} * s.outWidth * 4);
    } else if (s.summing) {
        resolveRow(s, s.sumRow, s.sums);
        // The sums are not cleared here, so no row may be handed over afterwards.
        s.summing = false;
    }
}

void releaseScaler(ImageScaler& s) {
    decodeRelease(s.columnOf);
    decodeRelease(s.sums);
    s.columnOf = nullptr;
    s.sums = nullptr;
}

}  // namespace kestrova::platform::codecs
