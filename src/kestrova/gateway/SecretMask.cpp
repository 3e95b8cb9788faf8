#include "kestrova/gateway/SecretMask.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "kestrova/platform/foundation/Text.h"

namespace kestrova {

namespace {

// Names of secrets, lower-case, '_' standing for an optional separator ("_", "-", a space, or
// nothing: "one_time_password" names "oneTimePassword" and "one-time password" alike). The
// values sent under them are secrets, and so is any value a gateway writes after one of them.
constexpr std::array<std::string_view, 36> kSecretKeys = {"store_passwd",
                                                          "store_pass",
                                                          "passwd",
                                                          "password",
                                                          "pass_code",
                                                          "card_no",
                                                          "card_number",
                                                          "expiry",
                                                          "card_cvv",
                                                          "cvv",
                                                          "cvv2",
                                                          "cvc",
                                                          "cvc2",
                                                          "csc",
                                                          "security_code",
                                                          "otp",
                                                          "otp_code",
                                                          "one_time_password",
                                                          "pin",
                                                          "session_key",
                                                          "cus_session",
                                                          "enc_key",
                                                          "reg_id",
                                                          "token",
                                                          "access_token",
                                                          "refresh_token",
                                                          "auth_token",
                                                          "session_id",
                                                          "login_trans_session",
                                                          "login_session",
                                                          "bearer",
                                                          "authorization",
                                                          "api_key",
                                                          "secret",
                                                          "client_secret",
                                                          "private_key"};

bool isAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The length of the secret key's name that starts at `at` of `text` (letter case ignored, a "_"
// of the name matching one separator or none), or 0 when it is not there whole.
std::size_t matchKey(std::string_view key, std::string_view text, std::size_t at) {
    std::size_t i = at;
    for (const char k : key) {
        if (k == '_') {
            if (i < text.size() && (text[i] == '_' || text[i] == '-' || text[i] == ' ')) ++i;
            continue;
        }
        if (i >= text.size() || lower(text[i]) != k) return 0;
        ++i;
    }
    return i - at;
}

// A value shorter than this is not looked for as such (it would mask every such text); its key's
// name still masks it where the gateway names it.
constexpr std::size_t kShortestSecret = 3;

// The shortest run of an encoding's alphabet that is masked when it has a digit, "+" or "/" in it
// (a token, a key, an encoded request), and the shortest of letters in both cases alone (base64
// of a text without those); a run of letters in one case is a word, or a filler.
constexpr std::size_t kShortestEncodedRun = 16;
constexpr std::size_t kShortestPlainRun = 32;

// ---- The text as a gateway may have encoded it ----

// A reading of the reason with one layer of escapes undone and look-alike characters made plain;
// each byte of it knows the bytes of the reason it came from, so what is found in it is masked
// in the reason itself.
struct Reading {
    std::string text;
    std::vector<std::size_t> from;  // where each byte's source begins in the reason
    std::vector<std::size_t> to;    // and ends
};

Reading plainReading(std::string_view why) {
    Reading r;
    r.text = std::string(why);
    r.from.resize(why.size());
    r.to.resize(why.size());
    for (std::size_t i = 0; i < why.size(); ++i) {
        r.from[i] = i;
        r.to[i] = i + 1;
    }
    return r;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of `digits` hexadecimal digits at `at`, or none.
std::optional<unsigned> hexAt(std::string_view text, std::size_t at, std::size_t digits) {
    if (at + digits > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        const int v = hexValue(text[i]);
        if (v < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(v);
    }
    return value;
}

// Undoes one layer of percent escapes, JSON and C escapes ("\u0034", "\/", "\x34") and numeric
// character references ("&#52;", "&#x34;"), and reads digits of any script (full-width, Bangla)
// as ASCII digits, full-width ASCII as ASCII, and every space, and every character that does not
// show, as a plain space: a card number written in any of these is then a run of digits with
// separators, and a secret sent is found as sent.
Reading undoOneLayer(const Reading& in) {
    Reading out;
    out.text.reserve(in.text.size());
    out.from.reserve(in.text.size());
    out.to.reserve(in.text.size());
    const std::string_view t = in.text;
    const auto emit = [&](std::string_view bytes, std::size_t begin, std::size_t end) {
        for (const char b : bytes) {
            out.text += b;
            out.from.push_back(in.from[begin]);
            out.to.push_back(in.to[end - 1]);
        }
    };
    const auto emitCodePoint = [&](char32_t c, std::size_t begin, std::size_t end) {
        std::string bytes;
        if (const std::optional<int> digit = platform::decimalDigitValue(c)) {
            bytes.push_back(static_cast<char>('0' + *digit));
        } else if (c >= 0xFF01 && c <= 0xFF5E) {  // full-width ASCII
            bytes.push_back(static_cast<char>(c - 0xFF01 + 0x21));
        } else if (c >= 0x80 && (platform::CharacterSet::whitespacesAndNewlines().contains(c) ||
                                 !platform::isPrintable(c))) {
            bytes.push_back(' ');
        } else {
            platform::appendUTF8(bytes, c);
        }
        emit(bytes, begin, end);
    };
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '%') {
            if (const auto v = hexAt(t, i + 1, 2)) {
                emit(std::string(1, static_cast<char>(*v)), i, i + 3);
                i += 3;
                continue;
            }
        } else if (c == '\\' && i + 1 < t.size()) {
            const char e = t[i + 1];
            if (e == 'u') {
                if (auto v = hexAt(t, i + 2, 4)) {
                    std::size_t end = i + 6;
                    char32_t cp = *v;
                    if (cp >= 0xD800 && cp <= 0xDBFF && end + 1 < t.size() && t[end] == '\\' &&
                        t[end + 1] == 'u') {
                        if (const auto low = hexAt(t, end + 2, 4);
                            low && *low >= 0xDC00 && *low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                            end += 6;
                        }
                    }
                    emitCodePoint(cp, i, end);
                    i = end;
                    continue;
                }
            } else if (e == 'x') {
                if (const auto v = hexAt(t, i + 2, 2)) {
                    emit(std::string(1, static_cast<char>(*v)), i, i + 4);
                    i += 4;
                    continue;
                }
            } else if (e == '/' || e == '"' || e == '\'' || e == '\\') {
                emit(std::string(1, e), i, i + 2);
                i += 2;
                continue;
            } else if (e == 'n' || e == 'r' || e == 't') {
                emit(" ", i, i + 2);
                i += 2;
                continue;
            }
        } else if (c == '&' && i + 2 < t.size() && t[i + 1] == '#') {
            const bool hex = t[i + 2] == 'x' || t[i + 2] == 'X';
            std::size_t j = i + (hex ? 3 : 2);
            unsigned value = 0;
            std::size_t digits = 0;
            while (j < t.size() && digits < 7 && (hex ? hexValue(t[j]) >= 0 : isDigit(t[j]))) {
                value = value * (hex ? 16 : 10) + static_cast<unsigned>(hexValue(t[j]));
                ++j;
                ++digits;
            }
            if (digits > 0 && j < t.size() && t[j] == ';' && value <= 0x10FFFF) {
                emitCodePoint(static_cast<char32_t>(value), i, j + 1);
                i = j + 1;
                continue;
            }
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            std::size_t next = i;
            const char32_t cp = platform::decodeUTF8At(t, next);
            if (cp != 0xFFFD) {
                emitCodePoint(cp, i, next);
                i = next;
                continue;
            }
        }
        emit(std::string_view(&t[i], 1), i, i + 1);
        ++i;
    }
    return out;
}

// ---- Forms of the secrets known ----

std::string hexOf(std::string_view bytes, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

// The base64 characters that `value` alone decides when it starts `offset` bytes (0, 1 or 2) into
// a group of three: found in any base64 text that holds the value, wherever it starts.
std::string base64Core(std::string_view value, std::size_t offset, bool urlSafe) {
    const char* alphabet = urlSafe
                               ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                               : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t bits = (offset + value.size()) * 8;
    const auto bitAt = [&](std::size_t bit) -> unsigned {
        const std::size_t byte = bit / 8;
        if (byte < offset) return 0;
        return (static_cast<unsigned char>(value[byte - offset]) >> (7 - bit % 8)) & 1u;
    };
    std::string out;
    // The characters whose six bits lie wholly inside the value's bits.
    for (std::size_t first = 0; first + 6 <= bits; first += 6) {
        if (first < offset * 8) continue;
        unsigned sextet = 0;
        for (std::size_t b = first; b < first + 6; ++b) sextet = sextet * 2 + bitAt(b);
        out += alphabet[sextet];
    }
    return out;
}

// The forms in which a secret may come back after the reading has undone percent and JSON
// escapes: as sent, with "+" for a space, by its digits alone (a card number or expiry), in hex
// and in base64 or base64url at each of the three places it can start in a group.
std::vector<std::string> formsOf(const std::string& value) {
    std::vector<std::string> forms = {value, hexOf(value, false), hexOf(value, true)};
    std::string plus = value;
    std::replace(plus.begin(), plus.end(), ' ', '+');
    forms.push_back(std::move(plus));
    std::string digits;
    bool onlyDigitsAndSeparators = true;
    for (const char c : value) {
        if (isDigit(c)) {
            digits += c;
        } else if (c != ' ' && c != '-' && c != '/') {
            onlyDigitsAndSeparators = false;
        }
    }
    if (onlyDigitsAndSeparators) forms.push_back(std::move(digits));
    for (std::size_t offset = 0; offset < 3; ++offset) {
        for (const bool urlSafe : {false, true}) {
            std::string core = base64Core(value, offset, urlSafe);
            // Shorter than four characters, a core would match ordinary words.
            if (core.size() >= 4) forms.push_back(std::move(core));
        }
    }
    forms.erase(std::remove_if(forms.begin(), forms.end(),
                               [](const std::string& f) { return f.size() < kShortestSecret; }),
                forms.end());
    return forms;
}

// ---- What is masked in a reading ----

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

bool isEncodedChar(char c) {
    return isAlnum(c) || c == '+' || c == '/' || c == '-' || c == '_';
}

// Each place a form of a secret shows, with the whole word or encoded run around it: the
// characters of an encoding next to a secret's own carry some of its bits too.
void findKnownValues(const std::string& text, const std::vector<std::string>& forms,
                     Ranges& found) {
    for (const std::string& form : forms) {
        for (std::size_t at = text.find(form); at != std::string::npos;
             at = text.find(form, at + 1)) {
            std::size_t begin = at;
            std::size_t end = at + form.size();
            while (begin > 0 && isEncodedChar(text[begin - 1])) --begin;
            while (end < text.size() && (isEncodedChar(text[end]) || text[end] == '=')) ++end;
            found.emplace_back(begin, end);
        }
    }
}

// The separator between a secret key's name ending before `i` and its value: after a closing
// quote and spaces, "=" or ":" (with spaces around), or spaces alone. Returns where the value
// begins and whether only spaces separated it, or none.
std::optional<std::pair<std::size_t, bool>> valueAfterKey(const std::string& text, std::size_t i) {
    while (i < text.size() && (text[i] == '"' || text[i] == '\'' || text[i] == '\\')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] == ' ') ++j;
    if (j < text.size() && (text[j] == '=' || text[j] == ':')) {
        ++j;
        while (j < text.size() && text[j] == ' ') ++j;
        return std::make_pair(j, false);
    }
    if (j > i && j < text.size()) return std::make_pair(j, true);
    return std::nullopt;
}

// The value written after each secret key's name, quoted or not, up to its end (or the end of the
// text read). A value after the name and spaces alone ("otp 123456", "Bearer ...") counts when it
// holds something but letters, or follows "bearer": "OTP was sent" names no value.
void findNamedValues(const std::string& text, Ranges& found) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!std::isalpha(static_cast<unsigned char>(text[at])) ||
            (at > 0 && isAlnum(text[at - 1])))
            continue;
        std::size_t keyLength = 0;
        std::string_view key;
        for (const std::string_view candidate : kSecretKeys) {
            const std::size_t n = matchKey(candidate, text, at);
            if (n > keyLength && (at + n == text.size() || !isAlnum(text[at + n]))) {
                keyLength = n;
                key = candidate;
            }
        }
        if (keyLength == 0) continue;
        const auto value = valueAfterKey(text, at + keyLength);
        if (!value) continue;
        std::size_t begin = value->first;
        std::optional<char> quote;
        if (begin < text.size() && (text[begin] == '"' || text[begin] == '\'')) {
            quote = text[begin];
            ++begin;
        }
        std::size_t end = begin;
        while (end < text.size()) {
            const char c = text[end];
            if (quote) {
                if (c == '\\' && end + 1 < text.size()) {
                    end += 2;  // an escaped character belongs to the value
                    continue;
                }
                if (c == *quote) break;
            } else if (c == '&' || c == ',' || c == ';' || c == '"' || c == '\'' || c == '\\' ||
                       c == '}' || c == ']' || c == ')' || c == '<' || c == '>' ||
                       std::isspace(static_cast<unsigned char>(c))) {
                break;
            }
            ++end;
        }
        end = std::min(end, text.size());
        if (value->second && !quote && key != "bearer") {
            const bool onlyLetters =
                std::all_of(text.begin() + static_cast<std::ptrdiff_t>(begin),
                            text.begin() + static_cast<std::ptrdiff_t>(end),
                            [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
            if (onlyLetters) continue;
        }
        found.emplace_back(begin, end);
    }
}

bool isCardSeparator(char c) {
    return c == ' ' || c == '-' || c == '.' || c == '/' || c == '_';
}

// Every run of 12 to 19 digits with separators between them (spaces, dashes, dots, slashes,
// underscores, up to three in a row): a card number whoever wrote it and however.
void findCardNumbers(const std::string& text, Ranges& found) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isDigit(text[i]) || (i > 0 && isDigit(text[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        std::size_t digits = 0;
        while (end < text.size()) {
            if (isDigit(text[end])) {
                ++digits;
                ++end;
                continue;
            }
            std::size_t gap = end;
            while (gap < text.size() && gap - end < 3 && isCardSeparator(text[gap])) ++gap;
            if (gap > end && gap < text.size() && isDigit(text[gap])) {
                end = gap;
            } else {
                break;
            }
        }
        if (digits >= 12 && digits <= 19) found.emplace_back(i, end);
        i = end;
    }
}

// Every long run of the alphabets a gateway encodes with (base64 and base64url with their "="
// padding, hex): whatever it decodes to, a request echoed in an encoding, a key or a token is no
// text for the developer's line, and no encoding has to be recognised to mask it.
void findEncodedRuns(const std::string& text, Ranges& found) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isEncodedChar(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        bool marked = false;
        bool upper = false;
        bool lowerCase = false;
        while (end < text.size() && isEncodedChar(text[end])) {
            marked = marked || isDigit(text[end]) || text[end] == '+' || text[end] == '/';
            upper = upper || std::isupper(static_cast<unsigned char>(text[end]));
            lowerCase = lowerCase || std::islower(static_cast<unsigned char>(text[end]));
            ++end;
        }
        while (end < text.size() && end - i >= kShortestEncodedRun && text[end] == '=') ++end;
        const std::size_t length = end - i;
        if ((marked && length >= kShortestEncodedRun) ||
            (upper && lowerCase && length >= kShortestPlainRun)) {
            found.emplace_back(i, end);
        }
        i = end;
    }
}

}  // namespace

