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
#include <utility>

#include "gateway-sim/ConnectionPoller.h"
#include "gateway-sim/ServerConnection.h"
#include "gateway-sim/WorkerPool.h"

namespace gateway_sim::detail {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool isFieldNamed(std::string_view text, std::string_view other) {
    return text.size() == other.size() && startsWithIgnoringCase(text, other);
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

// A request come whole as the HTTP library's stream: it is read from the bytes received, never
// from the connection (a worker waits for no client), and the reply is written to the connection.
class RequestStream final : public httplib::Stream {
public:
    // `sentWhole`, when given, is called before a reply sent whole (head and small body in one
    // write) goes out: its client may have it before the request's serving ends.
    RequestStream(SSL* ssl, int sock, const std::string& received, int writeTimeoutMs,
                  bool announcesKeepAlive, std::function<void()> sentWhole)
        : ssl_(ssl),
          sock_(sock),
          received_(received),
          writeTimeoutMs_(writeTimeoutMs),
          announcesKeepAlive_(announcesKeepAlive),
          sentWhole_(std::move(sentWhole)) {}

    // The bytes the HTTP library has read.
    std::size_t consumed() const { return offset_; }

    bool is_readable() const override { return offset_ < received_.size(); }
    bool is_writable() const override {
        pollfd fd{sock_, POLLOUT, 0};
        return ::poll(&fd, 1, writeTimeoutMs_) > 0 && (fd.revents & POLLOUT);
    }

    ssize_t read(char* ptr, size_t size) override {
        const std::size_t n = std::min(size, received_.size() - offset_);
        std::memcpy(ptr, received_.data() + offset_, n);
        offset_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (size == 0) return 0;
        if (!headWritten_) {
            // The HTTP library writes the reply's head in one piece, its `Keep-Alive` field
            // among the others.
            headWritten_ = true;
            std::string head(ptr, size);
            if (!announcesKeepAlive_) {
                const std::size_t end = head.find("\r\n\r\n");
                const std::size_t field = head.find("\r\nKeep-Alive:");
                if (end != std::string::npos && field != std::string::npos && field < end) {
                    head.erase(field, head.find("\r\n", field + 2) - field);
                }
            }
            // A small body of known length follows at once: it goes out with its head, one TLS
            // record and one segment, as a server that builds its reply whole sends it. A reply
            // written as it is made (chunked, or a long one) goes out head first.
            if (const std::size_t length = smallBodyLength(head); length > 0) {
                pending_ = std::move(head);
                pending_.reserve(pending_.size() + length);
                return static_cast<ssize_t>(size);
            }
            return writeAll(head) ? static_cast<ssize_t>(size) : -1;
        }
        if (!pending_.empty()) {
            pending_.append(ptr, size);
            if (sentWhole_) std::exchange(sentWhole_, nullptr)();
            const bool written = writeAll(pending_);
            pending_.clear();
            return written ? static_cast<ssize_t>(size) : -1;
        }
        const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
        return n > 0 ? n : -1;
    }

    // Sends what is held back (a head whose body never came). Whether it went out.
    bool flush() {
        if (pending_.empty()) return true;
        const bool written = writeAll(pending_);
        pending_.clear();
        return written;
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

private:
    SSL* ssl_;
    int sock_;
    const std::string& received_;
    int writeTimeoutMs_;
    bool announcesKeepAlive_;
    std::function<void()> sentWhole_;
    bool headWritten_ = false;
    std::size_t offset_ = 0;
    std::string pending_;  // a head held back for its small body

    // The length a reply's head declares for its body when it is small enough to send with the
    // head (at most one TLS record with it), and the body is not chunked; 0 otherwise.
    static std::size_t smallBodyLength(const std::string& head) {
        constexpr std::size_t kLargest = 8 * 1024;
        const std::size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) return 0;
        std::size_t length = 0;
        bool declared = false;
        for (std::size_t line = head.find("\r\n"); line < end;) {
            const std::size_t start = line + 2;
            line = head.find("\r\n", start);
            const std::string_view field(head.data() + start, line - start);
            const std::size_t colon = field.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view name = field.substr(0, colon);
            std::string_view value = field.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            if (isFieldNamed(name, "Transfer-Encoding")) return 0;
            if (!isFieldNamed(name, "Content-Length")) continue;
            if (declared || value.empty() || value.size() > 5) return 0;
            for (const char c : value) {
                if (c < '0' || c > '9') return 0;
                length = length * 10 + static_cast<std::size_t>(c - '0');
            }
            declared = true;
        }
        return declared && length <= kLargest ? length : 0;
    }

