// Clients that send their request slowly: a head, or a body, a byte every 2 s. 64 of them on each
// service, as many as a service has workers, once held every worker for as long as they kept
// sending: an honest request to any service then waited until its client gave up, and none of them
// was ever closed. Each is now closed when its request is not whole by its deadline, and an honest
// request is answered at once meanwhile.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
namespace slow_clients {

using simtest::Clock;
using simtest::secondsSince;

// A TLS connection to the simulator that checks its certificate as a real client does.
struct SlowConnection {
    int fd = -1;
    SSL* ssl = nullptr;
    Clock::time_point firstByte{};  // when its request began
    double closedAfter = -1;        // seconds from its first byte to the server's close; -1: open
};

class SlowClients {
public:
    explicit SlowClients(const Simulator& sim) : context_(SSL_CTX_new(TLS_client_method())) {
        SSL_CTX_load_verify_locations(context_, sim.caCertificatePath().c_str(), nullptr);
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    }
    ~SlowClients() {
        for (SlowConnection& c : connections) {
            if (c.ssl) SSL_free(c.ssl);
            if (c.fd >= 0) ::close(c.fd);
        }
        SSL_CTX_free(context_);
    }
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;

    // Connects, with the handshake done and `start` of a request sent; whether it could.
    bool open(int port, const std::string& start) {
        SlowConnection c;
        c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (c.fd < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        c.ssl = SSL_new(context_);
        connections.push_back(c);
        if (!c.ssl || ::connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            return false;
        }
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(c.ssl), "127.0.0.1");
        SSL_set_fd(c.ssl, c.fd);
        if (SSL_connect(c.ssl) != 1) return false;
        connections.back().firstByte = Clock::now();
        if (SSL_write(c.ssl, start.data(), static_cast<int>(start.size())) !=
            static_cast<int>(start.size())) {
            return false;
        }
        // Read without waiting from now on; a byte of the request still goes out whole.
        return ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK) == 0;
    }

    // Sends one more byte every 2 s on each connection still open, and notes when the server
    // closes each, until all are closed or `seconds` have passed.
    void trickleUntilClosed(char byte, double seconds) {
        const auto start = Clock::now();
        auto nextByte = start + std::chrono::seconds(2);
        std::vector<pollfd> polled;
        std::vector<SlowConnection*> open;
        while (secondsSince(start) < seconds) {
            polled.clear();
            open.clear();
            for (SlowConnection& c : connections) {
                if (c.closedAfter >= 0) continue;
                polled.push_back({c.fd, POLLIN | POLLRDHUP, 0});
                open.push_back(&c);
            }
            if (open.empty()) return;
            ::poll(polled.data(), polled.size(), 20);
            for (std::size_t i = 0; i < polled.size(); ++i) {
                if (polled[i].revents != 0 && ended(*open[i])) {
                    open[i]->closedAfter = secondsSince(open[i]->firstByte);
                }
            }
            if (Clock::now() >= nextByte) {
                for (SlowConnection* c : open) {
                    if (c->closedAfter < 0) (void)SSL_write(c->ssl, &byte, 1);
                }
                nextByte += std::chrono::seconds(2);
            }
        }
    }

    std::vector<SlowConnection> connections;

private:
    // Whether the server has ended the connection (what TLS sends unasked after the handshake,
    // its session tickets, is read and passed over).
    static bool ended(SlowConnection& c) {
        char buffer[4096];
        for (;;) {
            const int n = SSL_read(c.ssl, buffer, sizeof buffer);
            if (n > 0) continue;
            const int error = SSL_get_error(c.ssl, n);
            return error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
        }
    }

    SSL_CTX* context_;
};

constexpr Host kServices[] = {Host::Sandbox, Host::LivePayment, Host::LiveCustomer};
// A setting short enough for a test, and past the 2 s between two bytes: the second byte of each
// slow request comes before its deadline, which it does not move.
constexpr double kRequestTimeout = 3.0;
// How long the slow clients go on sending: a deadline that each byte moved would never come while
// they do, so such a fault closes them this long after their start, far past the deadline and
// past what a busy machine adds to it (`kLateness`).
constexpr double kTrickling = 30.0;
constexpr double kLateness = 10.0;

// 64 connections on each service that began a request with `start` and send `trickled` a byte
// every 2 s: an honest request on each service is answered within 1 s, and the slow ones are
// closed at their deadline.
void expectSlowRequestsHoldNothing(const std::string& start, char trickled) {
    gateway_sim::SimulatorConfig config;
    config.requestTimeoutSeconds = kRequestTimeout;
    Simulator sim(config);
    sim.start();
    SlowClients slow(sim);
    for (Host host : kServices) {
        for (int i = 0; i < gateway_sim::detail::kMaximumWorkerThreads; ++i) {
            ASSERT_TRUE(slow.open(sim.port(host), start)) << "connection " << i;
        }
    }
    // They go on sending while the honest requests are made.
    std::thread trickling([&slow, trickled] {
        slow.trickleUntilClosed(trickled, test_support::allowingForSanitizers(kTrickling));
    });
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) thread.join();
        }
    } join{trickling};
    // Each slow request under way at the server before the honest ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    for (Host host : kServices) {
        SCOPED_TRACE(gateway_sim::hostName(host));
        auto honest = simtest::client(sim, host);
        honest->set_read_timeout(3);
        const auto asked = Clock::now();
        auto reply = honest->Get("/");
        const double took = secondsSince(asked);
        EXPECT_TRUE(reply) << httplib::to_string(reply.error()) << " after " << took << " s";
        EXPECT_LT(took, test_support::allowingForSanitizers(1.0));
        std::printf("[   INFO   ] %s: an honest request %s in %.3f s\n",
                    gateway_sim::hostName(host), reply ? "answered" : "unanswered", took);
    }

    trickling.join();
    double first = 1e9, last = 0;
    int open = 0;
    for (const SlowConnection& c : slow.connections) {
        if (c.closedAfter < 0) {
            ++open;
            continue;
        }
        first = std::min(first, c.closedAfter);
        last = std::max(last, c.closedAfter);
    }
    EXPECT_EQ(open, 0) << "slow connections the server never closed";
    if (open == static_cast<int>(slow.connections.size())) return;
    // At their deadline: not before it, and long before the trickling ends (a busy machine closes
    // them, and sees them closed, a second or two late).
    EXPECT_GE(first, kRequestTimeout - 0.05);
    EXPECT_LT(last, kRequestTimeout + test_support::allowingForSanitizers(kLateness));
    std::printf("[   INFO   ] %zu slow connections closed %.3f-%.3f s after their first byte\n",
                slow.connections.size(), first, last);
}

TEST(SlowClientTest, SlowHeadsHoldNoWorkerAndAreClosedAtTheirDeadline) {
    expectSlowRequestsHoldNothing("POST /gwprocess/v4/sdk.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-",
                                  'a');
}

TEST(SlowClientTest, SlowBodiesHoldNoWorkerAndAreClosedAtTheirDeadline) {
    expectSlowRequestsHoldNothing(
        "POST /gwprocess/v4/sdk.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 64\r\n\r\na=",
        'b');
}

}  // namespace slow_clients
