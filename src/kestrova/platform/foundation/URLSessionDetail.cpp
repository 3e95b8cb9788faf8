/*
 * Turns what curl reports and the addresses it is given into the session's own plain values. A
 * failed transfer's code goes through errorFor, which sorts it into a URLError code and takes the
 * wording from makeError. Addresses go through originOf, which uses curl's own URL parser and
 * lowercased, so that two origins can be compared as plain strings. The functions keep nothing
 * between calls and need no order.
 */
#include "kestrova/platform/foundation/URLSessionDetail.h"

#include <algorithm>

namespace kestrova::platform::url_session_detail {

std::string lowercased(std::string s) {
    // Going through unsigned char matters: std::tolower is undefined for negative values other
    // than EOF, which a byte above 0x7F becomes where char is signed.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

URLError makeError(URLError::Code code) {
    // There is no default case, so a compiler that warns about switches can point out an
    // enumerator added later without a text.
    switch (code) {
        case URLError::Code::timedOut:
            return {code, "The request timed out."};
        case URLError::Code::cannotConnectToHost:
            return {code, "Could not connect to the server."};
        case URLError::Code::cannotFindHost:
            return {code, "A server with the specified hostname could not be found."};
        case URLError::Code::secureConnectionFailed:
            return {
                code,
                "An SSL error has occurred and a secure connection to the server cannot be made."};
        case URLError::Code::unsupportedURL:
            return {code, "unsupported URL"};
        case URLError::Code::networkConnectionLost:
            return {code, "The network connection was lost."};
        case URLError::Code::cancelled:
            return {code, "cancelled"};
        case URLError::Code::dataLengthExceedsMaximum:
            return {code, "The reply is larger than the largest reply accepted."};
        case URLError::Code::redirectNotAllowed:
            return {code, "The server redirected the request to another server."};
        case URLError::Code::unknown:
            break;
    }
    // A value matching no case also ends here, and comes back as unknown rather than as the code
    // passed in.
    return {URLError::Code::unknown, "An unknown error occurred."};
}

// What a failed transfer means to the caller. Described in fixed words: curl's own messages may
// name the host or the address.
URLError errorFor(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return makeError(URLError::Code::timedOut);
        case CURLE_COULDNT_CONNECT:
            return makeError(URLError::Code::cannotConnectToHost);
        case CURLE_COULDNT_RESOLVE_HOST:
        // A proxy whose name cannot be resolved is reported just like the server's own name.
        case CURLE_COULDNT_RESOLVE_PROXY:
            return makeError(URLError::Code::cannotFindHost);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            return makeError(URLError::Code::secureConnectionFailed);
        case CURLE_FILESIZE_EXCEEDED:
            return makeError(URLError::Code::dataLengthExceedsMaximum);
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return makeError(URLError::Code::unsupportedURL);
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return makeError(URLError::Code::networkConnectionLost);
        default: {
            // The description may reach a customer; the transfer's own code is the developer's.
            URLError error = makeError(URLError::Code::unknown);
            // Running out of memory, CURLE_OUT_OF_MEMORY (27), gives "transfer error 27" here,
            // while the description stays the general one.
            error.detail = "transfer error " + std::to_string(static_cast<int>(code));
            return error;
        }
    }
}

std::optional<std::string> originOf(const char* address, const char* base) {
    CURLU* url = curl_url();
    if (!url) return std::nullopt;
    std::optional<std::string> origin;
    // The base must be set first: curl resolves a relative reference against the URL the handle
    // already holds.
    bool ok = !base || curl_url_set(url, CURLUPART_URL, base, 0) == CURLUE_OK;
    ok = ok && curl_url_set(url, CURLUPART_URL, address, 0) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    // CURLU_DEFAULT_PORT fills in the scheme's usual port when the address has none, so https with
    // and without :443 give the same origin.
    if (ok && curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin = lowercased(scheme) + "://" + lowercased(host) + ":" + port;
    }
    // The parts are curl's allocations, already copied into the origin; those never fetched are
    // still null, which curl_free accepts.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(url);
    return origin;
}

}  // namespace kestrova::platform::url_session_detail
