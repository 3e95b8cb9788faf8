// The web view's navigation sequence: the policy question that must be answered exactly once,
// then start, commit and finish (or fail), for requests, HTML texts, a person's links and
// sub-frames, and a chain of redirects fetched from a server on the loopback address.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "kestrova/platform/webkit/WebKitTesting.h"
#include "support/InputDriver.h"
#include "support/PlainHTTPServer.h"

using namespace kestrova::platform;

namespace {

// The result is dereferenced directly, so the text has to be one that URL::make accepts.
URL url(const std::string& text) {
    return *URL::make(text);
}

// Records every delegate call; answers the policy question by a rule, now or later.
class Recorder : public WKNavigationDelegate {
public:
    std::vector<std::string> calls;
    // Left empty, every navigation is allowed. It is not consulted while answerLater is set.
    std::function<WKNavigationActionPolicy(const WKNavigationAction&)> rule;
    bool answerLater = false;
    // Handlers kept here leave their question open; clearing the list may drop the last copy,
    // which the web view reports if no answer was given.
    std::vector<DecisionHandler> held;
    std::vector<WKError> errors;
    // Grows by one for each policy question, so it runs in step with the "decide" entries and not
    // with calls as a whole.
    std::vector<WKNavigationType> types;

    // The question is logged before it is answered, so "decide" comes ahead of whatever the answer
    // sets off. An action without a target frame is logged as "sub", the same as one aimed at a
    // frame that is not the main one.
    void decidePolicyFor(WKWebView&, const WKNavigationAction& action,
                         DecisionHandler handler) override {
        types.push_back(action.navigationType);
        calls.push_back(std::string("decide ") +
                        (action.targetFrame && action.targetFrame->isMainFrame ? "main " : "sub ") +
                        action.request.url.absoluteString());
        if (answerLater) {
            held.push_back(std::move(handler));
            return;
        }
        // Answered inside the delegate call itself; the other path above returns first and leaves
        // the answer to the test.
        handler(rule ? rule(action) : WKNavigationActionPolicy::allow);
    }
    void didStartProvisionalNavigation(WKWebView&, const WKNavigation*) override {
        calls.push_back("start");
    }
    void didReceiveServerRedirectForProvisionalNavigation(WKWebView&,
                                                          const WKNavigation*) override {
        calls.push_back("redirect");
    }
    void didFailProvisionalNavigation(WKWebView&, const WKNavigation*, const WKError& e) override {
        calls.push_back("fail " + std::to_string(e.code));
        errors.push_back(e);
    }
    void didCommit(WKWebView&, const WKNavigation*) override { calls.push_back("commit"); }
    void didFinish(WKWebView&, const WKNavigation*) override { calls.push_back("finish"); }
};

class WKWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetForTesting(RunLoop::main());
        RunLoop::main().useManualClock(0);
        test_support::resetInput();
        // Misuse of a decision handler is collected as text instead of being left to the default
        // treatment, so that tests can count the reports and search their wording.
        WKWebView::setDecisionHandlerViolationHandler(
            [this](const std::string& what) { violations.push_back(what); });
        WKWebViewConfiguration configuration;
        configuration.preferences.javaScriptEnabled = true;
        web = std::make_shared<WKWebView>(CGRect{0, 0, 375, 667}, configuration);
        recorder = std::make_shared<Recorder>();
        // The view keeps only a weak reference, so the recorder member must live as long as
        // callbacks are expected.
        web->setNavigationDelegate(recorder);
    }
    void TearDown() override {
        web.reset();
        recorder.reset();
        resetForTesting(RunLoop::main());
        test_support::resetInput();
        RunLoop::main().useSteadyClock();
    }
    // Runs the main queue until nothing is left to run, pages loading included.
    void drain() {
        RunLoop::main().runUntil(
            [] {
                // An open task has nothing on the queue until it delivers, and a closed one may
                // have just queued its delivery, so neither condition alone means the work is
                // done.
                return URLSession::openTaskCount() == 0 &&
                       queuedCountForTesting(RunLoop::main()) == 0;
            },
            10);
    }

    std::shared_ptr<WKWebView> web;
    std::shared_ptr<Recorder> recorder;
    std::vector<std::string> violations;
};

TEST_F(WKWebViewTest, ALoadIsDecidedThenStartsAndFinishesOnLaterTurns) {
    // The navigation object comes back at once, while the policy question waits for a later turn
    // of the loop. The caller can thus store it before any delegate call arrives.
    auto navigation = web->load(URLRequest(url("https://sandbox.example.test/pay?x=1")));
    ASSERT_NE(navigation, nullptr);
    EXPECT_TRUE(recorder->calls.empty());  // nothing happens inside the call
    drain();
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"decide main https://sandbox.example.test/pay?x=1", "start",
                                        "commit", "finish"}));
    EXPECT_EQ(web->url()->absoluteString(), "https://sandbox.example.test/pay?x=1");
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->pageContent(), "");  // not on this machine: never fetched
    EXPECT_TRUE(web->configuration().preferences.javaScriptEnabled);
    EXPECT_TRUE(violations.empty());
}

