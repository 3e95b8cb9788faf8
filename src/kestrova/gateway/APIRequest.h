#pragma once
// The library's only client of the gateway's three HTTPS services (session, customer and
// transaction query), and its thirteen exchanges.
//
// Every exchange is started on the main thread with a request record (or, for the EMI and offers
// lists, a table of texts), a success and a failure continuation:
//
//   APIRequest::getEMIList({{"session_id", id}, {"reg_id", reg}, {"enc_key", key}},
//       [](std::shared_ptr<EMIListResponseModel> reply) { ... },
//       [](std::optional<std::string> message) { ... });
//
// - Without a network (the reachability check) nothing is sent: the exchange's no-network alert is
//   shown at once, before the call returns, and neither continuation ever runs.
// - Otherwise the call returns at once and at most one continuation runs later on the main queue:
//   success with the decoded reply, whatever the HTTP status and whatever the reply's own "status"
//   (judging it is the caller's), or failure with the transport error's or the decoding error's
//   localized description. The reply is decoded off the main thread; then one step on the main
//   queue lets go of the exchange's hold on the loading indicator (for exchanges that show it),
//   runs the continuation and releases both callbacks. Success and failure take the same route;
//   nothing waits for the main thread. The continuation runs only while the screens' turn the
//   exchange was sent in lasts (`KestrovaUIHandler::screensTurn`): once the check of a payment's
//   result has begun, or the screens have ended, an exchange sent before acts on nothing.
// - The services' bases (sandbox or live) are chosen once per process, from the test-mode flag of
//   the `VOLQ` that the data handler holds when the first request passes the reachability check.
//   A first request without a `VOLQ` is a broken precondition: the process stops.
// - Requests carry their pairs and "lang" (the active language's code, replacing any given one),
//   percent-encoded: in the body of a POST without any header field, or in the address of the one
//   GET, the transaction query. Each exchange waits for its reply a bound of its own, counted on
//   the main run loop's clock from its sending (`kExchangeSeconds`, the start's exchanges
//   `kStartExchangeSeconds`, the login check after a refusal `kLoginCheckAfterRefusalSeconds`):
//   then its load is given up and its failure continuation gets `requestTimedOutText`.
// - An exchange that shows the loader says under it what the customer waits for, in the active
//   language ("Processing your card payment…").
// - While the check of a payment's result runs (`KestrovaUIHandler::checkingResult()`), no exchange
//   of the screens leaves: it is refused before anything else (nothing sent, no alert, no loader,
//   no continuation), with its line for the developer. Only the check's own transaction query
//   goes.
// - A failed exchange (a transport error, an HTTP error, a reply that cannot be read, a reply whose
//   status turns the request down) writes one line on standard error for the developer, through
//   `ExchangeLog`: printable, bounded, naming the order's tran_id, with the gateway's own words
//   only where they cannot hold a secret (live mode) or masked (test mode); the line is made and
//   written on the main queue, before the continuation. Addresses, bodies and parameter tables are
//   never logged: they carry passwords, card data and sessions. Request records are read while the
//   call runs and not kept; the exchange keeps the pairs it sent (shared, not copied) for its line,
//   and nothing of the line is worked out unless the exchange fails.
// - A reply to an exchange that carries the customer's login (the login check, the logout, both
//   card payments, the card deletion) that says the gateway no longer knows that login drops it
//   before the caller hears of the reply, as a logout does (`Util::clearCustomerSession`), tells
//   the screens (`K::NotificationKey::customerLoginDropped`) and writes "the gateway no longer
//   knows the stored login; it was dropped" with the gateway's reason. It says so when it came
//   with an HTTP success status, decodes, and is refused ("fail" in any letter case): the login
//   check's refusal as it stands, another exchange's with a reason that names the lost login
//   ("Session expired, please login again"). An HTTP error, a maintenance page, a reply that
//   cannot be read or a transport fault proves nothing: the login stays.
// - The failure text that a continuation receives may be shown to the customer: it is the
//   library's sentence for the kind of fault (core/Texts.h: a time-out, a refused or lost
//   connection, a failed secure connection, a reply that cannot be read, ...), in the active
//   language when the continuation runs; never the platform's or a parser's words, which go to
//   the developer's line.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kestrova/platform/foundation/Data.h"
#include "kestrova/records/RequestPairs.h"

namespace kestrova {

namespace K {
enum class BaseURL;
}

namespace platform {
class URLSessionDataTask;
}

struct GWProcessRequestModel;
struct GWProcessResponseModel;
struct GWDeviceTokenRequestModel;
struct GWDeviceTokenResponseModel;
struct TransactionQueryBySessionRequestModel;
struct TransactionQueryBySessionIdResponseModel;
struct SendOTPRequestModel;
struct SendOTPResponseModel;
struct VerifyOTPandLoginandLogoutRequestModel;
struct VerifyOtpandLoginResponseModel;
struct VerifyLoginSessionResponseModel;
struct LogoutResponseModel;
struct PayWithCardOrSavedCardRequestModel;
struct CardPaymentResponseModel;
struct CardDeleteRequestModel;
struct CardDelyeResponseModel;
struct EMIListResponseModel;
struct OffersListResponseModel;

class APIRequest {
public:
    // Receives an optional message text on the main queue (the client always passes one).
    using Failure = std::function<void(std::optional<std::string>)>;
    template <class Reply>
    using Success = std::function<void(std::shared_ptr<Reply>)>;

