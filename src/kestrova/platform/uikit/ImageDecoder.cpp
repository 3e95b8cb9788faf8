#include "kestrova/platform/uikit/ImageDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kestrova/platform/uikit/GIFCodes.h"
#include "kestrova/platform/uikit/ImageHeader.h"

namespace kestrova::platform {

namespace {

// Every allocation of the decoder passes here. A decode runs under the limit its header called
// for; past it an allocation fails and stb_image gives up cleanly. Each block carries its size in
// front, so that a free or a resize knows what it returns.
struct DecodeMemory {
    std::size_t limit = 0;
    std::size_t live = 0;
    std::size_t peak = 0;
};
thread_local DecodeMemory memory;

constexpr std::size_t kPrefix = alignof(std::max_align_t);

void* decoderMalloc(std::size_t size) {
    if (size > memory.limit || memory.live > memory.limit - size) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kPrefix));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    memory.live += size;
    memory.peak = std::max(memory.peak, memory.live);
    return block + kPrefix;
}

void* decoderRealloc(void* pointer, std::size_t size) {
    if (!pointer) return decoderMalloc(size);
    unsigned char* block = static_cast<unsigned char*>(pointer) - kPrefix;
    std::size_t old = 0;
    std::memcpy(&old, block, sizeof old);
    const std::size_t others = memory.live - old;
    if (size > memory.limit || others > memory.limit - size) return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kPrefix));
    if (!grown) return nullptr;
    std::memcpy(grown, &size, sizeof size);
    memory.live = others + size;
    memory.peak = std::max(memory.peak, memory.live);
    return grown + kPrefix;
}

void decoderFree(void* pointer) {
    if (!pointer) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kPrefix;
    std::size_t old = 0;
    std::memcpy(&old, block, sizeof old);
    memory.live -= old;
    std::free(block);
}

}  // namespace

}  // namespace kestrova::platform

// stb_image's own implementation, private to this file, so that its memory goes through the
// functions above (the shared library's build cannot be given an allocator).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_MALLOC(size) ::kestrova::platform::decoderMalloc(size)
#define STBI_REALLOC(pointer, size) ::kestrova::platform::decoderRealloc(pointer, size)
#define STBI_FREE(pointer) ::kestrova::platform::decoderFree(pointer)
#include <stb/stb_image.h>

