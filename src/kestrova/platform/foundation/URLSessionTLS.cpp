// Naming a TLS failure for the developer: a certificate that failed its check, or a handshake
// that ended before it (the server dropped the connection, or one side sent an alert). The
// handshake's alerts are watched on each new TLS context curl makes for a transfer's connection.
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "kestrova/platform/foundation/URLSessionDetail.h"

namespace kestrova::platform::url_session_detail {

namespace {

using Watch = std::shared_ptr<HandshakeAlerts>;

// The context holds a copy of the transfer's record, given back when curl frees the context:
// a kept connection outlives its transfer, and its later alerts find a record that still lives.
void releaseWatch(void*, void* watch, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<Watch*>(watch);
}

int watchIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &releaseWatch);
    return index;
}

void onTLSInfo(const SSL* ssl, int where, int value) {
    // Only the handshake's alerts: a kept connection's closing alert says nothing of it.
    if (!(where & SSL_CB_ALERT) || !SSL_in_init(ssl)) return;
    auto* watch = static_cast<Watch*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), watchIndex()));
    if (!watch || !*watch) return;
    // `value` holds the alert's level and description; the description names it.
    ((where & SSL_CB_READ) ? (*watch)->received : (*watch)->sent) = value & 0xFF;
}

}  // namespace

bool watchHandshake(SSL_CTX* context, const std::shared_ptr<HandshakeAlerts>& alerts) {
    const int index = watchIndex();
    if (index < 0) return false;
    auto* watch = new Watch(alerts);
    if (!SSL_CTX_set_ex_data(context, index, watch)) {
        delete watch;
        return false;
    }
    SSL_CTX_set_info_callback(context, &onTLSInfo);
    return true;
}

std::string tlsFailureDetail(CURLcode result, CURL* easy, const HandshakeAlerts& alerts) {
    if (result == CURLE_PEER_FAILED_VERIFICATION) {
        long verification = X509_V_OK;
        const bool known =
            curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verification) == CURLE_OK &&
            verification != X509_V_OK;
        return std::string("certificate verification failed") +
               (known ? std::string(": ") + X509_verify_cert_error_string(verification) : "");
    }
    if (result != CURLE_SSL_CONNECT_ERROR) return "";
    // The handshake failed before any certificate was judged (curl's record of a verification
    // then holds only its placeholder): by an alert, else by the connection's end.
    if (const int alert = alerts.received; alert >= 0)
        return std::string("the server ended the TLS handshake with the alert \"") +
               SSL_alert_desc_string_long(alert) + "\"";
    if (const int alert = alerts.sent; alert >= 0)
        return std::string("the TLS handshake failed on what the server sent (this side's alert \"") +
               SSL_alert_desc_string_long(alert) + "\")";
    return "the server closed the connection during the TLS handshake";
}

}  // namespace kestrova::platform::url_session_detail
