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
// - in live mode the status and the reason, read as one, are written as `SecretPieces` shows
//   them: every word, code and number but what could be a piece of a secret sent, in the forms an
//   echo writes it in; a text longer than a refusal (`maxGatewayTextCharacters`) is cut between
//   characters after the rule is applied (judged with a little of what follows) and marked "…";
//   only a text that is not UTF-8 is withheld, and the line says how long it was. The secrets are those of `secretKinds()` that the line masks:
//   the values the exchange sent under a secret key (`isSecretKey`), the secrets the library
//   keeps and the customer's phone and e-mail that the session's request sent, each compared as
//   its kind says. What is no secret (the amount, the currency, the order's tran_id,
//   the customer's name and address, the gateway's own words) is shown as written;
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

#include "kestrova/core/SecretKinds.h"
#include "kestrova/core/SecretPieces.h"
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
    // A refusal is a sentence or two: 300 characters (user-perceived) hold two sentences of
    // English or of Bangla. A longer status or reason is cut there in live mode.
    static constexpr std::size_t maxGatewayTextCharacters = 300;
    // No 300 characters of any script take more (a Bangla conjunct is about 9 bytes): of a
    // longer text no more is read.
    static constexpr std::size_t maxGatewayTextBytesToCount = 16 * maxGatewayTextCharacters;
    // What is read past the cut, so that a secret that begins before it is judged whole: a card or
    // a password in the longest escapes a log writes ("%u0034" six bytes a character, hex of
    // UTF-16 four).
    static constexpr std::size_t maxJudgedBeyondTheCut = 256;

    // Whether the value a request sends under `key` is a secret (`secretKindOfRequestKey`): the
    // card number, CVV and expiry, a one-time password, the store password, the session key, the
    // login session and the customer's session (token), the device registration and its key, the
    // customer's phone and e-mail. Not: the amount, the currency, the order's tran_id, the
    // store's id, the names, addresses, products and the host's own values.
    static bool isSecretKey(std::string_view key);

    // `secrets`: the values sent under a secret key and the secrets the library keeps: test mode
    // masks them where they stand, live mode shows nothing that could be a piece of one. Each is
    // masked when its kind says so, and compared as its kind says (one of no kind as a text).
    ExchangeLog(std::string subject, std::optional<std::string> tranId, bool testMode,
                std::vector<Secret> secrets = {});
    ExchangeLog(std::string subject, std::optional<std::string> tranId, bool testMode,
                const std::vector<std::string>& secrets);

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
    SecretPieces pieces_;              // live mode

    // The gateway's `text` as a test-mode line shows it: with every secret masked.
    std::string testModeMasked(std::string_view text) const;
    std::string finish(std::string head, std::string_view free) const;
};

}  // namespace kestrova
