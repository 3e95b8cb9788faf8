// Logos from a hostile gateway: images that take long to decode or would take hundreds of
// megabytes, as the store's logo and two gateways' logos. The payment goes on as if they were
// missing: no exchange waits for them, and each logo stays empty on its placeholder.

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>

#include "E2ETestSupport.h"
#include "kestrova/core/ImageLoading.h"
#include "kestrova/platform/uikit/ImageDecodeQueue.h"
#include "support/ImageFixtures.h"
#include "support/Sanitizers.h"

using kestrova::platform::ImageDecodeQueue;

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

    // A payment from its start to the gateway's page, with Pay tapped once every logo has been
    // downloaded; then paid on that page. Returns the real seconds from the start to the page
    // loaded (a fraction of a second without logos). The customer's steps wait for the network to
    // go quiet, so any time the network thread spends on a logo falls in here.
    double secondsToThePage() {
        const auto started = std::chrono::steady_clock::now();
        demo::Checkout& checkout = readyToPay();
        EXPECT_TRUE(automation::runUntil([&] { return logosDownloaded(); })) << transcript();
        EXPECT_TRUE(checkout.tapPay()) << transcript();
        auto page = std::dynamic_pointer_cast<KestrovaWebViewController>(demo::frontScreen());
        if (!page || !page->wkWebView) {
            ADD_FAILURE() << "no gateway page: " << transcript();
            return 1e9;
        }
        auto web = page->wkWebView;
        EXPECT_TRUE(
            automation::runUntil([&] { return !web->isLoading() && !web->pageContent().empty(); }));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(checkout.followGatewayLink("Pay")) << transcript();
        return took.count();
    }
};

// A progressive JPEG of 5,000 scans (each a pass over every block for the decoder) held the gateway
// page's request back by a minute and a half when it was decoded on the network thread.
TEST_F(HostileLogosTest, LogosThatTakeLongToDecodeHoldUpNoPage) {
    const std::string slow = test_support::progressiveJPEG(2048, 2048, 5000);
    serveLogos({slow, slow, slow});
    EXPECT_LT(secondsToThePage(), test_support::allowingForSanitizers(5.0))
        << "the payment waited for the logos";
    ASSERT_TRUE(checkout_);
    const CheckoutOutcome outcome = checkout_->finish(2);
    expectSimulatorsTransaction(outcome, "VALID", "bkash");
    // A decode under way when the screens went runs to its end (on a busy machine, past the
    // payment's); the logos still queued are dropped at their turn. None is left after that.
    EXPECT_TRUE(automation::runUntil([] { return pendingImageLoadsForTesting() == 0; }, 120))
        << pendingImageLoadsForTesting() << " image loads still pending";
}

// Whatever the decoder is doing, the payment never waits for it: here every logo waits for a
// decoder that is held until the payment has ended. By then the screens are gone, so their logos
// are dropped undecoded.
TEST_F(HostileLogosTest, APaymentNeverWaitsForTheImageDecoder) {
    kestrova::platform::ImageDecodeQueue::shared().holdForTesting(true);
    EXPECT_LT(secondsToThePage(), test_support::allowingForSanitizers(5.0));
    ASSERT_TRUE(checkout_);
    const CheckoutOutcome outcome = checkout_->finish(2);
    expectSimulatorsTransaction(outcome, "VALID", "bkash");
    EXPECT_GE(pendingImageLoadsForTesting(), 3u) << "the logos did not wait for the decoder";
    kestrova::platform::ImageDecodeQueue::shared().holdForTesting(false);
    EXPECT_TRUE(automation::runUntil([] { return pendingImageLoadsForTesting() == 0; }));
    EXPECT_EQ(imageCache().object(sim().baseURL(gateway_sim::Host::LivePayment) + kLogoPaths[0]),
              nullptr);
}

// Three logos that would each decode into 146 to 259 MB: refused from their headers, the payment
// unaffected.
TEST_F(HostileLogosTest, LogosOverTheMemoryBudgetAreRefusedAndThePaymentGoesOn) {
    serveLogos({test_support::zeroPNG(4096, 4096, 16, 6), test_support::gifDeclaring(4096, 4096),
                test_support::progressiveJPEG(4096, 4096, 2000)});
    EXPECT_LT(secondsToThePage(), test_support::allowingForSanitizers(5.0));
    ASSERT_TRUE(checkout_);
    const CheckoutOutcome outcome = checkout_->finish(2);
    expectSimulatorsTransaction(outcome, "VALID", "bkash");
    for (const std::string& path : kLogoPaths) {
        EXPECT_EQ(imageCache().object(sim().baseURL(gateway_sim::Host::LivePayment) + path),
                  nullptr)
            << path;
    }
}

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// An Adam7 grey PNG of 4000 x 4000 behind as many empty deflate blocks with codes of their own as
// the old allowances took (4,096 ahead of its rows and one per 512 bytes of them), 0.5 MB: each
// cost the decoder 0.15 to 0.32 s, and a checkout whose every logo was one 0.98 s of processor
// time. Logos past the caps are refused from their header: the three cost the process next to
// nothing once downloaded, and the payment goes on.
TEST_F(HostileLogosTest, LogosPastTheCapsCostTheDecoderNothing) {
    const std::uint32_t side = 4000;
    const std::string rows(test_support::filteredRowBytes(side, side, 8, 0, true), '\0');
    const std::string logo =
        test_support::pngOfZlib(side, side, 8, 0, true, test_support::runsStream(rows, 4096, 516));
    serveLogos({logo, logo, logo});
    ImageDecodeQueue::shared().holdForTesting(true);
    demo::Checkout& checkout = readyToPay();
    // All three downloaded and waiting for the decoder, which then does nothing else.
    ASSERT_TRUE(automation::runUntil(
        [] { return ImageDecodeQueue::shared().unfinishedForTesting() >= 3; }, 10))
        << ImageDecodeQueue::shared().unfinishedForTesting() << transcript();
    const double started = processSeconds();
    ImageDecodeQueue::shared().holdForTesting(false);
    ASSERT_TRUE(automation::runUntil([] { return pendingImageLoadsForTesting() == 0; }));
    // Well under a millisecond for the three; ten times a busy machine's figure is allowed.
    EXPECT_LE(processSeconds() - started, test_support::farAbove(0.005))
        << "the process's processor time from the decoder's start to the three logos dealt with";
    std::shared_ptr<KestrovaWebViewController> page;
    ASSERT_NO_FATAL_FAILURE(openGatewayPage(checkout, page));
    ASSERT_TRUE(checkout.followGatewayLink("Pay")) << transcript();
    expectSimulatorsTransaction(checkout.finish(2), "VALID", "bkash");
    for (const std::string& path : kLogoPaths) {
        EXPECT_EQ(imageCache().object(sim().baseURL(gateway_sim::Host::LivePayment) + path),
                  nullptr)
            << path;
    }
}

}  // namespace
}  // namespace kestrova::e2e
