#pragma once
// The forms a gateway may echo a request in (hex, percent and JSON escapes, base64, base32,
// quoted-printable, ...), made by the tests that check the library's failure lines show none of
// what was sent; and those lines picked from what was written on standard error. No test framework
// here.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Each byte as two hex digits, lower- or upper-case, with `separator` between bytes.
std::string hex(std::string_view bytes, bool upper = false, std::string_view separator = {});
// Every byte percent-escaped in upper-case hex, letters and digits too.
std::string percentEveryByte(std::string_view bytes);
// Every byte as a JSON escape (\u00xx).
std::string jsonEscapes(std::string_view bytes);
// Every byte as an HTML decimal character reference (&#52;).
std::string characterReferences(std::string_view bytes);
// Every byte written by the printf format `format`, which takes it as an unsigned number
// ("&#x%x;" a hexadecimal reference, "&#%05d;" a zero-padded decimal one, "%%%02X" a percent
// escape).
std::string eachByteAs(std::string_view bytes, const char* format);
// The same, with `separator` between two bytes: "0x%02x" and ", " write a C byte array's
// contents, "\\%03o" and "" C octal escapes.
std::string eachByteAs(std::string_view bytes, const char* format, std::string_view separator);
// Every character of the UTF-8 `text` as a program writes an escape of it: `format` takes its
// code point ("\\u{%x}", "%%u%04X", "U+%04X ", "\\x%02x" of each byte with `bytes`).
std::string eachCharacterAs(std::string_view text, const char* format, bool bytes = false);
// The UTF-8 `text` in UTF-16, big- or little-endian, with or without its byte-order mark.
std::string utf16(std::string_view text, bool bigEndian, bool byteOrderMark);
// The text as a JSON string's contents: quotes and backslashes escaped, controls as \u00xx.
std::string jsonText(std::string_view text);

// Base64 (RFC 4648 section 4), padded; or, with `urlSafe`, base64url (section 5) unpadded.
std::string base64(std::string_view bytes, bool urlSafe = false);
// Base32 (RFC 4648 section 6) in lower case, unpadded.
std::string base32Lower(std::string_view bytes);
// Every byte but ASCII letters and digits as "=" and two upper-case hex digits.
std::string quotedPrintable(std::string_view text);
// `text` cut into words of `width` bytes, joined by spaces.
std::string wrapped(std::string_view text, std::size_t width);

// How the library begins its line on standard error for the failed exchange `exchange`.
std::string failureLineHead(std::string_view exchange);
// The lines of the failed exchange `exchange` in what was written on standard error, each whole
// with its newline (another exchange's lines, a late one of another test among them, are left).
std::vector<std::string> failureLinesOf(std::string_view printed, std::string_view exchange);

}  // namespace test_support
