#pragma once

// One connection a server has accepted, with its TLS session. One stage holds it at a time: the
// poller while it waits for bytes (its handshake, or a request), a worker while a request on it is
// served. It ends (the TLS closure alert when its last request was served whole, then the socket
// closed) when it is destroyed, wherever that happens.

#include <atomic>
#include <chrono>
#include <cstddef>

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
    // Takes the handshake on as far as the bytes that have arrived allow, without waiting: the
    // socket is non-blocking until the handshake is done, and blocking (with the server's read and
    // write time-outs) from then on.
    Handshake continueHandshake(SSL_CTX* context);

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

private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool handshaken_ = false;
    bool claimed_ = false;
    std::atomic<int>& open_;
    std::atomic<int>& kept_;
};

}  // namespace gateway_sim::detail
