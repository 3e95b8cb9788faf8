// The web page screen: what it loads, which navigations it allows, the result page told to its
// delegate once and exactly, the loading indicator and the close button.

#include <gtest/gtest.h>

#include "kestrova/core/K.h"
#include "kestrova/flow/FlowTestSupport.h"
#include "kestrova/flow/KestrovaNavigationController.h"
#include "kestrova/platform/uikit/UIActivityIndicatorView.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"

namespace kestrova::testing {
namespace {

// Stands in for the page's delegate. It counts reports instead of setting a flag, so a second
// report of the same payment shows, and a report carrying a redirect type fails the test.
struct ResultRecorder : KestrovaWebViewDelegate {
    int calls = 0;
    void didReachResultPage(KestrovaWebViewController&, std::optional<RedirectURLType> type) override {
        EXPECT_FALSE(type);
        ++calls;
    }
};

// Each test starts with a navigation controller already on screen and pages are put up over it.
// show() presents a page and go() then steers its web view, while recorder collects what the page
// tells its delegate.
class WebViewTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        auto nav = std::make_shared<KestrovaNavigationController>(
            std::make_shared<kestrova::platform::UIViewController>());
        // Set before any page is shown, since the page is presented from the main navigation and
        // not from a controller handed to it.
        uiHandler().mainNavigationController = nav;
        nav->setModalPresentationStyle(kestrova::platform::UIModalPresentationStyle::fullScreen);
        host()->present(nav, false);
        // The clock is moved past the transition so that the navigation controller is at rest
        // before a test presents a page over it.
        test_support::advance(kTransition);
    }

    std::shared_ptr<KestrovaWebViewController> show(std::shared_ptr<KestrovaWebViewController> page,
                                                    bool withDelegate = true) {
        // The delegate is in place before the page is presented, so a report made during the very
        // first load would be counted too.
        if (withDelegate) page->delegate = recorder;
        page->presentFromMainNavigation();
        test_support::advance(kTransition);
        EXPECT_EQ(webPage(), page);
        return page;
    }

    std::string pageURL(const std::string& path) const {
        return sim().baseURL(gateway_sim::Host::LivePayment) + path;
    }

    // Navigates the page's main frame (or a sub-frame) and waits until the page is at rest.
    void go(KestrovaWebViewController& page, const std::string& address, bool mainFrame = true) {
        auto url = kestrova::platform::URL::make(address);
        // A fatal failure here leaves only go(), not the calling test, which continues with the
        // failure recorded.
        ASSERT_TRUE(url) << address;
        page.wkWebView->navigate(*url, mainFrame);
        // A cancelled navigation also ends with nothing loading, so the same wait serves allowed
        // and refused addresses.
        ASSERT_TRUE(waitFor([&] { return !page.wkWebView->isLoading(); }));
    }

    std::shared_ptr<ResultRecorder> recorder = std::make_shared<ResultRecorder>();
};

TEST_F(WebViewTest, OnlyTheExactResultAddressTellsTheDelegateAndOnlyOnce) {
    auto page = show(KestrovaWebViewController::withURLString(pageURL("/gw/apps/faq.php")));
    // Waits for content, because a page that failed to load is not loading either.
    ASSERT_TRUE(waitFor([&] { return !page->wkWebView->pageContent().empty(); }));
    EXPECT_FALSE(page->loader->isAnimating()) << "stopped once the page finished";

    const std::string result = K::Transaction::resultURL();
    // The app's result address and the simulator's must agree first; otherwise the near misses
    // below would be near to nothing the gateway serves.
    ASSERT_EQ(result, sim().resultPageURL());
    const std::string upperPath = pageURL("/gw/apps/RESULT.php");
    // The match covers the whole address text: an added query, an added fragment or a different
    // letter case makes it another page. Each still has to load, so a count of zero cannot come
    // from a navigation that was cancelled.
    for (const std::string& near : {result + "?status=ok", result + "#top", upperPath}) {
        SCOPED_TRACE(near);
        go(*page, near);
        EXPECT_EQ(page->wkWebView->url()->absoluteString(), near) << "the page loads";
        EXPECT_EQ(recorder->calls, 0);
    }

    go(*page, result);
    EXPECT_EQ(recorder->calls, 1);
    EXPECT_EQ(page->wkWebView->url()->absoluteString(), result) << "the result page loads too";
    EXPECT_NE(page->wkWebView->pageContent().find("Transaction finished"), std::string::npos);

    // A reload or a frame reaching the page again is the same payment's result.
    go(*page, result);
    go(*page, result, /*mainFrame=*/false);
    EXPECT_EQ(recorder->calls, 1);
}

