#include "gateway-sim/ConnectionPoller.h"

#include <malloc.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "gateway-sim/RequestFraming.h"

namespace gateway_sim::detail {

namespace {

using Clock = std::chrono::steady_clock;

// What a connection waiting for a request is polled for: its bytes, or its client's end.
constexpr short kRequestEvents = POLLIN | POLLRDHUP;
// So many connections waiting that their going is worth handing memory back for.
constexpr std::size_t kManyConnections = 256;
// What the connections waiting here may hold of their requests, all together: as much as 64
// requests of the largest body. Past it, none reads more until some have gone (served, or closed
// at their deadline), so that clients that send large bodies slowly cannot take all memory.
constexpr std::size_t kMaximumHeldBytes = 64 * kMaximumRequestBodyBytes;
// A body is given a second more than a head for each so many bytes it declares: a client slower
// than that sends no honest request.
constexpr std::size_t kSlowestBodyBytesPerSecond = 64 * 1024;

struct Waiting {
    std::unique_ptr<ServerConnection> connection;
    short events = POLLIN;
    bool readNow = false;  // its request may have come whole already, or wait inside TLS
};

enum class Reading { whole, wantsToRead, wantsToWrite, ended };

// Reads what has come of the connection's request, without waiting, until the request is whole
// (or its head longer than any taken: the HTTP library answers it as it is).
Reading readRequest(ServerConnection& c) {
    char buffer[16 * 1024];
    for (;;) {
        if (c.headBytes == 0 && !c.received.empty()) {
            if (const auto head = requestHead(c.received, c.scanned)) {
                c.headBytes = head->length;
                c.bodyBytes = head->body;
                c.deadline = Clock::now() + c.requestTimeout +
                             std::chrono::seconds(head->body / kSlowestBodyBytesPerSecond);
                if (head->continueAsked && c.received.size() < c.headBytes + c.bodyBytes) {
                    // Its client waits for this before it sends the body.
                    static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                    ERR_clear_error();
                    const int size = static_cast<int>(sizeof kContinue - 1);
                    if (SSL_write(c.ssl(), kContinue, size) != size) return Reading::ended;
                    c.continued = true;
                }
            } else {
                c.scanned = c.received.size();
            }
        }
        const std::size_t wanted =
            c.headBytes > 0 ? c.headBytes + c.bodyBytes : kMaximumRequestHeadBytes;
        if (c.received.size() >= wanted) return Reading::whole;
        // What an earlier connection's failure left on this thread's error queue would be read as
        // this one's.
        ERR_clear_error();
        const int n = SSL_read(
            c.ssl(), buffer, static_cast<int>(std::min(sizeof buffer, wanted - c.received.size())));
        if (n > 0) {
            if (c.received.empty()) {
                // Its request has begun: the time for its head runs from now, and the connection
                // no longer waits to be kept.
                c.deadline = Clock::now() + c.requestTimeout;
                c.idleUntil.reset();
                c.releaseKept();
            }
            c.received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        switch (SSL_get_error(c.ssl(), n)) {
            case SSL_ERROR_WANT_READ:
                return Reading::wantsToRead;
            case SSL_ERROR_WANT_WRITE:
                return Reading::wantsToWrite;
            default:
                // Its client ended it (or broke it) before the request was whole: closed here,
                // taking no worker.
                ERR_clear_error();
                return Reading::ended;
        }
    }
}

}  // namespace

ConnectionPoller::ConnectionPoller(SSL_CTX* context, Ready ready)
    : context_(context),
      ready_(std::move(ready)),
      wakeup_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    thread_ = std::thread([this] { run(); });
}

ConnectionPoller::~ConnectionPoller() {
    stop();
    if (wakeup_ >= 0) ::close(wakeup_);
}

void ConnectionPoller::add(std::unique_ptr<ServerConnection> connection) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;  // closed here, as it goes
        added_.push_back(std::move(connection));
    }
    wake();
}

void ConnectionPoller::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    closed_.notify_all();
    wake();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    added_.clear();
}

void ConnectionPoller::setClock(std::function<double()> clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = std::move(clock);
}

void ConnectionPoller::closeIdleNow() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_ || !clock_) return;
    const std::uint64_t asked = ++closesAsked_;
    wake();
    closed_.wait(lock, [&] { return stopping_ || closesDone_ >= asked; });
}

