// Logos from a hostile gateway: images that take long to decode or would take hundreds of
// megabytes, as the store's logo and two gateways' logos. The payment goes on as if they were
// missing: no exchange waits for them, and each logo stays empty on its placeholder.

#include <gtest/gtest.h>

#include <chrono>

#include "E2ETestSupport.h"
#include "kestrova/core/ImageLoading.h"
#include "support/ImageFixtures.h"

namespace kestrova::e2e {
namespace {

const std::vector<std::string> kLogoPaths = {"/gw/images/store.png", "/gw/images/bkash.png",
                                             "/gw/images/nagad.png"};

class HostileLogosTest : public CheckoutTest {
protected:
    void serveLogos(const std::vector<std::string>& bodies) {
        for (std::size_t i = 0; i < kLogoPaths.size(); ++i) {
            sim().script(kLogoPaths[i],
                         {.status = 200, .body = bodies[i], .contentType = "image/png"});
        }
    }

    bool logosDownloaded() const {
        for (const std::string& path : kLogoPaths) {
            if (sim().requests(path).empty()) return false;
        }
        return true;
    }

    // Taps Pay once every logo has been downloaded and returns the seconds (real time) until the
    // gateway's page has loaded; then pays on it.
    double secondsToThePage(demo::Checkout& checkout) {
        EXPECT_TRUE(automation::runUntil([&] { return logosDownloaded(); })) << transcript();
        const auto tapped = std::chrono::steady_clock::now();
        EXPECT_TRUE(checkout.tapPay()) << transcript();
        auto page = std::dynamic_pointer_cast<KestrovaWebViewController>(demo::frontScreen());
        if (!page || !page->wkWebView) {
            ADD_FAILURE() << "no gateway page: " << transcript();
            return 1e9;
        }
        auto web = page->wkWebView;
        EXPECT_TRUE(
            automation::runUntil([&] { return !web->isLoading() && !web->pageContent().empty(); }));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - tapped;
        EXPECT_TRUE(checkout.followGatewayLink("Pay")) << transcript();
        return took.count();
    }
};

// A progressive JPEG of 5,000 scans (each a pass over every block for the decoder) held the gateway
// page's request back by a minute and a half when it was decoded on the network thread.
TEST_F(HostileLogosTest, LogosThatTakeLongToDecodeHoldUpNoPage) {
    const std::string slow = test_support::progressiveJPEG(1024, 1024, 5000);
    serveLogos({slow, slow, slow});
    demo::Checkout& checkout = readyToPay();
    const double seconds = secondsToThePage(checkout);
    EXPECT_LT(seconds, 2.0) << "the gateway's page waited for the logos";
    const CheckoutOutcome outcome = checkout.finish(2);
    expectSimulatorsTransaction(outcome, "VALID", "bkash");
    EXPECT_EQ(pendingImageLoadsForTesting(), 0u);
}

// Three logos that would each decode into 146 to 259 MB: refused from their headers, the payment
// unaffected.
TEST_F(HostileLogosTest, LogosOverTheMemoryBudgetAreRefusedAndThePaymentGoesOn) {
    serveLogos({test_support::zeroPNG(4096, 4096, 16, 6), test_support::gifDeclaring(4096, 4096),
                test_support::progressiveJPEG(4096, 4096, 2000)});
    demo::Checkout& checkout = readyToPay();
    const double seconds = secondsToThePage(checkout);
    EXPECT_LT(seconds, 2.0);
    const CheckoutOutcome outcome = checkout.finish(2);
    expectSimulatorsTransaction(outcome, "VALID", "bkash");
    for (const std::string& path : kLogoPaths) {
        EXPECT_EQ(imageCache().object(sim().baseURL(gateway_sim::Host::LivePayment) + path),
                  nullptr)
            << path;
    }
}

}  // namespace
}  // namespace kestrova::e2e
