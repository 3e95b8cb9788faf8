// The simulator as a server: TLS with its own authority, the three hosts, scripted faults and
// the record of what it received.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "SimClient.h"
#include "SimHTTPClient.h"
#include "gateway-sim/FormCodec.h"
#include "gateway-sim/Simulator.h"
#include "gateway-sim/TLSServer.h"
#include "support/Peer.h"
#include "support/Sanitizers.h"
#include "support/TestEnvironment.h"

using gateway_sim::Host;
using gateway_sim::ScriptedReply;
using gateway_sim::Simulator;
using namespace simtest;

namespace {

using simtest::Clock;
using simtest::secondsSince;

class SimulatorTransportTest : public ::testing::Test {
protected:
    void SetUp() override { sim.start(); }
    Simulator sim;
};

TEST_F(SimulatorTransportTest, ServesEachHostOnItsOwnLoopbackPort) {
    const std::string sandbox = sim.baseURL(Host::Sandbox);
    const std::string payment = sim.baseURL(Host::LivePayment);
    const std::string customer = sim.baseURL(Host::LiveCustomer);
    EXPECT_EQ(sandbox, "https://127.0.0.1:" + std::to_string(sim.port(Host::Sandbox)));
    EXPECT_NE(sandbox, payment);
    EXPECT_NE(payment, customer);
    EXPECT_NE(sandbox, customer);
    EXPECT_EQ(sim.resultPageURL(), payment + "/gw/apps/result.php");

    for (Host host : {Host::Sandbox, Host::LivePayment, Host::LiveCustomer}) {
        // Any reply at all proves the TLS handshake went through with the authority trusted and
        // the name checked, by address and by "localhost".
        for (const char* name : {"127.0.0.1", "localhost"}) {
            auto c = client(sim, host, name);
            auto r = c->Get("/nothing-here");
            ASSERT_TRUE(r) << gateway_sim::hostName(host) << " via " << name << ": "
                           << httplib::to_string(r.error());
            EXPECT_EQ(r->status, 404);
        }
    }
}

TEST_F(SimulatorTransportTest, EachHostServesOnlyItsOwnServices) {
    struct Case {
        Host host;
        std::string path;
        bool served;
    };
    const std::vector<Case> cases = {
        {Host::Sandbox, "/gwprocess/v4/sdk.php", true},
        {Host::Sandbox, "/securepay/api.php/get_token", true},
        {Host::Sandbox, "/validator/api/merchantTransIDvalidationAPI.php", true},
        {Host::Sandbox, "/gw/apps/result.php", false},
        {Host::LivePayment, "/gwprocess/v4/sdk.php", true},
        {Host::LivePayment, "/validator/api/merchantTransIDvalidationAPI.php", true},
        {Host::LivePayment, "/gw/apps/result.php", true},
        {Host::LivePayment, "/securepay/api.php/get_token", false},
        {Host::LiveCustomer, "/securepay/api.php/get_token", true},
        {Host::LiveCustomer, "/gwprocess/v4/sdk.php", false},
        {Host::LiveCustomer, "/validator/api/merchantTransIDvalidationAPI.php", false},
        {Host::LiveCustomer, "/gw/apps/result.php", false},
    };
    for (const Case& c : cases) {
        // The query service answers only GET, the others only POST; either way a served path is no
        // 404.
        const bool isQuery =
            c.path.find("validator") != std::string::npos || c.path.find("/gw/") == 0;
        Reply r = isQuery ? get(sim, c.host, c.path) : post(sim, c.host, c.path, {{"lang", "en"}});
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.status != 404, c.served)
            << gateway_sim::hostName(c.host) << " " << c.path << " -> " << r.status;
    }
}

TEST_F(SimulatorTransportTest, AnUntrustedAuthorityIsRefused) {
    Simulator other;
    other.start();
    // The other simulator's certificate is signed by an authority this client does not trust.
    httplib::SSLClient c("127.0.0.1", other.port(Host::Sandbox));
    c.set_ca_cert_path(sim.caCertificatePath().c_str());
    c.enable_server_certificate_verification(true);
    auto r = c.Get("/gwprocess/v4/sdk.php");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error(), httplib::Error::SSLServerVerification);
    EXPECT_NE(sim.caCertificatePEM(), other.caCertificatePEM());
}

TEST(SimulatorLifecycleTest, StopsRestartsOnTheSamePortsAndRemovesItsCertificateFile) {
    std::string caPath;
    {
        Simulator sim;
        EXPECT_THROW(sim.baseURL(Host::Sandbox), std::logic_error);
        caPath = sim.caCertificatePath();
        ASSERT_TRUE(std::filesystem::exists(caPath));
        EXPECT_NE(sim.caCertificatePEM().find("-----BEGIN CERTIFICATE-----"), std::string::npos);

        sim.start();
        EXPECT_TRUE(sim.isRunning());
        const int port = sim.port(Host::LiveCustomer);
        EXPECT_TRUE(get(sim, Host::LiveCustomer, "/").ok);

        sim.stop();
        EXPECT_FALSE(sim.isRunning());
        EXPECT_FALSE(get(sim, Host::LiveCustomer, "/").ok);

        sim.start();
        EXPECT_EQ(sim.port(Host::LiveCustomer), port);
        EXPECT_TRUE(get(sim, Host::LiveCustomer, "/").ok);
        // Destroyed while running: stops by itself.
    }
    EXPECT_FALSE(std::filesystem::exists(caPath));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(caPath).parent_path()));
}

