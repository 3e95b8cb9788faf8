#include "kestrova/platform/uikit/ImageDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "kestrova/platform/uikit/GIFCodes.h"
#include "kestrova/platform/uikit/ImageCodecs.h"
#include "kestrova/platform/uikit/ImageHeader.h"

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

// libpng decodes the rows as they are stored (16-bit samples and all, a palette's indices), into
// one block of pixels beside two rows of its own, its inflater (a 32 KiB window) and a buffer of
// compressed bytes; interlaced passes are drawn into the same pixels.
std::size_t pngNeeds(const ImageHeader& h) {
    const std::size_t samples = h.colorType == 2   ? 3
                                : h.colorType == 4 ? 2
                                : h.colorType == 6 ? 4
                                                   : 1;
    const std::size_t rowBytes =
        divideUp(std::size_t{h.width} * samples * static_cast<std::size_t>(h.bitDepth), 8);
    return rowBytes * h.height + h.height * sizeof(void*) + 2 * (rowBytes + 64) + (96u << 10);
}

// libjpeg keeps every coefficient of the image (two bytes a sample, in blocks padded to whole
// sampling units) when the image comes in several scans; beside them and the output it holds a
// few lines of 8 × 8 blocks per component (more when it smooths or upsamples) and its tables.
std::size_t jpegNeeds(const ImageHeader& h) {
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
    return peak + h.components.size() * static_cast<std::size_t>(h.width) * h.height;
}

// A GIF's first frame is drawn into four bytes a pixel of its screen through one line of colour
// indices; giflib's own tables (its code table, colour tables) are small.
std::size_t gifNeeds(const ImageHeader& h) {
    const std::size_t pixels = static_cast<std::size_t>(h.width) * h.height;
    return 4 * pixels + h.width + (64u << 10);
}

// The most a decode of this header holds at once.
std::size_t needsOf(const ImageHeader& header) {
    switch (header.format) {
        case ImageHeader::Format::png:
            return pngNeeds(header);
        case ImageHeader::Format::jpeg:
            return jpegNeeds(header);
        case ImageHeader::Format::gif:
            return gifNeeds(header);
    }
    return 0;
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
            return true;
    }
    return false;
}

std::size_t& testReservation() {
    static std::size_t bytes = 0;
    return bytes;
}

}  // namespace

std::optional<DecodedImage> decodeImage(const Data& data) {
    codecs::beginDecodeMemory(0);
    codecs::endDecodeMemory();
    if (data.size() > maximumImageFileBytes) return std::nullopt;
    const std::optional<ImageHeader> header = readImageHeader(data);
    if (!header || !withinCaps(*header, data)) return std::nullopt;
    const std::size_t bytes = needsOf(*header);
    if (!takeFromAll(bytes)) return std::nullopt;

    codecs::DecodeRequest request;
    request.bytes = reinterpret_cast<const unsigned char*>(data.data());
    request.size = data.size();
    request.width = header->width;
    request.height = header->height;
    request.memoryLimit = bytes;
    codecs::beginDecodeMemory(bytes);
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
    codecs::endDecodeMemory();
    giveBackToAll(bytes);
    if (!decoded) return std::nullopt;
    return DecodedImage{static_cast<int>(header->width), static_cast<int>(header->height),
                        header->formatName()};
}

std::size_t lastImageDecodePeakBytesForTesting() {
    return codecs::decodePeakBytes();
}

std::size_t lastImageDecodeHeldBytesForTesting() {
    return codecs::decodeHeldBytes();
}

std::optional<std::size_t> imageDecodeBytesEstimateForTesting(const Data& data) {
    const std::optional<ImageHeader> header = readImageHeader(data);
    if (!header || header->width > maximumImageSide || header->height > maximumImageSide)
        return std::nullopt;
    return needsOf(*header);
}

void reserveImageDecodeBytesForTesting(std::size_t bytes) {
    giveBackToAll(testReservation());
    testReservation() = bytes;
    heldInAll().fetch_add(bytes);
}

}  // namespace kestrova::platform
