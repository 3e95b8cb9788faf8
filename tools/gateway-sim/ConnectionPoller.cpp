#include "gateway-sim/ConnectionPoller.h"

#include <malloc.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace gateway_sim::detail {

namespace {

using Clock = std::chrono::steady_clock;

// What a connection waiting for a request is polled for: its bytes, or its client's end.
constexpr short kRequestEvents = POLLIN | POLLRDHUP;
// So many connections waiting that their going is worth handing memory back for.
constexpr std::size_t kManyConnections = 256;

struct Waiting {
    std::unique_ptr<ServerConnection> connection;
    short events = POLLIN;
};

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
    wake();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    added_.clear();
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
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
            for (auto& connection : added_) {
                const short events = connection->handshaken() ? kRequestEvents : POLLIN;
                waiting.push_back({std::move(connection), events});
            }
            added_.clear();
        }
        // Past their deadline: closed. The nearest deadline left bounds the wait.
        const auto now = Clock::now();
        std::erase_if(waiting, [now](const Waiting& w) { return w.connection->deadline <= now; });
        auto nearest = now + std::chrono::seconds(1);
        for (const Waiting& w : waiting) nearest = std::min(nearest, w.connection->deadline);

        polled.assign(1, pollfd{wakeup_, POLLIN, 0});
        for (const Waiting& w : waiting) polled.push_back({w.connection->fd(), w.events, 0});
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nearest - now);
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
            if (polled[i + 1].revents == 0) continue;
            Waiting& w = waiting[i];
            if (w.connection->handshaken()) {
                // Its client ended it with nothing left to read: closed here, taking no worker
                // (thousands of clients that leave at once would each take one briefly).
                int unread = 0;
                if ((polled[i + 1].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 &&
                    ::ioctl(w.connection->fd(), FIONREAD, &unread) == 0 && unread == 0) {
                    w.connection.reset();
                    continue;
                }
                // A request's bytes: a worker serves it.
                ready_(std::move(w.connection));
                continue;
            }
            switch (w.connection->continueHandshake(context_)) {
                case ServerConnection::Handshake::done:
                    // The request may have come with the handshake's last bytes.
                    if (SSL_has_pending(w.connection->ssl())) {
                        ready_(std::move(w.connection));
                    } else {
                        w.events = kRequestEvents;
                    }
                    break;
                case ServerConnection::Handshake::wantsToRead:
                    w.events = POLLIN;
                    break;
                case ServerConnection::Handshake::wantsToWrite:
                    w.events = POLLOUT;
                    break;
                case ServerConnection::Handshake::failed:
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