TEST_F(SimulatorTransportTest, ScriptedRepliesReplaceTheRealBehaviourOnEveryHostUntilCleared) {
    const std::string path = "/securepay/api.php/get_token";
    struct Case {
        int status;
        std::string body;
    };
    for (const Case& c : std::vector<Case>{
             {500, "{\"status\":\"fail\"}"}, {200, ""}, {200, "{not json"}, {404, "x"}}) {
        sim.script(path, ScriptedReply{.status = c.status, .body = c.body});
        for (Host host : {Host::Sandbox, Host::LiveCustomer, Host::LivePayment}) {
            Reply r = post(sim, host, path, {{"lang", "en"}});
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.body, c.body);
        }
    }
    // Other paths keep their real behaviour meanwhile.
    EXPECT_EQ(get(sim, Host::LivePayment, "/gw/apps/result.php").status, 200);

    sim.clearScripts();
    Reply real =
        post(sim, Host::Sandbox, path, {{"osType", "iOS"}, {"deviceId", "d"}, {"lang", "en"}});
    ASSERT_TRUE(real.ok);
    EXPECT_EQ(real.json()["status"], "success");
}

TEST_F(SimulatorTransportTest, ScriptedDelayHoldsTheReplyBack) {
    sim.script("/gwprocess/v4/sdk.php",
               ScriptedReply{.status = 200, .body = "{}", .delaySeconds = 0.3});
    const auto start = Clock::now();
    Reply r = post(sim, Host::Sandbox, "/gwprocess/v4/sdk.php", {{"lang", "en"}});
    const double elapsed = secondsSince(start);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.body, "{}");
    EXPECT_GE(elapsed, 0.29);
    EXPECT_LT(elapsed, test_support::allowingForSanitizers(3.0));
}

TEST_F(SimulatorTransportTest, AClientThatGivesUpOnADelayedReplyLeavesTheSimulatorWorking) {
    sim.script("/gwprocess/v4/sdk.php", ScriptedReply{.body = "{}", .delaySeconds = 0.4});
    {
        auto c = client(sim, Host::Sandbox);
        c->set_read_timeout(0, 100000);
        EXPECT_FALSE(c->Post("/gwprocess/v4/sdk.php", "lang=en", ""));
    }
    // The late reply is written to a closed connection; the server carries on.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(get(sim, Host::LivePayment, "/gw/apps/result.php").status, 200);
}

TEST_F(SimulatorTransportTest, ClearingTheScriptsEndsADripFedReplyInProgress) {
    sim.script("/gw/images/bkash.png",
               ScriptedReply{.body = "x", .endless = true, .dripIntervalSeconds = 0.2});
    const auto start = Clock::now();
    std::thread caller([&] {
        auto c = client(sim, Host::LivePayment);
        EXPECT_FALSE(c->Get("/gw/images/bkash.png")) << "the reply never ends by itself";
    });
    while (sim.streamedBodyBytes() < 2 && secondsSince(start) < 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sim.clearScripts();
    caller.join();
    EXPECT_LT(secondsSince(start), test_support::allowingForSanitizers(3.0));
    EXPECT_EQ(get(sim, Host::LivePayment, "/gw/apps/result.php").status, 200);
}

// Held replies let a test have several requests waiting at once: none is answered before the
// scripts are cleared, then each gets its scripted reply.
TEST_F(SimulatorTransportTest, HeldRepliesWaitUntilTheScriptsAreCleared) {
    const std::string path = "/gwprocess/v4/sdk.php";
    sim.script(path, ScriptedReply{.status = 200, .body = "{}", .heldUntilCleared = true});
    std::vector<std::future<Reply>> callers;
    for (int i = 0; i < 3; ++i) {
        callers.push_back(std::async(std::launch::async, [&] {
            return post(sim, Host::Sandbox, path, {{"lang", "en"}});
        }));
    }
    const auto start = Clock::now();
    while (sim.requests(path).size() < 3 && secondsSince(start) < 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(sim.openConnections(), 3);
    EXPECT_EQ(callers[0].wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    sim.clearScripts();
    for (auto& caller : callers) {
        Reply r = caller.get();
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.body, "{}");
    }
    EXPECT_EQ(sim.requests(path).size(), 3u);
}

TEST(SimulatorLifecycleTest, StopCutsAScriptedDelayShort) {
    Simulator sim;
    sim.start();
    sim.script("/gwprocess/v4/sdk.php", ScriptedReply{.body = "{}", .delaySeconds = 30});
    std::thread caller([&sim] {
        post(sim, Host::Sandbox, "/gwprocess/v4/sdk.php", {{"lang", "en"}});
    });
    while (sim.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    sim.stop();
    EXPECT_LT(secondsSince(start), 5.0);
    caller.join();
}

// What the first TLS record of a reply to `request` carries: a client reads its first application
// data, which OpenSSL never takes from more than one record. Empty when no reply came.
std::string firstRecordOfReply(const Simulator& sim, Host host, const std::string& request) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(context, sim.caCertificatePath().c_str(), nullptr);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(sim.port(host)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SSL* ssl = SSL_new(context);
    std::string record;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) == 1 &&
            SSL_write(ssl, request.data(), static_cast<int>(request.size())) ==
                static_cast<int>(request.size())) {
            std::vector<char> buffer(64 * 1024);
            const int n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
            if (n > 0) record.assign(buffer.data(), static_cast<std::size_t>(n));
        }
    }
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(context);
    return record;
}

