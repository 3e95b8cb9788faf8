#include "gateway-sim/TLSServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "gateway-sim/ConnectionPoller.h"
#include "gateway-sim/ServerConnection.h"
#include "gateway-sim/WorkerPool.h"

namespace gateway_sim::detail {

namespace {

// Longer request lines are handed on unchanged: the HTTP library answers them 414.
constexpr std::size_t kMaxRequestLine = 8192;

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    }
    ip = text;
}

void setTimeout(int sock, int option, time_t seconds, time_t microseconds) {
    timeval tv{};
    tv.tv_sec = seconds;
    tv.tv_usec = static_cast<suseconds_t>(microseconds);
    ::setsockopt(sock, SOL_SOCKET, option, &tv, sizeof tv);
}

// One TLS connection as the HTTP library's stream; what was read ahead of it (the request line)
// is served first.
class TLSStream final : public httplib::Stream {
public:
    TLSStream(SSL* ssl, int sock, int timeoutMs) : ssl_(ssl), sock_(sock), timeoutMs_(timeoutMs) {}

    void putBack(std::string bytes) {
        pending_ = std::move(bytes) + pending_.substr(offset_), offset_ = 0;
    }

    // Whether bytes of the next request were read already (here or inside the TLS layer).
    bool hasBuffered() const { return offset_ < pending_.size() || SSL_pending(ssl_) > 0; }

    bool is_readable() const override {
        return offset_ < pending_.size() || SSL_pending(ssl_) > 0 || wait(POLLIN);
    }
    bool is_writable() const override { return wait(POLLOUT); }

    ssize_t read(char* ptr, size_t size) override {
        if (offset_ < pending_.size()) {
            const std::size_t n = std::min(size, pending_.size() - offset_);
            std::memcpy(ptr, pending_.data() + offset_, n);
            offset_ += n;
            return static_cast<ssize_t>(n);
        }
        const int n = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
        return n > 0 ? n : (SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (size == 0) return 0;
        const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
        return n > 0 ? n : -1;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            addressOf(address, ip, port);
        }
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            addressOf(address, ip, port);
        }
    }
    socket_t socket() const override { return sock_; }

    // Reads the request line (or as much as arrives of it), to be put back normalised.
    std::string readRequestLine() {
        std::string head;
        char buffer[1024];
        while (head.find('\n') == std::string::npos && head.size() <= kMaxRequestLine) {
            const ssize_t n = read(buffer, sizeof buffer);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        return head;
    }

private:
    bool wait(short events) const {
        pollfd fd{sock_, events, 0};
        return ::poll(&fd, 1, timeoutMs_) > 0 && (fd.revents & events);
    }

    SSL* ssl_;
    int sock_;
    int timeoutMs_;
    std::string pending_;
    std::size_t offset_ = 0;
};

// Why a request's body is not taken, from its head alone (see TLSServer.h); none when it is.
struct BodyRefusal {
    int status;
    std::string why;
};
std::optional<BodyRefusal> bodyRefusal(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding")) {
        return BodyRefusal{411, "a request body must declare its length (Content-Length): one of "
                                "no declared length (chunked) is not taken"};
    }
    if (!req.has_header("Content-Length")) {
        // The HTTP library would read such a body until the connection ends.
        const bool bodyExpected = req.method == "POST" || req.method == "PUT" ||
                                  req.method == "PATCH" || req.method == "PRI";
        if (!bodyExpected) return std::nullopt;
        return BodyRefusal{411, "a " + req.method + " request must declare its body's length "
                                "(Content-Length)"};
    }
    // Every length the head declares: the HTTP library frames the body by the first, and a
    // server or proxy in front of it could take another, so lengths that differ are refused
    // (RFC 9112, 6.3); the same length declared again is that length (RFC 9110, 8.6).
    std::string declared;
    unsigned long long length = 0;
    const std::size_t fields = req.get_header_value_count("Content-Length");
    for (std::size_t i = 0; i < fields; ++i) {
        const std::string value = req.get_header_value("Content-Length", i);
        const bool digits = !value.empty() && value.size() <= 19 &&
                            std::all_of(value.begin(), value.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
        if (!digits) return BodyRefusal{400, "Content-Length is not a length"};
        const unsigned long long each = std::stoull(value);
        if (i > 0 && each != length) {
            return BodyRefusal{400, "the request declares two different lengths (Content-Length " +
                                        declared + " and " + value + ")"};
        }
        if (i == 0) declared = value;
        length = each;
    }
    if (length <= kMaximumRequestBodyBytes) return std::nullopt;
    return BodyRefusal{413, "the request body of " + declared + " bytes is over the " +
                                std::to_string(kMaximumRequestBodyBytes) +
                                " bytes a request may carry"};
}

