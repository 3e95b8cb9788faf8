// The digits a word spells by numbers' names: the names of the numbers ICU spells out in English
// up to ninety-nine, and Bangla's digit names, read once.

#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestrova/core/SecretPieceReading.h"

namespace kestrova::pieces {

namespace {

// Numbers' names as compared, with their digits.
struct NumberName {
    std::u32string name;
    std::u32string digits;
    bool tens = false;  // twenty, thirty, ...: its zero may be a digit's name's that follows
};
struct NumberNames {
    std::vector<NumberName> names;
    std::u32string firsts;  // the first characters of the names
    std::size_t longest = 0;
};

const NumberNames& numberNames() {
    static const NumberNames* const names = [] {
        auto* out = new NumberNames;
        const auto add = [out](const std::string& name, int number) {
            out->names.push_back({foldedOf(name), {}, number >= 20 && number % 10 == 0});
            for (const char d : std::to_string(number)) out->names.back().digits += d;
        };
        // English as ICU spells its numbers out: each of one word (zero to twenty, the tens).
        UErrorCode status = U_ZERO_ERROR;
        UNumberFormat* spellout = unum_open(UNUM_SPELLOUT, nullptr, 0, "en", nullptr, &status);
        for (int number = 0; U_SUCCESS(status) && number < 100; ++number) {
            UChar written[64];
            const int32_t length = unum_format(spellout, number, written, 64, nullptr, &status);
            char utf8[256];
            int32_t bytes = 0;
            u_strToUTF8(utf8, sizeof utf8, &bytes, written, length, &status);
            const std::string name(utf8, U_SUCCESS(status) ? static_cast<std::size_t>(bytes) : 0);
            if (!name.empty() && name.find_first_of(" -") == std::string::npos) add(name, number);
        }
        if (spellout) unum_close(spellout);
        // Bangla's digits (ICU spells no Bangla out).
        const char* const bangla[10] = {"শূন্য", "এক", "দুই",  "তিন", "চার",
                                        "পাঁচ", "ছয়", "সাত", "আট",  "নয়"};
        for (int d = 0; d < 10; ++d) add(bangla[d], d);
        for (const NumberName& name : out->names) {
            if (name.name.empty()) continue;
            if (out->firsts.find(name.name[0]) == std::u32string::npos) out->firsts += name.name[0];
            out->longest = std::max(out->longest, name.name.size());
        }
        return out;
    }();
    return *names;
}

}  // namespace

std::u32string digitsSpelled(std::u32string_view word, bool* tens) {
    const NumberNames& known = numberNames();
    // (A word of a sentence is read no further than its first character, mostly.)
    if (word.size() < 2 || word.size() > 8 * known.longest ||
        known.firsts.find(word[0]) == std::u32string::npos)
        return {};
    std::u32string digits;
    bool afterTens = false;
    for (std::size_t at = 0; at < word.size();) {
        const NumberName* longest = nullptr;
        for (const NumberName& name : known.names) {
            if (!name.name.empty() && word.substr(at, name.name.size()) == name.name &&
                (!longest || name.name.size() > longest->name.size()))
                longest = &name;
        }
        if (!longest) return {};
        if (afterTens && longest->digits.size() == 1 && longest->digits[0] != '0') {
            digits.back() = longest->digits[0];  // "twentytwo"
        } else {
            digits += longest->digits;
        }
        afterTens = longest->tens;
        at += longest->name.size();
    }
    if (tens) *tens = afterTens;
    return digits;
}

}  // namespace kestrova::pieces