bool isSecretKey(std::string_view name) {
    return std::any_of(kSecretKeys.begin(), kSecretKeys.end(),
                       [&](std::string_view key) { return matchKey(key, name, 0) == name.size(); });
}

std::vector<std::string> secretForms(const std::vector<std::string>& secrets) {
    // Longer forms first, so that a secret that holds another one is masked whole.
    std::vector<std::string> forms;
    for (const std::string& secret : secrets) {
        for (std::string& form : formsOf(secret)) forms.push_back(std::move(form));
    }
    std::sort(forms.begin(), forms.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    return forms;
}

// Masks, in `text`, every secret that any reading of it shows.
void maskSecrets(std::string& text, const std::vector<std::string>& forms) {
    std::vector<bool> masked(text.size(), false);
    Reading reading = plainReading(text);
    // The reason as written, then with one and two layers undone (a percent-encoded JSON text,
    // say): a secret shows in one of them.
    for (int layer = 0; layer < 3; ++layer) {
        if (layer > 0) {
            Reading next = undoOneLayer(reading);
            if (next.text == reading.text) break;
            reading = std::move(next);
        }
        Ranges found;
        findKnownValues(reading.text, forms, found);
        findNamedValues(reading.text, found);
        findCardNumbers(reading.text, found);
        findEncodedRuns(reading.text, found);
        for (const auto& [begin, end] : found) {
            if (begin >= end) continue;
            std::fill(masked.begin() + static_cast<std::ptrdiff_t>(reading.from[begin]),
                      masked.begin() + static_cast<std::ptrdiff_t>(reading.to[end - 1]), true);
        }
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (masked[i]) text[i] = '*';
    }
}

}  // namespace kestrova
