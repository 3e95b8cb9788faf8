// The text's reader and the secrets' rule. Any bytes as a text: the reader reads them in time
// linear in their length, and lets the pre-filter pass every text it reads otherwise than as
// written. And a secret the input picks, its bytes in UTF-8, UTF-16 or UTF-32 of either order
// (a byte-order mark, a NUL) or Latin-1, written in the form of one row of the reader's table of
// dumps or of two, one over the other (or as escapes write bytes), the input choosing each form's
// case, separator, prefix and wrapping, placed in markup or not (a tag left open, an escaped "<",
// an attribute's value, a comment), between the words of the input as a refusal quotes a value:
// it never comes back whole from the rule.
//
// An input: a byte for the bytes' code, two for the forms, a byte for the markup, a byte for the
// secret's length, the secret's characters (one byte each, into letters, digits and marks), then
// the text around it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "kestrova/core/SecretPieceReading.h"
#include "kestrova/core/SecretPieces.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/foundation/TextAsRead.h"
#include "kestrova/platform/foundation/TextRunsAsRead.h"
#include "support/TextEncodings.h"

namespace {

using namespace test_support;
using kestrova::platform::DumpForm;

// The secret's bytes in the code `which` picks.
std::string bytesOf(const std::string& secret, unsigned which) {
    std::string bytes = secret;
    const bool bigEndian = which & 1, mark = which & 2, nul = which & 4;
    switch ((which >> 3) % 4) {
        case 1:
            bytes = utf16(secret, bigEndian, mark);
            break;
        case 2: {
            bytes =
                mark ? (bigEndian ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4))
                     : std::string();
            for (const char c : secret) {
                const std::string unit{c, '\0', '\0', '\0'};
                bytes += bigEndian ? std::string(unit.rbegin(), unit.rend()) : unit;
            }
            break;
        }
        default:
            break;  // UTF-8, which is Latin-1 of these characters too
    }
    if (nul) bytes += std::string((which >> 3) % 4 == 1 ? 2 : 1, '\0');
    return bytes;
}

// The bytes written in the form of the table's row `row`, as the choices in `how` write it.
std::string writtenAs(const DumpForm& form, std::string bytes, unsigned how) {
    const bool upper = how & 1;
    if (form.swapped) {
        if (bytes.size() % 2) bytes += '\0';
        std::string out;
        for (std::size_t k = 0; k < bytes.size(); k += 2)
            out +=
                (k ? (how & 2 ? "\n" : " ") : "") + hex(std::string{bytes[k + 1], bytes[k]}, upper);
        return out;
    }
    if (form.stream) {
        std::string run;
        if (form.digits == DumpForm::Digits::hex) {
            run = (how & 2 ? "0x" : "") + hex(bytes, upper);
            if (how & 4) run.pop_back();  // a digit missing
        } else {
            run = base64(bytes, /*urlSafe=*/how & 2);
        }
        // Cut into words or lines of one width, or over two lines of a log.
        const std::size_t width = 4 + (how >> 4) % 13;
        if (how & 8)
            return (how & 64) ? wrapped(run, width) : [&] {
                std::string lines;
                for (std::size_t k = 0; k < run.size(); k += width)
                    lines += (k ? "\n" : "") + run.substr(k, width);
                return lines;
            }();
        if (how & 128 && run.size() > 8)
            return "log: " + run.substr(0, run.size() / 2) + "\nlog: " + run.substr(run.size() / 2);
        return run;
    }
    // Pieces, one a byte, with one separator throughout (two where a comma takes a space).
    std::string separator;
    if (!form.separators.empty()) {
        separator = form.separators[(how >> 2) % form.separators.size()];
        if (separator == "," && (how & 64)) separator = ", ";
    }
    std::string each(form.each);
    if (upper && each == "0x") each = "0X";
    std::string out;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const auto byte = static_cast<unsigned char>(bytes[k]);
        char digits[8];
        if (form.digits == DumpForm::Digits::decimal) {
            std::snprintf(digits, sizeof digits, "%u", byte);
        } else {
            std::snprintf(
                digits, sizeof digits,
                form.fewest == 1 && (how & 2) ? (upper ? "%X" : "%x") : (upper ? "%02X" : "%02x"),
                byte);
        }
        out += (k ? separator : "") + each + digits;
    }
    return out;
}

