/*
 * Drives URLSession end to end against a local HTTPS simulator: the bytes that leave, the way
 * replies and failures reach the completion handler, and the rules for trust, time-outs,
 * cancellation, connection reuse and session lifetime. A typical test scripts a reply, builds a
 * request with makeRequest and passes it to load, which blocks until the handler has run and
 * returns what it received; the test then checks that against the requests the simulator recorded.
 * Tests that care when a task is resumed, cancelled or released call dataTask themselves. The
 * simulator, the trust anchors and the time-out override are shared by the tests, so the fixture
 * resets them around each one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "gateway-sim/Simulator.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URLSession.h"

using gateway_sim::Host;
using gateway_sim::ScriptedReply;
using gateway_sim::Simulator;
using platform::HTTPURLResponse;
using platform::URL;
using platform::URLError;
using platform::URLRequest;
using platform::URLSession;

namespace {

using Seconds = std::chrono::duration<double>;

const char* kSessionPath = "/gwprocess/v4/sdk.php";
const char* kQueryPath = "/validator/api/merchantTransIDvalidationAPI.php";

// What one completion handler received, with where and when it ran. load fills the fields by
// position, so their order here must match its braces.
struct Outcome {
    std::optional<platform::Data> data;
    std::optional<HTTPURLResponse> response;
    std::optional<URLError> error;
    // Starts as true so that an Outcome no completion has filled, such as the one load returns
    // when it gives up, fails the checks that completions run off the main thread.
    bool onMainThread = true;
    // Measured on the steady clock, from just before the task is made until its handler runs.
    double seconds = 0;
};

// An address that does not parse is recorded as a test failure but does not stop the test, so a
// stand-by URL gives the caller a usable request. A body of nullopt means none at all, which
// differs from an empty string: that one is set as a body of zero bytes.
URLRequest makeRequest(const std::string& address, const std::string& method = "GET",
                       std::optional<platform::Data> body = std::nullopt) {
    auto url = URL::make(address);
    EXPECT_TRUE(url) << "bad test address";
    // value_or evaluates its argument even when it is not needed, so the stand-by address is
    // parsed and dereferenced on every call and must itself stay valid.
    URLRequest request(url.value_or(*URL::make("http://invalid")));
    request.httpMethod = method;
    request.httpBody = std::move(body);
    return request;
}

// Runs one load and waits for its completion.
Outcome load(URLSession& session, URLRequest request) {
    // The handler shares ownership of the promise because load may give up and return first; a
    // late completion then still has a live promise to write to.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    const auto start = std::chrono::steady_clock::now();
    session
        .dataTask(std::move(request),
                  [promise, start](std::optional<platform::Data> data,
                                   std::optional<HTTPURLResponse> response,
                                   std::optional<URLError> error) {
                      Outcome o{std::move(data), std::move(response), std::move(error),
                                platform::isMainThread(),
                                Seconds(std::chrono::steady_clock::now() - start).count()};
                      // A promise takes one value, so a handler called twice would throw
                      // std::future_error here.
                      promise->set_value(std::move(o));
                  })
        ->resume();
    // The limit turns a lost completion into a failed test instead of a hung run. ADD_FAILURE is
    // used since the fatal ASSERT macros cannot appear in a function that returns a value.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "no completion";
        return {};
    }
    return future.get();
}

Outcome load(URLRequest request) {
    return load(URLSession::shared(), std::move(request));
}

// GoogleTest makes a new fixture object for each test, so the simulator lives in a static member
// and is started once for the suite, while its scripts and recorded requests are cleared before
// every test.
class URLSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::RunLoop::main();  // this thread is the main thread
        sim_ = new Simulator();
        sim_->start();
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    // Leftover requests would upset the tests that count them, and a leftover script could answer
    // in place of the simulator's usual reply.
    void SetUp() override {
        sim_->clearScripts();
        sim_->clearRequests();
        // Set again for each test because some tests replace the list. Without the simulator's
        // authority in it, loads from the simulator end in secureConnectionFailed.
        URLSession::setExtraTrustAnchorFiles({sim_->caCertificatePath()});
    }
    // Both settings are static on URLSession and would otherwise carry over into whatever runs
    // next in this process.
    void TearDown() override {
        URLSession::setExtraTrustAnchorFiles({});
        URLSession::setTimeoutOverrideForTesting(std::nullopt);
    }
    // Static, so the lambdas that run loads on other threads can call it without capturing the
    // fixture.
    static std::string address(const std::string& path) {
        return sim_->baseURL(Host::Sandbox) + path;
    }

    static Simulator* sim_;
};

Simulator* URLSessionTest::sim_ = nullptr;

}  // namespace

TEST_F(URLSessionTest, PostSendsTheBodyWithNoHeaderOfItsOwn) {
    sim_->script(kSessionPath, ScriptedReply{200, R"({"status":"SUCCESS"})"});
    // Small, empty and large bodies: curl would add a Content-Type to each and an Expect to the
    // large one.
    const std::string bodies[] = {"store_id=demo&lang=en&note=a%20b", "",
                                  std::string(1536 * 1024, 'x')};
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body.size());
        // Cleared on each turn so that the count of one below refers to this body alone.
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
        // Compared byte for byte: the %20 in the first body must arrive as written, neither
        // decoded nor escaped again.
        EXPECT_EQ(sent.rawBody, body);
        // The message after << is evaluated only when the check fails, which is just when the
        // header has a value to dereference.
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
    // The query must arrive as it was written; escaping it a second time would turn %20 into
    // %2520.
    EXPECT_EQ(requests[0].rawQuery, "sessionkey=AB%2012&lang=bn");
    EXPECT_EQ(requests[0].rawBody, "");
    EXPECT_FALSE(requests[0].header("Content-Type"));
    EXPECT_FALSE(requests[0].header("Accept"));
}

// An error means that no HTTP reply was obtained. A 500 or 404 is a reply like any other, so
// callers have to look at statusCode themselves.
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
    // 3 * 1024 * 1024 + 17 is 3,145,745 bytes, an odd size that a buffer grown by doubling would
    // not be expected to end on.
    std::string body(3 * 1024 * 1024 + 17, 'x');
    // The first and last bytes differ from the filling, so a lost or misplaced piece at either end
    // shows in the comparison.
    body.front() = '{';
    body.back() = '}';
    sim_->script(kSessionPath, ScriptedReply{200, body});
    Outcome o = load(makeRequest(address(kSessionPath), "POST", "lang=en"));
    EXPECT_FALSE(o.error);
    ASSERT_TRUE(o.data.has_value());
    EXPECT_EQ(*o.data, body);
    // Moving the data through the promise and future keeps its buffer, so the capacity seen here
    // is that of the buffer handed to the handler. Spare room would point to growth by appending.
    EXPECT_EQ(o.data->capacity(), body.size());
}

TEST_F(URLSessionTest, TransportFailuresCarryAReadableError) {
    // A port where nothing listens any more.
    std::string refused;
    {
        // A second simulator supplies an address that was real a moment ago, so the connection is
        // refused rather than the name lookup failing. The shared one cannot be stopped for this,
        // as later tests need it.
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

    // Here the server is reached and then hangs up without a reply, which has to be told apart
    // from never connecting.
    sim_->script(kSessionPath, ScriptedReply{.dropConnection = true});
    o = load(makeRequest(address(kSessionPath), "POST", "lang=en"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, URLError::Code::networkConnectionLost);
    EXPECT_EQ(o.error->localizedDescription, "The network connection was lost.");
    EXPECT_FALSE(o.data);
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
    // The handshake fails before any HTTP is sent, so the server never sees the request or its
    // body.
    EXPECT_TRUE(stranger.requests().empty());

    // Without the extra anchor the simulator's own certificate is refused as well.
    URLSession::setExtraTrustAnchorFiles({});
    // Earlier tests may have left connections to this simulator open in the shared session. The
    // refusal expected here means that a connection made under the old anchors must not be reused
    // under the new ones.
    o = load(makeRequest(address(kSessionPath), "POST", "lang=en"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, URLError::Code::secureConnectionFailed);

    // A list with a file that holds no certificate is refused, and the anchors in force stay.
    std::string error;
    // The good file comes first on purpose: if the list were applied file by file, the simulator
    // would be trusted again and the load below would succeed. The list takes effect whole or not
    // at all.
    EXPECT_FALSE(URLSession::setExtraTrustAnchorFiles({sim_->caCertificatePath(), "/dev/null"}, &error));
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

    URLSession::setTimeoutOverrideForTesting(0.5);
    sim_->script(kSessionPath, ScriptedReply{.status = 200, .body = "{}", .delaySeconds = 4});
    Outcome o = load(request);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, URLError::Code::timedOut);
    EXPECT_EQ(o.error->localizedDescription, "The request timed out.");
    EXPECT_FALSE(o.data);
    // The lower bound leaves 0.1 s of slack below the 0.5 s time-out; the upper one lies under the
    // 4 s delay, so the load cannot have ended by waiting for the reply.
    EXPECT_GE(o.seconds, 0.4);
    EXPECT_LT(o.seconds, 3.0);
    // The override acts on the load and leaves the request's own interval as it was.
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
    // Each address must still parse, or makeRequest would record a failure; the refusal therefore
    // comes from the session. A missing scheme or host ends in the same error as a foreign scheme.
    for (const char* text : addresses) {
        SCOPED_TRACE(text);
        Outcome o = load(makeRequest(text));
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->code, URLError::Code::unsupportedURL);
        EXPECT_EQ(o.error->localizedDescription, "unsupported URL");
        EXPECT_FALSE(o.data);
        // Even a refusal that needs no network is delivered off the main thread.
        EXPECT_FALSE(o.onMainThread);
    }
    // The scheme's letter case does not matter.
    sim_->script(kSessionPath, ScriptedReply{200, "{}"});
    std::string upper = address(kSessionPath);
    // Characters 0 to 4 are the scheme, so host, port and path keep their case.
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
            // Only the first call sets the promise, so a second shows up in the count instead of
            // throwing. A completion without an error is reported as unknown and cannot pass for a
            // cancellation.
            if (calls++ == 0) first.set_value(error ? error->code : URLError::Code::unknown);
        });
    const auto start = std::chrono::steady_clock::now();
    task->resume();
    // Gives the load time to get under way; the reply is due only after 3 s, so the cancel meets a
    // load in flight.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    task->cancel();
    auto future = first.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(future.get(), URLError::Code::cancelled);
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 2.0);
    // Once a task has completed, neither another cancel nor a resume may call its handler again;
    // the pause below gives a stray call time to show.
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
    // Waits a little after the completion, so that a request sent by mistake would have arrived
    // before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(sim_->requests(kSessionPath).empty());
}

TEST_F(URLSessionTest, TaskCompletesWhenItsOwnerLetsGo) {
    sim_->script(kSessionPath, ScriptedReply{.status = 200, .body = "late", .delaySeconds = 0.3});
    std::promise<std::optional<platform::Data>> done;
    {
        struct Owner {
            std::shared_ptr<platform::URLSessionDataTask> task;
        };
        auto owner = std::make_shared<Owner>();
        std::weak_ptr<Owner> weakOwner = owner;
        // The handler holds only a weak pointer: a strong one would keep the owner alive for as
        // long as the handler exists, and the test would prove nothing.
        owner->task =
            URLSession::shared().dataTask(makeRequest(address(kSessionPath), "POST", "lang=en"),
                                          [&done, weakOwner](auto data, auto, auto) {
                                              EXPECT_FALSE(weakOwner.lock());  // gone by now
                                              done.set_value(std::move(data));
                                          });
        // From here the session itself must keep the task alive until it completes, since the
        // scope's end drops the last outside pointer well before the reply at 0.3 s.
        owner->task->resume();
    }  // the owner, and the only pointer to the task, are gone
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), "late");
}

TEST_F(URLSessionTest, LoadsRunSideBySide) {
    sim_->script(kSessionPath, ScriptedReply{.status = 200, .body = "{}", .delaySeconds = 0.6});
    constexpr int kLoads = 6;
    std::vector<std::future<Outcome>> outcomes;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLoads; ++i) {
        // load blocks its caller, so each one needs its own thread; launch::async rules out a
        // deferred run inside get(), which would make them take turns.
        outcomes.push_back(std::async(std::launch::async, [i] {
            return load(makeRequest(address(kSessionPath), "POST", "n=" + std::to_string(i)));
        }));
    }
    for (auto& f : outcomes) {
        Outcome o = f.get();
        EXPECT_FALSE(o.error);
        EXPECT_EQ(o.data, "{}");
    }
    // The bound is 0.6 * 6 / 2 = 1.8 s. One after another the six replies would need at least 3.6
    // s, side by side little more than 0.6 s.
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 0.6 * kLoads / 2);
    EXPECT_EQ(sim_->requests(kSessionPath).size(), static_cast<std::size_t>(kLoads));
}

// After a burst of loads side by side on one server (a screen's logos), the connections to the
// other servers stay open too: the start-up exchanges that follow would each pay a handshake.
TEST_F(URLSessionTest, ABurstOfLoadsKeepsTheConnectionsToOtherServersOpen) {
    const std::string other = sim_->baseURL(Host::LiveCustomer) + "/index.php";
    sim_->script(kSessionPath, ScriptedReply{.status = 200, .body = "{}", .delaySeconds = 0.3});
    // Opens the connection to the other server that has to survive the burst.
    EXPECT_FALSE(load(makeRequest(other, "POST", "before")).error);
    constexpr int kBurst = 6;
    std::vector<std::future<Outcome>> burst;
    for (int i = 0; i < kBurst; ++i) {
        burst.push_back(std::async(std::launch::async, [] {
            return load(makeRequest(address(kSessionPath), "POST", "burst"));
        }));
    }
    for (auto& f : burst) EXPECT_FALSE(f.get().error);
    // Drops the 0.3 s delay for the loads that follow. The recorded requests stay, as the checks
    // below need those of the burst.
    sim_->clearScripts();
    for (int i = 0; i < kBurst; ++i) {
        EXPECT_FALSE(load(makeRequest(address(kSessionPath), "POST", "after")).error);
    }
    EXPECT_FALSE(load(makeRequest(other, "POST", "after")).error);

    const auto kept = sim_->requests("/index.php");
    ASSERT_EQ(kept.size(), 2u);
    // A new connection would normally come from a new client port, so equal ports stand for one
    // connection kept open.
    EXPECT_EQ(kept[0].clientPort, kept[1].clientPort) << "the other server's connection was closed";
    std::set<int> burstPorts;
    // One pass is enough because the burst had finished before the first later load began: its
    // ports are all in the set by the time a later request is checked against it.
    for (const auto& r : sim_->requests(kSessionPath)) {
        if (r.rawBody == "burst") {
            burstPorts.insert(r.clientPort);
        } else {
            EXPECT_TRUE(burstPorts.count(r.clientPort)) << "a later load opened a new connection";
        }
    }
}

TEST_F(URLSessionTest, ATaskKeepsTheTrustAnchorsInForceWhenItWasResumed) {
    // Loads resumed while the simulator's authority is trusted, then the anchors reset before the
    // network thread has built all their transfers (a fresh session starts its thread with the
    // first): every one of them still trusts the simulator.
    sim_->script(kSessionPath, ScriptedReply{200, "{}"});
    URLSession session;
    constexpr int kLoads = 24;
    std::vector<std::future<Outcome>> outcomes;
    std::vector<std::shared_ptr<platform::URLSessionDataTask>> tasks;
    for (int i = 0; i < kLoads; ++i) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        outcomes.push_back(promise->get_future());
        tasks.push_back(session.dataTask(
            makeRequest(address(kSessionPath), "POST", "n=" + std::to_string(i)),
            [promise](std::optional<platform::Data> data, std::optional<HTTPURLResponse> response,
                      std::optional<URLError> error) {
                // Only the three results are filled in; onMainThread and seconds keep their
                // defaults and mean nothing in this test.
                promise->set_value(Outcome{std::move(data), std::move(response), std::move(error)});
            }));
    }
    // All tasks are made beforehand so that the resumes follow each other closely and the reset
    // comes while transfers are likely still waiting to be built. What counts is the moment of
    // resume, not the moment the network thread gets to the task.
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
    // The same session has just loaded from this server, so the refusal also shows that its
    // earlier connections are not reused once the anchors have changed.
    ASSERT_TRUE(later.error);
    EXPECT_EQ(later.error->code, URLError::Code::secureConnectionFailed);
}

// Unlike cancel, which reports cancelled, destroying the session means the handler is never
// called. Code that waits for a completion must not rely on one after its session has gone.
TEST_F(URLSessionTest, DestroyingASessionDropsLoadsInFlight) {
    sim_->script(kSessionPath, ScriptedReply{.status = 200, .body = "{}", .delaySeconds = 5});
    // Declared before the session, so it outlives the handler that refers to it.
    std::atomic<int> calls{0};
    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<platform::URLSessionDataTask> survivor;
    {
        URLSession session;
        survivor = session.dataTask(makeRequest(address(kSessionPath), "POST", "lang=en"),
                                    [&calls](auto, auto, auto) { ++calls; });
        survivor->resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The reply is due after 5 s, so staying under 2 s shows that the destructor abandons the load
    // rather than waiting for it.
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 2.0);
    survivor->cancel();  // harmless once the session is gone
    survivor->resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(calls.load(), 0);

    // A session that never loaded goes quietly too.
    { URLSession idle; }
}
