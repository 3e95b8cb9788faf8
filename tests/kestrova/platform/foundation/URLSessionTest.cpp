#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "gateway-sim/Simulator.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/TrustAnchors.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "support/PlainHTTPServer.h"
#include "support/Sanitizers.h"
#include "support/SimulatorSuite.h"

using gateway_sim::Host;
using gateway_sim::ScriptedReply;
using gateway_sim::Simulator;
using kestrova::platform::HTTPURLResponse;
using kestrova::platform::URL;
using kestrova::platform::URLError;
using kestrova::platform::URLRequest;
using kestrova::platform::URLSession;

namespace {

using Seconds = std::chrono::duration<double>;

const char* kSessionPath = "/gwprocess/v4/sdk.php";
const char* kQueryPath = "/validator/api/merchantTransIDvalidationAPI.php";

struct Outcome {
    std::optional<kestrova::platform::Data> data;
    std::optional<HTTPURLResponse> response;
    std::optional<URLError> error;
    bool onMainThread = true;
    double seconds = 0;
};

URLRequest makeRequest(const std::string& address, const std::string& method = "GET",
                       std::optional<kestrova::platform::Data> body = std::nullopt) {
    auto url = URL::make(address);
    EXPECT_TRUE(url) << "bad test address";
    URLRequest request(url.value_or(*URL::make("http://invalid")));
    request.httpMethod = method;
    request.httpBody = std::move(body);
    return request;
}

// Runs one load and waits for its completion.
Outcome load(URLSession& session, URLRequest request) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    const auto start = std::chrono::steady_clock::now();
    session
        .dataTask(std::move(request),
                  [promise, start](std::optional<kestrova::platform::Data> data,
                                   std::optional<HTTPURLResponse> response,
                                   std::optional<URLError> error) {
                      Outcome o{std::move(data), std::move(response), std::move(error),
                                kestrova::platform::isMainThread(),
                                Seconds(std::chrono::steady_clock::now() - start).count()};
                      promise->set_value(std::move(o));
                  })
        ->resume();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "no completion";
        return {};
    }
    return future.get();
}

Outcome load(URLRequest request) {
    return load(URLSession::shared(), std::move(request));
}

// Whether `condition` holds within 10 seconds, looked at every 10 ms.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class URLSessionTest : public test_support::SimulatorSuite {
protected:
    static void SetUpTestSuite() {
        kestrova::platform::RunLoop::main();  // this thread is the main thread
        SimulatorSuite::SetUpTestSuite();
    }
    void SetUp() override {
        sim_->clearScripts();
        sim_->clearRequests();
        URLSession::setExtraTrustAnchorFiles({sim_->caCertificatePath()});
    }
    void TearDown() override {
        URLSession::setExtraTrustAnchorFiles({});
        URLSession::setTimeoutOverrideForTesting(std::nullopt);
    }
    static std::string address(const std::string& path) {
        return sim_->baseURL(Host::Sandbox) + path;
    }
};

}  // namespace

TEST_F(URLSessionTest, PostSendsTheBodyWithNoHeaderOfItsOwn) {
    sim_->script(kSessionPath, ScriptedReply{200, R"({"status":"SUCCESS"})"});
    // Small, empty and large bodies: curl would add a Content-Type to each and an Expect to the
    // large one.
    const std::string bodies[] = {"store_id=demo&lang=en&note=a%20b", "",
                                  std::string(1536 * 1024, 'x')};
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body.size());
        sim_->clearRequests();
        Outcome o = load(makeRequest(address(kSessionPath), "POST", body));
        ASSERT_FALSE(o.error) << o.error->localizedDescription;
        EXPECT_FALSE(o.onMainThread);
        EXPECT_EQ(o.data, R"({"status":"SUCCESS"})");
        ASSERT_TRUE(o.response);
        EXPECT_EQ(o.response->statusCode, 200);
        EXPECT_EQ(o.response->url, address(kSessionPath));

        auto requests = sim_->requests(kSessionPath);
        ASSERT_EQ(requests.size(), 1u);
        const auto& sent = requests[0];
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.rawBody, body);
        EXPECT_FALSE(sent.header("Content-Type")) << *sent.header("Content-Type");
        EXPECT_FALSE(sent.header("Expect"));
        EXPECT_FALSE(sent.header("Accept"));
        EXPECT_FALSE(sent.header("User-Agent"));
    }
}

TEST_F(URLSessionTest, GetCarriesTheQueryAndNoBody) {
    sim_->script(kQueryPath, ScriptedReply{200, R"({"status":"VALID"})"});
    Outcome o = load(makeRequest(address(kQueryPath) + "?sessionkey=AB%2012&lang=bn"));
    ASSERT_FALSE(o.error);
    EXPECT_EQ(o.data, R"({"status":"VALID"})");
    auto requests = sim_->requests(kQueryPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].rawQuery, "sessionkey=AB%2012&lang=bn");
    EXPECT_EQ(requests[0].rawBody, "");
    EXPECT_FALSE(requests[0].header("Content-Type"));
    EXPECT_FALSE(requests[0].header("Accept"));
}