// The bytes as escapes write them: C octal, "\x", percent escapes.
std::string escaped(const std::string& bytes, unsigned how) {
    static const char* const formats[] = {"\\%03o", "\\%o", "\\x%02x", "%%%02X"};
    return eachByteAs(bytes, formats[how % 4]);
}

// The form `which` picks: a row of the table, or escapes.
std::string formOf(const std::string& bytes, unsigned which, unsigned how) {
    const auto forms = kestrova::platform::dumpForms();
    const std::size_t row = which % (forms.size() + 1);
    return row == forms.size() ? escaped(bytes, how) : writtenAs(forms[row], bytes, how);
}

// The form placed in markup as `which` picks, or not: a tag left open, an escaped "<", an
// attribute's value, a comment.
std::string inMarkup(const std::string& form, unsigned which) {
    switch (which % 8) {
        case 1:
            return "<b pw: " + form;
        case 2:
            return "\\u003cb pw: " + form;
        case 3:
            return "%3Ctd " + form;
        case 4:
            return "<input type=\"hidden\" value=\"" + form + "\">";
        case 5:
            return "<!-- " + form + " -->";
        case 6:
            return "<a href=\"/r?v=" + form + "&amp;n=2\">retry</a>";
        default:
            return form;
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

    constexpr std::size_t kHead = 5;
    if (size < kHead) return 0;
    const std::size_t length = 8 + data[4] % 16;
    if (size < kHead + length) return 0;
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789$@#!";
    std::string secret;
    for (std::size_t k = 0; k < length; ++k) secret += alphabet[data[kHead + k] % alphabet.size()];
    // A secret each stretch of which tells something of it (a run of one character tells
    // nothing: it stands in any text), without its last character too (a dump that lost its last
    // digit spells the rest, which the rule must know the secret by).
    const std::u32string compared =
        kestrova::pieces::comparableOf(secret.substr(0, secret.size() - 1));
    if (compared.size() < kestrova::SecretPieces::spanLength) return 0;
    for (std::size_t k = 0; k + kestrova::SecretPieces::spanLength <= compared.size(); ++k) {
        if (!kestrova::pieces::tellsEnough(compared.data() + k, kestrova::SecretPieces::spanLength))
            return 0;
    }
    // One row, or two: the second writes the first's text.
    const unsigned first = data[1], second = data[2];
    std::string form =
        formOf(bytesOf(secret, data[0]), first & 0x0F, first >> 4 | (data[0] & 0xF0));
    // (Over escapes, a row of the table: escapes of escapes are read one level at a time.)
    const std::size_t rows = kestrova::platform::dumpForms().size();
    if (second & 0x80) form = formOf(form, (second & 0x0F) % rows, (second >> 4) * 17);
    const std::string placed = inMarkup(form, data[3]);
    const std::string around = wordsOf(input.substr(kHead + length));
    const std::size_t half = around.size() / 2;
    // (Written once, where it stands apart: the words may hold it glued to another word.)
    if (around.find(form) != std::string::npos || around.find(secret) != std::string::npos)
        return 0;
    // (Quoted as a refusal quotes a value, after a colon and before a parenthesis: a dump glued
    // to a word, or cut into words as the words before it are, reads as one with them.)
    const std::string text = around.substr(0, half) + ": " + placed + " (" + around.substr(half);
    kestrova::SecretPieces pieces;
    pieces.add(secret);
    const std::string shown = pieces.shown(text);
    if (shown.find(form) != std::string::npos || shown.find(secret) != std::string::npos) {
        std::fprintf(stderr, "secret %s\ntext   %s\nshown  %s\n", secret.c_str(), text.c_str(),
                     shown.c_str());
        __builtin_trap();
    }
    return 0;
}
