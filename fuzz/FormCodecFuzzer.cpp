// The simulator's form codec and request-line reading: any text decodes into pairs without
// failing, percent-encoding round-trips, and a normalised request line holds at most one "?".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gateway-sim/FormCodec.h"
#include "gateway-sim/TLSServer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (const auto& [key, value] : gateway_sim::decodePairs(text)) {
        if (gateway_sim::percentDecode(gateway_sim::percentEncode(key)) != key) __builtin_trap();
        (void)value;
    }
    if (gateway_sim::percentDecode(gateway_sim::percentEncode(text)) != text) __builtin_trap();

    // A line that was read as one has a target with at most one "?" for the HTTP library.
    const auto line = gateway_sim::detail::normalizeRequestLine(text);
    if (!line.target.empty()) {
        const std::size_t from = line.line.find(' ');
        const std::size_t to = line.line.rfind(' ');
        const std::string_view target = std::string_view(line.line).substr(from + 1, to - from - 1);
        const std::size_t first = target.find('?');
        if (first != std::string_view::npos &&
            target.find('?', first + 1) != std::string_view::npos) {
            __builtin_trap();
        }
    }
    return 0;
}
