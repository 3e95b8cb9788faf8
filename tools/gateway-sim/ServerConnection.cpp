#include "gateway-sim/ServerConnection.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace gateway_sim::detail {

namespace {

// Whether the connection's first TLS record has come whole (or whether it is no TLS record, for the
// TLS layer to refuse): only then does the connection get a TLS session. Until then its bytes
// wait in the socket, and the socket reads as readable only once the rest of the record is there.
ServerConnection::Handshake firstRecordArrived(int fd) {
    constexpr int kHeader = 5;
    // A record's length field tops out at 2^14 + 2048 bytes of ciphertext.
    constexpr int kLongestRecord = kHeader + (1 << 14) + 2048;
    unsigned char header[kHeader];
    const ssize_t peeked = ::recv(fd, header, sizeof header, MSG_PEEK);
    if (peeked == 0) return ServerConnection::Handshake::failed;  // closed before a record
    if (peeked < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR
                   ? ServerConnection::Handshake::wantsToRead
                   : ServerConnection::Handshake::failed;
    }
    int wanted = kHeader;
    if (peeked == kHeader) {
        constexpr unsigned char kHandshakeRecord = 22;
        wanted = kHeader + (header[3] << 8 | header[4]);
        if (header[0] != kHandshakeRecord || wanted > kLongestRecord) wanted = 0;
    }
    int available = 0;
    if (wanted > 0 && ::ioctl(fd, FIONREAD, &available) == 0 && available < wanted) {
        // A client that ended its side with the record unfinished will send no more of it (its
        // end keeps the socket readable).
        pollfd ended{fd, POLLRDHUP, 0};
        if (::poll(&ended, 1, 0) != 0) return ServerConnection::Handshake::failed;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &wanted, sizeof wanted);
        return ServerConnection::Handshake::wantsToRead;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
    return ServerConnection::Handshake::done;
}

}  // namespace

ServerConnection::ServerConnection(int fd, std::atomic<int>& open, std::atomic<int>& kept)
    : fd_(fd), open_(open), kept_(kept) {
    ++open_;
    setBlocking(false);
}

void ServerConnection::setBlocking(bool blocking) {
    const int flags = ::fcntl(fd_, F_GETFL, 0);
    if (flags < 0) return;
    ::fcntl(fd_, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

void ServerConnection::requestServed(std::size_t bytes) {
    ++served;
    received.erase(0, bytes);
    // Between requests a kept connection holds no buffer.
    if (received.empty()) std::string().swap(received);
    scanned = headBytes = bodyBytes = 0;
    continued = false;
}

ServerConnection::~ServerConnection() {
    releaseKept();
    if (ssl_) {
        if (endsOrderly) SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    --open_;
}

ServerConnection::Handshake ServerConnection::continueHandshake(SSL_CTX* context) {
    if (!ssl_) {
        // A client that sends nothing, or stops inside its first record (its ClientHello), costs
        // its socket alone: no TLS session, no buffers.
        if (const Handshake first = firstRecordArrived(fd_); first != Handshake::done) return first;
        ssl_ = SSL_new(context);
        if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) return Handshake::failed;
        SSL_set_app_data(ssl_, &served);
    }
    // What an earlier connection's failure left on this thread's error queue would be read as
    // this one's.
    ERR_clear_error();
    const int result = SSL_accept(ssl_);
    if (result == 1) {
        handshaken_ = true;
        return Handshake::done;
    }
    switch (SSL_get_error(ssl_, result)) {
        case SSL_ERROR_WANT_READ:
            return Handshake::wantsToRead;
        case SSL_ERROR_WANT_WRITE:
            return Handshake::wantsToWrite;
        default:
            ERR_clear_error();
            return Handshake::failed;
    }
}

bool ServerConnection::claimKept(int limit) {
    if (claimed_) return true;
    if (kept_.fetch_add(1) >= limit) {
        kept_.fetch_sub(1);
        return false;
    }
    claimed_ = true;
    return true;
}

void ServerConnection::releaseKept() {
    if (claimed_) kept_.fetch_sub(1);
    claimed_ = false;
}

}  // namespace gateway_sim::detail
