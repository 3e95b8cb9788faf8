// The payment screen's logos are asked for as soon as the session reply names them, beside the
// rest of the start, so that the screen shows them as it is pushed: no logo waits for a request
// sent after the push, none is asked for twice, and a start that fails or a checkout that ends
// lets go of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "E2ETestSupport.h"
#include "kestrova/core/ImagePrefetch.h"
#include "kestrova/core/ImageSession.h"
#include "kestrova/gateways/GatewayLogoView.h"
#include "kestrova/platform/foundation/RunLoop.h"

namespace kestrova::e2e {
namespace {

// What the payment screen shows first with the simulator's gateways: the store's logo and the
// tiles of mobile and internet banking (the other cards' grid opens from a button).
const std::vector<std::string> kFirstLogos = {
    "/gw/images/store.png",     "/gw/images/bkash.png",    "/gw/images/nagad.png",
    "/gw/images/rocket.png",    "/gw/images/citytouch.png", "/gw/images/bracbank.png"};

class LogoPrefetchTest : public CheckoutTest {
protected:
    // A GET of an image: the payment screen's HEAD that keeps its connection (a real-time wait
    // on a busy machine may let one out) downloads nothing.
    static bool isImageDownload(const gateway_sim::RecordedRequest& request) {
        return isImageRequest(request) && request.method == "GET";
    }

    static std::size_t imagesAskedFor() {
        const auto all = sim().requests();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), isImageDownload));
    }

    static bool firstLogosAskedFor() {
        return std::all_of(kFirstLogos.begin(), kFirstLogos.end(),
                           [](const std::string& path) { return !sim().requests(path).empty(); });
    }

    // The payment screen's store logo and every gateway tile on it show an image.
    static bool logosShown() {
        const auto screen = paymentScreen();
        if (!screen || !screen->merchantLogo()->image()) return false;
        const auto tiles = automation::findViews<GatewayLogoView>(screen->view());
        return !tiles.empty() && std::all_of(tiles.begin(), tiles.end(),
                                             [](const auto& tile) { return tile->image() != nullptr; });
    }

    // Starts the payment and lets the splash come up, without waiting for the start's exchanges.
    void startWithoutWaiting() {
        kestrova::platform::RunLoop::main().perform([&] { payment_->start(screen_->host, true); });
        automation::advance(1);
    }
};

// The start's last exchange is held until the first logos have been asked for: they leave while
// the splash is still up, and the screen shows them when it comes, with no request after it.
TEST_F(LogoPrefetchTest, TheLogosArriveBeforeThePaymentScreenAndShowWithIt) {
    sim().script(customerPath("get_offer"), {.heldUntilCleared = true, .stallAfterHandling = true});
    demo::Checkout& checkout = newCheckout();
    startWithoutWaiting();
    ASSERT_TRUE(automation::runUntil([] { return !sim().requests(customerPath("get_offer")).empty(); }, 10))
        << transcript();
    EXPECT_TRUE(automation::runUntil(firstLogosAskedFor, 10))
        << "the logos were not asked for before the payment screen";
    EXPECT_FALSE(paymentScreen()) << "the start did not wait for its last exchange";
    // Downloaded, and held undecoded for the views.
    ASSERT_TRUE(automation::runUntil([] { return ImageTurn::runningForTesting() == 0; }, 10));
    EXPECT_GT(ImagePrefetch::heldBytesForTesting(), 0u);
    const std::size_t beforeThePush = imagesAskedFor();

    sim().clearScripts();
    ASSERT_TRUE(automation::runUntil([] { return paymentScreen() != nullptr; }, 10)) << transcript();
    checkout.wait(1);  // the push's transition
    ASSERT_TRUE(checkout.openTab(1)) << transcript();
    EXPECT_TRUE(automation::runUntil(logosShown, 10)) << "the logos are not on the screen";
    EXPECT_EQ(imagesAskedFor(), beforeThePush) << "a logo was asked for after the push";
    for (const std::string& path : kFirstLogos) {
        const auto asked = sim().requests(path);
        EXPECT_EQ(std::count_if(asked.begin(), asked.end(), isImageDownload), 1) << path;
    }

    // The checkout's end drops the bytes.
    ASSERT_TRUE(checkout.tapClose()) << transcript();
    EXPECT_EQ(checkout.finish().ending, Ending::NotCalled) << transcript();
    expectNoScreensKept();
    EXPECT_EQ(ImagePrefetch::heldBytesForTesting(), 0u);
    EXPECT_EQ(ImagePrefetch::addressesForTesting(), 0u);
}

