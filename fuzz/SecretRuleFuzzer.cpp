// The text's reader and the secrets' rule. Any bytes as a text: the reader reads them in time
// linear in their length, and lets the pre-filter pass every text it reads otherwise than as
// written. And a secret the input picks, written whole in a form the reader knows (hex of any
// separator, prefix or wrapper, a digit missing, C octal and \x escapes, percent escapes, base64
// and base64url wrapped or not, of UTF-8 or UTF-16 of either order with a byte-order mark or a
// NUL) between the words of the input, as a refusal quotes a value: it never comes back whole from
// the rule.
//
// An input: a byte for the form, a byte for the secret's length, the secret's characters (one
// byte each, into letters, digits and marks), then the text around it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kestrova/core/SecretPieceReading.h"
#include "kestrova/core/SecretPieces.h"
#include "kestrova/platform/foundation/TextAsRead.h"
#include "support/TextEncodings.h"

namespace {

using namespace test_support;

// The secret written in the form `which` picks.
std::string writtenAs(const std::string& secret, unsigned which) {
    const bool bigEndian = which & 0x20, mark = which & 0x40, nul = which & 0x80;
    std::string bytes = secret;
    if (which & 0x10) bytes = utf16(secret, bigEndian, mark);
    if (nul) bytes += (which & 0x10) ? std::string(2, '\0') : std::string(1, '\0');
    switch (which % 16) {
        case 0:
            return hex(bytes);
        case 1:
            return "0x" + hex(bytes, true);
        case 2:
            return hex(bytes, false, " ");
        case 3:
            return hex(bytes, true, ":");
        case 4:
            return "{" + eachByteAs(bytes, "0x%02x", ", ") + "}";
        case 5:
            return "[" + eachByteAs(bytes, "0X%X", ",") + "]";
        case 6: {
            const std::string digits = hex(bytes);
            return digits.substr(0, digits.size() - 1);  // a digit missing
        }
        case 7:
            return eachByteAs(bytes, "\\%03o");
        case 8:
            return eachByteAs(bytes, "\\%o");
        case 9:
            return eachByteAs(bytes, "\\x%02x");
        case 10:
            return eachByteAs(bytes, "%%%02X");
        case 11:
            return base64(bytes);
        case 12:
            return base64(bytes, /*urlSafe=*/true);
        case 13:
            return wrapped(base64(bytes), 4);
        case 14:
            return wrapped(hex(bytes), 6);
        default:
            return wrapped(base64(bytes), 76);
    }
}

// The words around the secret: no character that begins an escape, a reference or markup (which
// may hide what follows from a reader: "<!--").
std::string wordsOf(std::string_view input) {
    std::string out;
    for (const char c : input) {
        if (c != '%' && c != '\\' && c != '&' && c != '<' && c != '>' && c != '\0') out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Any text: read once, and the pre-filter lets through what is read otherwise.
    const auto read = kestrova::platform::readAsAReaderDoes(input);
    const auto written = kestrova::platform::readAsWritten(input);
    const bool same = read.size() == written.size() && [&] {
        for (std::size_t k = 0; k < read.size(); ++k) {
            if (read[k].c != written[k].c || read[k].apart != written[k].apart) return false;
        }
        return true;
    }();
    if (!same && !kestrova::platform::mayReadOtherwise(input)) __builtin_trap();

    if (size < 2) return 0;
    const unsigned which = data[0];
    const std::size_t length = 8 + data[1] % 16;
    if (size < 2 + length) return 0;
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789$@#!";
    std::string secret;
    for (std::size_t k = 0; k < length; ++k) secret += alphabet[data[2 + k] % alphabet.size()];
    // A secret each stretch of which tells something of it (a run of one character tells
    // nothing: it stands in any text; a dump that lost its last digit shows the rest).
    const std::u32string compared = kestrova::pieces::comparableOf(secret);
    if (compared.size() < kestrova::SecretPieces::spanLength) return 0;
    for (std::size_t k = 0; k + kestrova::SecretPieces::spanLength <= compared.size(); ++k) {
        if (!kestrova::pieces::tellsEnough(compared.data() + k, kestrova::SecretPieces::spanLength))
            return 0;
    }
    const std::string around = wordsOf(input.substr(2 + length));
    const std::size_t half = around.size() / 2;
    const std::string form = writtenAs(secret, which);
    // (Written once, where it stands apart: the words may hold it glued to another word.)
    if (around.find(form) != std::string::npos || around.find(secret) != std::string::npos)
        return 0;
    // (Quoted as a refusal quotes a value, after a colon and before a parenthesis: a dump glued
    // to a word, or cut into words as the words before it are, reads as one with them.)
    const std::string text = around.substr(0, half) + ": " + form + " (" + around.substr(half);
    kestrova::SecretPieces pieces;
    pieces.add(secret);
    const std::string shown = pieces.shown(text);
    if (shown.find(form) != std::string::npos || shown.find(secret) != std::string::npos)
        __builtin_trap();
    return 0;
}
