// The URL session against a hostile server (the simulator's streamed and redirecting replies over
// loopback TLS): replies past the size cap, bytes dripped past the deadline, redirects to another
// server.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <thread>

#include "gateway-sim/Simulator.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "support/SimulatorSuite.h"
#include "support/Sanitizers.h"

using gateway_sim::Host;
using gateway_sim::ScriptedReply;
using kestrova::platform::URL;
using kestrova::platform::URLError;
using kestrova::platform::URLRequest;
using kestrova::platform::URLSession;

namespace {

using Seconds = std::chrono::duration<double>;

const char* kSessionPath = "/gwprocess/v4/sdk.php";
const char* kOtherPath = "/gwprocess/v4/other.php";
const char* kCustomerPath = "/securepay/api.php/transact";

struct Outcome {
    std::optional<kestrova::platform::Data> data;
    std::optional<kestrova::platform::HTTPURLResponse> response;
    std::optional<URLError> error;
    double seconds = 0;
};

Outcome load(URLRequest request) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    const auto start = std::chrono::steady_clock::now();
    URLSession::shared()
        .dataTask(
            std::move(request),
            [promise, start](auto data, auto response, auto error) {
                promise->set_value({std::move(data), std::move(response), std::move(error),
                                    Seconds(std::chrono::steady_clock::now() - start).count()});
            })
        ->resume();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "no completion within 20 s";
        return {};
    }
    return future.get();
}

Outcome post(const std::string& address, const std::string& body = "card=4111111111111111") {
    URLRequest request(*URL::make(address));
    request.httpMethod = "POST";
    request.httpBody = body;
    return load(std::move(request));
}

class HostileServerTest : public test_support::SimulatorSuite {
protected:
    static void SetUpTestSuite() {
        kestrova::platform::RunLoop::main();
        SimulatorSuite::SetUpTestSuite();
    }
    void SetUp() override {
        sim_->clearScripts();
        sim_->clearRequests();
        ASSERT_TRUE(URLSession::setExtraTrustAnchorFiles({sim_->caCertificatePath()}));
    }
    void TearDown() override {
        URLSession::setExtraTrustAnchorFiles({});
        URLSession::setTimeoutOverrideForTesting(std::nullopt);
        ASSERT_TRUE(URLSession::setMaximumBodyBytes(8 * 1024 * 1024));
        ASSERT_TRUE(URLSession::setTaskDeadline(std::nullopt));
    }
    static std::string address(const std::string& path, Host host = Host::Sandbox) {
        return sim_->baseURL(host) + path;
    }
};

}  // namespace