// A small reply goes out whole, its head and body in one record (one write for the client to
// wait for, not two); one written as it is made still sends its head before its first byte.
TEST_F(SimulatorTransportTest, ASmallReplyGoesOutWithItsHeadAndAStreamedOneHeadFirst) {
    sim.script("/gw/images/drip.png",
               ScriptedReply{.body = "dripped", .contentType = "image/png",
                             .dripIntervalSeconds = 0.3});
    const std::string form = "lang=en";
    struct Case {
        const char* what;
        Host host;
        std::string request;
        bool wholeInFirstRecord;
        const char* bodyEnd;  // the last bytes of the body
    } cases[] = {
        {"an image", Host::LivePayment,
         "GET /gw/images/bkash.png HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
         true, "IEND\xAE\x42\x60\x82"},
        {"a service's reply", Host::Sandbox,
         "POST /gwprocess/v4/sdk.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
             std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form,
         true, "}"},
        {"a dripped reply", Host::LivePayment,
         "GET /gw/images/drip.png HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
         false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string record = firstRecordOfReply(sim, c.host, c.request);
        ASSERT_EQ(record.rfind("HTTP/1.1 200", 0), 0u) << record;
        const std::size_t headEnd = record.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << "the whole head in one record: " << record;
        const std::string body = record.substr(headEnd + 4);
        if (c.wholeInFirstRecord) {
            ASSERT_GE(body.size(), std::strlen(c.bodyEnd)) << record;
            EXPECT_EQ(body.substr(body.size() - std::strlen(c.bodyEnd)), c.bodyEnd);
        } else {
            EXPECT_EQ(body, "") << "the head waited for the body";
        }
    }
    sim.clearScripts();
}

TEST_F(SimulatorTransportTest, DroppedConnectionGivesTheClientNoReply) {
    sim.script("/securepay/api.php/get_emi", ScriptedReply{.dropConnection = true});
    Reply r = post(sim, Host::LiveCustomer, "/securepay/api.php/get_emi", {{"lang", "en"}});
    EXPECT_FALSE(r.ok);
    // A drop after a delay, too.
    sim.script("/securepay/api.php/get_emi",
               ScriptedReply{.delaySeconds = 0.1, .dropConnection = true});
    EXPECT_FALSE(post(sim, Host::LiveCustomer, "/securepay/api.php/get_emi", {{"lang", "en"}}).ok);
    ASSERT_EQ(sim.requests("/securepay/api.php/get_emi").size(), 2u);
    EXPECT_TRUE(get(sim, Host::LivePayment, "/gw/apps/result.php").ok);
}

// Run only as a peer of the next test, in a process of its own, where these are the first request
// lines the HTTP library parses: the first is held in its handler while a second connection's is
// parsed by another worker, and nothing orders the two (the test only waits), as nothing orders
// two customers' requests. A plain server of the library: the simulator's TLS layer adds orderings
// of its own (the sanitizer counts a write to any socket as one) that hid this in a quiet process.
TEST(HTTPLibraryFirstRequestsPeer, ASecondRequestIsParsedWhileTheFirstIsHeld) {
    if (!std::getenv("KESTROVA_HTTP_FIRST_REQUESTS")) GTEST_SKIP() << "runs as a peer process";
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        res.set_content("ok", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listening([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto connected = [port] {
        const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return sock;
    };
    const std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    const auto reply = [](int sock) {
        char buffer[4096];
        const ssize_t n = ::read(sock, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    };
    const int first = connected();
    const int second = connected();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // each taken by a worker
    ASSERT_EQ(::write(first, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // parsed, held in the handler
    ASSERT_EQ(::write(second, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    EXPECT_NE(reply(second).find(" 200 "), std::string::npos);
    EXPECT_NE(reply(first).find(" 200 "), std::string::npos);
    ::close(first);
    ::close(second);
    server.stop();
    listening.join();
}

// Under ThreadSanitizer the HTTP library the simulator serves with raises no report when its first
// request lines are parsed by different workers: the peer exits 0 and says nothing of the
// sanitizer. (The library's table of methods, built on first use by one worker and read by the
// others, is ordered by a guard the sanitizer cannot see in the uninstrumented library:
// tests/tsan.supp says so.)
TEST(SimulatorLifecycleTest, TheHTTPLibrarysFirstRequestsOnDifferentWorkersRaiseNoReport) {
    if (!test_support::kThreadSanitizer) GTEST_SKIP() << "checks the ThreadSanitizer build";
    test_support::TemporaryDirectory dir("kestrova-http-first-requests");
    ASSERT_FALSE(dir.path().empty());
    const std::string log = dir.path() + "/peer.log";
    const pid_t child = test_support::spawnPeer("HTTPLibraryFirstRequestsPeer.*",
                                                {"KESTROVA_HTTP_FIRST_REQUESTS=1"}, log);
    ASSERT_GT(child, 0);
    const bool clean = test_support::exitsCleanlyWithin(child, std::chrono::seconds(120));
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(clean) << text.str();
    EXPECT_EQ(text.str().find("ThreadSanitizer"), std::string::npos) << text.str();
}

// A client that keeps its connection, counting the connections it opens.
struct CountingClient {
    CountingClient(const Simulator& sim, Host host) : c(client(sim, host)) {
        c->set_keep_alive(true);
        c->set_socket_options([this](int) { ++connections; });
    }
    std::unique_ptr<httplib::SSLClient> c;
    int connections = 0;
};

TEST_F(SimulatorTransportTest, KeepsAConnectionForFurtherRequestsUntilTheClientAsksToClose) {
    CountingClient kept(sim, Host::LivePayment);
    for (int i = 0; i < 3; ++i) {
        auto r = kept.c->Get("/gw/apps/result.php");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    EXPECT_EQ(kept.connections, 1);

    // "Connection: close" is honoured: the reply says so and the server ends the connection.
    auto closing = kept.c->Get("/gw/apps/result.php", httplib::Headers{{"Connection", "close"}});
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->get_header_value("Connection"), "close");
    ASSERT_TRUE(kept.c->Get("/gw/apps/result.php"));
    EXPECT_EQ(kept.connections, 2);
}

TEST_F(SimulatorTransportTest, ADropOnAKeptConnectionEndsItWithoutAByteAndAnswersANewOne) {
    const std::string path = "/securepay/api.php/get_emi";
    sim.script(path, ScriptedReply{.dropOnKeptConnection = true});
    CountingClient kept(sim, Host::LiveCustomer);
    // The first request opens the connection: the real reply.
    auto first = kept.c->Post(path, "lang=en", "text/plain");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_NE(first->body.find("status"), std::string::npos);
    // The second comes on the kept connection: read, then no reply at all.
    EXPECT_FALSE(kept.c->Post(path, "lang=en", "text/plain"));
    EXPECT_EQ(kept.connections, 1);
    // A client that asks again on a new connection is answered; every copy is a receipt.
    auto again = kept.c->Post(path, "lang=en", "text/plain");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(kept.connections, 2);
    EXPECT_EQ(sim.requests(path).size(), 3u);
}

TEST(SimulatorKeepAliveTest, AnIdleConnectionIsClosedAfterTheIdleTimeOut) {
    gateway_sim::SimulatorConfig config;
    config.idleTimeoutSeconds = 0.2;
    Simulator sim(config);
    sim.start();
    CountingClient kept(sim, Host::LivePayment);
    ASSERT_TRUE(kept.c->Get("/gw/apps/result.php"));
    ASSERT_TRUE(kept.c->Get("/gw/apps/result.php"));
    EXPECT_EQ(kept.connections, 1);
    const auto start = Clock::now();
    while (sim.openConnections() > 0 && secondsSince(start) < 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The server has closed the idle connection: the client's next request either finds it
    // closed and opens another, or fails on it; either way the old one serves no more.
    if (!kept.c->Get("/gw/apps/result.php")) {
        ASSERT_TRUE(kept.c->Get("/gw/apps/result.php"));
    }
    EXPECT_EQ(kept.connections, 2);
    // Stopping does not wait for kept connections to time out.
    const auto stopping = Clock::now();
    sim.stop();
    EXPECT_LT(secondsSince(stopping), 1.0);
}

// On a test's clock the idle time-out is that clock's: a kept connection stays however long the
// wall takes, and is closed as soon as the test says its clock has passed the time-out.
TEST(SimulatorKeepAliveTest, OnATestsClockAnIdleConnectionIsClosedWhenThatClockPassesItsTime) {
    gateway_sim::SimulatorConfig config;
    config.idleTimeoutSeconds = 3;
    auto now = std::make_shared<std::atomic<double>>(10);
    config.clock = [now] { return now->load(); };
    Simulator sim(config);
    sim.start();
    CountingClient kept(sim, Host::LivePayment);
    ASSERT_TRUE(kept.c->Get("/gw/apps/result.php"));
    EXPECT_EQ(sim.openConnections(), 1);
    now->store(12.9);
    sim.clockMoved();
    EXPECT_EQ(sim.openConnections(), 1);
    ASSERT_TRUE(kept.c->Get("/gw/apps/result.php"));  // its idle time starts again
    now->store(15.5);
    sim.clockMoved();
    EXPECT_EQ(sim.openConnections(), 1);
    EXPECT_EQ(kept.connections, 1);
    now->store(15.9);
    sim.clockMoved();
    EXPECT_EQ(sim.openConnections(), 0) << "closed before clockMoved returned";
    if (!kept.c->Get("/gw/apps/result.php")) {
        ASSERT_TRUE(kept.c->Get("/gw/apps/result.php"));
    }
    EXPECT_EQ(kept.connections, 2);
}

// Each kept connection waits idle for its next request; a new connection is answered however many
// of them there are. (Once a fixed set of 16 workers, all held by idle connections, left a new one
// without its handshake until an idle one timed out.)
TEST(SimulatorKeepAliveTest, ANewConnectionIsAnsweredWhileManyKeptOnesWaitIdle) {
    gateway_sim::SimulatorConfig config;
    config.idleTimeoutSeconds = 60;  // none is let go while the test runs
    Simulator sim(config);
    sim.start();
    constexpr int kKept = 24;
    std::vector<std::unique_ptr<CountingClient>> kept;
    for (int i = 0; i < kKept; ++i) {
        SCOPED_TRACE(i);
        kept.push_back(std::make_unique<CountingClient>(sim, Host::LivePayment));
        auto r = kept.back()->c->Get("/gw/apps/result.php");
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(sim.openConnections(), i + 1);
    }
    // Every one still open answers again on its own connection.
    for (auto& k : kept) {
        ASSERT_TRUE(k->c->Get("/gw/apps/result.php"));
        EXPECT_EQ(k->connections, 1);
    }
}

// Kept connections are bounded: past kMaximumKeptConnections a reply says "Connection: close" and
// its connection ends, so that clients that each keep one open cannot pile up connections and
// their threads (3,000 once held 3,000 threads and 200 MB). A new client is answered at once
// meanwhile, and those kept answer again on their own connection.
TEST(SimulatorKeepAliveTest, KeptConnectionsAreBoundedAndTheRestCloseAfterTheirReply) {
    using gateway_sim::detail::kMaximumKeptConnections;
    gateway_sim::SimulatorConfig config;
    config.idleTimeoutSeconds = 60;  // none is let go by its idle time-out while the test runs
    Simulator sim(config);
    sim.start();
    constexpr int kClients = kMaximumKeptConnections + 36;
    std::vector<std::unique_ptr<CountingClient>> clients;
    int toldToClose = 0;
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        clients.push_back(std::make_unique<CountingClient>(sim, Host::LivePayment));
        auto r = clients.back()->c->Get("/gw/apps/result.php");
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->status, 200);
        if (r->get_header_value("Connection") == "close") ++toldToClose;
    }
    EXPECT_EQ(toldToClose, kClients - kMaximumKeptConnections);
    const auto start = Clock::now();
    while (sim.openConnections() > kMaximumKeptConnections && secondsSince(start) < 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(sim.openConnections(), kMaximumKeptConnections);

    const auto asked = Clock::now();
    ASSERT_TRUE(client(sim, Host::LivePayment)->Get("/gw/apps/result.php"));
    EXPECT_LT(secondsSince(asked), test_support::allowingForSanitizers(1.0));
    for (int i = 0; i < kMaximumKeptConnections; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(clients[static_cast<std::size_t>(i)]->c->Get("/gw/apps/result.php"));
        EXPECT_EQ(clients[static_cast<std::size_t>(i)]->connections, 1);
    }
}

// A TLS connection of the test's own to a simulator's service: it sends exactly what it is given
// (a request's head without its body, say) and reads what comes back.
class RawConnection {
public:
    RawConnection(const Simulator& sim, Host host) {
        context_ = SSL_CTX_new(TLS_client_method());
        const std::string pem = sim.caCertificatePEM();
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        X509* authority = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        X509_STORE_add_cert(SSL_CTX_get_cert_store(context_), authority);
        X509_free(authority);
        BIO_free(bio);
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(sim.port(host)));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, fd_);
        connected_ = connected_ && SSL_connect(ssl_) == 1;
    }
    ~RawConnection() {
        SSL_free(ssl_);
        ::close(fd_);
        SSL_CTX_free(context_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
               static_cast<int>(bytes.size());
    }
    // What arrives until the server ends the connection or `seconds` pass; `ended` says which.
    std::string read(double seconds, bool& ended) {
        timeval limit{};
        limit.tv_sec = static_cast<time_t>(seconds);
        limit.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(limit.tv_sec)) * 1e6);
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string got;
        char buffer[4096];
        ended = false;
        for (;;) {
            const int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            const int error = SSL_get_error(ssl_, n);
            ended = error == SSL_ERROR_ZERO_RETURN ||
                    (error == SSL_ERROR_SYSCALL && errno != EAGAIN && errno != EWOULDBLOCK);
            return got;
        }
    }

private:
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    bool connected_ = false;
};

// A request's body is taken up to kMaximumRequestBodyBytes, its length declared: a longer one
// (20 MB was once read whole) is refused with 413 from its head, before its body is read, one of
// no declared length with 411, and one that declares two different lengths with 400 (which of them
// frames the body is anyone's guess: a server that took the first once served such a request);
// the reply says why, the connection ends and nothing is recorded as received. A body at the
// bound is taken whatever its type (a form's was once refused past 8 KiB), and so is one whose
// length is declared twice alike.
TEST_F(SimulatorTransportTest, ARequestBodyIsBoundedAndALongerOneIsRefusedFromItsHead) {
    using gateway_sim::detail::kMaximumRequestBodyBytes;
    const std::string path = "/securepay/api.php/get_emi";
    const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const struct {
        const char* name;
        std::string request;  // the head, and only a little of the body
        int status;
        std::string why;
    } cases[] = {
        {"20 MB", head + "Content-Length: 20971520\r\n\r\n" + std::string(1024, 'a'), 413,
         "the request body of 20971520 bytes is over the " +
             std::to_string(kMaximumRequestBodyBytes) + " bytes a request may carry"},
        {"one byte over", head + "Content-Length: " + std::to_string(kMaximumRequestBodyBytes + 1) +
                              "\r\n\r\nlang=en",
         413, "over the"},
        {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, 'a'),
         411, "declare its length"},
        {"no length", head + "\r\nlang=en", 411, "declare its body's length"},
        {"a form one byte over",
         head + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
             std::to_string(kMaximumRequestBodyBytes + 1) + "\r\n\r\nlang=en",
         413, "over the"},
        {"two lengths", head + "Content-Length: 7\r\nContent-Length: 17\r\n\r\nlang=en",
         400, "two different lengths"},
        {"two lengths, the longer first",
         head + "Content-Length: 17\r\nContent-Length: 7\r\n\r\nlang=en&pad=xxxxx", 400,
         "two different lengths"},
        {"two lengths in one field", head + "Content-Length: 7, 17\r\n\r\nlang=en", 400,
         "Content-Length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(sim, Host::LiveCustomer);
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(c.request));
        bool ended = false;
        const auto asked = Clock::now();
        const std::string reply = connection.read(test_support::allowingForSanitizers(3.0), ended);
        EXPECT_LT(secondsSince(asked), test_support::allowingForSanitizers(2.0)) << reply;
        EXPECT_EQ(reply.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << reply;
        EXPECT_NE(reply.find(c.why), std::string::npos) << reply;
        EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
        EXPECT_TRUE(ended) << "the connection stays open after the refusal";
    }
    EXPECT_TRUE(sim.requests().empty());
    sim.clearRequests();

    // The same length declared twice is one length (RFC 9110 allows taking it).
    {
        RawConnection connection(sim, Host::LiveCustomer);
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(head + "Content-Length: 7\r\nContent-Length: 7\r\n"
                                           "Connection: close\r\n\r\nlang=en"));
        bool ended = false;
        const std::string reply = connection.read(test_support::allowingForSanitizers(3.0), ended);
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply;
        const auto recorded = sim.requests(path);
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].rawBody, "lang=en");
        sim.clearRequests();
    }

    // At the bound: taken whatever the body's type, answered as usual, recorded whole.
    std::string body = "lang=en&pad=";
    body += std::string(kMaximumRequestBodyBytes - body.size(), 'x');
    for (const char* type : {"text/plain", "application/x-www-form-urlencoded",
                             "application/x-www-form-urlencoded; charset=UTF-8"}) {
        SCOPED_TRACE(type);
        auto taken = client(sim, Host::LiveCustomer)->Post(path, body, type);
        ASSERT_TRUE(taken) << httplib::to_string(taken.error());
        EXPECT_EQ(taken->status, 200) << taken->body;
        const auto recorded = sim.requests(path);
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].rawBody.size(), kMaximumRequestBodyBytes);
        EXPECT_EQ(recorded[0].value("lang"), "en");
        EXPECT_EQ(recorded[0].header("content-type"), type);
        sim.clearRequests();
    }
}

// A request is served once it has come whole, from the bytes received: requests sent together
// (the second with its body) are each answered in turn on their connection, and a head that has
// not ended within its bound is answered 400 and ends its connection, what followed it unserved.
TEST_F(SimulatorTransportTest, RequestsSentTogetherAreAnsweredInTurnAndAHeadIsBounded) {
    const std::string path = "/securepay/api.php/get_emi";
    {
        RawConnection connection(sim, Host::LiveCustomer);
        ASSERT_TRUE(connection.connected());
        const std::string first = "GET /gw/apps/result.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const std::string second = "POST " + path +
                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 7\r\n"
                                   "Connection: close\r\n\r\nlang=en";
        ASSERT_TRUE(connection.send(first + second));
        bool ended = false;
        const std::string replies =
            connection.read(test_support::allowingForSanitizers(3.0), ended);
        EXPECT_EQ(replies.rfind("HTTP/1.1 ", 0), 0u) << replies;
        EXPECT_NE(replies.find("HTTP/1.1 ", 1), std::string::npos) << replies;
        EXPECT_TRUE(ended);
        const auto recorded = sim.requests(path);
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].rawBody, "lang=en");
        sim.clearRequests();
    }
    {
        std::string head = "GET /gw/apps/result.php HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        while (head.size() <= gateway_sim::detail::kMaximumRequestHeadBytes) {
            head += "X-Padding: " + std::string(4000, 'a') + "\r\n";
        }
        RawConnection connection(sim, Host::LiveCustomer);
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(head + "\r\n"));
        bool ended = false;
        const std::string reply = connection.read(test_support::allowingForSanitizers(3.0), ended);
        EXPECT_EQ(reply.rfind("HTTP/1.1 400 ", 0), 0u) << reply;
        EXPECT_EQ(reply.find("HTTP/1.1 ", 1), std::string::npos) << reply;
        EXPECT_TRUE(ended) << "the connection stays open after a head past its bound";
        EXPECT_TRUE(sim.requests().empty());
    }
}