// Loads one after the other take up the handles of those before them: each goes out as its own
// request, with nothing of the one before (its method, its body) left on it.
TEST_F(URLSessionTest, EachLoadGoesOutAsItsOwnWhateverLoadCameBefore) {
    sim_->script(kSessionPath, ScriptedReply{200, R"({"status":"SUCCESS"})"});
    const struct {
        const char* method;
        const char* body;  // none when null
    } loads[] = {{"PUT", "a=1"}, {"GET", nullptr}, {"POST", "b=2"}, {"HEAD", nullptr},
                 {"GET", nullptr}, {"POST", ""},   {"DELETE", nullptr}, {"GET", nullptr}};
    for (const auto& l : loads) {
        SCOPED_TRACE(l.method);
        sim_->clearRequests();
        Outcome o = load(makeRequest(address(kSessionPath), l.method,
                                     l.body ? std::optional<kestrova::platform::Data>(l.body)
                                            : std::nullopt));
        ASSERT_FALSE(o.error) << o.error->localizedDescription;
        ASSERT_TRUE(o.response);
        EXPECT_EQ(o.response->statusCode, 200);
        EXPECT_EQ(o.data, std::string(l.method) == "HEAD" ? "" : R"({"status":"SUCCESS"})");
        const auto requests = sim_->requests(kSessionPath);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, l.method);
        EXPECT_EQ(requests[0].rawBody, l.body ? l.body : "");
        EXPECT_FALSE(requests[0].header("Content-Type"));
    }
}