    // How long an exchange waits for its reply, on the main run loop's clock from its sending.
    // Every exchange: the request's own time-out, as a bound on the whole wait (a reply trickled a
    // byte at a time ends there too).
    static constexpr double kExchangeSeconds = 60;
    // The start's exchanges (the session, the device's registration, the check of a stored login,
    // the EMI and offers lists), which the customer waits for on "Please Wait": a session service
    // answers within a few seconds, connection set-up over a mobile network included.
    static constexpr double kStartExchangeSeconds = 15;
    // The login check after a refusal of a request that carried the login: its answer only
    // decides whether the login is kept, and no answer keeps it.
    static constexpr double kLoginCheckAfterRefusalSeconds = 5;

    // ---- The session exchanges ----

    // "sdk.php" on the session service; POST, no loader, the start's bound; without network the
    // error alert.
    static void initiateSession(const GWProcessRequestModel& request,
                                std::function<void(GWProcessResponseModel)> success,
                                Failure failure);
    // "get_token" on the customer service; POST, no loader, the start's bound; without network
    // the error alert.
    static void getDeviceToken(const GWDeviceTokenRequestModel& request,
                               Success<GWDeviceTokenResponseModel> success, Failure failure);
    // "merchantTransIDvalidationAPI.php" on the transaction-query service; GET, loader (held from
    // the first try to the end). It only reads, so a try that ends without a reply that decodes
    // (a transport fault, an HTTP 5xx error page, no reply within its time-out, no network at any
    // try: no alert) is made again after a wait of 1, 2, then 4 seconds and 4 seconds after each
    // try from then on; each failed try writes its line on standard error. Every time is on the
    // main run loop's clock, and all of it fits in `kTransactionQuerySeconds` from the call: a
    // try waits for its reply `kTransactionQueryTrySeconds` at most, less when less is left, and
    // no try starts after that time. A reply that decodes, whatever its HTTP status, ends it, and
    // so does one that does not decode with any other status. The failure continuation runs when
    // no time is left for another try.
    static constexpr double kTransactionQuerySeconds = 42;
    static constexpr double kTransactionQueryTrySeconds = 15;
    static void validateTransaction(const TransactionQueryBySessionRequestModel& request,
                                    Success<TransactionQueryBySessionIdResponseModel> success,
                                    Failure failure);
    // The same, all of it fitting before `giveUpAt` on the main run loop's clock instead (a check
    // that asks again keeps every ask within its own one bound).
    static void validateTransaction(const TransactionQueryBySessionRequestModel& request,
                                    Success<TransactionQueryBySessionIdResponseModel> success,
                                    Failure failure, double giveUpAt);
    // The record the check of a payment's result sends for this session key: the store's id and
    // password from the data handler's integration information (empty texts without one).
    static TransactionQueryBySessionRequestModel transactionQueryRequest(std::string sessionKey);

    // ---- The customer service (POST; without network the plain alert unless said otherwise) ----

    // "send_checkout_otp", loader ("Sending an OTP to your phone…").
    static void sendCheckoutOTP(const SendOTPRequestModel& request,
                                Success<SendOTPResponseModel> success, Failure failure);
    // "resend_checkout_otp", loader ("Sending an OTP to your phone…").
    static void resendCheckoutOTP(const SendOTPRequestModel& request,
                                  Success<SendOTPResponseModel> success, Failure failure);
    // "verify_checkout_otp", loader ("Checking your OTP…").
    static void verifyCheckoutOTP(const VerifyOTPandLoginandLogoutRequestModel& request,
                                  Success<VerifyOtpandLoginResponseModel> success, Failure failure);
    // "login_status" (the start's check of a stored login), no loader, the start's bound.
    static void checkLoginStatus(const VerifyOTPandLoginandLogoutRequestModel& request,
                                 Success<VerifyLoginSessionResponseModel> success, Failure failure);
    // "logoff", loader ("Logging you out…").
    static void logoff(const VerifyOTPandLoginandLogoutRequestModel& request,
                       Success<LogoutResponseModel> success, Failure failure);
    // "transact" (a new card), loader ("Processing your card payment…").
    static void transact(const PayWithCardOrSavedCardRequestModel& request,
                         Success<CardPaymentResponseModel> success, Failure failure);
    // "payment/card_index" (a saved card), loader ("Processing your card payment…").
    static void payWithSavedCard(const PayWithCardOrSavedCardRequestModel& request,
                                 Success<CardPaymentResponseModel> success, Failure failure);
    // "delete_card", loader ("Removing your card…"). Transport errors reach the failure
    // continuation too.
    static void deleteCard(const CardDeleteRequestModel& request,
                           Success<CardDelyeResponseModel> success, Failure failure);
    // "get_emi" with the caller's pairs, no loader, the start's bound; without network the error
    // alert.
    static void getEMIList(const RequestPairs& parameters, Success<EMIListResponseModel> success,
                           Failure failure);
    // "get_offer" with the caller's pairs, no loader, the start's bound; without network the
    // error alert.
    static void getOfferList(const RequestPairs& parameters,
                             Success<OffersListResponseModel> success, Failure failure);