    bool writeAll(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t part = std::min<std::size_t>(bytes.size() - done, INT_MAX);
            const int n = SSL_write(ssl_, bytes.data() + done, static_cast<int>(part));
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
};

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

void TLSServer::setClock(std::function<double()> clock) {
    clock_ = clock;
    if (poller_) poller_->setClock(std::move(clock));
}

void TLSServer::closeIdleNow() {
    {
        std::unique_lock<std::mutex> lock(replyMutex_);
        repliesKept_.wait(lock, [this] { return repliesSentWhole_ == 0; });
    }
    if (poller_) poller_->closeIdleNow();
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
    setTimeout(sock, SO_SNDTIMEO, write_timeout_sec_, write_timeout_usec_);
    auto connection = std::make_unique<ServerConnection>(sock, open_, kept_);
    if (!poller_) return false;  // no TLS: closed as it goes
    connection->deadline = std::chrono::steady_clock::now() + handshakeTimeout_;
    connection->requestTimeout = requestTimeout_;
    poller_->add(std::move(connection));
    return true;
}

void TLSServer::serve(std::unique_ptr<ServerConnection> connection) {
    SSL* ssl = connection->ssl();
    // Its request has come: it no longer waits to be kept.
    connection->releaseKept();
    std::string& received = connection->received;
    RequestLine requestLine;
    if (const std::size_t lineEnd = received.find('\n'); lineEnd != std::string::npos) {
        requestLine = normalizeRequestLine(std::string_view(received).substr(0, lineEnd + 1));
        received.replace(0, lineEnd + 1, requestLine.line);
    }
    const int writeTimeoutMs =
        static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
    // On a test's clock, a reply sent whole counts until its connection is kept on the poller (or
    // closed): `closeIdleNow` waits for it, so that a test that moves its clock once its client had
    // the reply meets the connection where its idle wait is judged. (A reply written as it is made
    // may stall on purpose; it is not waited for.)
    // Its idle time starts then, on that clock: the test may move it as soon as the client has
    // the reply.
    bool counted = false;
    std::optional<double> repliedAt;
    std::function<void()> sentWhole;
    if (clock_) {
        sentWhole = [this, &counted, &repliedAt] {
            repliedAt = clock_();
            std::lock_guard<std::mutex> lock(replyMutex_);
            ++repliesSentWhole_;
            counted = true;
        };
    }
    struct Uncount {
        TLSServer& server;
        const bool& counted;
        ~Uncount() {
            if (!counted) return;
            {
                std::lock_guard<std::mutex> lock(server.replyMutex_);
                --server.repliesSentWhole_;
            }
            server.repliesKept_.notify_all();
        }
    } uncount{*this, counted};
    RequestStream stream(ssl, connection->fd(), received, writeTimeoutMs, announcesKeepAlive_,
                         std::move(sentWhole));
    // Kept after this reply only within the bound of kept connections, and only when the head
    // ended within its bound (what follows a longer one is not a request).
    const bool last = connection->served + 1 >= keep_alive_max_count_ || !is_running() ||
                      connection->headBytes == 0 || !connection->claimKept(kMaximumKeptConnections);
    const bool continued = connection->continued;
    bool connectionClosed = false;
    bool bodyRefused = false;
    const bool ok = process_request(stream, last, connectionClosed, [&](httplib::Request& req) {
        req.ssl = ssl;
        if (!requestLine.target.empty()) req.target = requestLine.target;
        // Its client was told to go on when its head came.
        if (continued) req.headers.erase("Expect");
        // A refused body stays unread on the connection: the reply closes it.
        if (bodyRefusal(req)) {
            bodyRefused = true;
            req.headers.erase("Connection");
            req.headers.emplace("Connection", "close");
        }
    });
    const bool flushed = stream.flush();
    connection->endsOrderly = ok && flushed;
    connection->requestServed(stream.consumed());
    if (!ok || connectionClosed || last || bodyRefused) return;
    // The connection waits for its next request on the poller, holding no thread; bytes of it
    // read already (a pipelined request) are served from there.
    connection->deadline =
        std::chrono::steady_clock::now() + (received.empty() ? idleTimeout_ : requestTimeout_);
    if (clock_ && received.empty()) {
        // Its idle time is the test's: the wall bounds the wait only for a test that stalls.
        connection->idleUntil =
            repliedAt.value_or(clock_()) + std::chrono::duration<double>(idleTimeout_).count();
        connection->deadline = std::chrono::steady_clock::now() + kIdleWallBound;
    }
    poller_->add(std::move(connection));
}

}  // namespace gateway_sim::detail