TEST_F(URLSessionTest, AnyStatusWithABodyOrNoneIsDataNotAnError) {
    struct Case {
        int status;
        std::string body;
    };
    const Case cases[] = {
        {500, R"({"status":"FAILED","reason":"server"})"}, {404, "not here"}, {200, ""}, {503, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        sim_->script(kSessionPath, ScriptedReply{c.status, c.body});
        Outcome o = load(makeRequest(address(kSessionPath), "POST", "lang=en"));
        EXPECT_FALSE(o.error);
        ASSERT_TRUE(o.data.has_value());  // an empty body is data too
        EXPECT_EQ(*o.data, c.body);
        ASSERT_TRUE(o.response);
        EXPECT_EQ(o.response->statusCode, c.status);
        EXPECT_FALSE(o.onMainThread);
    }
}

// A large body whose length the server announces arrives in many pieces but is held in one
// allocation of its size, not grown piece by piece.
TEST_F(URLSessionTest, ABodyOfAnnouncedLengthIsHeldInOneAllocation) {
    std::string body(3 * 1024 * 1024 + 17, 'x');
    body.front() = '{';
    body.back() = '}';
    sim_->script(kSessionPath, ScriptedReply{200, body});
    Outcome o = load(makeRequest(address(kSessionPath), "POST", "lang=en"));
    EXPECT_FALSE(o.error);
    ASSERT_TRUE(o.data.has_value());
    EXPECT_EQ(*o.data, body);
    EXPECT_EQ(o.data->capacity(), body.size());
}

TEST_F(URLSessionTest, TransportFailuresCarryAReadableError) {
    // A port where nothing listens any more.
    std::string refused;
    {
        Simulator gone;
        gone.start();
        refused = gone.baseURL(Host::Sandbox) + kSessionPath;
        gone.stop();
    }
    Outcome o = load(makeRequest(refused, "POST", "lang=en"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, URLError::Code::cannotConnectToHost);
    EXPECT_EQ(o.error->localizedDescription, "Could not connect to the server.");
    EXPECT_FALSE(o.data);
    EXPECT_FALSE(o.response);
    EXPECT_FALSE(o.onMainThread);

    sim_->script(kSessionPath, ScriptedReply{.dropConnection = true});
    o = load(makeRequest(address(kSessionPath), "POST", "lang=en"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, URLError::Code::networkConnectionLost);
    EXPECT_EQ(o.error->localizedDescription, "The network connection was lost.");
    EXPECT_FALSE(o.data);
}

// A server that ends the connection in the TLS handshake (an orderly close, a reset, an alert) is
// named so: its certificate was never seen, and "certificate verification
// failed" would send the developer after a trust anchor. A certificate that fails its check keeps
// those words.
TEST_F(URLSessionTest, AHandshakeTheServerDropsIsNamedSoNotAsACertificateFailure) {
    using Ending = test_support::HandshakeDroppingServer::Ending;
    const std::string dropped = "the server closed the connection during the TLS handshake";
    const struct {
        const char* name;
        Ending ending;
        std::string detail;
    } cases[] = {
        {"closed", Ending::close, dropped},
        {"reset", Ending::reset, dropped},
        {"alert", Ending::alert,
         "the server ended the TLS handshake with the alert \"handshake failure\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::HandshakeDroppingServer peer(c.ending);
        const Outcome o = load(makeRequest(peer.httpsBase() + kSessionPath, "POST", "lang=en"));
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->code, URLError::Code::secureConnectionFailed);
        EXPECT_EQ(o.error->localizedDescription,
                  "An SSL error has occurred and a secure connection to the server cannot be made.");
        EXPECT_EQ(o.error->detail, c.detail);
        EXPECT_EQ(peer.connections(), 1) << "a POST goes out once";
    }
    Simulator stranger;  // its own authority, which nobody trusts
    stranger.start();
    const Outcome o =
        load(makeRequest(stranger.baseURL(Host::Sandbox) + kSessionPath, "POST", "lang=en"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, URLError::Code::secureConnectionFailed);
    EXPECT_EQ(o.error->detail,
              "certificate verification failed: unable to get local issuer certificate");
}

TEST_F(URLSessionTest, OnlyTrustedCertificatesAreAccepted) {
    Simulator stranger;  // its own authority, which nobody trusts
    stranger.start();
    Outcome o =
        load(makeRequest(stranger.baseURL(Host::Sandbox) + kSessionPath, "POST", "lang=en"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, URLError::Code::secureConnectionFailed);
    EXPECT_FALSE(o.error->localizedDescription.empty());
    EXPECT_FALSE(o.data);
    EXPECT_TRUE(stranger.requests().empty());

    // Without the extra anchor the simulator's own certificate is refused as well.
    URLSession::setExtraTrustAnchorFiles({});
    o = load(makeRequest(address(kSessionPath), "POST", "lang=en"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, URLError::Code::secureConnectionFailed);

    // A list with a file that holds no certificate is refused, and the anchors in force stay.
    std::string error;
    EXPECT_FALSE(
        URLSession::setExtraTrustAnchorFiles({sim_->caCertificatePath(), "/dev/null"}, &error));
    EXPECT_EQ(error, "The trust anchor file \"/dev/null\" is a device, not a certificate file.");
    EXPECT_FALSE(URLSession::setExtraTrustAnchorFiles({"/nonexistent/ca.pem"}));
    o = load(makeRequest(address(kSessionPath), "POST", "lang=en"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, URLError::Code::secureConnectionFailed);

    // Both authorities trusted: both answer.
    URLSession::setExtraTrustAnchorFiles({stranger.caCertificatePath(), sim_->caCertificatePath()});
    sim_->script(kSessionPath, ScriptedReply{200, "{}"});
    stranger.script(kSessionPath, ScriptedReply{200, "{}"});
    EXPECT_FALSE(load(makeRequest(address(kSessionPath), "POST", "lang=en")).error);
    EXPECT_FALSE(
        load(makeRequest(stranger.baseURL(Host::Sandbox) + kSessionPath, "POST", "lang=en")).error);
}

TEST_F(URLSessionTest, TimeOutOverrideShortensLoadsWithoutProgress) {
    URLRequest request = makeRequest(address(kSessionPath), "POST", "lang=en");
    EXPECT_EQ(request.timeoutInterval, 60);

    // A quarter of a second: the bound below is ten times it, and still short of the reply's delay.
    URLSession::setTimeoutOverrideForTesting(0.25);
    sim_->script(kSessionPath, ScriptedReply{.status = 200, .body = "{}", .delaySeconds = 4});
    Outcome o = load(request);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, URLError::Code::timedOut);
    EXPECT_EQ(o.error->localizedDescription, "The request timed out.");
    EXPECT_FALSE(o.data);
    EXPECT_GE(o.seconds, 0.2);
    EXPECT_LT(o.seconds, test_support::allowingForSanitizers(3.0));
    EXPECT_EQ(request.timeoutInterval, 60);

    // A reply within the time-out arrives.
    URLSession::setTimeoutOverrideForTesting(2.0);
    sim_->script(kSessionPath, ScriptedReply{.status = 200, .body = "{}", .delaySeconds = 0.3});
    o = load(request);
    EXPECT_FALSE(o.error);
    EXPECT_EQ(o.data, "{}");
}

TEST_F(URLSessionTest, OnlyHttpAndHttpsLoad) {
    const char* addresses[] = {"ftp://127.0.0.1/x",          "file:///etc/hostname",
                               "mailto:someone@example.com", "relative/path",
                               "https:///no-host",           "gopher://127.0.0.1:70/"};
    for (const char* text : addresses) {
        SCOPED_TRACE(text);
        Outcome o = load(makeRequest(text));
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->code, URLError::Code::unsupportedURL);
        EXPECT_EQ(o.error->localizedDescription, "unsupported URL");
        EXPECT_FALSE(o.data);
        EXPECT_FALSE(o.onMainThread);
    }
    // The scheme's letter case does not matter.
    sim_->script(kSessionPath, ScriptedReply{200, "{}"});
    std::string upper = address(kSessionPath);
    upper.replace(0, 5, "HTTPS");
    EXPECT_FALSE(load(makeRequest(upper, "POST", "lang=en")).error);
}

TEST_F(URLSessionTest, CancelCompletesOnceWithCancelled) {
    sim_->script(kSessionPath, ScriptedReply{.status = 200, .body = "{}", .delaySeconds = 3});
    std::atomic<int> calls{0};
    std::promise<URLError::Code> first;
    auto task = URLSession::shared().dataTask(
        makeRequest(address(kSessionPath), "POST", "lang=en"),
        [&](auto, auto, std::optional<URLError> error) {
            if (calls++ == 0) first.set_value(error ? error->code : URLError::Code::unknown);
        });
    const auto start = std::chrono::steady_clock::now();
    task->resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    task->cancel();
    auto future = first.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(future.get(), URLError::Code::cancelled);
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 2.0);
    task->cancel();
    task->resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(calls.load(), 1);

    // Cancelled before it started: completes with cancelled and never sends.
    sim_->clearRequests();
    std::promise<URLError::Code> early;
    auto suspended = URLSession::shared().dataTask(
        makeRequest(address(kSessionPath), "POST", "lang=en"),
        [&](auto data, auto, std::optional<URLError> error) {
            EXPECT_FALSE(data);
            early.set_value(error ? error->code : URLError::Code::unknown);
        });
    suspended->cancel();
    suspended->resume();
    auto earlyFuture = early.get_future();
    ASSERT_EQ(earlyFuture.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(earlyFuture.get(), URLError::Code::cancelled);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(sim_->requests(kSessionPath).empty());
}

TEST_F(URLSessionTest, TaskCompletesWhenItsOwnerLetsGo) {
    sim_->script(kSessionPath, ScriptedReply{.status = 200, .body = "late", .delaySeconds = 0.3});
    std::promise<std::optional<kestrova::platform::Data>> done;
    {
        struct Owner {
            std::shared_ptr<kestrova::platform::URLSessionDataTask> task;
        };
        auto owner = std::make_shared<Owner>();
        std::weak_ptr<Owner> weakOwner = owner;
        owner->task =
            URLSession::shared().dataTask(makeRequest(address(kSessionPath), "POST", "lang=en"),
                                          [&done, weakOwner](auto data, auto, auto) {
                                              EXPECT_FALSE(weakOwner.lock());  // gone by now
                                              done.set_value(std::move(data));
                                          });
        owner->task->resume();
    }  // the owner, and the only pointer to the task, are gone
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), "late");
}

// Loads in flight at once each reach the server before the others are answered: were they one
// after the other, every earlier load would have its reply by the time the last reached the
// server. Told by what the server has received, not by the time the whole takes, which a busy
// machine stretches.
TEST_F(URLSessionTest, LoadsRunSideBySide) {
    sim_->script(kSessionPath, ScriptedReply{.status = 200, .body = "{}", .delaySeconds = 1});
    constexpr int kLoads = 6;
    std::vector<std::future<Outcome>> outcomes;
    for (int i = 0; i < kLoads; ++i) {
        outcomes.push_back(std::async(std::launch::async, [i] {
            return load(makeRequest(address(kSessionPath), "POST", "n=" + std::to_string(i)));
        }));
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sim_->requests(kSessionPath).size() < static_cast<std::size_t>(kLoads) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    int answered = 0;
    for (auto& f : outcomes) {
        answered += f.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? 1 : 0;
    }
    EXPECT_EQ(sim_->requests(kSessionPath).size(), static_cast<std::size_t>(kLoads));
    EXPECT_LT(answered, kLoads - 1) << "the loads went out one after the other";
    for (auto& f : outcomes) {
        Outcome o = f.get();
        EXPECT_FALSE(o.error);
        EXPECT_EQ(o.data, "{}");
    }
    EXPECT_EQ(sim_->requests(kSessionPath).size(), static_cast<std::size_t>(kLoads));
}

// After a burst of loads side by side on one server (a screen's logos), the connections to the
// other servers stay open too: the start-up exchanges that follow would each pay a handshake.
TEST_F(URLSessionTest, ABurstOfLoadsKeepsTheConnectionsToOtherServersOpen) {
    const std::string other = sim_->baseURL(Host::LiveCustomer) + "/index.php";
    sim_->script(kSessionPath, ScriptedReply{.status = 200, .body = "{}", .delaySeconds = 0.3});
    EXPECT_FALSE(load(makeRequest(other, "POST", "before")).error);
    constexpr int kBurst = 6;
    std::vector<std::future<Outcome>> burst;
    for (int i = 0; i < kBurst; ++i) {
        burst.push_back(std::async(std::launch::async, [] {
            return load(makeRequest(address(kSessionPath), "POST", "burst"));
        }));
    }
    for (auto& f : burst) EXPECT_FALSE(f.get().error);
    sim_->clearScripts();
    for (int i = 0; i < kBurst; ++i) {
        EXPECT_FALSE(load(makeRequest(address(kSessionPath), "POST", "after")).error);
    }
    EXPECT_FALSE(load(makeRequest(other, "POST", "after")).error);

    const auto kept = sim_->requests("/index.php");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].clientPort, kept[1].clientPort) << "the other server's connection was closed";
    std::set<int> burstPorts;
    for (const auto& r : sim_->requests(kSessionPath)) {
        if (r.rawBody == "burst") {
            burstPorts.insert(r.clientPort);
        } else {
            EXPECT_TRUE(burstPorts.count(r.clientPort)) << "a later load opened a new connection";
        }
    }
}

// A kept connection that dies after the server read the request, before a byte of reply: a GET
// may go again on a new connection, any other request must not (the server may have acted on it).
TEST_F(URLSessionTest, OnlyAGetGoesAgainWhenItsKeptConnectionDiesBeforeTheReply) {
    struct Case {
        const char* method;
        const char* body;
        bool sentAgain;
    };
    const Case cases[] = {{"POST", "lang=en", false}, {"POST", "", false}, {"GET", "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " \"" + c.body + "\"");
        const std::string path = std::string(c.method) == "GET" ? kQueryPath : kSessionPath;
        sim_->clearRequests();
        sim_->script(path, ScriptedReply{.dropOnKeptConnection = true});
        URLSession session;  // a pool of its own: the first load opens the connection
        const auto request = [&] {
            return makeRequest(address(path), c.method,
                               std::string(c.method) == "GET"
                                   ? std::nullopt
                                   : std::optional<kestrova::platform::Data>(c.body));
        };
        Outcome first = load(session, request());
        ASSERT_FALSE(first.error) << first.error->localizedDescription;
        Outcome second = load(session, request());
        const auto received = sim_->requests(path);
        if (c.sentAgain) {
            EXPECT_FALSE(second.error);
            ASSERT_EQ(received.size(), 3u);
            EXPECT_NE(received[2].clientPort, received[1].clientPort);
        } else {
            ASSERT_TRUE(second.error);
            EXPECT_EQ(second.error->code, URLError::Code::networkConnectionLost);
            EXPECT_FALSE(second.data);
            ASSERT_EQ(received.size(), 2u) << "the request went out again";
            EXPECT_EQ(received[1].clientPort, received[0].clientPort) << "not on the kept one";
        }
    }
}

// A TLS server that closes an idle connection sends its closure alert first; a connection with
// it waiting is not used again, and the request goes out once on a new one. (With six such
// connections to the server, a load once tried each in turn and failed.)
TEST(URLSessionStaleConnectionTest, AKeptConnectionTheServerClosedCarriesNoMoreRequests) {
    kestrova::platform::RunLoop::main();
    gateway_sim::SimulatorConfig config;
    config.idleTimeoutSeconds = 0.3;
    Simulator sim(config);
    sim.start();
    URLSession::setExtraTrustAnchorFiles({sim.caCertificatePath()});
    URLSession session;
    const std::string page = sim.baseURL(Host::LivePayment) + "/gw/apps/result.php";
    const std::string post = sim.baseURL(Host::LivePayment) + "/gw/any";
    // The server closes each idle connection after its time-out; the client sees it closed.
    const auto allClosed = [&] { return eventually([&] { return sim.openConnections() == 0; }); };
    // The six replies wait until the six requests have come: while none has ended, none of the
    // six connections is free for another.
    sim.script("/gw/slow", ScriptedReply{.status = 200, .body = "{}", .heldUntilCleared = true});
    std::vector<std::future<Outcome>> burst;
    for (int i = 0; i < 6; ++i) {
        burst.push_back(std::async(std::launch::async, [&] {
            return load(session, makeRequest(sim.baseURL(Host::LivePayment) + "/gw/slow"));
        }));
    }
    const bool allCame = eventually([&] { return sim.requests("/gw/slow").size() == 6; });
    sim.clearScripts();
    EXPECT_TRUE(allCame);
    std::set<int> ports;
    for (auto& f : burst) EXPECT_FALSE(f.get().error);
    for (const auto& r : sim.requests("/gw/slow")) ports.insert(r.clientPort);
    EXPECT_EQ(ports.size(), 6u);
    EXPECT_TRUE(allClosed());

    sim.script("/gw/any", ScriptedReply{.status = 200, .body = "done"});
    for (const std::string method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        sim.clearRequests();
        Outcome o = load(
            session, makeRequest(method == "GET" ? page : post, method,
                                 method == "GET" ? std::nullopt
                                                 : std::optional<kestrova::platform::Data>("a=1")));
        EXPECT_FALSE(o.error) << o.error->localizedDescription;
        const auto received = sim.requests();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_FALSE(ports.count(received[0].clientPort));
        EXPECT_TRUE(allClosed());
    }
    URLSession::setExtraTrustAnchorFiles({});
}

// A server closes a connection idle for the time it announced (`Keep-Alive: timeout=`) whatever
// comes, and a request sent near that moment may be lost with it: such a connection is passed
// over (and closed), and the request goes on a live kept one when there is one, on a new one
// otherwise. Each request reaches the server once.
TEST(URLSessionStaleConnectionTest, ARequestSkipsAConnectionAboutToCloseAndTakesALiveKeptOne) {
    kestrova::platform::RunLoop::main();
    gateway_sim::SimulatorConfig config;
    config.idleTimeoutSeconds = 3;  // announced as timeout=3
    Simulator sim(config);
    sim.start();
    URLSession::setExtraTrustAnchorFiles({sim.caCertificatePath()});
    URLSession session;
    const std::string base = sim.baseURL(Host::LivePayment);
    // The held reply's connection is announced as kept one second: it is within the margin of
    // its close as soon as it is idle.
    sim.script("/gw/held", ScriptedReply{.status = 200,
                                         .body = "{}",
                                         .heldUntilCleared = true,
                                         .headers = {{"Keep-Alive", "timeout=1"}}});
    sim.script("/gw/any", ScriptedReply{.status = 200, .body = "done"});
    auto held = std::async(std::launch::async,
                           [&] { return load(session, makeRequest(base + "/gw/held")); });
    ASSERT_TRUE(eventually([&] { return sim.requests("/gw/held").size() == 1; }));
    ASSERT_FALSE(load(session, makeRequest(base + "/gw/any")).error);
    sim.clearScripts();
    sim.script("/gw/any", ScriptedReply{.status = 200, .body = "done"});
    ASSERT_FALSE(held.get().error);
    const int live = sim.requests("/gw/any").at(0).clientPort;
    const int closing = sim.requests("/gw/held").at(0).clientPort;
    ASSERT_NE(closing, live);

    struct Step {
        const char* method;
        double idleSeconds;  // of the live connection before the request
        bool onLive;
    };
    // Then the live one is itself past its three seconds less the margin.
    const Step steps[] = {{"POST", 0, true}, {"GET", 0, true}, {"POST", 2.3, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.method) + " after " + std::to_string(step.idleSeconds));
        std::this_thread::sleep_for(Seconds(step.idleSeconds));
        sim.clearRequests();
        Outcome o = load(session, makeRequest(base + "/gw/any", step.method,
                                              std::string(step.method) == "POST"
                                                  ? std::optional<kestrova::platform::Data>("a=1")
                                                  : std::nullopt));
        EXPECT_FALSE(o.error) << o.error->localizedDescription;
        const auto received = sim.requests();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_NE(received[0].clientPort, closing) << "sent on the connection about to close";
        if (step.onLive) {
            EXPECT_EQ(received[0].clientPort, live) << "a new connection beside a live one";
        } else {
            EXPECT_NE(received[0].clientPort, live) << "sent on the connection about to close";
        }
    }
    URLSession::setExtraTrustAnchorFiles({});
}

// The session tells what it keeps to an origin: the freshest connection there, its idle time and
// the keep-alive its server announced (none when the server said nothing), and nothing once the
// server has closed it or for another origin.
TEST(URLSessionStaleConnectionTest, TellsTheFreshestKeptConnectionToAnOrigin) {
    kestrova::platform::RunLoop::main();
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "not announced");
        gateway_sim::SimulatorConfig config;
        config.idleTimeoutSeconds = 1;
        config.announcesKeepAlive = announced;
        Simulator sim(config);
        sim.start();
        URLSession::setExtraTrustAnchorFiles({sim.caCertificatePath()});
        URLSession session;
        const std::string base = sim.baseURL(Host::LivePayment);
        sim.script("/gw/any", ScriptedReply{.status = 200, .body = "done"});
        EXPECT_FALSE(session.freshestKeptConnection(base + "/gw/any"));
        Outcome o = load(session, makeRequest(base + "/gw/any"));
        ASSERT_FALSE(o.error);
        EXPECT_EQ(o.response->headers.count("Keep-Alive"), announced ? 1u : 0u);
        const auto kept = session.freshestKeptConnection(base + "/gw/images/store.png");
        ASSERT_TRUE(kept);
        EXPECT_LT(kept->idleSeconds, 1.0);
        if (announced) {
            EXPECT_EQ(kept->keepAliveSeconds, 1.0);
        } else {
            EXPECT_FALSE(kept->keepAliveSeconds);
        }
        EXPECT_FALSE(session.freshestKeptConnection(sim.baseURL(Host::Sandbox)));
        // The server closes it after its second: the session no longer counts it.
        EXPECT_TRUE(eventually([&] { return sim.openConnections() == 0; }));
        EXPECT_TRUE(eventually([&] { return !session.freshestKeptConnection(base); }));
    }
    URLSession::setExtraTrustAnchorFiles({});
}

