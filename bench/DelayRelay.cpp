/*
 * Relays loopback connections through timed queues on a single thread. Each pass delivers the
 * chunks that are due, polls the sockets, then accepts connections and reads new bytes into queues
 * stamped with a release time; what is read goes out on a later pass. While that thread runs, the
 * public calls leave its sockets alone: they use atomics, and write a byte to a pipe when it must
 * wake at once. The listeners and ports are fixed before it starts.
 */
#include "DelayRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace bench {

namespace {

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Binding with port 0 lets the kernel pick a free port; getsockname then writes the choice into
// address, from which port is filled.
int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("relay: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("relay: cannot listen on loopback");
    }
    port = ntohs(address.sin_port);
    setNonBlocking(fd);
    return fd;
}

// Connects while the socket is still blocking, so a returned descriptor is already connected.
// Failure gives -1, which accept answers by dropping the client.
int connectToLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    setNonBlocking(fd);
    return fd;
}

// Whether a whole first TLS record holding a ClientHello offers a pre-shared key (TLS 1.3
// resumption) or a non-empty session ticket (TLS 1.2 resumption). None while the record is
// incomplete or not a ClientHello.
enum class Hello { Incomplete, Full, Resumed, NotTLS };

// Walks the hello field by field, checking that each length lies inside the record before reading
// it. Only the client's offer is judged; the server may still decline to resume.
Hello readClientHello(const std::string& bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() < 5) return Hello::Incomplete;
    if (byte(0) != 0x16) return Hello::NotTLS;
    // The length is big-endian: bytes 0x02 0x00 give 512, so 517 bytes are needed with the 5-byte
    // header.
    const std::size_t recordLength = (byte(3) << 8) | byte(4);
    if (bytes.size() < 5 + recordLength) return Hello::Incomplete;
    std::size_t at = 5;
    const std::size_t end = 5 + recordLength;
    if (at + 4 > end || byte(at) != 1) return Hello::NotTLS;
    // From 5 this lands on 43, the session id's length byte; a 32-byte id then moves the position
    // to 76.
    at += 4 + 2 + 32;  // handshake header, version, random
    if (at + 1 > end) return Hello::NotTLS;
    at += 1 + byte(at);  // session id
    if (at + 2 > end) return Hello::NotTLS;
    at += 2 + ((byte(at) << 8) | byte(at + 1));  // cipher suites
    if (at + 1 > end) return Hello::NotTLS;
    at += 1 + byte(at);  // compression methods
    if (at + 2 > end) return Hello::Full;
    // Clamped to the record, so an extensions length that claims too much cannot lead the loop
    // past the bytes received.
    const std::size_t extensionsEnd = std::min(end, at + 2 + ((byte(at) << 8) | byte(at + 1)));
    at += 2;
    while (at + 4 <= extensionsEnd) {
        const unsigned type = (byte(at) << 8) | byte(at + 1);
        const std::size_t length = (byte(at + 2) << 8) | byte(at + 3);
        if (type == 41) return Hello::Resumed;                  // pre_shared_key
        if (type == 35 && length > 0) return Hello::Resumed;    // session_ticket
        at += 4 + length;
    }
    return Hello::Full;
}

struct Chunk {
    double releaseAt = 0;
    std::string bytes;
    std::size_t written = 0;
    bool end = false;  // the sender closed its side: shut down the receiver's once delivered
};

struct Direction {
    int from = -1, to = -1;
    std::deque<Chunk> pending;
    bool readEnded = false;
    bool done = false;  // the end was delivered
};

// Each socket stands in both directions (up.from is down.to, up.to is down.from), so closing the
// two in up closes the whole pair once.
struct Pair {
    double acceptedAt = 0;
    Direction up, down;  // client → server, server → client
    std::string hello;
    bool helloRead = false;
    bool broken = false;
};

}  // namespace

struct DelayRelay::Impl {
    std::vector<int> upstream, listeners, ports;
    int wake[2] = {-1, -1};
    std::atomic<double> roundTrip{0};
    std::atomic<std::uint64_t> connections{0}, fullHandshakes{0}, resumedHandshakes{0};
    std::atomic<bool> stopping{false};
    std::atomic<int> closeAsked{0}, closeDone{0};
    // Touched by the relay thread alone until it is joined. Being a list, it keeps the Pair
    // pointers held during a pass valid when accept appends to it.
    std::list<Pair> pairs;
    std::thread thread;

