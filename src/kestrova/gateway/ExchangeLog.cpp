#include "kestrova/gateway/ExchangeLog.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/gateway/SecretMask.h"
#include "kestrova/host/KestrovaInitializerDataModel.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/Text.h"

namespace kestrova {

namespace {

// Escaped forms and prefixes are written in whole: these bound the text read before the cut.
constexpr std::size_t kWindowSlack = 512;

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
    : subject_(std::move(subject)), secrets_(std::move(secrets)) {}

ExchangeLog ExchangeLog::forExchange(const std::string& path,
                                     const std::optional<RequestPairs>& sent) {
    std::vector<std::string> secrets = keptSecrets();
    if (sent) {
        for (const auto& [key, value] : *sent) {
            if (isSecretKey(key)) secrets.push_back(value);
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

void ExchangeLog::exchangeFailed(std::string path,
                                 std::shared_ptr<const std::optional<RequestPairs>> sent,
                                 std::string why) {
    platform::DispatchQueue::main().async(
        [path = std::move(path), sent = std::move(sent), why = std::move(why)] {
            forExchange(path, sent ? *sent : std::nullopt).failed(why);
        });
}

std::string ExchangeLog::line(std::string_view why) const {
    std::string out = "Kestrova: ";
    (void)appendEscaped(out, subject_, maxLineBytes / 2);
    out += ": ";

    // The forms in which the secrets may come back, worked out now that a line is wanted.
    const std::vector<std::string> forms = secretForms(secrets_);

    // Only the start of a long reason can be shown; it is read with room for a secret, or a card
    // number, that begins in what is shown and ends after it, escaped at six bytes a character,
    // so that the masks see it whole.
    std::size_t longest = 0;
    for (const std::string& form : forms) longest = std::max(longest, form.size());
    const std::size_t window = std::min(why.size(), maxLineBytes + 6 * longest + kWindowSlack);
    std::string text(why.substr(0, window));
    maskSecrets(text, forms);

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