TEST_F(SimulatorTransportTest, RecordsEachRequestAsSent) {
    auto c = client(sim, Host::Sandbox);
    ASSERT_TRUE(c->Post("/securepay/api.php/get_token?x=1", httplib::Headers{{"X-Trace", "abc"}},
                        "osType=iOS&deviceId=a%20b&lang=bn", "text/plain"));
    ASSERT_TRUE(c->Get(
        "/validator/api/merchantTransIDvalidationAPI.php?sessionkey=&store_id=s%40x&lang=en"));

    const auto all = sim.requests();
    ASSERT_EQ(all.size(), 2u);
    const auto& postReq = all[0];
    EXPECT_EQ(postReq.host, Host::Sandbox);
    EXPECT_EQ(postReq.method, "POST");
    EXPECT_EQ(postReq.path, "/securepay/api.php/get_token");
    EXPECT_EQ(postReq.rawQuery, "x=1");
    EXPECT_EQ(postReq.rawBody, "osType=iOS&deviceId=a%20b&lang=bn");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"x", "1"}, {"osType", "iOS"}, {"deviceId", "a b"}, {"lang", "bn"}};
    EXPECT_EQ(postReq.pairs, expected);
    EXPECT_EQ(postReq.value("deviceId"), "a b");
    EXPECT_FALSE(postReq.value("missing"));
    EXPECT_EQ(postReq.headers.at("X-Trace"), "abc");
    EXPECT_EQ(postReq.header("x-trace"), "abc");
    EXPECT_EQ(postReq.header("content-type"), "text/plain");
    EXPECT_TRUE(postReq.header("host"));
    EXPECT_FALSE(postReq.header("REMOTE_ADDR")) << "server-made fields are not part of the request";

    const auto& getReq = all[1];
    EXPECT_EQ(getReq.method, "GET");
    EXPECT_EQ(getReq.rawBody, "");
    EXPECT_EQ(getReq.keys(), (std::vector<std::string>{"sessionkey", "store_id", "lang"}));
    EXPECT_EQ(getReq.value("sessionkey"), "");
    EXPECT_EQ(getReq.value("store_id"), "s@x");

    EXPECT_EQ(sim.requests("/validator/api/merchantTransIDvalidationAPI.php").size(), 1u);
    sim.clearRequests();
    EXPECT_TRUE(sim.requests().empty());
}