TEST_F(WebViewTest, OtherSchemesThanTheWebsAreCancelled) {
    auto page = show(KestrovaWebViewController::withURLString(pageURL("/gw/apps/info.php")));
    ASSERT_TRUE(waitFor([&] { return !page->wkWebView->pageContent().empty(); }));
    // The history before the loop. Comparing the whole list, not just its length, also catches an
    // entry that was replaced.
    const auto visited = page->wkWebView->visitedURLs();
    // go() requires each text to form a URL, so what is tested here is the page's decision on the
    // scheme and not the parsing.
    for (const char* address : {"file:///etc/passwd", "tel:16710", "kestrova://pay?x=1",
                                "javascript:alert(1)", "data:text/html,hi"}) {
        SCOPED_TRACE(address);
        go(*page, address);
        EXPECT_EQ(page->wkWebView->visitedURLs(), visited) << "nothing was loaded";
        EXPECT_EQ(page->wkWebView->url()->absoluteString(), pageURL("/gw/apps/info.php"));
    }
    // An http address is a web page like any other.
    go(*page, "http://127.0.0.1:1/gw/apps/info.php");
    // The list grows although no page is expected from port 1, which the failure test below uses
    // for a refused connection. It counts navigations let through, not pages received.
    EXPECT_EQ(page->wkWebView->visitedURLs().size(), visited.size() + 1);
}

TEST_F(WebViewTest, AnHTMLTextLoadsWithoutABaseAddress) {
    const std::string html = "<html><body><p>Verify your card</p></body></html>";
    auto page = show(KestrovaWebViewController::withHTMLString(html));
    EXPECT_FALSE(page->urlString);
    ASSERT_TRUE(waitFor([&] { return !page->wkWebView->isLoading(); }));
    EXPECT_EQ(page->wkWebView->pageContent(), html);
    // With no base address the web view reports about:blank, so the text is not tied to any site.
    EXPECT_EQ(page->wkWebView->url()->absoluteString(), "about:blank");
}

TEST_F(WebViewTest, TheCloseButtonClosesThePageWithoutTellingTheDelegate) {
    // An address text that forms no address loads nothing; the button still closes the screen.
    for (const std::string& address : {std::string(""), pageURL("/gw/apps/checkout.php")}) {
        SCOPED_TRACE(address);
        auto page = show(KestrovaWebViewController::withURLString(address));
        ASSERT_TRUE(page->butttonClose);
        // The right edge sits 10 points inside the view: in a view 390 wide, maxX is 380. The top
        // is measured from below the status bar.
        EXPECT_EQ(page->butttonClose->frame().maxX(), page->view()->bounds().width() - 10);
        EXPECT_EQ(page->butttonClose->frame().minY(), K::UI::statusBarHeight() + 10);
        ASSERT_TRUE(test_support::tap(page->butttonClose)) << test_support::dumpViewTree();
        test_support::advance(kTransition);
        EXPECT_FALSE(webPage());
        EXPECT_EQ(host()->presentedViewController(), navigation()) << "only the page closed";
    }
    // Checked after both passes, so neither closing an empty screen nor closing a real page counts
    // as a result.
    EXPECT_EQ(recorder->calls, 0);
}

