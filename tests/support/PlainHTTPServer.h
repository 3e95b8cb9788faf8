#pragma once
// A plain-HTTP server (no TLS) on 127.0.0.1 for the few tests that need one: the web view's
// loopback pages and an image address in clear text. One request per connection; it answers by
// the request's path, records the paths and counts the connections it accepted.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class PlainHTTPServer {
public:
    struct Reply {
        int status = 200;
        std::string location;  // sent as Location when not empty
        std::string body;
        std::string contentType;  // sent as Content-Type when not empty
    };

    // `routes` by path; any other path gets `otherwise`.
    explicit PlainHTTPServer(std::map<std::string, Reply> routes,
                             Reply otherwise = {404, "", "missing", ""});
    ~PlainHTTPServer();
    PlainHTTPServer(const PlainHTTPServer&) = delete;
    PlainHTTPServer& operator=(const PlainHTTPServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return base() + path; }
    std::vector<std::string> paths();
    int connections() const { return connections_.load(); }

private:
    void serve();

    std::map<std::string, Reply> routes_;
    Reply otherwise_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<std::string> paths_;
    std::thread thread_;
};

// A loopback address whose requests stay unanswered for as long as it lives: it takes no
// connection, so a client's connection waits in the listening socket's queue. When it goes, the
// waiting connections are reset and their requests fail at once.
class UnansweredServer {
public:
    UnansweredServer();
    ~UnansweredServer();
    UnansweredServer(const UnansweredServer&) = delete;
    UnansweredServer& operator=(const UnansweredServer&) = delete;

    // "https://127.0.0.1:<port>"
    std::string httpsBase() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback address that takes each connection and ends it in the TLS handshake: it reads the
// client's first flight (its hello), then closes the connection, resets it, or answers with a
// fatal alert ("handshake failure") and closes, as a gateway's load balancer or firewall that
// turns a client away in the handshake does.
class HandshakeDroppingServer {
public:
    enum class Ending { close, reset, alert };
    explicit HandshakeDroppingServer(Ending ending = Ending::close);
    ~HandshakeDroppingServer();
    HandshakeDroppingServer(const HandshakeDroppingServer&) = delete;
    HandshakeDroppingServer& operator=(const HandshakeDroppingServer&) = delete;

    // "https://127.0.0.1:<port>"
    std::string httpsBase() const { return "https://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_.load(); }

private:
    void serve();

    Ending ending_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace test_support
