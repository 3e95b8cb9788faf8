#pragma once

// The connections of a server that wait for bytes, on one thread that polls them all: a
// connection whose TLS handshake is not done, and one whose request has not all come (its first,
// or the next on a kept connection). Waiting costs a connection its socket, its TLS session and
// the bytes of its request so far, no thread: thousands of clients that open a connection and
// send nothing, stop inside their handshake, or send their request a byte at a time, cannot take
// the threads that serve requests. A connection whose request has come whole goes to `ready`; one
// whose client ends it, or whose deadline passes first, is closed.
//
// Deadlines: the handshake's and the idle wait's are set by the server; a request's head has the
// connection's request time-out from its first byte, and its body the same again, a second more
// for each 64 KiB it declares, from the head's end.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gateway-sim/ServerConnection.h"

namespace gateway_sim::detail {

class ConnectionPoller {
public:
    using Ready = std::function<void(std::unique_ptr<ServerConnection>)>;

    // Handshakes with `context`, which must outlive the poller.
    ConnectionPoller(SSL_CTX* context, Ready ready);
    ~ConnectionPoller();
    ConnectionPoller(const ConnectionPoller&) = delete;
    ConnectionPoller& operator=(const ConnectionPoller&) = delete;

    // Waits for the connection's bytes until its deadline: those of its handshake, or of the rest
    // of its request (what it has received of it already may be whole).
    void add(std::unique_ptr<ServerConnection> connection);
    // Closes every connection waiting, and each one added from now on; waits for the thread.
    void stop();

    // The test's clock that kept connections' idle waits end on (`ServerConnection::idleUntil`).
    void setClock(std::function<double()> clock);
    // Closes the kept connections whose idle wait has ended on that clock, and returns once they
    // are closed: the test's next step meets them closed, as a client would at that time.
    void closeIdleNow();

private:
    void run();
    void wake();

    SSL_CTX* context_;
    Ready ready_;
    int wakeup_ = -1;  // an eventfd: a connection added, or the stop
    std::mutex mutex_;
    std::vector<std::unique_ptr<ServerConnection>> added_;
    bool stopping_ = false;
    std::function<double()> clock_;
    // closeIdleNow's calls asked, and those the thread has answered (under `mutex_`).
    std::uint64_t closesAsked_ = 0, closesDone_ = 0;
    std::condition_variable closed_;
    std::thread thread_;
};

}  // namespace gateway_sim::detail