void ConnectionPoller::wake() {
    const std::uint64_t one = 1;
    if (wakeup_ >= 0) (void)!::write(wakeup_, &one, sizeof one);
}

void ConnectionPoller::run() {
    // A client that hangs up while its handshake is answered must not end the whole process.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    std::vector<Waiting> waiting;
    std::vector<pollfd> polled;
    std::size_t peak = 0;  // the most connections waiting since memory was last handed back
    for (;;) {
        std::uint64_t closesAsked = 0;
        std::function<double()> clock;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
            closesAsked = closesAsked_;
            clock = clock_;
            for (auto& connection : added_) {
                const bool handshaken = connection->handshaken();
                const short events = handshaken ? kRequestEvents : POLLIN;
                connection->setBlocking(false);
                waiting.push_back({std::move(connection), events, handshaken});
            }
            added_.clear();
        }
        // Past their deadline: closed. The nearest deadline left bounds the wait.
        const auto now = Clock::now();
        std::erase_if(waiting, [now](const Waiting& w) { return w.connection->deadline <= now; });
        if (clock) {
            const double testNow = clock();
            std::erase_if(waiting, [testNow](const Waiting& w) {
                return w.connection->idleUntil && *w.connection->idleUntil <= testNow;
            });
            {
                std::lock_guard<std::mutex> lock(mutex_);
                closesDone_ = closesAsked;
            }
            closed_.notify_all();
        }
        auto nearest = now + std::chrono::seconds(1);
        std::size_t held = 0;
        for (const Waiting& w : waiting) {
            nearest = std::min(nearest, w.connection->deadline);
            held += w.connection->received.size();
        }
        // Over the bound of what they hold, the connections whose requests have begun wait
        // unread (a hang-up still shows).
        const bool full = held >= kMaximumHeldBytes;
        const auto paused = [full](const Waiting& w) {
            return full && w.connection->handshaken() && !w.connection->received.empty();
        };

        polled.assign(1, pollfd{wakeup_, POLLIN, 0});
        bool readNow = false;
        for (const Waiting& w : waiting) {
            const bool waits = paused(w);
            polled.push_back({w.connection->fd(), waits ? short(0) : w.events, 0});
            readNow = readNow || (w.readNow && !waits);
        }
        const auto wait = readNow ? std::chrono::milliseconds(0)
                                  : std::chrono::ceil<std::chrono::milliseconds>(nearest - now);
        const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(wait.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;  // cannot wait any more: every waiting connection is closed below
        }
        if (polled[0].revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(wakeup_, &count, sizeof count);
        }
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            Waiting& w = waiting[i];
            if (polled[i + 1].revents == 0 && !w.readNow) continue;
            if (paused(w)) {
                // Only its client's end wakes it.
                if (polled[i + 1].revents != 0) w.connection.reset();
                continue;
            }
            w.readNow = false;
            if (!w.connection->handshaken()) {
                switch (w.connection->continueHandshake(context_)) {
                    case ServerConnection::Handshake::done:
                        break;  // the request may have come with the handshake's last bytes
                    case ServerConnection::Handshake::wantsToRead:
                        w.events = POLLIN;
                        continue;
                    case ServerConnection::Handshake::wantsToWrite:
                        w.events = POLLOUT;
                        continue;
                    case ServerConnection::Handshake::failed:
                        w.connection.reset();
                        continue;
                }
            }
            switch (readRequest(*w.connection)) {
                case Reading::whole:
                    // A worker serves it, writing its reply as the socket takes it.
                    w.connection->setBlocking(true);
                    ready_(std::move(w.connection));
                    break;
                case Reading::wantsToRead:
                    w.events = kRequestEvents;
                    break;
                case Reading::wantsToWrite:
                    w.events = POLLOUT;
                    break;
                case Reading::ended:
                    w.connection.reset();
                    break;
            }
        }
        std::erase_if(waiting, [](const Waiting& w) { return !w.connection; });
        // When many waiting connections have gone, what they held goes back to the system: the
        // allocator keeps freed memory otherwise (2,000 idle connections after their handshake,
        // 86 MB, left it all held once they had gone).
        peak = std::max(peak, waiting.size());
        if (peak >= kManyConnections && waiting.size() <= peak / 2) {
            ::malloc_trim(0);
            peak = waiting.size();
        }
    }
    // Every connection still waiting is closed with the poller.
    waiting.clear();
}

}  // namespace gateway_sim::detail