TEST_F(WebViewTest, APageThatFailsToLoadSaysWhyAndKeepsItsCloseButton) {
    struct Case {
        const char* what;
        std::string address;
        // Empty when the failure comes from the address itself; otherwise the simulator plays this
        // reply for the checkout path.
        std::optional<gateway_sim::ScriptedReply> script;
        std::string line;
        std::string sentence;  // what the customer reads of it
    };
    const std::vector<Case> cases = {
        {"the gateway went away", "https://127.0.0.1:1/gw/apps/checkout.php", std::nullopt,
         "Could not connect to the server.", "Could not connect to the server."},
        {"the connection dropped", pageURL("/gw/apps/checkout.php"),
         gateway_sim::ScriptedReply{.dropConnection = true}, "The network connection was lost.",
         "The network connection was lost."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Scripts stay with the simulator between passes, so one case's reply must not answer the
        // next.
        sim().clearScripts();
        if (c.script) sim().script("/gw/apps/checkout.php", *c.script);
        ::testing::internal::CaptureStderr();
        auto page = show(KestrovaWebViewController::withURLString(c.address));
        // The outcome is kept and asserted only after the capture has ended. Leaving the test in
        // between would leave stderr captured, and a later capture could not start.
        const bool settled = waitFor([&] { return !page->wkWebView->isLoading(); });
        const std::string captured = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(settled);
        const std::string line = "Kestrova: the web page failed to load: " + c.line + "\n";
        EXPECT_NE(captured.find(line), std::string::npos) << captured;
        // The first and last match being the same place means the line was printed a single time;
        // the check above rules out both being npos.
        EXPECT_EQ(captured.find(line), captured.rfind(line)) << "once";
        EXPECT_EQ(captured.find("127.0.0.1"), std::string::npos) << "no address";
        // The indicator stops and the screen says why, in the customer's words; the close
        // button ends the screen.
        EXPECT_FALSE(page->loader->isAnimating());
        EXPECT_FALSE(page->failureLabel->isHidden());
        EXPECT_EQ(page->failureText(),
                  "This page could not be loaded. " + c.sentence +
                      " Close this page to go back, then try again or choose another way to pay.");
        ASSERT_TRUE(test_support::tap(page->butttonClose));
        test_support::advance(kTransition);
        EXPECT_FALSE(webPage());
    }
    // The loop clears only ahead of each case, so the last case's script is removed here.
    sim().clearScripts();
}

// An address is asked for only when its request line ("GET", the target with its query, the
// version) is within what servers take, 8190 bytes: one byte more is refused before anything is
// sent, with the developer's line and the customer's sentence; so are addresses that are not the
// web's, and a link or hop of the page to such an address.
TEST_F(WebViewTest, AnAddressTooLongToAskForIsRefusedBeforeItIsSent) {
    const std::string path = "/gw/apps/info.php";
    // "GET " + path + "?" + query + " HTTP/1.1"
    const std::size_t fixed = 4 + path.size() + 1 + 4 + 9;
    const std::string tooLong = "This page could not be loaded. Its address is longer than a server takes. "
                                "Close this page to go back, then try again or choose another way to pay.";
    // The longest line allowed, the first one refused, and one of a megabyte, which must be
    // refused in the same way.
    for (const std::size_t line : {std::size_t{8190}, std::size_t{8191}, std::size_t{1} << 20}) {
        SCOPED_TRACE(line);
        sim().clearRequests();
        // The padding fills what the fixed parts leave. The path has 17 bytes, so fixed is 4 + 17
        // + 1 + 4 + 9 = 35; a line of 8190 takes 8155 letters and one of 8191 takes 8156.
        const std::string address = pageURL(path + "?pad=" + std::string(line - fixed, 'a'));
        ::testing::internal::CaptureStderr();
        auto page = show(KestrovaWebViewController::withURLString(address));
        waitFor([&] { return !page->wkWebView->isLoading(); });
        const std::string printed = ::testing::internal::GetCapturedStderr();
        if (line <= 8190) {
            EXPECT_TRUE(page->failureLabel->isHidden()) << page->failureText().value_or("");
            EXPECT_EQ(sim().requests(path).size(), 1u) << "asked for";
        } else {
            EXPECT_FALSE(page->failureLabel->isHidden());
            EXPECT_EQ(page->failureText(), tooLong);
            EXPECT_TRUE(sim().requests(path).empty()) << "nothing sent";
            // The two sizes differ because the request line holds the path and query but not the
            // scheme and host. For a line of 8191 the path and query are 8178 bytes, and the
            // address is longer by the base URL.
            EXPECT_NE(printed.find("the web page failed to load: not asked for: its address (" +
                                   std::to_string(address.size()) + " bytes) makes a request line of " +
                                   std::to_string(line) + " bytes, over the 8190 that servers take"),
                      std::string::npos)
                << printed;
        }
        EXPECT_FALSE(page->loader->isAnimating());
        ASSERT_TRUE(test_support::tap(page->butttonClose));
        test_support::advance(kTransition);
    }
    // A link of a page that loaded, to such an address: not followed, and said.
    auto page = show(KestrovaWebViewController::withURLString(pageURL(path)));
    ASSERT_TRUE(waitFor([&] { return !page->wkWebView->pageContent().empty(); }));
    // Cleared only once the first page has arrived; its own request goes to the same path and
    // would otherwise be counted.
    sim().clearRequests();
    ::testing::internal::CaptureStderr();
    // The line would be 35 + 9000 = 9035 bytes, so the limit holds for navigations inside a loaded
    // page as well as for its first address.
    go(*page, pageURL(path + "?pad=" + std::string(9000, 'a')));
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sim().requests(path).empty());
    EXPECT_EQ(page->failureText(), tooLong);
    ASSERT_TRUE(test_support::tap(page->butttonClose));
    test_support::advance(kTransition);
    // An address that is no web address at all.
    for (const std::string& address : {std::string(""), std::string("tel:16710")}) {
        SCOPED_TRACE(address);
        ::testing::internal::CaptureStderr();
        auto other = show(KestrovaWebViewController::withURLString(address));
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_EQ(other->failureText(),
                  "This page could not be loaded. Its address is not a web page's. Close this page "
                  "to go back, then try again or choose another way to pay.");
        ASSERT_TRUE(test_support::tap(other->butttonClose));
        test_support::advance(kTransition);
    }
}

TEST_F(WebViewTest, APageWithoutDelegateLoadsTheResultPageAndStays) {
    auto page = show(KestrovaWebViewController::withURLString(pageURL("/gw/apps/faq.php")), false);
    go(*page, K::Transaction::resultURL());
    // Gives a closing transition time to finish, so a page that closed itself would be gone by the
    // next check.
    test_support::advance(kTransition);
    EXPECT_EQ(webPage(), page);
    // Without a delegate to tell, loading the result address does not mark the result as reached.
    EXPECT_FALSE(page->hasReachedResultPage());
}

}  // namespace
}  // namespace kestrova::testing
