#pragma once
// The developer's line on standard error for a failed exchange with the gateway (or a page that
// failed to load): "Kestrova: <subject>: <why>", one line.
//
// `why` may carry the gateway's own words (its refusal's reason, an echo of the request), so the
// line is made safe before it is written:
// - secrets are masked, each of their bytes by "*", in the reason as written and as read with one
//   or two layers of percent escapes, JSON and C escapes and numeric character references undone
//   (digits of any script, full-width characters and spaces of every kind read as plain ones):
//   the values the exchange sent under a secret key (the store password, a card's number, expiry
//   and CVV, a one-time password, the session keys, tokens and the device registration) and the
//   ones the library keeps (the store password, the session key, the login session), as sent, by
//   their digits, in hex and in base64 or base64url;
//   any value written after a secret key's name in any letter case, "_", "-", a space or nothing
//   between its words, then "=", ":" or spaces ("store_passwd=...", "\"card_cvv\":\"...\"",
//   "OTP code: ...", "Bearer ..."; after spaces alone, a value of letters alone is a word);
//   any run of 12 to 19 digits with up to three spaces, dashes, dots, slashes or underscores
//   between them (a card number the library never saw);
//   any run of 16 or more base64, base64url or hex characters that holds a digit, "+" or "/",
//   and any of 32 or more with letters of both cases (an encoded echo, a key, a token: masked
//   whatever they decode to);
// - every character that does not print (controls such as CR and ESC, C1 controls, bidirectional
//   and other format characters, line separators) and every byte that is not UTF-8 is written as
//   an escape (\r, \n, \t, \\, \xNN, \uNNNN); the rest of the text, Bangla included, stays;
// - the line, its newline included, is at most `maxLineBytes` long: a longer reason is cut and
//   ends with " [cut, N bytes in all]".
//
// Nothing of this is worked out before a line is wanted: a log holds the secrets as they are,
// and an exchange holds what it sent by reference until it fails.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrova/records/RequestPairs.h"

namespace kestrova {

class ExchangeLog {
public:
    static constexpr std::size_t maxLineBytes = 512;

    // `subject` is the line's fixed part, such as "the gateway exchange transact failed".
    ExchangeLog(std::string subject, std::vector<std::string> secrets);

    // The log of the exchange `path` that sends `sent`: its secrets are the values of the
    // secret keys in `sent` and the secrets the library keeps now. On the main thread, where the
    // library's state is read.
    static ExchangeLog forExchange(const std::string& path,
                                   const std::optional<RequestPairs>& sent);
    // A log with the secrets the library keeps now (the main thread).
    static ExchangeLog withKeptSecrets(std::string subject);

    // The line of the exchange `path` that sent `sent` and failed for `why`, from any thread: it
    // is made and written on the main queue (before anything the caller queues after this call),
    // where the secrets the library keeps are read.
    static void exchangeFailed(std::string path,
                               std::shared_ptr<const std::optional<RequestPairs>> sent,
                               std::string why);

    // The same log, its secrets kept, under another subject.
    ExchangeLog withSubject(std::string subject) const;

    // Writes the line on standard error, in one write. From any thread.
    void failed(std::string_view why) const;

    // The line that `failed` writes, newline included.
    std::string line(std::string_view why) const;

private:
    std::string subject_;
    std::vector<std::string> secrets_;
};

}  // namespace kestrova
