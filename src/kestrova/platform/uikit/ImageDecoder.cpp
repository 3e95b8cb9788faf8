#include "kestrova/platform/uikit/ImageDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "kestrova/platform/uikit/GIFCodes.h"
#include "kestrova/platform/uikit/ImageCodecs.h"
#include "kestrova/platform/uikit/ImageHeader.h"

namespace kestrova::platform {

namespace {

// The most pixels on either side any image may have, whatever the budget of pixels (a GIF's or a
// JPEG's side is at most 65,535 anyway).
constexpr std::uint32_t kMaximumSide = 1u << 24;

std::atomic<std::size_t>& pixelBudget() {
    static std::atomic<std::size_t> pixels{defaultMaximumImagePixels};
    return pixels;
}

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

struct DecodeNeeds {
    std::size_t peak = 0;    // the most the decoder holds at once
    std::size_t output = 0;  // the decoded pixels' bytes
};

// libpng decodes the rows as they are stored (16-bit samples and all, a palette's indices), into
// one block of pixels beside two rows of its own, its inflater (a 32 KiB window) and a buffer of
// compressed bytes; interlaced passes are drawn into the same pixels.
DecodeNeeds pngNeeds(const ImageHeader& h) {
    const std::size_t samples = h.colorType == 2   ? 3
                                : h.colorType == 4 ? 2
                                : h.colorType == 6 ? 4
                                                   : 1;
    const std::size_t rowBytes =
        divideUp(std::size_t{h.width} * samples * static_cast<std::size_t>(h.bitDepth), 8);
    const std::size_t output = rowBytes * h.height;
    const std::size_t peak = output + h.height * sizeof(void*) + 2 * (rowBytes + 64) + (96u << 10);
    return {peak, output};
}

// libjpeg keeps every coefficient of the image (two bytes a sample, in blocks padded to whole
// sampling units) when the image comes in several scans; beside them and the output it holds a
// few lines of 8 × 8 blocks per component (more when it smooths or upsamples) and its tables.
DecodeNeeds jpegNeeds(const ImageHeader& h) {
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
    const std::size_t output = h.components.size() * static_cast<std::size_t>(h.width) * h.height;
    return {peak + output, output};
}

// The 8 × 8 blocks of all a JPEG's components (each as large as its sampling makes it).
std::size_t jpegBlocks(const ImageHeader& h) {
    int hMax = 1;
    int vMax = 1;
    for (const auto& c : h.components) {
        hMax = std::max(hMax, c.horizontal);
        vMax = std::max(vMax, c.vertical);
    }
    std::size_t blocks = 0;
    for (const auto& c : h.components) {
        const std::size_t across =
            divideUp(std::size_t{h.width} * static_cast<std::size_t>(c.horizontal),
                     static_cast<std::size_t>(hMax));
        const std::size_t down =
            divideUp(std::size_t{h.height} * static_cast<std::size_t>(c.vertical),
                     static_cast<std::size_t>(vMax));
        blocks += divideUp(across, 8) * divideUp(down, 8);
    }
    return blocks;
}

// A GIF's first frame is drawn into four bytes a pixel of its screen through one line of colour
// indices; giflib's own tables (its code table, colour tables) are small.
DecodeNeeds gifNeeds(const ImageHeader& h) {
    const std::size_t pixels = static_cast<std::size_t>(h.width) * h.height;
    return {4 * pixels + h.width + (64u << 10), 4 * pixels};
}

DecodeNeeds needsOf(const ImageHeader& header) {
    DecodeNeeds needs;
    switch (header.format) {
        case ImageHeader::Format::png:
            needs = pngNeeds(header);
            break;
        case ImageHeader::Format::jpeg:
            needs = jpegNeeds(header);
            break;
        case ImageHeader::Format::gif:
            needs = gifNeeds(header);
            break;
    }
    return needs;
}

// Whether the codes of a GIF's first frame are whole and draw it within its budget of work.
bool gifCodesAdmitted(const ImageHeader& header, const Data& data) {
    const std::size_t pixels = static_cast<std::size_t>(header.width) * header.height;
    const std::size_t budget = maximumGIFCodeStepsPerPixel * pixels + gifCodeStepAllowance;
    const GIFCodeWork work = walkGIFCodes(data, budget);
    return work.complete && work.steps <= budget;
}

// The memory a decode of these bytes may hold, or none when the image is refused without decoding.
std::optional<std::size_t> admittedBytes(const ImageHeader& header, const Data& data) {
    const std::size_t inputBytes = data.size();
    if (header.width > kMaximumSide || header.height > kMaximumSide) return std::nullopt;
    if (header.width > maximumImagePixels() / header.height) return std::nullopt;
    // A JPEG is read to its end before decoding: one cut short is refused at once, and so is a
    // second scan after a first of every component of a sequential frame, which the decoder
    // refuses only once it has decoded the first.
    if (header.format == ImageHeader::Format::jpeg &&
        (!header.reachesEnd || header.scansToEnd == 0 ||
         (!header.progressive && header.scansToEnd > 1 &&
          header.firstScanComponents == header.components.size())))
        return std::nullopt;
    if (header.format == ImageHeader::Format::jpeg &&
        (header.scans > maximumJPEGScans ||
         header.scans * jpegBlocks(header) > maximumJPEGScanBlocks ||
         header.coefficientVisits > maximumJPEGCoefficientVisits))
        return std::nullopt;
    const DecodeNeeds needs = needsOf(header);
    if (needs.peak > maximumImageDecodeBytes) return std::nullopt;
    if (inputBytes > maximumImageBytesPerPixelByte * needs.output + imageMetadataAllowance)
        return std::nullopt;
    if (header.format == ImageHeader::Format::png &&
        (inputBytes > maximumPNGWork / pngWorkPerByte ||
         pngWorkPerByte * inputBytes + needs.output > maximumPNGWork))
        return std::nullopt;
    if (header.format == ImageHeader::Format::gif && !gifCodesAdmitted(header, data))
        return std::nullopt;
    return needs.peak;
}

std::size_t& testReservation() {
    static std::size_t bytes = 0;
    return bytes;
}

}  // namespace

std::size_t maximumImagePixels() {
    return pixelBudget().load();
}

bool setMaximumImagePixels(std::size_t pixels) {
    if (pixels == 0) return false;
    pixelBudget().store(pixels);
    return true;
}

std::optional<DecodedImage> decodeImage(const Data& data) {
    codecs::beginDecodeMemory(0);
    codecs::endDecodeMemory();
    const std::optional<ImageHeader> header = readImageHeader(data);
    if (!header) return std::nullopt;
    const std::optional<std::size_t> bytes = admittedBytes(*header, data);
    if (!bytes || !takeFromAll(*bytes)) return std::nullopt;

    codecs::DecodeRequest request;
    request.bytes = reinterpret_cast<const unsigned char*>(data.data());
    request.size = data.size();
    request.width = header->width;
    request.height = header->height;
    request.memoryLimit = *bytes;
    request.maximumScans = maximumJPEGScans;
    request.maximumScanBlocks = maximumJPEGScanBlocks;
    request.maximumCoefficientVisits = maximumJPEGCoefficientVisits;
    codecs::beginDecodeMemory(*bytes);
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
    giveBackToAll(*bytes);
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
    if (!header || header->width > kMaximumSide || header->height > kMaximumSide)
        return std::nullopt;
    return needsOf(*header).peak;
}

void reserveImageDecodeBytesForTesting(std::size_t bytes) {
    giveBackToAll(testReservation());
    testReservation() = bytes;
    heldInAll().fetch_add(bytes);
}

}  // namespace kestrova::platform