namespace kestrova::platform {

namespace {

// The decoder's own limit on either side (it refuses larger images itself).
constexpr std::uint32_t kMaximumSide = 1u << 24;
// Small blocks of the decoder's own beside the figures below (format probes, tables).
constexpr std::size_t kDecoderSlack = 64u << 10;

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

// What stb_image holds, phase by phase, for an honest PNG: the image data gathered from its chunks
// (grown by doubling) and inflated (into a buffer sized for the rows, doubled once when interlaced
// rows need more); the rows unfiltered into the output (and, interlaced, one pass beside it); a
// palette's colours expanded into a buffer of their own; 16-bit samples narrowed into another.
DecodeNeeds pngNeeds(const ImageHeader& h, std::size_t inputBytes) {
    const std::size_t w = h.width;
    const std::size_t rows = h.height;
    const bool palette = h.colorType == 3;
    const std::size_t samples = h.colorType == 2   ? 3
                                : h.colorType == 4 ? 2
                                : h.colorType == 6 ? 4
                                                   : 1;
    const std::size_t sampleBytes = h.bitDepth == 16 ? 2 : 1;
    const std::size_t raw =
        divideUp(w * static_cast<std::size_t>(h.bitDepth), 8) * rows * samples + rows;
    const std::size_t inflated = h.interlaced ? 2 * raw : raw;
    const std::size_t gathered = std::max<std::size_t>(4096, 2 * inputBytes);
    // Grey and RGB may gain an alpha channel from a transparency chunk.
    const std::size_t channels =
        palette ? 1 : samples + (h.colorType == 0 || h.colorType == 2 ? 1 : 0);
    const std::size_t unfiltered = w * rows * channels * sampleBytes;
    std::size_t peak =
        std::max(gathered + inflated, inflated + unfiltered + (h.interlaced ? unfiltered / 2 : 0));
    std::size_t output = unfiltered;
    if (palette) {
        output = w * rows * 4;
        peak = std::max(peak, inflated + unfiltered + output);
    }
    if (sampleBytes == 2) {
        output = unfiltered / 2;
        peak = std::max(peak, unfiltered + output);
    }
    return {peak, output};
}

// A JPEG's components are decoded into planes padded to whole units of 8 × 8 blocks per sampling
// step (a progressive one also keeps every coefficient, two bytes a sample), then converted into
// the output, one line buffer per component.
DecodeNeeds jpegNeeds(const ImageHeader& h) {
    int hMax = 1;
    int vMax = 1;
    for (const auto& c : h.components) {
        hMax = std::max(hMax, c.horizontal);
        vMax = std::max(vMax, c.vertical);
    }
    const std::size_t unitsAcross = divideUp(h.width, 8 * static_cast<std::size_t>(hMax));
    const std::size_t unitsDown = divideUp(h.height, 8 * static_cast<std::size_t>(vMax));
    std::size_t peak = sizeof(stbi__jpeg);
    for (const auto& c : h.components) {
        const std::size_t plane = unitsAcross * static_cast<std::size_t>(c.horizontal) * 8 *
                                  unitsDown * static_cast<std::size_t>(c.vertical) * 8;
        peak += plane + 15 + (h.progressive ? 2 * plane + 15 : 0) + h.width + 3;
    }
    const std::size_t output =
        (h.components.size() >= 3 ? 3 : 1) * static_cast<std::size_t>(h.width) * h.height;
    return {peak + output + 1, output};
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

// A GIF's first frame is drawn into four bytes a pixel, beside a background of four and a history
// of one.
DecodeNeeds gifNeeds(const ImageHeader& h) {
    const std::size_t pixels = static_cast<std::size_t>(h.width) * h.height;
    return {9 * pixels + sizeof(stbi__gif), 4 * pixels};
}

DecodeNeeds needsOf(const ImageHeader& header, std::size_t inputBytes) {
    DecodeNeeds needs;
    switch (header.format) {
        case ImageHeader::Format::png:
            needs = pngNeeds(header, inputBytes);
            break;
        case ImageHeader::Format::jpeg:
            needs = jpegNeeds(header);
            break;
        case ImageHeader::Format::gif:
            needs = gifNeeds(header);
            break;
    }
    needs.peak += kDecoderSlack;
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
    if (header.format == ImageHeader::Format::jpeg &&
        (header.scans > maximumJPEGScans ||
         header.scans * jpegBlocks(header) > maximumJPEGScanBlocks))
        return std::nullopt;
    const DecodeNeeds needs = needsOf(header, inputBytes);
    if (needs.peak > maximumImageDecodeBytes) return std::nullopt;
    if (inputBytes > maximumImageBytesPerPixelByte * needs.output + imageMetadataAllowance)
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
    memory = DecodeMemory{};
    const std::optional<ImageHeader> header = readImageHeader(data);
    if (!header || data.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    const std::optional<std::size_t> bytes = admittedBytes(*header, data);
    if (!bytes || !takeFromAll(*bytes)) return std::nullopt;

    memory.limit = *bytes;
    int w = 0;
    int h = 0;
    int comp = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(data.data()),
                                            static_cast<int>(data.size()), &w, &h, &comp, 0);
    if (pixels) stbi_image_free(pixels);
    memory.limit = 0;
    giveBackToAll(*bytes);
    // The decoded size must be the one the header declared (the budgets were reckoned on it).
    if (!pixels || w != static_cast<int>(header->width) || h != static_cast<int>(header->height))
        return std::nullopt;
    return DecodedImage{w, h, header->formatName()};
}

std::size_t lastImageDecodePeakBytesForTesting() {
    return memory.peak;
}

std::optional<std::size_t> imageDecodeBytesEstimateForTesting(const Data& data) {
    const std::optional<ImageHeader> header = readImageHeader(data);
    if (!header || header->width > kMaximumSide || header->height > kMaximumSide)
        return std::nullopt;
    return needsOf(*header, data.size()).peak;
}

void reserveImageDecodeBytesForTesting(std::size_t bytes) {
    giveBackToAll(testReservation());
    testReservation() = bytes;
    heldInAll().fetch_add(bytes);
}

}  // namespace kestrova::platform