    // ---- The transport, shared by the exchanges ----

    // Receives the reply's bytes and HTTP status on the network side (not the main thread), where
    // decoding belongs, and returns the continuation that the main queue then runs (none: nothing
    // to run).
    using ReplyStep =
        std::function<std::function<void()>(const platform::Data& bytes, int httpStatus)>;
    using NoInternet = std::function<void()>;

    // Sends the pairs (or "lang" alone when there are none) as the query of a GET / the body of a
    // POST to the service's base (sandbox or live) followed by `path`, as the screens' exchange,
    // with `kExchangeSeconds` for its reply. The GET's task, which its caller may cancel (its
    // failure continuation then runs with the cancellation); none when nothing was sent.
    static std::shared_ptr<platform::URLSessionDataTask> getRequest(
        K::BaseURL baseURL, const std::string& path, std::optional<RequestPairs> parameters,
        ReplyStep step, Failure failure, NoInternet noInternet, bool showLoader);
    static void postRequest(K::BaseURL baseURL, const std::string& path,
                            std::optional<RequestPairs> parameters, ReplyStep step, Failure failure,
                            NoInternet noInternet, bool showLoader);
    // A GET of the check of a payment's result, which alone leaves while the check runs: no loader
    // of its own and no bound but the request's (the check's tries keep their own).
    static std::shared_ptr<platform::URLSessionDataTask> checkRequest(
        K::BaseURL baseURL, const std::string& path, std::optional<RequestPairs> parameters,
        ReplyStep step, Failure failure, NoInternet noInternet);

    // Whether the exchanges go to the sandbox (test mode) or to the live services, once the
    // first request has chosen; none before.
    static std::optional<bool> testModeChosen();

    // The longest login session, device registration, encryption key or customer session that
    // the library takes from the gateway: a reply that hands a longer one is refused as a reply
    // that cannot be read. Real services hand signed tokens (about 700 bytes; a few kilobytes with
    // many claims, under the 8 KiB that common servers take in one header field) and RSA public
    // keys (451 bytes as PEM at 2048 bits, about 800 at 4096, 1.5 KB at 8192): 16 KiB is twice the
    // largest such value. The library keeps these (a store takes 64 KiB a value) and sends them
    // back in the bodies of POSTs (a request that carries four of them percent-encodes to at most
    // 192 KiB, under the 1 MiB that common servers take in a body by default); the developer's
    // line searches only the first 512 bytes of each, whatever its length.
    static constexpr std::size_t maxHandedSecretBytes = 16 * 1024;

    // The longest request line (method, target with its query, and version, without the line's
    // end) that common servers take: nginx reads it into one 8 KiB buffer with its CRLF
    // (large_client_header_buffers), Apache's LimitRequestLine is 8190, and a longer one is
    // answered 414. The one value taken from the gateway that a GET carries is the session key,
    // in the check of the payment's result: a session reply whose key would make that check's
    // line longer is refused at the start, as a reply that hands an over-long secret is, before
    // the customer can pay in a session whose result could never be asked for.
    static constexpr std::size_t maxRequestLineBytes = 8190;

    // Why a reply that did not decode failed, for the developer's line: its HTTP status when that
    // is not a success (its body is then the server's error page), else what the decoder found.
    static std::string unreadableReplyReason(int httpStatus, const std::string& decoderError);

    // "key=value" pairs joined by "&", each key and value percent-encoded: every byte of its UTF-8
    // form but the ASCII letters and digits and - . _ ~ / ? becomes "%" and two upper-case
    // hexadecimal digits. A text that is not valid UTF-8 is sent as the empty text.
    static std::string queryString(const RequestPairs& pairs);

    // A request record as its key and value pairs: written to JSON through its key table and read
    // back as the members of that object (texts as they are, numbers in plain decimal notation).
    // Only the keys that the record writes appear. No value when the record cannot be written (an
    // amount that is not a finite number); the exchange then sends "lang" alone.
    template <class Record>
    static std::optional<RequestPairs> encodeToDictionary(const Record& record) {
        return wire::pairsOf(record);
    }

    // No-network continuation A: the error alert on the library's navigation controller, whose
    // button closes the library's screens.
    static void showNoInternetMessage();
    // No-network continuation B: an alert titled "⚠️" whose button only closes it.
    static void showNoInternetAlert();

    APIRequest() = delete;
};

}  // namespace kestrova
