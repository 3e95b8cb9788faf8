#include "kestrova/platform/uikit/ImageDecoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "kestrova/platform/uikit/GIFCodes.h"
#include "kestrova/platform/uikit/ImageCodecs.h"
#include "kestrova/platform/uikit/ImageHeader.h"
#include "kestrova/platform/uikit/ImageScaler.h"

namespace kestrova::platform {

namespace {

// The share of the budget of all decodes at once that the decodes under way hold.
std::atomic<std::size_t>& heldInAll() {
    static std::atomic<std::size_t> held{0};
    return held;
}

bool takeFromAll(std::size_t bytes) {
    std::atomic<std::size_t>& held = heldInAll();
    std::size_t now = held.load();
    do {
        if (now > maximumImageDecodeBytesInAll || bytes > maximumImageDecodeBytesInAll - now)
            return false;
    } while (!held.compare_exchange_weak(now, now + bytes));
    return true;
}

void giveBackToAll(std::size_t bytes) {
    heldInAll().fetch_sub(bytes);
}

std::size_t divideUp(std::size_t value, std::size_t by) {
    return (value + by - 1) / by;
}

// A PNG's rows as stored, before libpng expands them: what its inflater writes and it unfilters.
std::size_t pngStoredBytes(const ImageHeader& h) {
    const std::size_t samples = h.colorType == 2   ? 3
                                : h.colorType == 4 ? 2
                                : h.colorType == 6 ? 4
                                                   : 1;
    return divideUp(std::size_t{h.width} * samples * static_cast<std::size_t>(h.bitDepth), 8) *
           h.height;
}

std::size_t heldBytes(ImageBox held) {
    return std::size_t{held.width} * held.height * 4;
}

// What every decode takes besides its decoder's own: a row of the image in RGBA, the scaler's
// sums (of one held row, or of all when rows come in any order) and the image held.
std::size_t rowsAndHeld(const ImageHeader& h, ImageBox held, bool anyOrder) {
    return 4 * std::size_t{h.width} +
           codecs::scalerBytes(h.width, h.height, held.width, held.height, anyOrder) +
           heldBytes(held);
}

// libpng keeps two rows as they are stored, at the widest its expansion to RGBA makes them (8
// bytes a pixel), its inflater (a 32 KiB window) and a buffer of compressed bytes.
std::size_t pngNeeds(const ImageHeader& h, ImageBox held) {
    return 2 * (8 * std::size_t{h.width} + 64) + (96u << 10) + rowsAndHeld(h, held, h.interlaced);
}

// libjpeg keeps every coefficient of the image (two bytes a sample, in blocks padded to whole
// sampling units) when the image comes in several scans; beside them it holds a few lines of 8 ×
// 8 blocks per component (more when it smooths or upsamples), a line or two of its output, and
// its tables. Its output is never wider than the image.
std::size_t jpegNeeds(const ImageHeader& h, ImageBox held) {
    int hMax = 1;
    int vMax = 1;
    for (const auto& c : h.components) {
        hMax = std::max(hMax, c.horizontal);
        vMax = std::max(vMax, c.vertical);
    }
    const std::size_t unitsAcross = divideUp(h.width, 8 * static_cast<std::size_t>(hMax));
    const std::size_t unitsDown = divideUp(h.height, 8 * static_cast<std::size_t>(vMax));
    const bool wholeImage = h.progressive || h.scans > 1;
    std::size_t peak = 128u << 10;
    for (const auto& c : h.components) {
        const std::size_t across = unitsAcross * static_cast<std::size_t>(c.horizontal);
        const std::size_t down = unitsDown * static_cast<std::size_t>(c.vertical);
        if (wholeImage) peak += down * (across * 128 + sizeof(void*));
        const std::size_t lineWidth = unitsAcross * 8 * static_cast<std::size_t>(hMax);
        peak += 32 * static_cast<std::size_t>(vMax) * 8 * lineWidth;
    }
    return peak + 2 * 4 * std::size_t{h.width} + rowsAndHeld(h, held, false);
}

// A GIF's first frame is drawn a line at a time (its colour indices and the same in RGBA), in
// any order when interlaced (which only the frame says); giflib's own tables (its code table,
// colour tables) are small.
std::size_t gifNeeds(const ImageHeader& h, ImageBox held) {
    return h.width + (64u << 10) + rowsAndHeld(h, held, true);
}

// The most a decode of this header, held at `held`, takes at once.
std::size_t needsOf(const ImageHeader& header, ImageBox held) {
    switch (header.format) {
        case ImageHeader::Format::png:
            return pngNeeds(header, held);
        case ImageHeader::Format::jpeg:
            return jpegNeeds(header, held);
        case ImageHeader::Format::gif:
            return gifNeeds(header, held);
    }
    return 0;
}

ImageBox heldSize(const ImageHeader& header, std::optional<ImageBox> box) {
    return box ? fittedPixelSize(header.width, header.height, *box)
               : ImageBox{header.width, header.height};
}

// Whether an image of no more bytes than the file cap is within the other caps (ImageDecoder.h).
bool withinCaps(const ImageHeader& header, const Data& data) {
    if (header.width > maximumImageSide || header.height > maximumImageSide ||
        std::size_t{header.width} * header.height > maximumImagePixels)
        return false;
    switch (header.format) {
        case ImageHeader::Format::jpeg:
            return header.scans <= maximumJPEGScans;
        case ImageHeader::Format::gif:
            return gifCodeSteps(data, maximumGIFCodeSteps) <= maximumGIFCodeSteps;
        case ImageHeader::Format::png:
            return pngStoredBytes(header) <= maximumPNGStoredBytes;
    }
    return false;
}

std::size_t& testReservation() {
    static std::size_t bytes = 0;
    return bytes;
}

}  // namespace

ImageBox fittedPixelSize(std::uint32_t width, std::uint32_t height, ImageBox box) {
    if (width <= box.width && height <= box.height) return {width, height};
    const double scale =
        std::min(static_cast<double>(std::max<std::uint32_t>(box.width, 1)) / width,
                 static_cast<double>(std::max<std::uint32_t>(box.height, 1)) / height);
    const auto side = [scale](std::uint32_t own) {
        const auto fitted = static_cast<std::uint32_t>(std::lround(own * scale));
        const std::uint32_t least = static_cast<std::uint32_t>(divideUp(own, 256));
        return std::min(own, std::max({fitted, least, std::uint32_t{1}}));
    };
    return {side(width), side(height)};
}

std::optional<DecodedImage> decodeImage(const Data& data, std::optional<ImageBox> box) {
    codecs::beginDecodeMemory(0);
    codecs::endDecodeMemory();
    if (data.size() > maximumImageFileBytes) return std::nullopt;
    const std::optional<ImageHeader> header = readImageHeader(data);
    if (!header || !withinCaps(*header, data)) return std::nullopt;
    const ImageBox held = heldSize(*header, box);
    const std::size_t bytes = needsOf(*header, held);
    if (!takeFromAll(bytes)) return std::nullopt;

    DecodedImage image;
    image.pixels.assign(heldBytes(held), 0);
    codecs::DecodeRequest request;
    request.bytes = reinterpret_cast<const unsigned char*>(data.data());
    request.size = data.size();
    request.width = header->width;
    request.height = header->height;
    request.outWidth = held.width;
    request.outHeight = held.height;
    request.out = image.pixels.data();
    request.memoryLimit = bytes;
    codecs::beginDecodeMemory(bytes);
    // The image held is the decode's until it is handed over.
    codecs::countDecodeBytes(image.pixels.size());
    bool decoded = false;
    switch (header->format) {
        case ImageHeader::Format::png:
            decoded = codecs::decodePNG(request);
            break;
        case ImageHeader::Format::jpeg:
            decoded = codecs::decodeJPEG(request);
            break;
        case ImageHeader::Format::gif:
            decoded = codecs::decodeGIF(request);
            break;
    }
    codecs::uncountDecodeBytes(image.pixels.size());
    codecs::endDecodeMemory();
    giveBackToAll(bytes);
    if (!decoded) return std::nullopt;
    image.width = static_cast<int>(header->width);
    image.height = static_cast<int>(header->height);
    image.pixelWidth = static_cast<int>(held.width);
    image.pixelHeight = static_cast<int>(held.height);
    image.format = header->formatName();
    return image;
}

std::size_t lastImageDecodePeakBytesForTesting() {
    return codecs::decodePeakBytes();
}

std::size_t lastImageDecodeHeldBytesForTesting() {
    return codecs::decodeHeldBytes();
}

std::optional<std::size_t> imageDecodeBytesEstimateForTesting(const Data& data,
                                                              std::optional<ImageBox> box) {
    const std::optional<ImageHeader> header = readImageHeader(data);
    if (!header || header->width > maximumImageSide || header->height > maximumImageSide)
        return std::nullopt;
    return needsOf(*header, heldSize(*header, box));
}

void reserveImageDecodeBytesForTesting(std::size_t bytes) {
    giveBackToAll(testReservation());
    testReservation() = bytes;
    heldInAll().fetch_add(bytes);
}

}  // namespace kestrova::platform
