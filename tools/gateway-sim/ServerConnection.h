#pragma once

// One connection a server has accepted, with its TLS session. One stage holds it at a time: the
// poller while it waits for bytes (its handshake, or the rest of a request), a worker while a
// request on it, come whole, is served. It ends (the TLS closure alert when its last request was
// served whole, then the socket closed) when it is destroyed, wherever that happens.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace gateway_sim::detail {

class ServerConnection {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // Counted in `open` until it is destroyed; its claims to be kept are counted in `kept`.
    ServerConnection(int fd, std::atomic<int>& open, std::atomic<int>& kept);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    int fd() const { return fd_; }
    // Null until the handshake has begun.
    SSL* ssl() const { return ssl_; }
    bool handshaken() const { return handshaken_; }

    enum class Handshake { done, wantsToRead, wantsToWrite, failed };
    // Takes the handshake on as far as the bytes that have arrived allow, without waiting.
    Handshake continueHandshake(SSL_CTX* context);
    // Non-blocking while the poller holds it; blocking (with the server's write time-out) while a
    // worker writes a reply on it.
    void setBlocking(bool blocking);

    // A claim to be kept between requests, within `limit` such claims at once: held from a reply
    // that promised to keep the connection until its next request arrives (or it ends). False
    // when the limit is reached: the reply then closes its connection.
    bool claimKept(int limit);
    void releaseKept();

    // Requests served on it (the simulator reads it through the TLS session's application data).
    std::size_t served = 0;
    // Whether its last request was served whole: it then ends with the TLS closure alert.
    bool endsOrderly = false;
    // While it waits for bytes: when it is closed unless they have come.
    Deadline deadline{};
    // While kept for its next request, with a server that follows a test's clock: the time on
    // that clock at which it is closed unless its next request has begun (the wall's deadline
    // then only bounds the wait).
    std::optional<double> idleUntil;
    // How long a request has for its head from its first byte, and again for its body.
    std::chrono::milliseconds requestTimeout{10000};

    // What has come of its next request (and of any sent after it), read by the poller; the
    // worker serves the request from these bytes alone.
    std::string received;
    std::size_t scanned = 0;    // how much of `received` was looked through for the head's end
    std::size_t headBytes = 0;  // the request's head, once it has come whole
    std::size_t bodyBytes = 0;  // the body that head declares
    bool continued = false;     // "100 Continue" was sent for it
    // Counts a request served, and drops its `bytes` and what was learnt of it.
    void requestServed(std::size_t bytes);

private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool handshaken_ = false;
    bool claimed_ = false;
    std::atomic<int>& open_;
    std::atomic<int>& kept_;
};

}  // namespace gateway_sim::detail
