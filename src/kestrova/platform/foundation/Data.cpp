/*
 * Encodes bytes of any length as base64 by appending one separately encoded block after another to
 * a single string.
 */
#include "kestrova/platform/foundation/Data.h"

#include <openssl/evp.h>

namespace kestrova::platform {

std::string base64EncodedString(std::string_view bytes) {
    std::string out;
    // OpenSSL encodes at most INT_MAX bytes at once: in blocks of whole three-byte groups.
    constexpr std::size_t block = 3 * 1024 * 1024;
    for (std::size_t at = 0; at < bytes.size(); at += block) {
        const std::string_view part = bytes.substr(at, block);
        const std::size_t start = out.size();
        // The extra byte holds the NUL that EVP_EncodeBlock writes, cut off again below: 4 input
        // bytes reserve 4 * 2 + 1 = 9 and keep 8.
        out.resize(start + 4 * ((part.size() + 2) / 3) + 1);
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start),
                                            reinterpret_cast<const unsigned char*>(part.data()),
                                            static_cast<int>(part.size()));
        out.resize(start + static_cast<std::size_t>(written));
    }
    return out;
}

}  // namespace kestrova::platform
