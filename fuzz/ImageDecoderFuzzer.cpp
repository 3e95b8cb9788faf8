// The image decoders (libpng, libjpeg-turbo, giflib behind their budgets): any bytes are either
// refused or decoded at the size their header declares, and a decode never holds more memory than
// its header called for.

#include <cstddef>
#include <cstdint>

#include "kestrova/platform/uikit/ImageDecoder.h"
#include "kestrova/platform/uikit/ImageHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova::platform;
    const Data bytes(reinterpret_cast<const char*>(data), size);
    const auto image = decodeImage(bytes);
    if (!image) return 0;
    const auto header = readImageHeader(bytes);
    const auto estimate = imageDecodeBytesEstimateForTesting(bytes);
    if (!header || !estimate) __builtin_trap();  // decoded without a header read
    if (static_cast<std::uint32_t>(image->width) != header->width ||
        static_cast<std::uint32_t>(image->height) != header->height)
        __builtin_trap();
    if (lastImageDecodePeakBytesForTesting() > *estimate) __builtin_trap();
    return 0;
}