    // Takes connections until accept fails, which on a non-blocking listener is how an empty queue
    // shows. A client whose upstream cannot be reached is closed and not counted.
    void accept(std::size_t index) {
        for (;;) {
            const int client = ::accept(listeners[index], nullptr, nullptr);
            if (client < 0) return;
            setNonBlocking(client);
            const int server = connectToLoopback(upstream[index]);
            if (server < 0) {
                ::close(client);
                continue;
            }
            ++connections;
            Pair& pair = pairs.emplace_back();
            pair.acceptedAt = nowSeconds();
            pair.up.from = client;
            pair.up.to = server;
            pair.down.from = server;
            pair.down.to = client;
        }
    }

    // Drains the socket into timed chunks. With a round trip of 0.10 s, a client accepted at
    // 100.00 whose bytes are read at 100.01 has them held to 100.10 and due at 100.15; a reply
    // read at 100.20 is due at 100.25.
    void read(Pair& pair, Direction& direction, bool upward) {
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::recv(direction.from, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (got < 0 && errno == EINTR) continue;
            const double rtt = roundTrip.load();
            double at = nowSeconds();
            // A new connection's first bytes leave only after its handshake's round trip.
            if (upward) at = std::max(at, pair.acceptedAt + rtt);
            at += rtt / 2;
            // deliver looks only at the front of the queue, so release times must not decrease
            // along it, even when the round trip has just been lowered.
            if (!direction.pending.empty()) at = std::max(at, direction.pending.back().releaseAt);
            Chunk chunk;
            chunk.releaseAt = at;
            // An orderly end and a read error both become an end chunk, queued behind the data so
            // that the receiver gets the remaining bytes first.
            if (got <= 0) {
                chunk.end = true;
                direction.readEnded = true;
                direction.pending.push_back(std::move(chunk));
                return;
            }
            chunk.bytes.assign(buffer, static_cast<std::size_t>(got));
            if (upward && !pair.helloRead) {
                pair.hello += chunk.bytes;
                const Hello hello = readClientHello(pair.hello);
                // Bytes gather until the hello can be judged. One that is not TLS, or is still
                // incomplete past 65536 bytes, ends the search and counts as neither kind.
                if (hello != Hello::Incomplete || pair.hello.size() > 65536) {
                    pair.helloRead = true;
                    if (hello == Hello::Full) ++fullHandshakes;
                    if (hello == Hello::Resumed) ++resumedHandshakes;
                    pair.hello.clear();
                }
            }
            direction.pending.push_back(std::move(chunk));
        }
    }

    // Delivers what is due; true when the receiver cannot take more now.
    bool deliver(Pair& pair, Direction& direction, double now) {
        while (!direction.pending.empty() && direction.pending.front().releaseAt <= now) {
            Chunk& chunk = direction.pending.front();
            if (chunk.end) {
                ::shutdown(direction.to, SHUT_WR);
                direction.done = true;
                direction.pending.clear();
                return false;
            }
            while (chunk.written < chunk.bytes.size()) {
                // MSG_NOSIGNAL makes a write to a closed peer an error here instead of a SIGPIPE,
                // which by default would end the process.
                const ssize_t sent = ::send(direction.to, chunk.bytes.data() + chunk.written,
                                            chunk.bytes.size() - chunk.written, MSG_NOSIGNAL);
                if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
                if (sent < 0 && errno == EINTR) continue;
                if (sent <= 0) {
                    pair.broken = true;
                    return false;
                }
                chunk.written += static_cast<std::size_t>(sent);
            }
            direction.pending.pop_front();
        }
        return false;
    }

