// The sockets of the URL session's connections: which carried a request already, and whether an
// idle one is still fit to carry the next.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "kestrova/platform/foundation/URLSessionDetail.h"

namespace kestrova::platform::url_session_detail {

namespace {

// "address port" of a socket address, and the port alone; empty and -1 for another family.
std::pair<std::string, int> addressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    int port = -1;
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    } else {
        return {std::string(), -1};
    }
    return {std::string(text) + " " + std::to_string(port), port};
}

// Whether the transfer's connection speaks HTTP/2, where the server may send at any time (its
// settings, pings) and requests share the connection: input there says nothing about its end.
bool multiplexed(CURL* easy) {
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info ||
        info->backend != CURLSSLBACKEND_OPENSSL || !info->internals)
        return false;
    const unsigned char* protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(static_cast<SSL*>(info->internals), &protocol, &length);
    return length == 2 && std::memcmp(protocol, "h2", 2) == 0;
}

// Whether the server has let an idle connection go: between replies nothing may arrive, so a
// byte waiting, the end of the stream or an error all mean it has.
bool serverLetGo(int fd) {
    pollfd events{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&events, 1, 0) != 0;
}

}  // namespace

void ConnectionSockets::attach(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &ConnectionSockets::open);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &ConnectionSockets::close);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
}

// Both run inside libcurl's C frames: nothing may unwind through them. A socket that cannot be
// recorded is not handed to curl (the connection fails); one is always closed.
curl_socket_t ConnectionSockets::open(void* self, curlsocktype,
                                      struct curl_sockaddr* address) noexcept {
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) return CURL_SOCKET_BAD;
    auto* sockets = static_cast<ConnectionSockets*>(self);
    try {
        std::lock_guard lock(sockets->mutex_);
        Socket socket;
        socket.serial = ++sockets->nextSerial_;
        sockets->sockets_[fd] = std::move(socket);
    } catch (...) {
        ::close(fd);
        return CURL_SOCKET_BAD;
    }
    return fd;
}

int ConnectionSockets::close(void* self, curl_socket_t socket) noexcept {
    auto* sockets = static_cast<ConnectionSockets*>(self);
    try {
        std::lock_guard lock(sockets->mutex_);
        sockets->sockets_.erase(socket);
    } catch (...) {
        // The record stays; the socket is closed all the same.
    }
    return ::close(socket);
}

ConnectionSockets::Use ConnectionSockets::beforeRequest(CURL* easy, const char* peerIP,
                                                        int peerPort, int localPort, bool once,
                                                        const std::string& origin,
                                                        std::uint64_t& connection) {
    connection = 0;
    const std::string peer = std::string(peerIP ? peerIP : "") + " " + std::to_string(peerPort);
    const double now = connectionSeconds();
    std::lock_guard lock(mutex_);
    for (auto& [fd, socket] : sockets_) {
        if (socket.peer.empty()) {
            // Named once connected (one still connecting stays unnamed until a later look).
            sockaddr_storage local{}, remote{};
            socklen_t localLength = sizeof local, remoteLength = sizeof remote;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
                ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0)
                continue;
            socket.localPort = addressText(local).second;
            socket.peer = addressText(remote).first;
        }
        if (socket.peer != peer || socket.localPort != localPort) continue;
        connection = socket.serial;
        // The request goes out on it: kept for `origin`, busy until its reply's head.
        const auto carries = [&socket, &origin](Use use) {
            socket.origin = origin;
            socket.busy = true;
            return use;
        };
        if (socket.requests++ == 0) return carries(Use::fresh);
        if (multiplexed(easy)) return carries(Use::multiplexed);
        if (serverLetGo(fd)) return Use::stale;
        if (aboutToClose(socket, once, now)) return Use::closing;
        return carries(Use::kept);
    }
    // Not a socket of ours (it cannot be named): nothing to say about it.
    return Use::fresh;
}

// A server closes a connection idle for its keep-alive time whatever comes: a request that
// reaches it after that is lost with the connection. It is sent elsewhere once the time the
// server announced, less the margin, has passed; for a request that goes out once, also past the
// bound for servers that announce nothing (a GET meeting such a close is sent again).
bool ConnectionSockets::aboutToClose(const Socket& socket, bool once, double now) {
    std::optional<double> bound;
    if (socket.keepAlive) {
        bound = *socket.keepAlive - kKeepAliveMarginSeconds;
    } else if (once) {
        bound = kUnannouncedKeepAliveSeconds;
    }
    return bound && now - socket.idleSince >= *bound;
}

bool ConnectionSockets::anyFree(const std::string& origin, bool once) {
    const double now = connectionSeconds();
    std::lock_guard lock(mutex_);
    for (auto& [fd, socket] : sockets_) {
        if (socket.requests == 0 || socket.busy || socket.origin != origin) continue;
        if (!serverLetGo(fd) && !aboutToClose(socket, once, now)) return true;
    }
    return false;
}

void ConnectionSockets::replied(std::uint64_t connection, std::optional<double> keepAliveSeconds) {
    if (connection == 0) return;
    const double now = connectionSeconds();
    std::lock_guard lock(mutex_);
    for (auto& [fd, socket] : sockets_) {
        if (socket.serial != connection) continue;
        socket.idleSince = now;
        socket.keepAlive = keepAliveSeconds;
        socket.busy = false;
        return;
    }
}

std::optional<KeptConnection> ConnectionSockets::freshest(const std::string& origin) {
    std::optional<KeptConnection> best;
    const double now = connectionSeconds();
    std::lock_guard lock(mutex_);
    for (auto& [fd, socket] : sockets_) {
        if (socket.requests == 0 || socket.origin != origin) continue;
        KeptConnection seen;
        seen.keepAliveSeconds = socket.keepAlive;
        if (!socket.busy) {
            if (serverLetGo(fd)) continue;
            seen.idleSeconds = now - socket.idleSince;
        }
        if (!best || seen.idleSeconds < best->idleSeconds) best = seen;
    }
    return best;
}

}  // namespace kestrova::platform::url_session_detail
