#pragma once
// A TCP relay on loopback that makes a mobile network's round trip out of a fast one: each byte
// reaches the other side half a round trip after it was sent, and a new connection's first bytes
// wait one round trip more, as TCP's handshake makes them. It runs in the benchmark's own process
// (no root, no network namespace): the library's service addresses point at its ports, and it
// passes every connection on to one upstream port on 127.0.0.1.
//
// It counts the connections it accepted and, from the first record the client sends, the TLS
// handshakes that were full (a ClientHello without a pre-shared key, that is, no resumption).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class DelayRelay {
public:
    // Each listening port passes its connections on to the matching upstream port.
    explicit DelayRelay(std::vector<int> upstreamPorts);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    // The port that leads to `upstreamPorts[index]`.
    int port(std::size_t index) const;
    // The round trip that applies to bytes sent from now on (and to connections accepted from now
    // on); 0 passes bytes at once.
    void setRoundTripSeconds(double seconds);

    // Closes every relayed connection at once, both ends, as a server that closes idle connections
    // (or a network that lost them) would; returns once they are closed.
    void closeAll();

    struct Counts {
        std::uint64_t connections = 0;
        std::uint64_t fullHandshakes = 0;     // ClientHello without a pre-shared key
        std::uint64_t resumedHandshakes = 0;  // ClientHello with one
    };
    Counts counts() const;
    void resetCounts();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bench
