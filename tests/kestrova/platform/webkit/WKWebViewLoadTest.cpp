// Pages fetched by the web view go through the URL session: the main thread goes on while a page
// loads, the session's trust anchors (and nothing else) make the peer trusted, and its caps hold.

#include <gtest/gtest.h>

#include <chrono>

#include "gateway-sim/Simulator.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "kestrova/platform/webkit/WebKitTesting.h"
#include "support/SimulatorSuite.h"

using namespace kestrova::platform;
using gateway_sim::Host;
using gateway_sim::ScriptedReply;

namespace {

const char* kPage = "/gw/apps/page.php";

// The policy question is not overridden here, so it leaves no entry and a log of a successful load
// begins with "start".
class Recorder : public WKNavigationDelegate {
public:
    std::vector<std::string> calls;
    void didStartProvisionalNavigation(WKWebView&, const WKNavigation*) override {
        calls.push_back("start");
    }
    void didFailProvisionalNavigation(WKWebView&, const WKNavigation*, const WKError& e) override {
        calls.push_back("fail " + std::to_string(e.code));
    }
    void didCommit(WKWebView&, const WKNavigation*) override { calls.push_back("commit"); }
    void didFinish(WKWebView&, const WKNavigation*) override { calls.push_back("finish"); }
};

class WKWebViewLoadTest : public test_support::SimulatorSuite {
protected:
    // The simulator is shared by the tests of the suite, so its scripts and recorded requests are
    // cleared before each one. Loopback loading and the trust anchor are set before the web view
    // is made.
    void SetUp() override {
        resetForTesting(RunLoop::main());
        RunLoop::main().useManualClock(0);
        WKWebView::setLoadsLoopbackPages(true);
        WKWebView::setExtraTrustAnchorFiles({sim_->caCertificatePath()});
        sim_->clearScripts();
        sim_->clearRequests();
        web = std::make_shared<WKWebView>(CGRect{0, 0, 375, 667});
        recorder = std::make_shared<Recorder>();
        // The web view holds its delegate weakly; the fixture's own pointer is what keeps the
        // recorder alive through the test.
        web->setNavigationDelegate(recorder);
    }
    // These settings are static and would leak into the next test, so the anchors are emptied and
    // the body cap is put back to 8 MiB after a test lowered it. The view goes first, then open
    // fetches are waited out, and only then is the run loop reset, so that no late completion
    // lands in another test's queue.
    void TearDown() override {
        web.reset();
        kestrova::platform::resetWebKitForTesting();
        WKWebView::setExtraTrustAnchorFiles({});
        ASSERT_TRUE(URLSession::setMaximumBodyBytes(8 * 1024 * 1024));
        waitForPages();
        resetForTesting(RunLoop::main());
        RunLoop::main().useSteadyClock();
    }
    static void waitForPages() {
        RunLoop::main().runUntil(
            [] {
                // Both halves are needed: a fetch under way has nothing queued on the main loop
                // yet, and a fetch that has ended may still have its delivery waiting there.
                return URLSession::openTaskCount() == 0 &&
                       queuedCountForTesting(RunLoop::main()) == 0;
            },
            10);
    }
    static std::string page() { return sim_->baseURL(Host::LivePayment) + kPage; }

    std::shared_ptr<WKWebView> web;
    std::shared_ptr<Recorder> recorder;
};

}  // namespace

TEST_F(WKWebViewLoadTest, TheMainThreadGoesOnWhileAPageLoads) {
    sim_->script(kPage,
                 ScriptedReply{
                     .body = "<html>slow</html>", .delaySeconds = 1.0, .contentType = "text/html"});
    // Real time is measured with the steady clock because the run loop is on a manual one. The
    // reply is held back for 1.0 s, so a main thread that waited for it could not stay under the
    // 0.5 s limit.
    const auto start = std::chrono::steady_clock::now();
    web->load(URLRequest(*URL::make(page())));
    RunLoop::main().drain();  // decided, started, and the fetch under way
    const double busy =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(busy, 0.5) << "the main thread waited for the page";
    EXPECT_TRUE(web->isLoading());
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"start"}));

    waitForPages();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"start", "commit", "finish"}));
    EXPECT_EQ(web->pageContent(), "<html>slow</html>");
    EXPECT_EQ(web->pageStatusCode(), 200);
}

TEST_F(WKWebViewLoadTest, PagesTrustWhatTheSessionTrustsAndKeepItsCap) {
    sim_->script(kPage, ScriptedReply{.body = "<html>ok</html>", .contentType = "text/html"});
    web->load(URLRequest(*URL::make(page())));
    waitForPages();
    // The recorder is not cleared between the three loads of this test, so only the last entry
    // tells how the latest one ended.
    EXPECT_EQ(recorder->calls.back(), "finish");
    EXPECT_EQ(web->pageContent(), "<html>ok</html>");

    // Without the simulator's authority its certificate is refused; nothing reaches it.
    WKWebView::setExtraTrustAnchorFiles({});
    // The first load did reach the simulator; without clearing, its request would make the check
    // for an empty list fail.
    sim_->clearRequests();
    web->load(URLRequest(*URL::make(page())));
    waitForPages();
    EXPECT_EQ(recorder->calls.back(), "fail -1200");
    EXPECT_TRUE(sim_->requests(kPage).empty());

    // A page past the session's cap fails the navigation.
    WKWebView::setExtraTrustAnchorFiles({sim_->caCertificatePath()});
    // Trust is restored before the cap is lowered to 64 KiB, so the certificate can no longer be
    // the cause of the failure. The scripted body has no end, so it must run into the cap.
    ASSERT_TRUE(URLSession::setMaximumBodyBytes(64 * 1024));
    sim_->script(kPage, ScriptedReply{.endless = true});
    web->load(URLRequest(*URL::make(page())));
    waitForPages();
    EXPECT_EQ(recorder->calls.back(), "fail -1103");
    EXPECT_FALSE(web->isLoading());
}
