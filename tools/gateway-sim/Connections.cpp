#include "gateway-sim/Connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <utility>

namespace gateway_sim::detail {

namespace {

int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// The local and peer ports of a socket; -1 each when it is no connected socket.
std::pair<int, int> portsOf(int fd) {
    sockaddr_storage local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return {-1, -1};
    return {portOf(local), portOf(peer)};
}

}  // namespace

void KeptConnections::mark(const SSL* ssl, bool busy) {
    if (!ssl) return;
    const int fd = SSL_get_fd(ssl);
    if (fd < 0) return;
    const auto [local, peer] = portsOf(fd);
    if (local < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (Connection& c : connections_) {
        if (c.fd == fd) {
            c = {fd, local, peer, busy};
            return;
        }
    }
    connections_.push_back({fd, local, peer, busy});
}

void KeptConnections::closeIdle() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Connection& c : connections_) {
        // Only idle connections, and only the very connection remembered: a socket number that
        // closed and was reused since then names other ports.
        if (!c.busy && portsOf(c.fd) == std::make_pair(c.localPort, c.peerPort))
            ::shutdown(c.fd, SHUT_RDWR);
    }
    connections_.clear();
}

void dropConnection(const SSL* ssl) {
    // With nothing at all, a client would take the drop on a kept connection for one the server
    // had closed while idle and send the request again on a new one, as clients do; the fault
    // would then depend on the connection's reuse. What the server then tries to write fails
    // quietly.
    if (!ssl) return;
    static constexpr char kHead[] = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n";
    (void)SSL_write(const_cast<SSL*>(ssl), kHead, static_cast<int>(sizeof kHead - 1));
    const int fd = SSL_get_fd(ssl);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void dropWithoutReply(const SSL* ssl) {
    if (!ssl) return;
    const int fd = SSL_get_fd(ssl);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace gateway_sim::detail