// Six loads that trickle in hold every connection a session may open to the server; another
// session's load to the same server goes at once. The session's own limits end the trickles.
TEST_F(URLSessionTest, ASessionOfItsOwnHasItsOwnConnectionsAndTimeOuts) {
    const char* drip = "/gw/drip";
    sim_->script(drip, ScriptedReply{.body = "x", .endless = true, .dripIntervalSeconds = 0.2});
    sim_->script(kSessionPath, ScriptedReply{200, "{}"});
    // The resource time-out counts from each load's start, its connection's set-up included: long
    // enough that a handshake starved on a busy machine still sends its request before it ends.
    URLSession images(
        kestrova::platform::URLSessionConfiguration{.timeoutIntervalForResource = 3.0});
    std::vector<std::future<Outcome>> trickles;
    for (int i = 0; i < 6; ++i) {
        trickles.push_back(std::async(std::launch::async,
                                      [&] { return load(images, makeRequest(address(drip))); }));
    }
    const auto start = std::chrono::steady_clock::now();
    while (sim_->requests(drip).size() < 6 &&
           Seconds(std::chrono::steady_clock::now() - start).count() < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sim_->requests(drip).size(), 6u);

    Outcome exchange = load(makeRequest(address(kSessionPath), "POST", "lang=en"));
    EXPECT_FALSE(exchange.error);
    EXPECT_LT(exchange.seconds, 1.0);
    for (auto& f : trickles) {
        Outcome o = f.get();
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->code, URLError::Code::timedOut);
        EXPECT_GE(o.seconds, 2.8);
        EXPECT_LT(o.seconds, test_support::farAbove(3.0)) << "the endless trickle was not ended";
    }

    // The time-out without progress is capped too, whatever the request asks.
    sim_->script(kSessionPath, ScriptedReply{.status = 200, .body = "{}", .delaySeconds = 3});
    URLSession quick(kestrova::platform::URLSessionConfiguration{.timeoutIntervalForRequest = 0.2});
    Outcome o = load(quick, makeRequest(address(kSessionPath), "POST", "lang=en"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, URLError::Code::timedOut);
    EXPECT_LT(o.seconds, 2.0);
}

