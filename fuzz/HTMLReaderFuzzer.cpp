// The HTML reader: any bytes in any of its encodings either fail with a reason or give attributed
// text. The first byte picks the encoding.

#include <cstddef>
#include <cstdint>
#include <string>

#include "kestrova/platform/uikit/HTMLText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr kestrova::platform::NSStringEncoding encodings[] = {
        kestrova::platform::NSStringEncoding::utf8, kestrova::platform::NSStringEncoding::utf16,
        kestrova::platform::NSStringEncoding::utf16LittleEndian,
        kestrova::platform::NSStringEncoding::utf16BigEndian};
    const auto encoding = encodings[data[0] % 4];
    const kestrova::platform::Data bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string error;
    auto text = kestrova::platform::attributedStringFromHTML(bytes, encoding, &error);
    if (!text && error.empty()) __builtin_trap();  // a failure always says why
    return 0;
}