TEST_F(WKWebViewTest, AnHTMLTextIsNavigatedAsAboutBlank) {
    // With no base address the navigation goes by about:blank, and the policy is asked about it
    // like any other page.
    web->loadHTMLString("<p>Offer</p>", std::nullopt);
    drain();
    EXPECT_EQ(recorder->calls.front(), "decide main about:blank");
    EXPECT_EQ(recorder->calls.back(), "finish");
    EXPECT_EQ(web->pageContent(), "<p>Offer</p>");
}

TEST_F(WKWebViewTest, ARefusedNavigationGoesNoFurther) {
    recorder->rule = [](const WKNavigationAction&) { return WKNavigationActionPolicy::cancel; };
    web->load(URLRequest(url("https://bank.example.test/")));
    drain();
    // A refusal before the start leaves no "fail" entry, and since nothing was committed the view
    // still has no address.
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"decide main https://bank.example.test/"}));
    EXPECT_FALSE(web->url().has_value());
}

TEST_F(WKWebViewTest, TheDecisionMayComeLaterButExactlyOnce) {
    recorder->answerLater = true;
    web->load(URLRequest(url("https://sandbox.example.test/a")));
    drain();
    ASSERT_EQ(recorder->held.size(), 1u);
    EXPECT_EQ(recorder->calls.size(), 1u);
    // A copy, so the same question can be answered twice below while the recorder holds its own.
    auto handler = recorder->held.front();
    handler(WKNavigationActionPolicy::allow);
    drain();
    EXPECT_EQ(recorder->calls.back(), "finish");
    EXPECT_TRUE(violations.empty());

    handler(WKNavigationActionPolicy::allow);  // a second answer
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(violations[0].find("more than once"), std::string::npos);

    // A handler dropped unanswered while its view lives.
    recorder->held.clear();
    // Both copies of the answered handler are gone after this. That adds no report, as the count
    // of exactly two further down shows: dropping a handler is only a violation when it was never
    // answered.
    handler = nullptr;
    web->load(URLRequest(url("https://sandbox.example.test/b")));
    drain();
    // answerLater is still set, so the second load's handler lives only in this list. Clearing it
    // destroys the last copy unanswered, while the web view is still there to report it.
    recorder->held.clear();
    ASSERT_EQ(violations.size(), 2u);
    EXPECT_NE(violations[1].find("never called"), std::string::npos);
}

TEST_F(WKWebViewTest, LinksAndSubFramesAreDecidedAsThePersonFollowsThem) {
    web->loadHTMLString("<a href=\"https://x.test/\">go</a>", std::nullopt);
    drain();
    recorder->calls.clear();
    // The false marks a sub-frame. Its navigation ends with the policy question: no start, commit
    // or finish follows, and the main page is left alone.
    web->navigate(url("https://sandbox.example.test/gw/apps/result.php"), false);
    drain();
    EXPECT_EQ(
        recorder->calls,
        (std::vector<std::string>{"decide sub https://sandbox.example.test/gw/apps/result.php"}));

    recorder->calls.clear();
    // Leaving the argument out means the main frame, which goes through the full sequence.
    web->navigate(url("https://sandbox.example.test/gw/apps/result.php"));
    drain();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{
                                   "decide main https://sandbox.example.test/gw/apps/result.php",
                                   "start", "commit", "finish"}));
}

TEST_F(WKWebViewTest, OnlyHttpHttpsAndAboutBlankLoad) {
    web->load(URLRequest(url("bkash://pay?id=1")));
    drain();
    // The policy is asked even for a scheme the view cannot load, so a delegate gets to see such
    // an address and act on it. The failure then comes without a "start" before it.
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"decide main bkash://pay?id=1", "fail -1002"}));
    EXPECT_FALSE(web->isLoading());
}

TEST_F(WKWebViewTest, ANewLoadCancelsTheOneUnderWay) {
    web->load(URLRequest(url("https://a.test/")));
    // Decide and start the first, but not its finish.
    recorder->answerLater = true;
    // answerLater could be set after load() because the question is only asked on this drain. The
    // recorder keeps the handler, so the first load stands still until the next line answers it.
    drain();
    recorder->held.front()(WKNavigationActionPolicy::allow);
    EXPECT_TRUE(web->isLoading());
    recorder->answerLater = false;
    // There is no drain between the answer and this load, so the first navigation has started but
    // not committed. Replacing it yields "fail -999", and that entry comes before the new page's
    // own question.
    web->load(URLRequest(url("https://b.test/")));
    drain();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"decide main https://a.test/", "start",
                                                         "fail -999", "decide main https://b.test/",
                                                         "start", "commit", "finish"}));
    EXPECT_EQ(web->url()->absoluteString(), "https://b.test/");
}

