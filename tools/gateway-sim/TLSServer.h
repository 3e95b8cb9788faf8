#pragma once

// The simulator's HTTPS server: the HTTP library's request handling behind a TLS layer of the
// simulator's own, which reads the request line as a standard HTTPS server does. The HTTP library
// of this version refuses a request target whose query holds a second "?" (legal in a query, and
// sent unencoded by the gateway's clients) and takes an absolute-form target for a path; the
// layer hands it the line with the target in origin form and every "?" of the query as "%3F", and
// gives the handlers the target as the client sent it.

#include <httplib.h>

#include <string>
#include <string_view>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct ssl_ctx_st SSL_CTX;

namespace gateway_sim::detail {

class TLSServer : public httplib::Server {
public:
    // TLS 1.2 and later with this certificate and key; `is_valid()` is false when OpenSSL refuses
    // them.
    TLSServer(X509* certificate, EVP_PKEY* key);
    ~TLSServer() override;
    TLSServer(const TLSServer&) = delete;
    TLSServer& operator=(const TLSServer&) = delete;

    bool is_valid() const override;

private:
    // One request per connection: handshake, the request, close.
    bool process_and_close_socket(socket_t sock) override;

    SSL_CTX* ctx_ = nullptr;
};

struct RequestLine {
    std::string line;    // what the HTTP library reads
    std::string target;  // the target as the client sent it, in origin form
};

// "METHOD target VERSION" with its line end, as above. A line that is not three parts separated by
// blanks is left as it is (the HTTP library then answers 400, as any server would).
RequestLine normalizeRequestLine(std::string_view line);

}  // namespace gateway_sim::detail