// "?" is legal inside a query, and the library sends it unencoded (a store password may hold one).
TEST_F(SimulatorTransportTest, AcceptsAQuestionMarkInsideAQuery) {
    const std::string query = "sessionkey=k?1&store_id=s&store_passwd=p??w?&lang=en";
    auto reply = get(sim, Host::Sandbox, "/validator/api/merchantTransIDvalidationAPI.php?" + query);
    ASSERT_TRUE(reply.ok);
    EXPECT_NE(reply.status, 400);
    EXPECT_NO_THROW(reply.json());

    const auto recorded = sim.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].path, "/validator/api/merchantTransIDvalidationAPI.php");
    EXPECT_EQ(recorded[0].rawQuery, query);
    EXPECT_EQ(recorded[0].value("store_passwd"), "p??w?");
    EXPECT_EQ(recorded[0].value("sessionkey"), "k?1");

    // And in a POST's address beside its body.
    ASSERT_TRUE(client(sim, Host::Sandbox)->Post("/securepay/api.php/get_token?a=?", "osType=iOS", ""));
    EXPECT_EQ(sim.requests().back().value("a"), "?");
}

TEST(RequestLineTest, TargetsAreReadAsAStandardServerReadsThem) {
    using gateway_sim::detail::normalizeRequestLine;
    struct Case {
        const char* in;
        const char* line;    // what the HTTP library reads
        const char* target;  // what the handlers see ("" when the line is left alone)
    };
    const Case cases[] = {
        {"GET /a?x=1 HTTP/1.1\r\n", "GET /a?x=1 HTTP/1.1\r\n", "/a?x=1"},
        {"GET /a?x=?&y=a?b? HTTP/1.1\r\n", "GET /a?x=%3F&y=a%3Fb%3F HTTP/1.1\r\n", "/a?x=?&y=a?b?"},
        {"GET /a?? HTTP/1.1\n", "GET /a?%3F HTTP/1.1\n", "/a??"},
        {"GET https://127.0.0.1:8443/v/q.php?k=? HTTP/1.1\r\n", "GET /v/q.php?k=%3F HTTP/1.1\r\n",
         "/v/q.php?k=?"},
        {"POST HTTP://host HTTP/1.1\r\n", "POST / HTTP/1.1\r\n", "/"},
        {"GET http://host?a=b HTTP/1.1\r\n", "GET /?a=b HTTP/1.1\r\n", "/?a=b"},
        {"GET /a/b%20c HTTP/1.0\r\n", "GET /a/b%20c HTTP/1.0\r\n", "/a/b%20c"},
        // Not a request line: left for the HTTP library to refuse.
        {"GET\r\n", "GET\r\n", ""},
        {"GET /a\r\n", "GET /a\r\n", ""},
        {"", "", ""},
        {"GET  HTTP/1.1\r\n", "GET  HTTP/1.1\r\n", ""},
    };
    for (const auto& c : cases) {
        const auto result = normalizeRequestLine(c.in);
        EXPECT_EQ(result.line, c.line) << c.in;
        EXPECT_EQ(result.target, c.target) << c.in;
    }
}

