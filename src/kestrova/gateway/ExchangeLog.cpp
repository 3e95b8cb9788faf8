#include "kestrova/gateway/ExchangeLog.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/host/KestrovaInitializerDataModel.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/Text.h"

namespace kestrova {

namespace {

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

// Masks by "*" each byte of every whole occurrence of `secret` in `text`, in time linear in both
// (Knuth–Morris–Pratt: a hostile text cannot make it search back).
void maskOccurrences(std::string& text, std::string_view secret) {
    if (secret.empty() || secret.size() > text.size()) return;
    std::vector<std::size_t> border(secret.size(), 0);
    for (std::size_t i = 1, k = 0; i < secret.size(); ++i) {
        while (k > 0 && secret[i] != secret[k]) k = border[k - 1];
        if (secret[i] == secret[k]) ++k;
        border[i] = k;
    }
    std::size_t maskedUpTo = 0;
    for (std::size_t i = 0, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != secret[k]) k = border[k - 1];
        if (text[i] == secret[k]) ++k;
        if (k == secret.size()) {
            // The match is compared against the text as it came: masking never hides a later one.
            const std::size_t begin = std::max(i + 1 - k, maskedUpTo);
            std::fill(text.begin() + static_cast<std::ptrdiff_t>(begin),
                      text.begin() + static_cast<std::ptrdiff_t>(i + 1), '*');
            maskedUpTo = i + 1;
            k = border[k - 1];
        }
    }
}

std::optional<std::string> orderTranId() {
    const auto& information = dataHandler().integrationInformation;
    if (!information) return std::nullopt;
    return information->transactionId;
}

// A secret as the line masks it, as written and as it went on the wire, percent-encoded (an echo
// of the request quotes the latter). A line shows less than `maxLineBytes` of a reason: a secret
// that begins in what it shows has its whole shown part within its first `maxLineBytes` bytes,
// so only those are searched for, and the line's work is bounded whatever a secret's length.
void addMasked(std::vector<std::string>& masked, std::string_view secret) {
    const std::string_view start = secret.substr(0, ExchangeLog::maxLineBytes);
    if (start.empty()) return;
    masked.emplace_back(start);
    std::string encoded = APIRequest::queryString({{"", std::string(start)}}).substr(1);
    if (encoded.size() > ExchangeLog::maxLineBytes) encoded.resize(ExchangeLog::maxLineBytes);
    masked.push_back(std::move(encoded));
}

}  // namespace

bool ExchangeLog::isSecretKey(std::string_view key) {
    return secretKindOfRequestKey(key) != nullptr;
}

ExchangeLog::ExchangeLog(std::string subject, std::optional<std::string> tranId, bool testMode,
                         std::vector<Secret> secrets)
    : subject_(std::move(subject)), tranId_(std::move(tranId)), testMode_(testMode) {
    if (!testMode_) {
        // The pieces of each secret's first bytes (a line shows fewer), once: the line's work is
        // bounded by what was sent, whatever the reply. (Their room laid out once.)
        std::vector<std::size_t> sizes;
        for (const Secret& secret : secrets) {
            if (!secret.kind || secret.kind->onLine) sizes.push_back(secret.value.size());
        }
        pieces_.reserve(sizes);
        for (const Secret& secret : secrets) {
            if (!secret.kind || secret.kind->onLine) pieces_.add(secret.value, secret.form());
        }
        return;
    }
    for (const Secret& secret : secrets) {
        if (!secret.kind || secret.kind->onLine) addMasked(masked_, secret.value);
    }
}

ExchangeLog::ExchangeLog(std::string subject, std::optional<std::string> tranId, bool testMode,
                         const std::vector<std::string>& secrets)
    : ExchangeLog(std::move(subject), std::move(tranId), testMode, [&secrets] {
          std::vector<Secret> text;
          for (const std::string& secret : secrets) text.push_back({secret, nullptr});
          return text;
      }()) {}

ExchangeLog ExchangeLog::forExchange(const std::string& path,
                                     const std::optional<RequestPairs>& sent) {
    // Before the first request chose, nothing went to either side: the live rule holds.
    const bool testMode = APIRequest::testModeChosen().value_or(false);
    // The secrets the library keeps (the customer's phone and e-mail that the session's request
    // sent among them: the gateway holds them and may quote them in any later refusal) and those
    // the exchange sent, by their kinds. Of each only its first `maxLineBytes` bytes are ever read
    // (see the constructor).
    std::vector<Secret> secrets = dataHandler().keptSecrets();
    if (sent) {
        for (const auto& [key, value] : *sent) {
            if (const SecretKind* kind = secretKindOfRequestKey(key))
                secrets.push_back({value.substr(0, maxLineBytes), kind});
        }
    }
    for (Secret& secret : secrets) secret.value.resize(std::min(secret.value.size(), maxLineBytes));
    return ExchangeLog("the gateway exchange " + path + " failed", orderTranId(), testMode,
                       std::move(secrets));
}

ExchangeLog ExchangeLog::about(std::string subject) {
    return ExchangeLog(std::move(subject), orderTranId(), false);
}

std::string ExchangeLog::orderTag() const {
    if (!tranId_) return {};
    std::string tag = " [tran_id ";
    // The host's own id: a long one is cut, so that the line's bound holds.
    if (!appendEscaped(tag, *tranId_, tag.size() + 64)) tag += "...";
    return tag + "]";
}