    void run() {
        std::vector<pollfd> fds;
        std::vector<std::pair<Pair*, int>> owners;  // pair and which socket (0 client, 1 server)
        while (!stopping) {
            // closeDone takes the number read here, so a request that arrives meanwhile still
            // differs and gets its own pass. It is stored after the sockets are closed, because
            // closeAll returns on seeing it.
            if (const int asked = closeAsked.load(); asked != closeDone.load()) {
                for (Pair& pair : pairs) {
                    ::close(pair.up.from);
                    ::close(pair.up.to);
                }
                pairs.clear();
                closeDone = asked;
            }
            const double now = nowSeconds();
            double wait = 1.0;
            // Both vectors grow together, so index i in one describes index i in the other. A null
            // pair marks the wake pipe (-1) or a listener (its index).
            fds.clear();
            owners.clear();
            fds.push_back({wake[0], POLLIN, 0});
            owners.push_back({nullptr, -1});
            for (std::size_t i = 0; i < listeners.size(); ++i) {
                fds.push_back({listeners[i], POLLIN, 0});
                owners.push_back({nullptr, static_cast<int>(i)});
            }
            for (auto it = pairs.begin(); it != pairs.end();) {
                Pair& pair = *it;
                const bool upFull = deliver(pair, pair.up, now);
                const bool downFull = deliver(pair, pair.down, now);
                if (pair.broken || (pair.up.done && pair.down.done)) {
                    ::close(pair.up.from);
                    ::close(pair.up.to);
                    it = pairs.erase(it);
                    continue;
                }
                for (Direction* direction : {&pair.up, &pair.down}) {
                    // A partly sent chunk waits for POLLOUT, not for the clock, so its past
                    // release time is kept out of the timeout.
                    if (!direction->pending.empty() && !direction->pending.front().written) {
                        wait = std::min(wait, direction->pending.front().releaseAt - now);
                    }
                }
                // A socket at its end stays readable, so asking for POLLIN again would make poll
                // return at once.
                short client = pair.up.readEnded ? 0 : POLLIN;
                short server = pair.down.readEnded ? 0 : POLLIN;
                if (upFull) server |= POLLOUT;
                if (downFull) client |= POLLOUT;
                fds.push_back({pair.up.from, client, 0});
                owners.push_back({&pair, 0});
                fds.push_back({pair.up.to, server, 0});
                owners.push_back({&pair, 1});
                ++it;
            }
            // Rounded up so that poll does not wake just before a chunk is due: 0.0252 s becomes
            // 26 ms.
            const int timeout = wait <= 0 ? 0 : static_cast<int>(wait * 1000) + 1;
            if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                auto [pair, which] = owners[i];
                if (!pair) {
                    if (which >= 0) {
                        accept(static_cast<std::size_t>(which));
                    } else {
                        char drained[64];
                        (void)!::read(wake[0], drained, sizeof drained);
                    }
                    continue;
                }
                // POLLOUT alone needs no work here: it has ended the wait, and deliver tries again
                // on the next pass.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                if (which == 0 && !pair->up.readEnded) read(*pair, pair->up, true);
                if (which == 1 && !pair->down.readEnded) read(*pair, pair->down, false);
            }
        }
    }
};

DelayRelay::DelayRelay(std::vector<int> upstreamPorts) : impl_(std::make_unique<Impl>()) {
    impl_->upstream = std::move(upstreamPorts);
    if (::pipe(impl_->wake) != 0) throw std::runtime_error("relay: no pipe");
    for (std::size_t i = 0; i < impl_->upstream.size(); ++i) {
        int port = 0;
        impl_->listeners.push_back(listenOnLoopback(port));
        impl_->ports.push_back(port);
    }
    // Started last, because the thread reads these vectors without a lock and they must not change
    // under it.
    impl_->thread = std::thread([this] { impl_->run(); });
}

DelayRelay::~DelayRelay() {
    // Set before the byte is written, so the woken thread finds it. Only after the join may the
    // remaining pairs be closed from here.
    impl_->stopping = true;
    (void)!::write(impl_->wake[1], "x", 1);
    impl_->thread.join();
    for (Pair& pair : impl_->pairs) {
        ::close(pair.up.from);
        ::close(pair.up.to);
    }
    for (int fd : impl_->listeners) ::close(fd);
    ::close(impl_->wake[0]);
    ::close(impl_->wake[1]);
}

void DelayRelay::closeAll() {
    const int asked = ++impl_->closeAsked;
    (void)!::write(impl_->wake[1], "x", 1);
    while (impl_->closeDone.load() != asked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int DelayRelay::port(std::size_t index) const {
    return impl_->ports.at(index);
}

void DelayRelay::setRoundTripSeconds(double seconds) {
    // Negative and NaN values become 0. Chunks already queued keep the release time they were
    // given.
    impl_->roundTrip = seconds > 0 ? seconds : 0;
}

DelayRelay::Counts DelayRelay::counts() const {
    // Each counter is read atomically, but not all three at one instant, so a connection in
    // progress may show in one and not yet in another.
    return {impl_->connections, impl_->fullHandshakes, impl_->resumedHandshakes};
}

void DelayRelay::resetCounts() {
    impl_->connections = 0;
    impl_->fullHandshakes = 0;
    impl_->resumedHandshakes = 0;
}

}  // namespace bench