// The HTTP library's queue for accepted connections: each is handed on where it is accepted
// (TLSServer::process_and_close_socket only passes it to the poller), and the queue's end, when
// the server stops, closes the server's connections.
class HandedOnAtOnce final : public httplib::TaskQueue {
public:
    explicit HandedOnAtOnce(std::function<void()> closeConnections)
        : closeConnections_(std::move(closeConnections)) {}
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { closeConnections_(); }

private:
    std::function<void()> closeConnections_;
};

}  // namespace

RequestLine normalizeRequestLine(std::string_view line) {
    RequestLine result{std::string(line), std::string()};
    std::string_view end;
    std::string_view content = line;
    if (content.size() >= 2 && content.substr(content.size() - 2) == "\r\n") {
        end = content.substr(content.size() - 2);
    } else if (!content.empty() && content.back() == '\n') {
        end = content.substr(content.size() - 1);
    }
    content.remove_suffix(end.size());
    const std::size_t first = content.find(' ');
    const std::size_t last = content.rfind(' ');
    if (first == std::string_view::npos || first == last) return result;
    std::string_view target = content.substr(first + 1, last - first - 1);
    if (target.empty() || target.find(' ') != std::string_view::npos) return result;

    // Absolute form ("https://host:port/path?query"): the path and query are the origin form.
    std::string origin;
    std::string_view scheme;
    if (startsWithIgnoringCase(target, "https://")) scheme = target.substr(0, 8);
    if (startsWithIgnoringCase(target, "http://")) scheme = target.substr(0, 7);
    if (!scheme.empty()) {
        const std::size_t pathStart = target.find_first_of("/?", scheme.size());
        if (pathStart == std::string_view::npos) {
            origin = "/";
        } else {
            origin = std::string(target[pathStart] == '?' ? "/" : "") +
                     std::string(target.substr(pathStart));
        }
    } else {
        origin = std::string(target);
    }

    std::string sent = origin;
    if (const std::size_t query = sent.find('?'); query != std::string::npos) {
        std::string rest;
        for (std::size_t i = query + 1; i < sent.size(); ++i) {
            if (sent[i] == '?') {
                rest += "%3F";
            } else {
                rest += sent[i];
            }
        }
        sent = sent.substr(0, query + 1) + rest;
    }
    result.line = std::string(content.substr(0, first + 1)) + sent +
                  std::string(content.substr(last)) + std::string(end);
    result.target = std::move(origin);
    return result;
}

std::size_t requestsServedBefore(const httplib::Request& req) {
    // The connection's loop keeps the count in its TLS session's application data.
    const void* count = req.ssl ? SSL_get_app_data(req.ssl) : nullptr;
    return count ? *static_cast<const std::size_t*>(count) : 0;
}

TLSServer::TLSServer(X509* certificate, EVP_PKEY* key) {
    // A body refused from its head is answered before any of it is read (the connection then
    // ends); the HTTP library's own bound stands behind that.
    set_payload_max_length(kMaximumRequestBodyBytes);
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const auto refusal = bodyRefusal(req);
        if (!refusal) return HandlerResponse::Unhandled;
        res.status = refusal->status;
        res.set_content(refusal->why + "\n", "text/plain");
        if (bodyRefused_) bodyRefused_(req.path, refusal->why);
        return HandlerResponse::Handled;
    });
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_) return;
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx_, SSL_OP_NO_COMPRESSION);
    // A session's buffers are let go of while it has nothing in them (a kept connection waiting
    // for its next request), and taken again when it reads.
    SSL_CTX_set_mode(ctx_, SSL_MODE_RELEASE_BUFFERS);
    if (SSL_CTX_use_certificate(ctx_, certificate) != 1 || SSL_CTX_use_PrivateKey(ctx_, key) != 1 ||
        SSL_CTX_check_private_key(ctx_) != 1) {
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
        return;
    }
    workers_ = std::make_unique<WorkerPool>(
        kMaximumWorkerThreads,
        [this](std::unique_ptr<ServerConnection> connection) { serve(std::move(connection)); });
    poller_ = std::make_unique<ConnectionPoller>(
        ctx_, [this](std::unique_ptr<ServerConnection> connection) {
            workers_->post(std::move(connection));
        });
    new_task_queue = [this] { return new HandedOnAtOnce([this] { closeConnections(); }); };
}