TEST_F(HostileServerTest, AReplyPastTheCapStopsAndFailsWhileMemoryStaysBounded) {
    EXPECT_EQ(URLSession::maximumBodyBytes(), 8u * 1024 * 1024);
    EXPECT_FALSE(URLSession::setMaximumBodyBytes(0));
    constexpr std::size_t cap = 1024 * 1024;
    ASSERT_TRUE(URLSession::setMaximumBodyBytes(cap));

    // A body of exactly the cap is still a reply.
    sim_->script(kSessionPath, ScriptedReply{.hugeBodyBytes = cap});
    Outcome o = post(address(kSessionPath));
    ASSERT_FALSE(o.error) << o.error->localizedDescription;
    EXPECT_EQ(o.data->size(), cap);

    struct Case {
        const char* name;
        ScriptedReply reply;
    };
    const Case cases[] = {
        {"one byte past the cap, length declared", {.hugeBodyBytes = cap + 1}},
        {"200 MB, length declared", {.hugeBodyBytes = 200ull * 1024 * 1024}},
        {"a reply that never ends", {.endless = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = sim_->streamedBodyBytes();
        sim_->script(kSessionPath, c.reply);
        o = post(address(kSessionPath));
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->code, URLError::Code::dataLengthExceedsMaximum);
        EXPECT_EQ(o.error->localizedDescription,
                  "The reply is larger than the largest reply accepted.");
        EXPECT_FALSE(o.data);
        EXPECT_LT(o.seconds, test_support::allowingForSanitizers(10));
        // The session stopped reading: the server could hand over little more than the cap and
        // what the sockets buffer.
        EXPECT_LT(sim_->streamedBodyBytes() - before, 32u * 1024 * 1024);
    }
}

TEST_F(HostileServerTest, ADrippingReplyFailsAsTimedOutAtTheDeadline) {
    EXPECT_FALSE(URLSession::setTaskDeadline(0));
    EXPECT_FALSE(URLSession::setTaskDeadline(-1));
    EXPECT_FALSE(URLSession::setTaskDeadline(std::numeric_limits<double>::infinity()));

    // One byte every 0.2 s keeps the idle time-out (0.6 s) from firing for ever; the deadline,
    // twice the time-out by default, ends it. The connection is made first: its handshake counts
    // as time without progress, and on a busy machine under the sanitizers it alone once took
    // longer than the idle time-out.
    sim_->script(kSessionPath, ScriptedReply{.body = "{}"});
    ASSERT_FALSE(post(address(kSessionPath)).error);
    URLSession::setTimeoutOverrideForTesting(0.6);
    sim_->script(kSessionPath, ScriptedReply{.endless = true, .dripIntervalSeconds = 0.2});
    Outcome o = post(address(kSessionPath));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, URLError::Code::timedOut);
    EXPECT_GE(o.seconds, 1.1);
    EXPECT_LT(o.seconds, test_support::farAbove(1.2));

    // A deadline set explicitly replaces the default.
    ASSERT_TRUE(URLSession::setTaskDeadline(0.9));
    URLSession::setTimeoutOverrideForTesting(5);
    o = post(address(kSessionPath));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, URLError::Code::timedOut);
    EXPECT_GE(o.seconds, 0.8);
    EXPECT_LT(o.seconds, test_support::farAbove(0.9));

    // A short dripped reply within the deadline arrives whole. The deadline counts from the
    // load's start, the connection's set-up included, which a busy machine can stretch past 0.9 s.
    ASSERT_TRUE(URLSession::setTaskDeadline(5));
    sim_->script(kSessionPath, ScriptedReply{.body = "{}", .dripIntervalSeconds = 0.1});
    o = post(address(kSessionPath));
    ASSERT_FALSE(o.error) << o.error->localizedDescription;
    EXPECT_EQ(o.data, "{}");
}

// Time-outs and deadlines are seconds as doubles, counted on a clock of 64-bit nanoseconds: a
// deadline of 1e10 s or DBL_MAX once overflowed into the past and failed every load at once.
// A deadline the session cannot keep is refused with its reason; a request's own time-out of any
// size saturates to "never".
TEST_F(HostileServerTest, DeadlinesAndTimeOutsOfAnySizeAreKeptOrRefusedWithAReason) {
    ASSERT_TRUE(URLSession::setTaskDeadline(30));
    const double refused[] = {1e10,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              0,
                              -1,
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::min(),
                              0.0009};
    for (const double seconds : refused) {
        SCOPED_TRACE(seconds);
        std::string reason;
        EXPECT_FALSE(URLSession::setTaskDeadline(seconds, &reason));
        EXPECT_EQ(reason.rfind("The deadline ", 0), 0u) << reason;
        EXPECT_EQ(URLSession::taskDeadline(), 30.0);
    }

    sim_->script(kSessionPath, ScriptedReply{.body = "{}"});
    for (const double seconds : {0.001, 1e9}) {
        ASSERT_TRUE(URLSession::setTaskDeadline(seconds));
        EXPECT_EQ(URLSession::taskDeadline(), seconds);
    }
    Outcome o = post(address(kSessionPath));
    ASSERT_FALSE(o.error) << o.error->localizedDescription;
    EXPECT_EQ(o.data, "{}");

    ASSERT_TRUE(URLSession::setTaskDeadline(std::nullopt));
    for (const double timeout : {1e10, std::numeric_limits<double>::max()}) {
        SCOPED_TRACE(timeout);
        URLRequest request(*URL::make(address(kSessionPath)),
                           URLRequest::CachePolicy::useProtocolCachePolicy, timeout);
        o = load(std::move(request));
        ASSERT_FALSE(o.error) << o.error->localizedDescription;
        EXPECT_EQ(o.data, "{}");
    }
}

