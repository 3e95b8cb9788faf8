#pragma once

// The simulator's HTTPS server: the HTTP library's request handling behind a TLS layer of the
// simulator's own, which reads the request line as a standard HTTPS server does. The HTTP library
// of this version refuses a request target whose query holds a second "?" (legal in a query, and
// sent unencoded by the gateway's clients) and takes an absolute-form target for a path; the
// layer hands it the line with the target in origin form and every "?" of the query as "%3F", and
// gives the handlers the target as the client sent it.
//
// A connection serves requests one after another, as a standard HTTPS server keeps it alive: after
// each reply it waits up to the idle time-out for the next request, and closes when the client
// asks (`Connection: close`), when the time-out runs out, after the keep-alive maximum of requests,
// or when the server stops. At most `kMaximumKeptConnections` are kept so at once: a reply beyond
// that says `Connection: close` and its connection ends, so that idle connections cannot pile up.
//
// Threads: the HTTP library's own accepts the connections; one more (ConnectionPoller) takes each
// through its TLS handshake without blocking and holds it while it waits for a request, within
// the handshake time-out for its first and the idle time-out for the next, and while its request
// arrives, within the request time-out; a request that has come whole is served by one of at most
// `kMaximumWorkerThreads` (WorkerPool). A connection that sends nothing, stops inside its
// handshake, or sends its request slowly, holds no thread.
//
// A request's body is taken up to `kMaximumRequestBodyBytes`, whatever its type, with its length
// declared: a longer one is refused with 413, one of no declared length (chunked) with 411, and
// one that declares two different lengths with 400, from its head alone, before any of the body
// is read; the connection then ends (RequestFraming.h).

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "gateway-sim/RequestFraming.h"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct ssl_ctx_st SSL_CTX;

namespace gateway_sim::detail {

// Connections a server keeps open between requests at once. A client keeps a few (libcurl a few
// per host, a browser six): this leaves room for many clients in parallel.
inline constexpr int kMaximumKeptConnections = 64;
// Threads that serve requests at once, at most, for each server: each holds one request from its
// arrival whole to its reply (a scripted delay included). Far above what a checkout asks at once.
inline constexpr int kMaximumWorkerThreads = 64;

class ConnectionPoller;
class ServerConnection;
class WorkerPool;

class TLSServer : public httplib::Server {
public:
    // TLS 1.2 and later with this certificate and key; `is_valid()` is false when OpenSSL refuses
    // them.
    TLSServer(X509* certificate, EVP_PKEY* key);
    ~TLSServer() override;
    TLSServer(const TLSServer&) = delete;
    TLSServer& operator=(const TLSServer&) = delete;

    bool is_valid() const override;

    // Answers every request of every method with `handler`, its body read whole whatever its
    // type (see the source).
    void handleEveryRequest(Handler handler);

    // How long a kept connection waits for its next request.
    void setIdleTimeout(std::chrono::milliseconds timeout) { idleTimeout_ = timeout; }
    // A test's clock (seconds) that the idle wait is counted on instead of the wall; before the
    // server starts. `closeIdleNow` closes at once the kept connections whose wait has ended on
    // it.
    void setClock(std::function<double()> clock);
    void closeIdleNow();
    // false: replies that keep their connection say nothing of how long (no `Keep-Alive` field).
    void setAnnouncesKeepAlive(bool announces) { announcesKeepAlive_ = announces; }
    // How long a new connection has for its handshake and the start of its first request.
    void setHandshakeTimeout(std::chrono::milliseconds timeout) { handshakeTimeout_ = timeout; }
    // How long a request has for its head from its first byte, and again for its body (a second
    // more for each 64 KiB it declares) from the head's end.
    void setRequestTimeout(std::chrono::milliseconds timeout) { requestTimeout_ = timeout; }
    // After binding: the listen queue at the system's maximum (the HTTP library asks for 5, which
    // a burst of parallel connections overflows: the client then retries after a second).
    bool widenListenQueue();
    // Connections taken on and not yet closed (the handshake, requests and the idle wait included).
    int openConnections() const { return open_.load(); }
    // Told of each request refused for its body (its path, and why), for the program's output.
    void onBodyRefused(std::function<void(const std::string& path, const std::string& why)> told) {
        bodyRefused_ = std::move(told);
    }

private:
    // Called by the HTTP library's accepting thread: hands the connection to the poller.
    bool process_and_close_socket(socket_t sock) override;
    // On a worker: the connection's request, come whole.
    void serve(std::unique_ptr<ServerConnection> connection);
    // Closes every connection and waits for the threads (the accepting thread's end).
    void closeConnections();

    SSL_CTX* ctx_ = nullptr;
    std::chrono::milliseconds idleTimeout_{5000};
    std::function<double()> clock_;
    // On a test's clock: the replies sent whole whose connections are not yet kept or closed.
    std::mutex replyMutex_;
    std::condition_variable repliesKept_;
    int repliesSentWhole_ = 0;
    // A kept connection's idle wait on the wall, while its idle time is a test's.
    static constexpr std::chrono::minutes kIdleWallBound{10};
    bool announcesKeepAlive_ = true;
    // A client's handshake takes a round trip or two: well under a second even on a slow mobile
    // network.
    std::chrono::milliseconds handshakeTimeout_{10000};
    // An honest client sends its head in one go, and its body at far more than 64 KiB a second.
    std::chrono::milliseconds requestTimeout_{10000};
    std::atomic<int> open_{0};
    // Connections whose reply promised to keep them (answering, or waiting for their next request).
    std::atomic<int> kept_{0};
    std::function<void(const std::string&, const std::string&)> bodyRefused_;
    std::unique_ptr<WorkerPool> workers_;
    std::unique_ptr<ConnectionPoller> poller_;
};

// How many requests the connection of `req` served before it (0 on a new connection).
std::size_t requestsServedBefore(const httplib::Request& req);

struct RequestLine {
    std::string line;    // what the HTTP library reads
    std::string target;  // the target as the client sent it, in origin form
};

// "METHOD target VERSION" with its line end, as above. A line that is not three parts separated by
// blanks is left as it is (the HTTP library then answers 400, as any server would).
RequestLine normalizeRequestLine(std::string_view line);

}  // namespace gateway_sim::detail