TLSServer::~TLSServer() {
    closeConnections();
    if (ctx_) SSL_CTX_free(ctx_);
}

void TLSServer::closeConnections() {
    // The poller first: it hands connections to the workers, which hand kept ones back to it
    // (closed from now on).
    if (poller_) poller_->stop();
    if (workers_) workers_->shutdown();
}

bool TLSServer::is_valid() const {
    return ctx_ != nullptr;
}

void TLSServer::handleEveryRequest(Handler handler) {
    // A body is read through a content reader, which hands it over as it comes. Read by the HTTP
    // library itself, a form's body (application/x-www-form-urlencoded) would be parsed into
    // parameters and refused with 413 past 8 KiB, a bound compiled into the library; the handler
    // reads the pairs itself, whatever the type.
    const auto withBody = [handler](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
        httplib::Request whole = req;
        const bool read =
            req.is_multipart_form_data()
                // A multipart body is not a form of pairs: it is read and left aside, as the
                // library's own reading left it out of the body.
                ? reader([](const httplib::MultipartFormData&) { return true; },
                         [](const char*, std::size_t) { return true; })
                : reader([&whole](const char* data, std::size_t size) {
                      whole.body.append(data, size);
                      return true;
                  });
        if (!read) {
            // The library has set the status when the body broke its framing or its bound.
            if (res.status == -1) res.status = 400;
            res.set_header("Connection", "close");
            return;
        }
        handler(whole, res);
    };
    Get(".*", handler);
    Options(".*", handler);
    // With a body, and without one (no length declared on a method that needs none).
    Post(".*", withBody);
    Post(".*", handler);
    Put(".*", withBody);
    Put(".*", handler);
    Patch(".*", withBody);
    Patch(".*", handler);
    Delete(".*", withBody);
    Delete(".*", handler);
}

bool TLSServer::widenListenQueue() {
    const socket_t sock = svr_sock_;
    // Listening again on a listening socket only changes its queue's length.
    return sock != INVALID_SOCKET && ::listen(sock, SOMAXCONN) == 0;
}

bool TLSServer::process_and_close_socket(socket_t sock) {
    setTimeout(sock, SO_RCVTIMEO, read_timeout_sec_, read_timeout_usec_);
    setTimeout(sock, SO_SNDTIMEO, write_timeout_sec_, write_timeout_usec_);
    auto connection = std::make_unique<ServerConnection>(sock, open_, kept_);
    if (!poller_) return false;  // no TLS: closed as it goes
    connection->deadline = std::chrono::steady_clock::now() + handshakeTimeout_;
    poller_->add(std::move(connection));
    return true;
}

void TLSServer::serve(std::unique_ptr<ServerConnection> connection) {
    const int timeoutMs = static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
    SSL* ssl = connection->ssl();
    TLSStream stream(ssl, connection->fd(), timeoutMs);
    for (;;) {
        // Its request has come: it no longer waits to be kept.
        connection->releaseKept();
        const std::string head = stream.readRequestLine();
        if (head.empty()) return;  // the client closed the connection between requests
        const std::size_t lineEnd = head.find('\n');
        RequestLine requestLine;
        if (lineEnd != std::string::npos) {
            requestLine = normalizeRequestLine(std::string_view(head).substr(0, lineEnd + 1));
            stream.putBack(requestLine.line + head.substr(lineEnd + 1));
        } else {
            stream.putBack(head);
        }
        // Kept after this reply only within the bound of kept connections.
        const bool last = connection->served + 1 >= keep_alive_max_count_ || !is_running() ||
                          !connection->claimKept(kMaximumKeptConnections);
        bool connectionClosed = false;
        bool bodyRefused = false;
        const bool ok = process_request(stream, last, connectionClosed, [&](httplib::Request& req) {
            req.ssl = ssl;
            if (!requestLine.target.empty()) req.target = requestLine.target;
            // A refused body stays unread on the connection: the reply closes it.
            if (bodyRefusal(req)) {
                bodyRefused = true;
                req.headers.erase("Connection");
                req.headers.emplace("Connection", "close");
            }
        });
        connection->endsOrderly = ok;
        ++connection->served;
        if (!ok || connectionClosed || last || bodyRefused) return;
        // Bytes already read (a pipelined request) are served at once; otherwise the connection
        // waits for its next request on the poller, holding no thread.
        if (stream.hasBuffered()) continue;
        connection->deadline = std::chrono::steady_clock::now() + idleTimeout_;
        poller_->add(std::move(connection));
        return;
    }
}

}  // namespace gateway_sim::detail
