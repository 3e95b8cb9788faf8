// The session's countdown reaches its end while the customer waits under a loader (the gateway
// holding the exchange): the screens close as they do anywhere else before a payment page was
// opened, with the toast over the host's screen, no alert waiting for an OK, and the host not
// called.

#include <gtest/gtest.h>

#include <functional>

#include "E2ETestSupport.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UITextField.h"

namespace kestrova::e2e {
namespace {

using SessionEndUnderALoaderTest = CheckoutTest;

TEST_F(SessionEndUnderALoaderTest, TheEndUnderEachLoaderClosesTheScreensWithTheToast) {
    struct Case {
        const char* loader;
        std::string path;                 // the exchange the gateway holds
        std::function<void()> putItUp;    // the customer's step that waits for it
    };
    const auto tapVerify = [this] {
        auto page = cardPage();
        ASSERT_TRUE(page);
        screen_->window->layoutIfNeeded();
        automation::backspace(page->tfMobileNumber(),
                              static_cast<int>(page->tfMobileNumber()->text().size()));
        ASSERT_TRUE(automation::typeText(page->tfMobileNumber(), "01711000000"))
            << automation::dumpViewTree();
        ASSERT_TRUE(automation::tap(page->confirmBtn())) << automation::dumpViewTree();
    };
    const auto payByCard = [this] {
        demo::Checkout& checkout = *checkout_;
        ASSERT_TRUE(checkout.skipLogin()) << transcript();
        ASSERT_TRUE(checkout.typeCard(demo::NewCard{.number = "4111111111111111"})) << transcript();
        ASSERT_TRUE(checkout.closeKeyboard()) << transcript();
        ASSERT_TRUE(automation::tap(paymentScreen()->buttonPay())) << automation::dumpViewTree();
    };
    // In a session of one minute the exchange's own bound (60 s) passes first: its failure alert
    // is up when the session ends.
    const Case cases[] = {
        {"Sending an OTP to your phone…", customerPath("send_checkout_otp"), tapVerify},
        {"Processing your card payment…", customerPath("transact"), payByCard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loader);
        startAfresh();
        sim().configure([](gateway_sim::SimulatorConfig& config) { config.timeoutMinutes = 1; });
        demo::Checkout& checkout = newCheckout();
        ASSERT_TRUE(checkout.start()) << transcript();
        sim().script(c.path, {.heldUntilCleared = true});
        ASSERT_NO_FATAL_FAILURE(c.putItUp());
        ASSERT_TRUE(automation::runUntil([&] { return !sim().requests(c.path).empty(); }, 10));
        automation::advance(0.05);
        ASSERT_TRUE(QelLoader::shared()->isAnimating);
        ASSERT_EQ(QelLoader::shared()->statusText, std::optional<std::string>(c.loader));
        // The customer's time runs on to the session's end, the gateway still holding the reply.
        auto& loop = kestrova::platform::RunLoop::main();
        const double from = loop.now();
        while (loop.now() - from < 65 && screen_->host->presentedViewController()) {
            // The network between steps, but not the reply the gateway holds.
            automation::runUntil(automation::isIdle, kAnswered);
            automation::advance(0.25);
        }
        checkout.transcript().look();
        EXPECT_FALSE(automation::presentedAlert()) << transcript();
        EXPECT_FALSE(screen_->host->presentedViewController()) << transcript();
        EXPECT_EQ(toastsShown(), std::vector<std::string>{"Transaction session time exceeded"})
            << transcript();
        sim().clearScripts();
        EXPECT_EQ(checkout.finish().ending, Ending::NotCalled) << transcript();
        EXPECT_EQ(checkout.hostCalls(), 0);
    }
}

}  // namespace
}  // namespace kestrova::e2e