TEST_F(SimulatorTransportTest, ReadsAFormBodyWhateverItsContentType) {
    auto c = client(sim, Host::LiveCustomer);
    ASSERT_TRUE(c->Post("/securepay/api.php/get_token", "osType=iOS&deviceId=d1&lang=en",
                        "application/x-www-form-urlencoded"));
    const auto recorded = sim.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].value("deviceId"), "d1");
    EXPECT_EQ(recorded[0].header("content-type"), "application/x-www-form-urlencoded");
}

TEST(FormCodecTest, DecodesPairsAsTheClientEncodesThem) {
    using Pairs = gateway_sim::Pairs;
    struct Case {
        std::string text;
        Pairs pairs;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"card_no=4111%201111&x=%2B%40%26%3D", {{"card_no", "4111 1111"}, {"x", "+@&="}}},
        {"plus=a+b", {{"plus", "a+b"}}},  // the client writes a plus sign as %2B; "+" is no blank
        {"empty=&lang=en", {{"empty", ""}, {"lang", "en"}}},
        {"flag&k=v", {{"flag", ""}, {"k", "v"}}},
        {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
        {"k=a=b", {{"k", "a=b"}}},
        {"path=/x?y", {{"path", "/x?y"}}},
        {"lower=%2b%3a", {{"lower", "+:"}}},
        {"bad=%zz%4&end=%", {{"bad", "%zz%4"}, {"end", "%"}}},
        {"name=%E0%A6%AC%E0%A6%BE%E0%A6%82%E0%A6%B2%E0%A6%BE",
         {{"name", "\xE0\xA6\xAC\xE0\xA6\xBE\xE0\xA6\x82\xE0\xA6\xB2\xE0\xA6\xBE"}}},
        {"dup=1&dup=2", {{"dup", "1"}, {"dup", "2"}}},
        {"%6Bey=v", {{"key", "v"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gateway_sim::decodePairs(c.text), c.pairs) << c.text;
    }
    EXPECT_EQ(gateway_sim::percentEncode("a b+/\xE0\xA6\xAC~"), "a%20b%2B%2F%E0%A6%AC~");
    EXPECT_EQ(gateway_sim::percentDecode(gateway_sim::percentEncode("any & all = 100%")),
              "any & all = 100%");
}

}  // namespace

namespace {

TEST(SimulatorLifecycleTest, APortInUseIsRefusedNotShared) {
    Simulator first;
    first.start();
    gateway_sim::SimulatorConfig config;
    config.liveCustomerPort = first.port(Host::LiveCustomer);
    Simulator second(config);
    EXPECT_THROW(second.start(), std::runtime_error);
    EXPECT_FALSE(second.isRunning());
    // The first one is untouched and the second can still start elsewhere.
    EXPECT_TRUE(get(first, Host::LiveCustomer, "/").ok);
    second.setConfig(gateway_sim::SimulatorConfig{});
    second.start();
    EXPECT_NE(second.port(Host::LiveCustomer), first.port(Host::LiveCustomer));
}

}  // namespace
