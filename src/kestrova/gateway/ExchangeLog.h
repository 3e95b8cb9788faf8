#pragma once
// The developer's line on standard error for a failed exchange with the gateway (or a page that
// failed to load): "Kestrova: <subject>: <why>", one line.
//
// `why` may carry the gateway's own words (its refusal's reason, an echo of the request), so the
// line is made safe before it is written:
// - secrets are masked, each of their bytes by "*": the values the exchange sent under a secret
//   key (the store password, a card's number, expiry and CVV, a one-time password, the session
//   keys and tokens) and the ones the library keeps (the store password, the session key, the
//   login session), wherever they appear, as sent or percent-encoded;
//   any value written after a secret key's name ("store_passwd=...", "\"card_cvv\":\"...\"");
//   any run of 12 to 19 digits, spaces or dashes apart (a card number the library never saw);
// - every character that does not print (controls such as CR and ESC, C1 controls, bidirectional
//   and other format characters, line separators) and every byte that is not UTF-8 is written as
//   an escape (\r, \n, \t, \\, \xNN, \uNNNN); the rest of the text, Bangla included, stays;
// - the line, its newline included, is at most `maxLineBytes` long: a longer reason is cut and
//   ends with " [cut, N bytes in all]".

#include <cstddef>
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
