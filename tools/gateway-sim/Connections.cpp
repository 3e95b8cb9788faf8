#include "gateway-sim/Connections.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

namespace gateway_sim::detail {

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
