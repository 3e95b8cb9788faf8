#pragma once

// What the simulator does to its TLS connections themselves rather than to the exchanges on them:
// it drops a request's connection as a script asks.

typedef struct ssl_st SSL;

namespace gateway_sim::detail {

// A reply's head that promises a body, then the socket shut under the TLS session: the client sees
// the connection end before the reply is whole. Runs on the thread that serves the request, which
// holds its TLS session.
void dropConnection(const SSL* ssl);
// Not a byte of reply, not even the TLS closure alert: the connection just ends.
void dropWithoutReply(const SSL* ssl);

}  // namespace gateway_sim::detail
