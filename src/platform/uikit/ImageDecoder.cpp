#include "platform/uikit/ImageDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Every allocation of the decoder passes here. A decode runs under a limit of bytes worked out
// from the image's declared size; past it an allocation fails and stb_image gives up cleanly. Each
// block carries its size in front, so that a free or a resize knows what it returns.
struct DecodeMemory {
    std::size_t limit = 0;
    std::size_t live = 0;
    std::size_t peak = 0;
};
thread_local DecodeMemory memory;

constexpr std::size_t kPrefix = alignof(std::max_align_t);
constexpr std::size_t kHeaderMemory = 1u << 20;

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

}  // namespace platform

// stb_image's own implementation, private to this file, so that its memory goes through the
// functions above (the shared library's build cannot be given an allocator).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_MALLOC(size) ::platform::decoderMalloc(size)
#define STBI_REALLOC(pointer, size) ::platform::decoderRealloc(pointer, size)
#define STBI_FREE(pointer) ::platform::decoderFree(pointer)
#include <stb/stb_image.h>

namespace platform {

namespace {

std::atomic<std::size_t>& pixelBudget() {
    static std::atomic<std::size_t> pixels{defaultMaximumImagePixels};
    return pixels;
}

// The format by its signature; only the three the platform's image class is asked to read here.
std::string formatOf(const Data& data) {
    auto starts = [&](const char* sig, std::size_t n) {
        return data.size() >= n && data.compare(0, n, sig, n) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8)) return "png";
    if (starts("\xFF\xD8\xFF", 3)) return "jpeg";
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return "gif";
    return {};
}

// What a decode of a width × height image may hold at once. stb_image keeps, at worst, the
// compressed data, the inflated rows of a 16-bit RGBA image, its output and a pass of an
// interlaced one, or a JPEG's blocks padded to whole units of 32 pixels: a few times 8 bytes a
// padded pixel, and twice the input.
std::size_t memoryLimit(std::size_t width, std::size_t height, std::size_t inputBytes) {
    const std::size_t padded = ((width + 31) / 32 * 32) * ((height + 31) / 32 * 32);
    return 24 * padded + 2 * inputBytes + (1u << 20);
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
    DecodedImage d;
    d.format = formatOf(data);
    if (d.format.empty() || data.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
    const int length = static_cast<int>(data.size());

    // The header alone first (its reader needs a few KiB): an image over the budget is never
    // decoded.
    memory.limit = kHeaderMemory;
    int comp = 0;
    const bool header = stbi_info_from_memory(bytes, length, &d.width, &d.height, &comp);
    memory.limit = 0;
    if (!header) return std::nullopt;
    if (d.width <= 0 || d.height <= 0) return std::nullopt;
    const auto width = static_cast<std::size_t>(d.width);
    const auto height = static_cast<std::size_t>(d.height);
    if (width > maximumImagePixels() / height) return std::nullopt;

    memory.limit = memoryLimit(width, height, data.size());
    int w = 0;
    int h = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes, length, &w, &h, &comp, 0);
    if (pixels) stbi_image_free(pixels);
    memory.limit = 0;
    // The decoded size must be the one the header declared (the budget was checked on it).
    if (!pixels || w != d.width || h != d.height) return std::nullopt;
    return d;
}

std::size_t lastImageDecodePeakBytesForTesting() {
    return memory.peak;
}

}  // namespace platform