// Logos that the server holds past the push still show when they come, within the images' own
// bounds: the views joined their downloads and take them whenever they end. (A wait that waits
// for the network to be idle first, as the demonstration host's `wait` does, would instead hold
// the test past the images' 10 s without progress, and they would fail.)
TEST_F(LogoPrefetchTest, LogosThatComeAfterTheScreenShowWhenTheyCome) {
    for (const std::string& path : kFirstLogos)
        sim().script(path, {.heldUntilCleared = true, .stallAfterHandling = true});
    demo::Checkout& checkout = newCheckout();
    startWithoutWaiting();
    ASSERT_TRUE(automation::runUntil([] { return paymentScreen() != nullptr; }, 10)) << transcript();
    // The customer looks at the screen (its clock moves; the downloads are held meanwhile), and
    // opens the internet banking tab.
    automation::advance(3);
    ASSERT_TRUE(automation::tapSegment(paymentScreen()->segmentControl(), 1));
    automation::advance(3);
    ASSERT_TRUE(automation::runUntil(firstLogosAskedFor, 10));
    EXPECT_FALSE(logosShown());
    sim().clearScripts();
    EXPECT_TRUE(automation::runUntil(logosShown, 10)) << "a late logo is not on the screen";
    for (const std::string& path : kFirstLogos) {
        const auto asked = sim().requests(path);
        EXPECT_EQ(std::count_if(asked.begin(), asked.end(), isImageDownload), 1) << path;
    }
    ASSERT_TRUE(checkout.tapClose()) << transcript();
    EXPECT_EQ(checkout.finish().ending, Ending::NotCalled) << transcript();
}

// A start that fails after its session cancels the logos it was fetching: their connections are
// freed at once, though the server still holds them.
TEST_F(LogoPrefetchTest, AFailedStartLetsGoOfItsLogos) {
    for (const std::string& path : kFirstLogos) sim().script(path, {.heldUntilCleared = true});
    // The failure comes once the logos have reached the simulator, half a second later on the
    // customer's clock.
    delaysOnTheTestsClock();
    sim().script(customerPath("get_emi"),
                 {.status = 500, .body = "Internal Server Error", .delaySeconds = 0.5,
                  .delayOnTestsClock = true, .contentType = "text/plain"});
    demo::Checkout& checkout = newCheckout();
    startWithoutWaiting();
    ASSERT_TRUE(automation::runUntil(
        [] { return firstLogosAskedFor() && !sim().requests(customerPath("get_emi")).empty(); },
        10))
        << transcript();
    automation::advance(0.5);
    ASSERT_TRUE(automation::runUntil([] { return automation::presentedAlert() != nullptr; }, 10))
        << transcript();
    ASSERT_TRUE(firstLogosAskedFor());
    EXPECT_EQ(ImagePrefetch::addressesForTesting(), 0u);
    // (Held by the server, they would otherwise run until their 10 s without progress.)
    EXPECT_TRUE(automation::runUntil([] { return ImageTurn::runningForTesting() == 0; }, 2))
        << "the failed start still downloads " << ImageTurn::runningForTesting() << " logos";
    EXPECT_EQ(exchangesSeen().back().path, customerPath("get_emi"));
    ASSERT_TRUE(checkout.tapAlertButton());
    EXPECT_EQ(checkout.finish().ending, Ending::NotCalled) << transcript();
    sim().clearScripts();
}

}  // namespace
}  // namespace kestrova::e2e