ExchangeLog ExchangeLog::withSubject(std::string subject) const {
    ExchangeLog copy = *this;
    copy.subject_ = std::move(subject);
    return copy;
}

void ExchangeLog::exchangeFailed(std::string path,
                                 std::shared_ptr<const std::optional<RequestPairs>> sent,
                                 std::string account) {
    platform::DispatchQueue::main().async(
        [path = std::move(path), sent = std::move(sent), account = std::move(account)] {
            forExchange(path, sent ? *sent : std::nullopt).failed(account);
        });
}

std::string ExchangeLog::testModeMasked(std::string_view text) const {
    // Only what the line can show is read, and room for a secret that begins in it and ends past
    // it.
    std::string window(text.substr(0, std::min(text.size(), 2 * maxLineBytes)));
    for (const std::string& secret : masked_) maskOccurrences(window, secret);
    return window;
}

std::string ExchangeLog::line(std::string_view account) const {
    return finish(std::string(account), {});
}

std::string ExchangeLog::line(const Refusal& refusal) const {
    const auto withheld = [](std::string_view what, const std::string& text) {
        return std::string(what) + " withheld (" + std::to_string(text.size()) + " bytes)";
    };
    const bool statusWritten = !refusal.account.empty() && refusal.status;
    // In live mode the status and the reason are read as one, so that a secret split between
    // them is caught; each is shown to its first `maxGatewayTextCharacters` characters, judged
    // with a little of what follows (a secret across the cut shows nothing), and marked "…" where
    // it was cut. One the rule cannot read, not UTF-8, is withheld.
    std::optional<std::string> status, reason;
    if (!testMode_) {
        struct Read {
            std::string_view judged;
            std::size_t shownBytes = 0;
            bool cut = false;
        };
        const auto readOf = [](const std::optional<std::string>& text) -> std::optional<Read> {
            if (!text) return std::nullopt;
            std::string_view window = std::string_view(*text).substr(0, maxGatewayTextBytesToCount);
            // (A window cut inside a character ends before it.)
            std::size_t end = window.size();
            if (end < text->size()) {
                while (end > 0 && (static_cast<unsigned char>(window[end]) & 0xC0) == 0x80) --end;
                window = window.substr(0, end);
            }
            if (!platform::isValidUTF8(window)) return std::nullopt;
            Read read;
            read.shownBytes = platform::bytesOfFirstCharacters(window, maxGatewayTextCharacters);
            read.cut = read.shownBytes < text->size();
            read.judged = window.substr(0, read.shownBytes + maxJudgedBeyondTheCut);
            return read;
        };
        const std::optional<Read> statusRead = statusWritten ? readOf(refusal.status) : std::nullopt;
        const std::optional<Read> reasonRead = readOf(refusal.reason);
        std::vector<std::string_view> texts;
        std::vector<std::size_t> shownBytes;
        for (const std::optional<Read>& read : {statusRead, reasonRead}) {
            if (!read) continue;
            texts.push_back(read->judged);
            shownBytes.push_back(read->shownBytes);
        }
        std::vector<std::string> shown = pieces_.shown(texts, shownBytes);
        std::size_t next = 0;
        const auto take = [&](const std::optional<Read>& read, std::optional<std::string>& to) {
            if (!read) return;
            to = std::move(shown[next++]);
            if (read->cut) *to += "\u2026";
        };
        take(statusRead, status);
        take(reasonRead, reason);
    }
    std::string said = refusal.account;
    if (!refusal.account.empty()) {
        if (!refusal.status) {
            said += " (no status)";
        } else if (testMode_) {
            // A status is a word or two: in test mode a longer one is cut (once masked).
            std::string shown = testModeMasked(*refusal.status);
            if (shown.size() > maxGatewayTextCharacters)
                shown = shown.substr(0, maxGatewayTextCharacters) + "...";
            said += " (status \"" + shown + "\")";
        } else if (status) {
            said += " (status \"" + *status + "\")";
        } else {
            said += " (" + withheld("status", *refusal.status) + ")";
        }
        said += ": ";
    }
    if (!refusal.reason) return finish(said + "no reason given", {});
    if (!testMode_)
        return finish(said + (reason ? *reason : withheld("its reason was", *refusal.reason)), {});
    return finish(said, *refusal.reason);
}

// The line: the subject, then `head` (the library's words and what is already settled) and the
// gateway's `free` reason (test mode), cut to the line's length, then the order's tran_id.
std::string ExchangeLog::finish(std::string head, std::string_view free) const {
    const std::string tail = orderTag();
    std::string out = "Kestrova: ";
    (void)appendEscaped(out, subject_, maxLineBytes / 4);
    out += ": ";
    const std::size_t limit = maxLineBytes - 1 - tail.size();  // and the newline
    const std::string shown = free.empty() ? std::string() : testModeMasked(free);
    std::string whole = out;
    if (appendEscaped(whole, head, limit) && shown.size() == free.size() &&
        appendEscaped(whole, shown, limit)) {
        return whole + tail + "\n";
    }
    const std::string mark =
        " [cut, " + std::to_string(head.size() + free.size()) + " bytes in all]";
    if (appendEscaped(out, head, limit - mark.size())) {
        (void)appendEscaped(out, shown, limit - mark.size());
    }
    return out + mark + tail + "\n";
}

void ExchangeLog::failed(std::string_view account) const {
    const std::string text = line(account);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void ExchangeLog::refused(const Refusal& refusal) const {
    const std::string text = line(refusal);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace kestrova