TEST_F(HostileServerTest, ARedirectIsFollowedOnlyWithinTheSameSchemeHostAndPort) {
    const int port = sim_->port(Host::Sandbox);
    const std::string otherPort = address(kCustomerPath, Host::LiveCustomer);
    struct Case {
        const char* name;
        int status;
        std::string location;
        const char* path;  // where a request must never arrive
    };
    const Case refused[] = {
        {"307 to another port", 307, otherPort, kCustomerPath},
        {"308 to another port", 308, otherPort, kCustomerPath},
        {"302 to another port", 302, otherPort, kCustomerPath},
        {"307 to another host name", 307, "https://localhost:" + std::to_string(port) + kOtherPath,
         kOtherPath},
        {"307 to plain http", 307, "http://127.0.0.1:" + std::to_string(port) + kOtherPath,
         kOtherPath},
        {"307 scheme-relative to another port", 307,
         "//127.0.0.1:" + std::to_string(sim_->port(Host::LivePayment)) + kOtherPath, kOtherPath},
    };
    sim_->script(kOtherPath, ScriptedReply{.body = "elsewhere"});
    sim_->script(kCustomerPath, ScriptedReply{.body = "elsewhere"});
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        sim_->clearRequests();
        sim_->script(kSessionPath,
                     ScriptedReply{.status = c.status, .headers = {{"Location", c.location}}});
        Outcome o = post(address(kSessionPath));
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->code, URLError::Code::redirectNotAllowed);
        EXPECT_EQ(o.error->localizedDescription,
                  "The server redirected the request to another server.");
        EXPECT_FALSE(o.data);
        EXPECT_TRUE(sim_->requests(c.path).empty()) << "the request was sent on";
    }

    // Within the same origin a GET is followed; a POST is not (the exchange tests hold every
    // POST to one receipt).
    const Case followed[] = {
        {"relative", 307, kOtherPath, kOtherPath},
        {"absolute", 307, address(kOtherPath), kOtherPath},
        {"host name in capitals, default-less port written out", 307,
         "HTTPS://127.0.0.1:" + std::to_string(port) + kOtherPath, kOtherPath},
    };
    for (const Case& c : followed) {
        SCOPED_TRACE(c.name);
        sim_->clearRequests();
        sim_->script(kSessionPath,
                     ScriptedReply{.status = c.status, .headers = {{"Location", c.location}}});
        Outcome o = load(URLRequest(*URL::make(address(kSessionPath) + "?lang=en")));
        ASSERT_FALSE(o.error) << o.error->localizedDescription;
        EXPECT_EQ(o.data, "elsewhere");
        const auto hop = sim_->requests(kOtherPath);
        ASSERT_EQ(hop.size(), 1u);
        EXPECT_EQ(hop[0].method, "GET");
    }
}

TEST_F(HostileServerTest, OpenTasksAreCountedFromStartToCompletion) {
    auto waitForNone = [] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (URLSession::openTaskCount() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        return URLSession::openTaskCount();
    };
    // The completion of an earlier test's last load may be finishing.
    ASSERT_EQ(waitForNone(), 0u);
    sim_->script(kSessionPath, ScriptedReply{.body = "{}", .delaySeconds = 0.3});
    std::promise<std::size_t> countInCompletion;
    auto task = URLSession::shared().dataTask(
        URLRequest(*URL::make(address(kSessionPath))),
        [&](auto, auto, auto) { countInCompletion.set_value(URLSession::openTaskCount()); });
    EXPECT_EQ(URLSession::openTaskCount(), 0u);  // not started yet
    task->resume();
    EXPECT_EQ(URLSession::openTaskCount(), 1u);
    auto future = countInCompletion.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), 1u);  // still open while its completion runs
    EXPECT_EQ(waitForNone(), 0u);
}
