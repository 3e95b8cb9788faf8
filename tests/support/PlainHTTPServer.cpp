/*
 * Runs small loopback servers for tests, each bound to a port the system picks. Two of them hand
 * their listening socket to one thread that takes connections in turn, so a client is finished
 * with before the next is accepted; the third only listens. Shutting the listening socket down
 * makes the blocked accept fail, which ends the thread's loop so that the destructor's join can
 * return.
 */
#include "support/PlainHTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

namespace {

// A listening socket on 127.0.0.1 at a port the system picks; sets `port`.
int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The zeroed address leaves the port at 0, which asks the system for a free one; getsockname
    // below then reads back the port chosen.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 8);
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

PlainHTTPServer::PlainHTTPServer(std::map<std::string, Reply> routes, Reply otherwise)
    : routes_(std::move(routes)), otherwise_(std::move(otherwise)) {
    fd_ = listenOnLoopback(port_);
    // Started last, since the thread reads fd_ at once.
    thread_ = std::thread([this] { serve(); });
}

UnansweredServer::UnansweredServer() {
    fd_ = listenOnLoopback(port_);
}

UnansweredServer::~UnansweredServer() {
    ::close(fd_);
}

HandshakeDroppingServer::HandshakeDroppingServer(Ending ending) : ending_(ending) {
    fd_ = listenOnLoopback(port_);
    thread_ = std::thread([this] { serve(); });
}

HandshakeDroppingServer::~HandshakeDroppingServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
}

void HandshakeDroppingServer::serve() {
    while (true) {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;  // the listening socket was shut down
        ++connections_;
        // The hello is read before closing because closing with received bytes still unread can
        // send a reset, which would blur Ending::close into Ending::reset.
        char hello[4096];
        (void)::recv(client, hello, sizeof hello, 0);
        if (ending_ == Ending::reset) {
            const linger abort{1, 0};  // closed with a reset, not an orderly end
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        } else if (ending_ == Ending::alert) {
            // A TLS record of one alert: fatal (2), handshake failure (40).
            const unsigned char alert[] = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28};
            (void)::send(client, alert, sizeof alert, MSG_NOSIGNAL);
        }
        ::close(client);
    }
}

PlainHTTPServer::~PlainHTTPServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
}

std::vector<std::string> PlainHTTPServer::paths() {
    std::lock_guard lock(mutex_);
    return paths_;
}

void PlainHTTPServer::serve() {
    while (true) {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;  // the listening socket was shut down
        ++connections_;
        std::string request;
        char buffer[2048];
        // The request may arrive in several pieces, so reading goes on to the blank line that ends
        // the headers, or until the client closes or an error comes.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // The path lies between the first two spaces, query included: "GET /a?b=1 HTTP/1.1" gives
        // start 4 and "/a?b=1". Without a space, npos + 1 wraps to 0 and everything received
        // counts as the path.
        const auto start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        {
            // Recorded before the answer is sent, so a client that has its answer finds its path
            // in paths().
            std::lock_guard lock(mutex_);
            paths_.push_back(path);
        }
        const auto route = routes_.find(path);
        const Reply& reply = route == routes_.end() ? otherwise_ : route->second;
        std::string response = "HTTP/1.1 " + std::to_string(reply.status) +
                               " X\r\nContent-Length: " + std::to_string(reply.body.size()) +
                               "\r\nConnection: close\r\n";
        if (!reply.location.empty()) response += "Location: " + reply.location + "\r\n";
        if (!reply.contentType.empty()) response += "Content-Type: " + reply.contentType + "\r\n";
        response += "\r\n" + reply.body;
        ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
        ::close(client);
    }
}

}  // namespace test_support
