#pragma once
// Whether a text shown to a person holds a piece of a secret: the check of the tests of the
// developer's line and of the customer's screen, on the texts compared as the library compares
// them (letters and numbers alone, compatibility-normalised, case-folded, marks stripped).

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "kestrova/core/SecretPieceReading.h"
#include "kestrova/core/SecretPieces.h"
#include "kestrova/platform/foundation/Text.h"

namespace test_support {

// The text as compared.
inline std::u32string comparable(const std::string& text) {
    std::u32string out;
    for (std::size_t at = 0; at < text.size();)
        (void)kestrova::platform::appendComparable(out, kestrova::platform::decodeUTF8At(text, at));
    return out;
}

// The fewest characters in a row of `secret` (as compared) that a text may not show: four of a
// password, a card or a phone; six of a long key or token.
inline std::size_t unshownWidth(const std::u32string& secret) {
    return secret.size() < kestrova::SecretPieces::longSecretLength
               ? kestrova::SecretPieces::pieceLength
               : kestrova::SecretPieces::spanLength;
}

// The first piece of `width` characters of `secret` (as compared, or reversed) that `shown`
// holds between two of its marks, or "". A piece that tells nothing of the secret (its
// characters change fewer than twice: "1111", "1000") is none. With `inOneWord`, only a piece
// that stands in one word of `shown` (letters and numbers with nothing between them) counts.
inline std::string leakedPiece(const std::string& shown, const std::u32string& secret,
                               std::size_t width, bool inOneWord = false) {
    std::vector<std::u32string> parts;
    for (std::size_t at = 0; at <= shown.size();) {
        const std::size_t mark =
            std::min(shown.find(kestrova::SecretPieces::mark, at), shown.size());
        parts.push_back(comparable(shown.substr(at, mark - at)));
        at = mark + 1;
    }
    if (inOneWord) {
        parts.assign(1, {});
        for (std::size_t at = 0; at < shown.size();) {
            const char32_t c = kestrova::platform::decodeUTF8At(shown, at);
            if (!kestrova::platform::appendComparable(parts.back(), c) &&
                !parts.back().empty())
                parts.emplace_back();
        }
    }
    for (const std::u32string& form : {secret, std::u32string(secret.rbegin(), secret.rend())}) {
        for (std::size_t i = 0; i + width <= form.size(); ++i) {
            if (!kestrova::pieces::tellsEnough(form.data() + i, width)) continue;
            for (const std::u32string& part : parts) {
                if (part.find(form.substr(i, width)) != std::u32string::npos)
                    return kestrova::platform::toUTF8(form.substr(i, width));
            }
        }
    }
    return "";
}

}  // namespace test_support