// One load may carry a bound of its own for its whole time, in the shared session (images give up
// sooner than the exchanges beside them); a bound that is no positive number is the session's.
TEST_F(URLSessionTest, ALoadsOwnResourceBoundEndsItWhateverTheSessions) {
    const char* drip = "/gw/drip";
    sim_->script(drip, ScriptedReply{.body = "x", .endless = true, .dripIntervalSeconds = 0.2});
    URLRequest bounded = makeRequest(address(drip));
    bounded.timeoutIntervalForResource = 1.5;
    Outcome o = load(bounded);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, URLError::Code::timedOut);
    EXPECT_GE(o.seconds, 1.3);
    EXPECT_LT(o.seconds, test_support::farAbove(1.5)) << "the endless trickle was not ended";

    sim_->script(kSessionPath, ScriptedReply{.status = 200, .body = "{}", .delaySeconds = 0.5});
    for (double none : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        URLRequest unbounded = makeRequest(address(kSessionPath), "POST", "lang=en");
        unbounded.timeoutIntervalForResource = none;
        EXPECT_FALSE(load(unbounded).error) << none;
    }
}

// The anchors are kept in memory, beside the system's roots. Setting them writes nothing, even
// where nothing may be written: a host under a file-size limit was once killed (SIGXFSZ) by the
// bundle file the setting wrote to its temporary folder.
namespace {

// In a process of its own: sets the anchors under a file-size limit and with a fresh temporary
// folder, loads from a trusted and from an untrusted server, and exits with 0 when the first
// answered, the second was refused and the folder stayed empty.
[[noreturn]] void setAnchorsUnderAFileSizeLimit() {
    kestrova::platform::RunLoop::main();
    std::string tmp = std::filesystem::temp_directory_path() / "kestrova-anchors-XXXXXX";
    if (!::mkdtemp(tmp.data())) std::_Exit(2);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    bool trusted = false;
    bool refused = false;
    {
        Simulator sim;
        Simulator stranger;
        sim.start();
        stranger.start();
        // The limit holds for every file this process writes, the test's own output included:
        // what is buffered goes out first, and the limit is lifted again before anything more
        // is said. (Once the buffered output went out at exit, under the limit, into an output
        // file already past it: the child was killed on a later repetition.)
        std::fflush(nullptr);
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        const rlimit small{4096, before.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
        const bool set = URLSession::setExtraTrustAnchorFiles({sim.caCertificatePath()});
        URLSession session;
        const std::string page = "/gw/apps/result.php";
        trusted = set && !load(session, makeRequest(sim.baseURL(Host::LivePayment) + page)).error;
        Outcome other = load(session, makeRequest(stranger.baseURL(Host::LivePayment) + page));
        refused = other.error && other.error->code == URLError::Code::secureConnectionFailed;
        URLSession::setExtraTrustAnchorFiles({});
        ::setrlimit(RLIMIT_FSIZE, &before);
    }
    const bool nothingWritten = ::rmdir(tmp.c_str()) == 0;
    std::fprintf(stderr, "trusted %d, refused %d, nothing written %d\n", trusted, refused,
                 nothingWritten);
    std::exit(trusted && refused && nothingWritten ? 0 : 1);
}

}  // namespace

// The anchors are kept in memory, beside the system's roots. Setting them writes nothing, even
// where nothing may be written: a host under a file-size limit was once killed (SIGXFSZ) by the
// bundle file the setting wrote to its temporary folder.
TEST(URLSessionTrustDeathTest, AnchorsAreSetFromMemoryWithoutWritingAFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(setAnchorsUnderAFileSizeLimit(), ::testing::ExitedWithCode(0), "");
}

TEST(URLSessionTrustTest, TheSystemsRootsStayTrustedBesideTheAnchors) {
    const char* systemBundle = "/etc/ssl/certs/ca-certificates.crt";
    std::ifstream in(systemBundle);
    if (!in) GTEST_SKIP() << "no system bundle at " << systemBundle;
    std::size_t roots = 0;
    for (std::string line; std::getline(in, line);) roots += line == "-----BEGIN CERTIFICATE-----";
    ASSERT_GT(roots, 0u);
    Simulator sim;
    const auto loaded = kestrova::platform::TrustAnchorLoader::load(
        {sim.caCertificatePath(), sim.caCertificatePath()});
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    ASSERT_TRUE(loaded.bundle);
    EXPECT_EQ(loaded.bundle->certificateCount(), roots + 2);
}

TEST_F(URLSessionTest, ATaskKeepsTheTrustAnchorsInForceWhenItWasResumed) {
    // Loads resumed while the simulator's authority is trusted, then the anchors reset before the
    // network thread has built all their transfers (a fresh session starts its thread with the
    // first): every one of them still trusts the simulator.
    sim_->script(kSessionPath, ScriptedReply{200, "{}"});
    URLSession session;
    constexpr int kLoads = 24;
    std::vector<std::future<Outcome>> outcomes;
    std::vector<std::shared_ptr<kestrova::platform::URLSessionDataTask>> tasks;
    for (int i = 0; i < kLoads; ++i) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        outcomes.push_back(promise->get_future());
        tasks.push_back(session.dataTask(
            makeRequest(address(kSessionPath), "POST", "n=" + std::to_string(i)),
            [promise](std::optional<kestrova::platform::Data> data,
                      std::optional<HTTPURLResponse> response, std::optional<URLError> error) {
                promise->set_value(Outcome{std::move(data), std::move(response), std::move(error)});
            }));
    }
    for (auto& task : tasks) task->resume();
    URLSession::setExtraTrustAnchorFiles({});
    for (auto& f : outcomes) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        Outcome o = f.get();
        EXPECT_FALSE(o.error) << o.error->localizedDescription;
        EXPECT_EQ(o.data, "{}");
    }
    // A load resumed after the reset goes by the anchors in force then.
    Outcome later = load(session, makeRequest(address(kSessionPath), "POST", "lang=en"));
    ASSERT_TRUE(later.error);
    EXPECT_EQ(later.error->code, URLError::Code::secureConnectionFailed);
}

TEST_F(URLSessionTest, DestroyingASessionDropsLoadsInFlight) {
    sim_->script(kSessionPath, ScriptedReply{.status = 200, .body = "{}", .delaySeconds = 5});
    std::atomic<int> calls{0};
    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<kestrova::platform::URLSessionDataTask> survivor;
    {
        URLSession session;
        survivor = session.dataTask(makeRequest(address(kSessionPath), "POST", "lang=en"),
                                    [&calls](auto, auto, auto) { ++calls; });
        survivor->resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 2.0);
    survivor->cancel();  // harmless once the session is gone
    survivor->resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(calls.load(), 0);

    // A session that never loaded goes quietly too.
    { URLSession idle; }
}
