// Connections that never finish their TLS handshake: silent ones, and ones stopped inside their
// ClientHello. They hold no thread of the simulator's (each once held one: 3,000 held 2,642
// threads and 158-182 MB), a real client is answered meanwhile, and they end when their client
// goes or their deadline passes.

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "SimHTTPClient.h"
#include "gateway-sim/Simulator.h"
#include "gateway-sim/TLSServer.h"
#include "support/Sanitizers.h"

using gateway_sim::Host;
using gateway_sim::Simulator;

// Named, not anonymous: the unity build compiles this file with the other tests of tools/.
namespace unfinished_handshake {

using simtest::Clock;
using simtest::secondsSince;

// This process's threads now.
int threadCount() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(tasks);
    return count;
}

// This process's resident memory now, in MB (for the record: a figure measured, not checked).
double residentMegabytes() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2
               ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6
               : -1;
}

// Waits (boundedly) until `done` holds; whether it does.
template <class Condition>
bool eventually(Condition done, double seconds) {
    const auto start = Clock::now();
    while (!done()) {
        if (secondsSince(start) > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int connectTo(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

// The start of a ClientHello: a handshake record that declares 512 bytes, of which only its first
// few come.
const std::string kPartialClientHello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\x5a\x5a", 13);

// Client sockets, closed when the test leaves, whatever way it leaves.
struct Sockets {
    std::vector<int> fds;
    ~Sockets() { closeAll(); }
    void closeAll() {
        for (int fd : fds) ::close(fd);
        fds.clear();
    }
};

TEST(UnfinishedHandshakeTest, ThreeThousandHoldNoThreadsAndARealClientIsAnswered) {
    constexpr int kUnfinished = 3000;
    // Both ends of each connection are in this process.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t needed = 2 * kUnfinished + 512;
    if (files.rlim_cur < needed) {
        if (files.rlim_max < needed) GTEST_SKIP() << "needs " << needed << " open files";
        rlimit raised = files;
        raised.rlim_cur = needed;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    }
    struct Restore {
        rlimit files;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &files); }
    } restore{files};

    Simulator sim;
    sim.start();
    // A first request, so that what serving one starts is there before the count.
    ASSERT_TRUE(simtest::client(sim, Host::LivePayment)->Get("/gw/apps/result.php"));
    const int before = threadCount();
    ASSERT_GT(before, 0);
    const double memoryBefore = residentMegabytes();

    Sockets unfinished;
    const int port = sim.port(Host::LivePayment);
    for (int i = 0; i < kUnfinished; ++i) {
        const int sock = connectTo(port);
        ASSERT_GE(sock, 0) << "connection " << i;
        unfinished.fds.push_back(sock);
        // One in three stops inside its ClientHello; the others send nothing at all.
        if (i % 3 == 0) {
            ASSERT_EQ(
                ::send(sock, kPartialClientHello.data(), kPartialClientHello.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(kPartialClientHello.size()));
        }
    }
    // Each one taken on by the server (the idle ones included) before the count.
    ASSERT_TRUE(eventually([&] { return sim.openConnections() >= kUnfinished; },
                           test_support::allowingForSanitizers(10.0)))
        << sim.openConnections() << " of " << kUnfinished << " taken on";
    const int during = threadCount();
    const double memoryDuring = residentMegabytes();
    EXPECT_LE(during - before, gateway_sim::detail::kMaximumWorkerThreads)
        << before << " threads before, " << during << " with " << kUnfinished
        << " unfinished handshakes";

    // A real client is answered at once meanwhile.
    const auto asked = Clock::now();
    auto reply = simtest::client(sim, Host::LivePayment)->Get("/gw/apps/result.php");
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    EXPECT_EQ(reply->status, 200);
    EXPECT_LT(secondsSince(asked), test_support::allowingForSanitizers(1.0));

    // Gone with their clients.
    unfinished.closeAll();
    EXPECT_TRUE(eventually([&] { return sim.openConnections() == 0; },
                           test_support::allowingForSanitizers(5.0)))
        << sim.openConnections() << " still open";
    std::printf(
        "[   INFO   ] threads: %d before, %d with %d unfinished handshakes, %d after; "
        "resident memory: %.0f MB, %.0f MB, %.0f MB\n",
        before, during, kUnfinished, threadCount(), memoryBefore, memoryDuring,
        residentMegabytes());
}

// A connection that has not finished its handshake and begun its request by the handshake time-out
// is closed: a silent one, one stopped inside its ClientHello, and one whose handshake is done but
// whose request never comes. A client that keeps to the time-out is served.
TEST(UnfinishedHandshakeTest, AConnectionIsClosedWhenItsHandshakeTimeOutPasses) {
    gateway_sim::SimulatorConfig config;
    config.handshakeTimeoutSeconds = 0.5;
    // Far beyond ten times the handshake time-out, which is what the closings below are allowed.
    config.idleTimeoutSeconds = 20;
    Simulator sim(config);
    sim.start();
    const int port = sim.port(Host::LivePayment);
    Sockets stalled;
    stalled.fds = {connectTo(port), connectTo(port)};
    ASSERT_GE(stalled.fds[0], 0);
    ASSERT_GE(stalled.fds[1], 0);
    ASSERT_EQ(::send(stalled.fds[1], kPartialClientHello.data(), kPartialClientHello.size(),
                     MSG_NOSIGNAL),
              static_cast<ssize_t>(kPartialClientHello.size()));
    // The handshake done (the certificate is not checked here), no request after it.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* session = SSL_new(context);
    struct Free {
        SSL_CTX* context;
        SSL* session;
        ~Free() {
            SSL_free(session);
            SSL_CTX_free(context);
        }
    } free{context, session};
    stalled.fds.push_back(connectTo(port));
    ASSERT_GE(stalled.fds[2], 0);
    SSL_set_fd(session, stalled.fds[2]);
    ASSERT_EQ(SSL_connect(session), 1);
    // A client that made its request: kept, the idle time-out applies to it now.
    auto kept = simtest::client(sim, Host::LivePayment);
    kept->set_keep_alive(true);
    ASSERT_TRUE(kept->Get("/gw/apps/result.php"));
    ASSERT_TRUE(eventually([&] { return sim.openConnections() == 4; },
                           test_support::allowingForSanitizers(5.0)));

    // The three that never began a request are closed by the server: each reads its end.
    const auto start = Clock::now();
    for (int fd : stalled.fds) {
        timeval limit{static_cast<time_t>(test_support::allowingForSanitizers(5.0)), 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        char byte = 0;
        const ssize_t read = ::recv(stalled.fds[static_cast<std::size_t>(i)], &byte, 1, 0);
        EXPECT_LE(read, 0) << "the server sent bytes to a client that never finished its hello";
        EXPECT_TRUE(read == 0 || errno == ECONNRESET) << "not closed: " << std::strerror(errno);
    }
    char byte = 0;
    errno = 0;
    EXPECT_LE(SSL_read(session, &byte, 1), 0);  // its end, after what TLS sends unasked
    EXPECT_NE(errno, EAGAIN) << "not closed";
    EXPECT_LT(secondsSince(start), test_support::farAbove(0.5));
    // The kept one waits for its next request by the idle time-out (20 s), not this one. (A
    // closed connection is counted off just after its client can read the end.)
    EXPECT_TRUE(eventually([&] { return sim.openConnections() == 1; },
                           test_support::allowingForSanitizers(2.0)))
        << sim.openConnections() << " open";
    EXPECT_TRUE(kept->Get("/gw/apps/result.php"));
}

}  // namespace unfinished_handshake
