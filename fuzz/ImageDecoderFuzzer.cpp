// The image decoders (libpng, libjpeg-turbo, giflib behind their caps): any bytes are either
// refused or decoded at the size their header declares, held whole or reduced to fit a slot (a box
// the input's size picks, so that every ratio of reduction is met), a decode never holds more
// memory than its header called for, and a refused or decoded image leaves nothing held.
//
// Images at the file cap (512 KiB) cost most where a decoder does the most work: empty deflate
// blocks, long entropy-coded data. So that the fuzzer reaches them from small inputs, an input
// that starts with "RPT!" grows before decoding: after the tag, a count (3 bytes, big-endian),
// then the start and length (2 bytes each) of a run of the bytes that follow, which is repeated
// that many more times in place (up to twice the file cap in all, so that both sides of the cap
// are reached). A seed's repeated run is, for example, a whole PNG chunk of empty deflate blocks;
// mutations then cut, damage or reorder the grown image.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "kestrova/platform/uikit/ImageDecoder.h"
#include "kestrova/platform/uikit/ImageHeader.h"

namespace {

kestrova::platform::Data grown(const std::uint8_t* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const char*>(data);
    constexpr std::size_t kHeader = 11;
    if (size < kHeader || std::memcmp(data, "RPT!", 4) != 0)
        return kestrova::platform::Data(bytes, size);
    const std::size_t count = std::size_t{data[4]} << 16 | std::size_t{data[5]} << 8 | data[6];
    const std::size_t start = std::size_t{data[7]} << 8 | data[8];
    const std::size_t length = std::size_t{data[9]} << 8 | data[10];
    const char* rest = bytes + kHeader;
    const std::size_t restSize = size - kHeader;
    if (start > restSize || length > restSize - start || length == 0)
        return kestrova::platform::Data(rest, restSize);
    constexpr std::size_t kCap = 2 * kestrova::platform::maximumImageFileBytes;
    const std::size_t times = std::min(count, (kCap - std::min(kCap, restSize)) / length);
    kestrova::platform::Data out;
    out.reserve(restSize + times * length);
    out.append(rest, start);
    for (std::size_t i = 0; i < times; ++i) out.append(rest + start, length);
    out.append(rest + start, restSize - start);
    return out;
}

}  // namespace

namespace {

// Decodes `bytes` held whole or in `box`, and traps on anything the decoder must never do.
void decodeAndCheck(const kestrova::platform::Data& bytes,
                    std::optional<kestrova::platform::ImageBox> box) {
    using namespace kestrova::platform;
    const auto image = decodeImage(bytes, box);
    if (lastImageDecodeHeldBytesForTesting() != 0) __builtin_trap();  // a block not given back
    if (!image) return;
    const auto header = readImageHeader(bytes);
    const auto estimate = imageDecodeBytesEstimateForTesting(bytes, box);
    if (!header || !estimate) __builtin_trap();  // decoded without a header read
    if (static_cast<std::uint32_t>(image->width) != header->width ||
        static_cast<std::uint32_t>(image->height) != header->height)
        __builtin_trap();
    const ImageBox held = box ? fittedPixelSize(header->width, header->height, *box)
                              : ImageBox{header->width, header->height};
    if (static_cast<std::uint32_t>(image->pixelWidth) != held.width ||
        static_cast<std::uint32_t>(image->pixelHeight) != held.height ||
        image->pixels.size() != std::size_t{held.width} * held.height * 4)
        __builtin_trap();
    if (lastImageDecodePeakBytesForTesting() > *estimate) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kestrova::platform::Data bytes = grown(data, size);
    decodeAndCheck(bytes, std::nullopt);
    decodeAndCheck(bytes,
                   kestrova::platform::ImageBox{static_cast<std::uint32_t>(1 + size % 300),
                                                static_cast<std::uint32_t>(1 + size / 7 % 300)});
    return 0;
}
