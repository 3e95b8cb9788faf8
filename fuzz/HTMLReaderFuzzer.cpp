// The HTML reader: any bytes in any of its encodings either fail with a reason or give attributed
// text. The first byte picks the encoding.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/uikit/HTMLText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr platform::NSStringEncoding encodings[] = {
        platform::NSStringEncoding::utf8, platform::NSStringEncoding::utf16,
        platform::NSStringEncoding::utf16LittleEndian, platform::NSStringEncoding::utf16BigEndian};
    const auto encoding = encodings[data[0] % 4];
    const platform::Data bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string error;
    auto text = platform::attributedStringFromHTML(bytes, encoding, &error);
    if (!text && error.empty()) __builtin_trap();  // a failure always says why
    return 0;
}
