#include "kestrova/gateway/ExchangeLog.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <utility>

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/host/KestrovaInitializerDataModel.h"
#include "kestrova/platform/foundation/Text.h"

namespace kestrova {

namespace {

// Keys whose values are secrets, lower-cased: the wire's names, and the usual spellings of the
// same data in a gateway's echo or error text.
constexpr std::array<std::string_view, 20> kSecretKeys = {
    "store_passwd",  "passwd",      "password", "card_no", "cardno",     "card_number",
    "cardnumber",    "expiry",      "card_cvv", "cvv",     "otp",        "session_key",
    "sessionkey",    "cus_session", "enc_key",  "token",   "session_id", "logintranssession",
    "login_session", "pin"};

bool isSecretKey(std::string_view lowered) {
    return std::find(kSecretKeys.begin(), kSecretKeys.end(), lowered) != kSecretKeys.end();
}

bool isKeyChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A value shorter than this is not looked for as such (it would mask every such text); its key's
// name still masks it where the gateway names it.
constexpr std::size_t kShortestSecret = 3;

// Escaped forms and prefixes are written in whole: these bound the text read before the cut.
constexpr std::size_t kWindowSlack = 64;

std::string percentEncoded(std::string_view value, bool plusForSpace, bool keepSlash) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
            (keepSlash && (c == '/' || c == '?'))) {
            out += ch;
        } else if (c == ' ' && plusForSpace) {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

// The forms in which a sent value may come back: as sent, percent-encoded (as the request carried
// it, with "/" kept or encoded, a space as "+" or "%20"), with "/" escaped as JSON writers do, and
// a card number or expiry by its digits alone.
std::vector<std::string> formsOf(const std::string& value) {
    std::vector<std::string> forms = {value, percentEncoded(value, false, true),
                                      percentEncoded(value, false, false),
                                      percentEncoded(value, true, false)};
    std::string slashEscaped;
    std::string digits;
    bool onlyDigitsAndSeparators = true;
    for (const char c : value) {
        if (c == '/') slashEscaped += '\\';
        slashEscaped += c;
        if (isDigit(c)) {
            digits += c;
        } else if (c != ' ' && c != '-' && c != '/') {
            onlyDigitsAndSeparators = false;
        }
    }
    forms.push_back(std::move(slashEscaped));
    if (onlyDigitsAndSeparators) forms.push_back(std::move(digits));
    forms.erase(std::remove_if(forms.begin(), forms.end(),
                               [](const std::string& f) { return f.size() < kShortestSecret; }),
                forms.end());
    std::sort(forms.begin(), forms.end());
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    return forms;
}

void maskRange(std::string& text, std::size_t begin, std::size_t end) {
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(begin),
              text.begin() + static_cast<std::ptrdiff_t>(end), '*');
}

void maskKnownValues(std::string& text, const std::vector<std::string>& forms) {
    for (const std::string& form : forms) {
        for (std::size_t at = text.find(form); at != std::string::npos;
             at = text.find(form, at + form.size())) {
            maskRange(text, at, at + form.size());
        }
    }
}

// The length of the separator between a key and its value at `i` ("=", ":", or either one
// percent-encoded), else 0.
std::size_t separatorAt(const std::string& text, std::size_t i) {
    if (text[i] == '=' || text[i] == ':') return 1;
    if (text[i] == '%' && i + 2 < text.size() && text[i + 1] == '3') {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 2])));
        if (c == 'd' || c == 'a') return 3;
    }
    return 0;
}

// Whether a secret key's name ends just before `i`, allowing a closing quote (plain or
// backslash-escaped) and spaces between them.
bool secretKeyBefore(const std::string& text, std::size_t i) {
    std::size_t end = i;
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end > 0 && (text[end - 1] == '"' || text[end - 1] == '\'')) --end;
    if (end > 0 && text[end - 1] == '\\') --end;
    std::size_t begin = end;
    while (begin > 0 && isKeyChar(text[begin - 1]) && end - begin < 32) --begin;
    if (begin == end || (begin > 0 && isKeyChar(text[begin - 1]))) return false;
    std::string key = text.substr(begin, end - begin);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return isSecretKey(key);
}

// Masks the value written after each secret key's name, quoted or not, up to its end (or the
// end of the text read).
void maskNamedValues(std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t separator = separatorAt(text, i);
        if (separator == 0 || !secretKeyBefore(text, i)) continue;
        std::size_t begin = i + separator;
        while (begin < text.size() && text[begin] == ' ') ++begin;
        // Quoted ("...", '...', or \"...\" inside a text that holds JSON) or bare.
        std::optional<char> quote;
        bool escapedQuote = false;
        if (begin + 1 < text.size() && text[begin] == '\\' &&
            (text[begin + 1] == '"' || text[begin + 1] == '\'')) {
            escapedQuote = true;
            ++begin;
        }
        if (begin < text.size() && (text[begin] == '"' || text[begin] == '\'')) {
            quote = text[begin];
            ++begin;
        }
        std::size_t end = begin;
        while (end < text.size()) {
            const char c = text[end];
            if (quote) {
                if (c == '\\' && end + 1 < text.size()) {
                    if (escapedQuote && text[end + 1] == *quote) break;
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
        maskRange(text, begin, end);
        i = end == 0 ? 0 : end - 1;
    }
}

// Masks every run of 12 to 19 digits, single spaces or dashes apart: a card number whoever
// wrote it.
void maskCardNumbers(std::string& text) {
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
            } else if ((text[end] == ' ' || text[end] == '-') && end + 1 < text.size() &&
                       isDigit(text[end + 1])) {
                ++end;
            } else {
                break;
            }
        }
        if (digits >= 12 && digits <= 19) maskRange(text, i, end);
        i = end;
    }
}

