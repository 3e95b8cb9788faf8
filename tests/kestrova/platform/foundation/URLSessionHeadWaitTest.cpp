// A request that finds a HEAD out on the only kept connection to its server waits for the HEAD's
// answer and goes on that connection, rather than open a connection and its TLS beside it; and
// where the HEAD cannot serve it (unanswered, its connection lost, another connection free), it
// goes on its own at once or at the bound. Connections are told apart by the client port the
// simulator saw.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gateway-sim/Simulator.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URLSession.h"

using gateway_sim::Host;
using gateway_sim::ScriptedReply;
using gateway_sim::Simulator;
using kestrova::platform::URL;
using kestrova::platform::URLError;
using kestrova::platform::URLRequest;
using kestrova::platform::URLSession;

namespace {

const char* kLogo = "/gw/logo";
const char* kPage = "/gw/page";

// Far above any wait a test here expects: only a HEAD's end (or a free connection) ends a wait.
constexpr double kNoBound = 60;

URLRequest request(const std::string& address, const std::string& method = "GET") {
    URLRequest r(*URL::make(address));
    r.httpMethod = method;
    return r;
}

// Starts a load; the future holds its error (none for any reply).
std::future<std::optional<URLError>> start(URLSession& session, URLRequest r) {
    auto promise = std::make_shared<std::promise<std::optional<URLError>>>();
    auto future = promise->get_future();
    session
        .dataTask(std::move(r),
                  [promise](auto, auto, std::optional<URLError> error) {
                      promise->set_value(std::move(error));
                  })
        ->resume();
    return future;
}

// The load's error once it has ended, within 20 s; a failure when it has not.
std::optional<URLError> ended(std::future<std::optional<URLError>>& load) {
    if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the load did not end";
        return URLError{};
    }
    return load.get();
}

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class URLSessionHeadWaitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kestrova::platform::RunLoop::main(); }
    void SetUp() override {
        gateway_sim::SimulatorConfig config;
        config.idleTimeoutSeconds = 30;  // nothing closes by itself during a test
        sim_ = std::make_unique<Simulator>(config);
        sim_->start();
        URLSession::setExtraTrustAnchorFiles({sim_->caCertificatePath()});
        sim_->script(kPage, ScriptedReply{.status = 200, .body = "page"});
    }
    void TearDown() override {
        URLSession::setHeadWaitOverrideForTesting(std::nullopt);
        URLSession::setExtraTrustAnchorFiles({});
        sim_->stop();
    }

    std::string address(const char* path) const { return sim_->baseURL(Host::LivePayment) + path; }
    std::vector<int> ports(const char* path, const char* method) const {
        std::vector<int> seen;
        for (const auto& r : sim_->requests(path)) {
            if (r.method == method) seen.push_back(r.clientPort);
        }
        return seen;
    }
    // A HEAD of the logo, scripted as `reply`, sent on `session`'s kept connection; returns once
    // the server has it.
    std::future<std::optional<URLError>> headOut(URLSession& session, ScriptedReply reply) {
        sim_->script(kLogo, std::move(reply));
        auto head = start(session, request(address(kLogo), "HEAD"));
        EXPECT_TRUE(eventually([&] { return !ports(kLogo, "HEAD").empty(); }));
        return head;
    }

    std::unique_ptr<Simulator> sim_;
};

TEST_F(URLSessionHeadWaitTest, ARequestBehindAHeadTakesItsConnectionOnePerHead) {
    URLSession::setHeadWaitOverrideForTesting(kNoBound);
    URLSession session;
    sim_->script(kLogo, ScriptedReply{.status = 200, .body = "logo"});
    auto first = start(session, request(address(kLogo)));
    ASSERT_FALSE(ended(first));
    const int kept = ports(kLogo, "GET").at(0);

    // The HEAD's answer takes a while; two pages come meanwhile. Their answers wait until both
    // have come, so that neither frees a connection for the other.
    sim_->script(kPage, ScriptedReply{.status = 200, .body = "page", .heldUntilCleared = true});
    auto head = headOut(session, ScriptedReply{.status = 200, .delaySeconds = 0.3});
    auto page = start(session, request(address(kPage)));
    auto another = start(session, request(address(kPage)));
    EXPECT_TRUE(eventually([&] { return ports(kPage, "GET").size() == 2; }));
    sim_->clearScripts();
    EXPECT_FALSE(ended(head));
    EXPECT_FALSE(ended(page));
    EXPECT_FALSE(ended(another));

    EXPECT_EQ(ports(kLogo, "HEAD"), std::vector<int>{kept});
    // One takes the HEAD's connection; the other does not wait for a second turn on it.
    const auto pages = ports(kPage, "GET");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ((pages[0] == kept) + (pages[1] == kept), 1)
        << "a page opened a connection beside the HEAD's";
}

TEST_F(URLSessionHeadWaitTest, ARequestTheHeadCannotServeGoesOnItsOwn) {
    struct Case {
        const char* what;
        ScriptedReply head;
        std::optional<double> bound;
        bool anotherKept;  // a second connection is kept and free when the page comes
    };
    const Case cases[] = {
        // Not answered as a HEAD is: the page goes at the bound, the HEAD still out.
        {"the HEAD unanswered", ScriptedReply{.heldUntilCleared = true}, 0.2, false},
        // Its connection lost (and the HEAD sent again on a new one, lost too): the page goes
        // then, not at a bound.
        {"the HEAD's connection lost", ScriptedReply{.dropConnection = true}, kNoBound, false},
        // Another kept connection is free: the page takes it at once.
        {"another connection free", ScriptedReply{.heldUntilCleared = true}, kNoBound, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_->clearRequests();
        URLSession::setHeadWaitOverrideForTesting(c.bound);
        URLSession session;
        // One kept connection, or two: the second opened by a load while the first is busy.
        sim_->script(kLogo, ScriptedReply{.status = 200, .body = "logo", .heldUntilCleared = true});
        std::vector<std::future<std::optional<URLError>>> firsts;
        for (int i = 0; i < (c.anotherKept ? 2 : 1); ++i)
            firsts.push_back(start(session, request(address(kLogo))));
        ASSERT_TRUE(eventually([&] { return ports(kLogo, "GET").size() == firsts.size(); }));
        sim_->clearScripts();
        sim_->script(kPage, ScriptedReply{.status = 200, .body = "page"});
        for (auto& f : firsts) ASSERT_FALSE(ended(f));
        const auto keptPorts = ports(kLogo, "GET");
        const std::set<int> kept(keptPorts.begin(), keptPorts.end());

        auto head = headOut(session, c.head);
        auto page = start(session, request(address(kPage)));
        EXPECT_FALSE(ended(page));
        const auto pages = ports(kPage, "GET");
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_NE(pages[0], ports(kLogo, "HEAD").at(0));
        EXPECT_EQ(kept.count(pages[0]), c.anotherKept ? 1u : 0u);
        if (c.head.heldUntilCleared) {
            EXPECT_NE(head.wait_for(std::chrono::seconds(0)), std::future_status::ready)
                << "the page waited for the HEAD";
            sim_->clearScripts();
            sim_->script(kPage, ScriptedReply{.status = 200, .body = "page"});
        }
        (void)ended(head);
    }
}

}  // namespace