TEST_F(WKWebViewTest, WithoutADelegateEveryNavigationIsAllowed) {
    // Dropping the only strong reference makes the delegate disappear from the view too. The
    // missing delegate must then count as consent, since nobody is left to answer.
    recorder.reset();  // held weakly: gone now
    EXPECT_EQ(web->navigationDelegate(), nullptr);
    web->load(URLRequest(url("https://a.test/")));
    drain();
    EXPECT_EQ(web->visitedURLs(), (std::vector<std::string>{"https://a.test/"}));
    EXPECT_FALSE(web->isLoading());
}

using test_support::PlainHTTPServer;

TEST_F(WKWebViewTest, ARedirectChainOnLoopbackAsksThePolicyForEveryHop) {
    // Each entry maps a path, query included, to a status, a redirect target and a body. The chain
    // runs /pay, /bank/otp, then the result page, with a 302 and a 303 on the way.
    PlainHTTPServer server({{"/pay", {302, "/bank/otp", "", ""}},
                            {"/bank/otp", {303, "/gw/apps/result.php?status=ok", "", ""}},
                            {"/gw/apps/result.php?status=ok", {200, "", "<html>done</html>", ""}}});
    WKWebView::setLoadsLoopbackPages(true);
    const std::string base = server.base();
    web->load(URLRequest(url(base + "/pay")));
    drain();
    // Every hop is put to the policy before its "redirect" is reported, whereas "start" and
    // "commit" occur once for the whole chain.
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"decide main " + base + "/pay", "start",
                                        "decide main " + base + "/bank/otp", "redirect",
                                        "decide main " + base + "/gw/apps/result.php?status=ok",
                                        "redirect", "commit", "finish"}));
    EXPECT_EQ(web->pageContent(), "<html>done</html>");
    // The status and address are those of the last hop, while the list of visited addresses keeps
    // all three.
    EXPECT_EQ(web->pageStatusCode(), 200);
    EXPECT_EQ(web->url()->absoluteString(), base + "/gw/apps/result.php?status=ok");
    EXPECT_EQ(web->visitedURLs().size(), 3u);
}

TEST_F(WKWebViewTest, ARefusedHopIsNeverFetched) {
    PlainHTTPServer server(
        {{"/pay", {302, "/blocked", "", ""}}, {"/blocked", {200, "", "no", ""}}});
    WKWebView::setLoadsLoopbackPages(true);
    recorder->rule = [](const WKNavigationAction& a) {
        // Only the path is compared, because the server's base address is known at run time only.
        return a.request.url.path() == "/blocked" ? WKNavigationActionPolicy::cancel
                                                  : WKNavigationActionPolicy::allow;
    };
    web->load(URLRequest(url(server.base() + "/pay")));
    drain();
    // Unlike a refusal of the first request, this one comes after "start", so the navigation that
    // is under way has to be ended with a failure.
    EXPECT_EQ(recorder->calls.back(), "fail 102");
    // The server's own record is the proof that the refused address was not requested; the
    // delegate log alone could not show it.
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/pay"}));
    EXPECT_FALSE(web->isLoading());
}

TEST_F(WKWebViewTest, AServerThatIsNotThereFailsTheNavigation) {
    int port;
    {
        // The server lives only in this block. It is used to obtain a port that was just in use,
        // and once it is destroyed the connection below finds nobody listening there.
        PlainHTTPServer gone({});
        // The last colon is the one before the port; searching from the front would stop at the
        // one after "http".
        port = std::stoi(gone.base().substr(gone.base().rfind(':') + 1));
    }
    WKWebView::setLoadsLoopbackPages(true);
    web->load(URLRequest(url("http://127.0.0.1:" + std::to_string(port) + "/"),
                         URLRequest::CachePolicy::useProtocolCachePolicy, 5));
    drain();
    EXPECT_EQ(recorder->calls.back(), "fail " + std::to_string(WKError::cannotConnectToHost));
}

