#pragma once
// The developer's line on standard error for a failed exchange with the gateway (or a page that
// failed to load), one line:
//
//   Kestrova: <subject>: <the library's account>[ (status "<word>")][: <reason>] [tran_id <id>]
//
// The account is the library's own words (a transport error, "HTTP status 503", an unreadable
// reply and what the reader found, "the gateway refused the request"); the order's tran_id is the
// host's, read from the integration information. Neither comes from the gateway. The gateway's
// status word and reason are its own free text, and may echo what was sent, in any form. So:
// - in live mode a word or reason of the gateway's is written as `LiveWords` shows it: every word
//   but those that could be (a piece of) a value sent, in the forms an echo writes it in, and
//   runs of figures but a small number that stands alone in no value sent; a text longer than a
//   refusal is withheld, and the line says how long it was. The values compared are every value
//   the exchange sent, the secrets the library keeps and the host's values of the payment that
//   the session's request sent;
// - in test mode (the sandbox, whose cards are test cards) it is written whole, with each value
//   the exchange sent under a secret key, and each secret the library keeps, masked by "*" where
//   it stands as sent or as it went on the wire, percent-encoded.
// The line is printable (controls, C1 and format characters and bytes that are not UTF-8 are
// written as escapes: \r, \n, \t, \\, \xNN, \uNNNN) and at most `maxLineBytes` long, newline
// included: a longer reason is cut and followed by " [cut, N bytes in all]"; the tran_id is never
// cut away.
//
// Nothing of this is worked out before a line is wanted: an exchange keeps what it sent by
// reference until it fails, and the line's work is bounded by the line's length and the length of
// the secrets (read once each), whatever the gateway sent.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrova/gateway/ExchangeLogWords.h"
#include "kestrova/records/RequestPairs.h"

namespace kestrova {

// A reply that turned the request down, in the gateway's words.
struct Refusal {
    // The library's words, such as "the gateway refused the request"; empty when the line's
    // subject says it (the status word is then not written either).
    std::string account;
    std::optional<std::string> status;  // the reply's status word
    std::optional<std::string> reason;  // the reply's own reason
};

class ExchangeLog {
public:
    static constexpr std::size_t maxLineBytes = 512;

    // `secrets`: the values sent under a secret key and the secrets the library keeps, which test
    // mode masks; `sent`: the other values sent. Live mode shows nothing that could be a piece of
    // either.
    ExchangeLog(std::string subject, std::optional<std::string> tranId, bool testMode,
                std::vector<std::string> secrets = {}, std::vector<std::string> sent = {});

    // The log of the exchange `path` that sent `sent`, on the main thread (where the library's
    // state is read): the order's tran_id, the run mode the exchanges were sent in, and in test
    // mode the values to mask.
    static ExchangeLog forExchange(const std::string& path,
                                   const std::optional<RequestPairs>& sent);
    // A log under `subject` with the order's tran_id (the main thread).
    static ExchangeLog about(std::string subject);

    // The line of the exchange `path` that sent `sent` and failed for `account` (the library's
    // own words), from any thread: it is made and written on the main queue, before anything the
    // caller queues after this call.
    static void exchangeFailed(std::string path,
                               std::shared_ptr<const std::optional<RequestPairs>> sent,
                               std::string account);

    // The same log under another subject.
    ExchangeLog withSubject(std::string subject) const;
    // What ends each of its lines: " [tran_id …]", the order's id escaped and bounded; empty
    // without an order.
    std::string orderTag() const;

    // Writes the line on standard error, in one write. From any thread.
    void failed(std::string_view account) const;
    void refused(const Refusal& refusal) const;

    // The lines that `failed` and `refused` write, newline included.
    std::string line(std::string_view account) const;
    std::string line(const Refusal& refusal) const;

private:
    std::string subject_;
    std::optional<std::string> tranId_;
    bool testMode_ = false;
    std::vector<std::string> masked_;  // test mode
    LiveWords::Sent sent_;  // live mode

    // The gateway's `text` as this line shows it: shown, masked or withheld.
    std::string gatewaysWords(std::string_view text, std::string_view what) const;
    std::string finish(std::string head, std::string_view free) const;
};

}  // namespace kestrova