void appendHex(std::string& out, unsigned value, int digits) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

// The escaped form of the character (or ill-formed byte sequence) at `offset`, moving past it.
std::string nextUnit(std::string_view text, std::size_t& offset) {
    const std::size_t start = offset;
    const char32_t c = platform::decodeUTF8At(text, offset);
    const std::string_view bytes = text.substr(start, offset - start);
    std::string unit;
    if (c == 0xFFFD && bytes != "\xEF\xBF\xBD") {
        for (const char b : bytes) {  // not UTF-8: its bytes as they came
            unit += "\\x";
            appendHex(unit, static_cast<unsigned char>(b), 2);
        }
    } else if (c == '\\') {
        unit = "\\\\";
    } else if (c == '\n') {
        unit = "\\n";
    } else if (c == '\r') {
        unit = "\\r";
    } else if (c == '\t') {
        unit = "\\t";
    } else if (c < 0x80 && (c < 0x20 || c == 0x7F)) {
        unit = "\\x";
        appendHex(unit, static_cast<unsigned>(c), 2);
    } else if (c >= 0x80 && !platform::isPrintable(c)) {
        unit = c > 0xFFFF ? "\\U" : "\\u";
        appendHex(unit, static_cast<unsigned>(c), c > 0xFFFF ? 8 : 4);
    } else {
        unit = bytes;
    }
    return unit;
}

// Appends the escaped text while it fits in `limit` bytes of `out`; false when it was cut.
bool appendEscaped(std::string& out, std::string_view text, std::size_t limit) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::string unit = nextUnit(text, offset);
        if (out.size() + unit.size() > limit) return false;
        out += unit;
    }
    return true;
}

// The secrets the library keeps at this moment that can be read without a side effect. The
// registration's key and the customer's session are not read here: reading them checks them
// against their stored companions and may drop them (before the start has stored its run mode,
// say); the exchanges that send them mask them as sent.
std::vector<std::string> keptSecrets() {
    const KestrovaDataHandler& data = dataHandler();
    std::vector<std::string> secrets;
    if (data.integrationInformation) secrets.push_back(data.integrationInformation->storePassword);
    for (const auto& kept : {data.sessionKey(), data.loginSessionId()}) {
        if (kept) secrets.push_back(*kept);
    }
    return secrets;
}

}  // namespace

ExchangeLog::ExchangeLog(std::string subject, std::vector<std::string> secrets)
    : subject_(std::move(subject)) {
    for (const std::string& secret : secrets) {
        for (std::string& form : formsOf(secret)) secrets_.push_back(std::move(form));
    }
    // Longer forms first, so that a secret that holds another one is masked whole.
    std::sort(secrets_.begin(), secrets_.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    secrets_.erase(std::unique(secrets_.begin(), secrets_.end()), secrets_.end());
}

ExchangeLog ExchangeLog::forExchange(const std::string& path,
                                     const std::optional<RequestPairs>& sent) {
    std::vector<std::string> secrets = keptSecrets();
    if (sent) {
        for (const auto& [key, value] : *sent) {
            std::string lowered = key;
            std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (isSecretKey(lowered)) secrets.push_back(value);
        }
    }
    return ExchangeLog("the gateway exchange " + path + " failed", std::move(secrets));
}

ExchangeLog ExchangeLog::withSubject(std::string subject) const {
    ExchangeLog copy = *this;
    copy.subject_ = std::move(subject);
    return copy;
}

ExchangeLog ExchangeLog::withKeptSecrets(std::string subject) {
    return ExchangeLog(std::move(subject), keptSecrets());
}

std::string ExchangeLog::line(std::string_view why) const {
    std::string out = "Kestrova: ";
    (void)appendEscaped(out, subject_, maxLineBytes / 2);
    out += ": ";

    // Only the start of a long reason can be shown; it is read with room for a secret, or a card
    // number, that begins in what is shown and ends after it, so that the masks see it whole.
    std::size_t longest = 0;
    for (const std::string& form : secrets_) longest = std::max(longest, form.size());
    const std::size_t window = std::min(why.size(), maxLineBytes + longest + kWindowSlack);
    std::string text(why.substr(0, window));
    maskKnownValues(text, secrets_);
    maskNamedValues(text);
    maskCardNumbers(text);

    const std::size_t limit = maxLineBytes - 1;  // the newline
    const std::string mark = " [cut, " + std::to_string(why.size()) + " bytes in all]";
    std::string whole = out;
    if (window == why.size() && appendEscaped(whole, text, limit)) {
        whole += '\n';
        return whole;
    }
    (void)appendEscaped(out, text, limit - mark.size());
    out += mark;
    out += '\n';
    return out;
}

void ExchangeLog::failed(std::string_view why) const {
    const std::string text = line(why);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace kestrova