TEST_F(WKWebViewTest, ReloadNavigatesAgainAndAForcedFailureTakesTheFailurePath) {
    EXPECT_EQ(web->reload(), nullptr) << "nothing to reload yet";
    web->load(URLRequest(url("https://sandbox.example.test/pay?x=1")));
    drain();
    recorder->calls.clear();

    // The full sequence of a successful load, compared both with the first reload and with the one
    // after the failure has been cleared.
    const std::vector<std::string> loaded = {"decide main https://sandbox.example.test/pay?x=1",
                                             "start", "commit", "finish"};
    ASSERT_NE(web->reload(), nullptr);
    drain();
    EXPECT_EQ(recorder->calls, loaded);
    EXPECT_EQ(recorder->types.back(), WKNavigationType::reload);

    // A page that cannot be reached: allowed and started, then failed; nothing committed.
    kestrova::platform::setPageLoadFailureForTesting(
        WKError{WKError::timedOut, "NSURLErrorDomain", "The request timed out."});
    // The forced failure stays in place until it is cleared near the end of the test, so it covers
    // each network page loaded in between.
    recorder->calls.clear();
    web->reload();
    drain();
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"decide main https://sandbox.example.test/pay?x=1", "start",
                                        "fail " + std::to_string(WKError::timedOut)}));
    ASSERT_FALSE(recorder->errors.empty());
    EXPECT_EQ(recorder->errors.back().localizedDescription, "The request timed out.");
    EXPECT_FALSE(web->isLoading());

    // An HTML text is not a page from the network: it still loads, and reloads as itself.
    web->loadHTMLString("<p>Offer</p>", std::nullopt);
    // The forced failure is still set here, so a finished load shows that it does not touch HTML
    // texts.
    drain();
    recorder->calls.clear();
    web->reload();
    drain();
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"decide main about:blank", "start", "commit", "finish"}));
    EXPECT_EQ(web->pageContent(), "<p>Offer</p>");

    // Once cleared, pages load again.
    kestrova::platform::setPageLoadFailureForTesting(std::nullopt);
    // The last page was the HTML text, so a reload alone would only repeat about:blank. The
    // address is loaded anew, and the log then cleared, to leave just the reload's calls.
    web->load(URLRequest(url("https://sandbox.example.test/pay?x=1")));
    drain();
    recorder->calls.clear();
    web->reload();
    drain();
    EXPECT_EQ(recorder->calls, loaded);
}

TEST_F(WKWebViewTest, TheDriverFollowsALinkOfThePageByItsTextOrAddress) {
    web->loadHTMLString(
        "<p>Pay</p><a href='/result?status=ok'>  Back to\n the shop </a><a "
        "href=\"next.html\">Next</a>"
        "<a href=\"https://other.example.test/x\">Elsewhere</a>",
        url("https://pay.example.test/flow/page.html"));
    drain();
    recorder->calls.clear();
    // The link's text is matched with its white space evened out: the leading blanks and the line
    // break in the markup do not count. Its address begins with a slash, so it replaces the whole
    // path /flow/page.html, and the single quotes around it are accepted too.
    ASSERT_TRUE(test_support::followLink(*web, "Back to the shop"));
    drain();
    EXPECT_EQ(recorder->calls.front(), "decide main https://pay.example.test/result?status=ok");
    EXPECT_EQ(recorder->types.back(), WKNavigationType::linkActivated);

    // Following the link has moved the view to another page, so a page with links has to be loaded
    // again before the next one can be followed.
    web->loadHTMLString(
        "<a href=\"next.html\">Next</a><a href=\"https://other.example.test/x\">Elsewhere</a>",
        url("https://pay.example.test/flow/page.html"));
    drain();
    recorder->calls.clear();
    // Here the name given is the link's address as written in the markup, not its text "Next". It
    // resolves against the directory of the base, /flow/.
    ASSERT_TRUE(test_support::followLink(*web, "next.html"));
    drain();
    EXPECT_EQ(recorder->calls.front(), "decide main https://pay.example.test/flow/next.html");
    EXPECT_EQ(web->url()->absoluteString(), "https://pay.example.test/flow/next.html");

    // Dot segments are resolved as a browser does.
    web->loadHTMLString("<a href=\"../shop/./done.html?x=1\">Up</a>",
                        url("https://pay.example.test/flow/page.html"));
    drain();
    recorder->calls.clear();
    // From /flow/ the ".." climbs to the root, "shop" is entered, "." is dropped, and the query
    // stays as it is, giving /shop/done.html?x=1.
    ASSERT_TRUE(test_support::followLink(*web, "Up"));
    drain();
    EXPECT_EQ(recorder->calls.front(), "decide main https://pay.example.test/shop/done.html?x=1");

    // The result tests as false and also carries a message, which names the text that was looked
    // for, so a failing test tells which link was missing.
    const auto missing = test_support::followLink(*web, "Cancel");
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("no link \"Cancel\""), std::string::npos)
        << missing.message();
}

}  // namespace
