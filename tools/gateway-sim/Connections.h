#pragma once

// What the simulator does to its TLS connections themselves rather than to the exchanges on them:
// it remembers the kept ones, so that stopping can end the idle ones instead of waiting for their
// keep-alive time to run out, and it drops a request's connection as a script asks.

#include <mutex>
#include <vector>

typedef struct ssl_st SSL;

namespace gateway_sim::detail {

class KeptConnections {
public:
    // Notes the connection of the TLS session `ssl` as answering a request (`busy`) or idle.
    void mark(const SSL* ssl, bool busy);
    // Shuts every idle connection noted, and forgets them all.
    void closeIdle();

private:
    // A connection by its socket and the two ports that name it.
    struct Connection {
        int fd;
        int localPort;
        int peerPort;
        bool busy;  // a request on it is being answered
    };
    std::mutex mutex_;
    std::vector<Connection> connections_;
};

// A reply's head that promises a body, then the socket shut under the TLS session: the client sees
// the connection end before the reply is whole. Runs on the connection's own thread, which owns
// its TLS session.
void dropConnection(const SSL* ssl);
// Not a byte of reply, not even the TLS closure alert: the connection just ends.
void dropWithoutReply(const SSL* ssl);

}  // namespace gateway_sim::detail
