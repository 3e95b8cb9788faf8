// The check of a payment's result belongs to this checkout. It asks the gateway only about the
// session this checkout opened (never the one an earlier checkout stored), and while it runs it
// owns the screens: the keyboard goes down with the pages it served, and nothing new leaves them.

#include <gtest/gtest.h>

#include "E2ETestSupport.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/core/Enums.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/platform/automation/Actions.h"
#include "kestrova/platform/automation/TextInput.h"
#include "kestrova/platform/automation/ViewQuery.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UIKeyboard.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "kestrova/widgets/QelOTPViews.h"
#include "support/Sanitizers.h"

namespace kestrova::e2e {
namespace {

class ResultCheckOwnershipTest : public CheckoutTest {
protected:
    static void postResultAvailable() {
        kestrova::platform::NotificationCenter::defaultCenter().post(
            transactionResultAvailableNotification);
    }

    // Order 1 (T-1, 1500 BDT), paid on its gateway's page: its session is the one stored.
    void payOrderOne() {
        const CheckoutOutcome paid = run({}, "T-1");
        ASSERT_EQ(paid.ending, Ending::Result) << transcript();
        ASSERT_EQ(paid.details->status, "VALID");
        ASSERT_EQ(paid.details->tran_id, "T-1");
        ASSERT_EQ(dataHandler().sessionKey(), paid.details->sessionkey);
    }

    // The host starts a payment from an event of its own and the presentation completes: from
    // here the library hears the host's notification.
    void startPresented() {
        kestrova::platform::RunLoop::main().perform(
            [&] { payment_->start(screen_->host, true); });
        automation::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    }
};

// Order 1 is paid; the host starts order 2 (T-2, 900 BDT) and posts its notification while order
// 2's splash is still opening its session: at once after the presentation, or 1 s into a 2 s
// session exchange (a late push about order 1, or a host that posts at its start). There is
// nothing of order 2 to ask about yet: the host is not called, order 2's session reply is not
// dropped, and once order 2 opened a payment page its ending asks the gateway about order 2.
TEST_F(ResultCheckOwnershipTest, TheNotificationBeforeThisCheckoutsSessionAsksAboutNoOtherOrder) {
    const std::pair<bool, const char*> moments[] = {
        {false, "at once after the presentation"},
        {true, "1 s into a 2 s session exchange"}};
    for (const auto& [intoTheExchange, moment] : moments) {
        SCOPED_TRACE(moment);
        startAfresh();
        ASSERT_NO_FATAL_FAILURE(payOrderOne());
        const std::string orderOnesSession = *dataHandler().sessionKey();
        sim().clearRequests();

        // The session's reply is held in both cases, 2 s on the test's clock: however long the
        // presentation's own work takes on a busy machine, the exchange ends when the clock says.
        delaysOnTheTestsClock();
        sim().script(kSessionPath,
                     {.delaySeconds = 2, .delayOnTestsClock = true, .stallAfterHandling = true});
        demo::Checkout& checkout = newCheckout({}, "T-2");
        payment_->integrationInformation()->totalAmount = 900;
        ::testing::internal::CaptureStderr();
        startPresented();
        if (intoTheExchange) {
            ASSERT_TRUE(automation::runUntil([] { return sim().heldCount() == 1; }, kAnswered));
            letTimePass(1, kAnswered);
            ASSERT_FALSE(paymentScreen()) << "the session answered before the notification";
        }
        postResultAvailable();
        bool screenCame = false;
        letTimePass(20, kAnswered, [&] {
            return screenCame = paymentScreen() || automation::presentedAlert() ||
                                !sim().requests(kQueryPath).empty();
        });
        automation::runUntilIdle();
        const std::string printed = ::testing::internal::GetCapturedStderr();
        sim().clearScripts();
        ASSERT_TRUE(screenCame) << transcript();
        EXPECT_EQ(checkout.hostCalls(), 0) << "the host was called with order 1's answer";
        EXPECT_TRUE(sim().requests(kQueryPath).empty()) << "the gateway was asked about order 1";
        EXPECT_NE(printed.find("Kestrova: the result notification came before this checkout"),
                  std::string::npos)
            << printed;
        if (!paymentScreen()) {
            ADD_FAILURE() << "order 2's session reply was dropped\n" << transcript();
            continue;
        }

        // Order 2's own payment page; the host's notification then ends it.
        ASSERT_TRUE(checkout.openTab(1) && checkout.chooseGateway("bkash") && checkout.tapPay())
            << checkout.problem() << transcript();
        ASSERT_TRUE(std::dynamic_pointer_cast<KestrovaWebViewController>(demo::frontScreen()));
        postResultAvailable();
        const CheckoutOutcome outcome = checkout.finish();
        ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
        EXPECT_EQ(outcome.hostCalls, 1);
        EXPECT_EQ(outcome.details->tran_id, "T-2");
        EXPECT_EQ(outcome.details->currency_amount, "900.00");
        EXPECT_EQ(outcome.details->status, "UNATTEMPTED");
        EXPECT_EQ(outcome.details->sessionkey, sim().lastSessionKey());
        EXPECT_NE(outcome.details->sessionkey, orderOnesSession);
        const auto asked = sim().requests(kQueryPath);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].value("sessionkey"), sim().lastSessionKey());
    }
}

// The one-time password's page is up with its first box focused when the host posts its
// notification. The check takes the screens: the keyboard goes down, and what the customer types
// next sends nothing (the code's check never reaches the gateway). Once the check has ended the
// checkout, no keyboard stays over the host's screen, and the host is called once.
TEST_F(ResultCheckOwnershipTest, ACodeTypedUnderTheCheckSendsNothing) {
    demo::Checkout& checkout = newCheckout();
    ASSERT_TRUE(checkout.start()) << transcript();
    ASSERT_TRUE(checkout.openTab(0)) << transcript();
    auto page = cardPage();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->getVisibleView(), viewTag(CardViewUIType::LOGIN_VIEW));
    kestrova::platform::UIApplication::shared().keyWindow()->layoutIfNeeded();
    ASSERT_EQ(page->tfMobileNumber()->text(), "01711000000");
    const auto verify = automation::tap(page->confirmBtn());
    ASSERT_TRUE(verify) << verify.message;
    checkout.wait(kestrova::platform::UIViewController::animatedTransitionDuration);
    ASSERT_EQ(page->getVisibleView(), viewTag(CardViewUIType::OTP_VIEW_LOGIN)) << transcript();
    const auto code = sim().lastOneTimePassword("01711000000");
    ASSERT_TRUE(code && code->size() == 6);
    const auto boxes = automation::findViews<kestrova::platform::UITextField>(page->qelOTPVIEW());
    const auto focusedBox = [&]() -> std::shared_ptr<kestrova::platform::UITextField> {
        for (const auto& box : boxes) {
            if (box->isFirstResponder()) return box;
        }
        return nullptr;
    };
    const auto firstBox = std::dynamic_pointer_cast<kestrova::platform::UITextField>(
        page->qelOTPVIEW()->viewWithTag(1));
    ASSERT_TRUE(firstBox);
    if (!focusedBox()) {
        const auto tapped = automation::tap(firstBox);  // the customer taps the first box
        ASSERT_TRUE(tapped) << tapped.message;
    }
    ASSERT_TRUE(focusedBox()) << "the code's first box has no focus";
    ASSERT_TRUE(kestrova::platform::UIKeyboard::isVisible());

    // The check's answer comes 2 s later on the customer's clock: the customer types meanwhile.
    delaysOnTheTestsClock();
    sim().script(kQueryPath,
                 {.delaySeconds = 2, .delayOnTestsClock = true, .stallAfterHandling = true});
    postResultAvailable();
    int typed = 0;
    for (char digit : *code) {
        auto box = focusedBox();
        if (!box) {
            // No keyboard: the customer taps the first box, under the check's overlay.
            EXPECT_FALSE(automation::tap(firstBox)) << "a box took a tap under the check";
            continue;
        }
        (void)automation::typeText(box, std::string(1, digit));
        ++typed;
    }
    EXPECT_EQ(typed, 0) << "the keyboard typed under the check's overlay";
    const CheckoutOutcome outcome = checkout.finish();
    sim().clearScripts();
    EXPECT_TRUE(sim().requests(customerPath("verify_checkout_otp")).empty())
        << "the code was sent during the check";
    EXPECT_FALSE(dataHandler().existingUser());
    EXPECT_FALSE(kestrova::platform::UIKeyboard::isVisible())
        << "a keyboard stays over the host's screen";
    EXPECT_EQ(kestrova::platform::UIResponder::currentFirstResponder(), nullptr);
    ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
    EXPECT_EQ(outcome.hostCalls, 1);
    EXPECT_EQ(outcome.details->tran_id, "E2E-1");
    EXPECT_EQ(outcome.details->status, "UNATTEMPTED");
}

// The result page caught, the page takes no touch, and the check leaves a frame later, the page's
// loading stopped, beside the page's close: it waits for no animation. The host hears of the
// answer once, after the screens have gone.
TEST_F(ResultCheckOwnershipTest, TheCheckLeavesAsTheResultPageIsCaughtBesideThePagesClose) {
    demo::Checkout& checkout = readyToPay();
    std::shared_ptr<KestrovaWebViewController> page;
    ASSERT_NO_FATAL_FAILURE(openGatewayPage(checkout, page));
    const auto web = page->wkWebView;
    ASSERT_TRUE(automation::followLink(*web, "Pay"));
    ASSERT_TRUE(automation::runUntil([&] { return page->hasReachedResultPage(); }));
    EXPECT_FALSE(page->view()->isUserInteractionEnabled()) << "the page takes touches";
    automation::advance(1.0 / 60);
    ASSERT_TRUE(automation::runUntil([&] { return !sim().requests(kQueryPath).empty(); }, 10))
        << "the check waited for the page's close animation";
    EXPECT_FALSE(web->isLoading()) << "the page still loads under the check";
    EXPECT_TRUE(automation::runUntil([] { return automation::isIdle(); }));
    EXPECT_EQ(checkout.hostCalls(), 0) << "the host heard before the screens had gone";
    const CheckoutOutcome outcome = checkout.finish();
    ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
    EXPECT_EQ(outcome.hostCalls, 1);
    EXPECT_EQ(outcome.details->status, "VALID");
    EXPECT_EQ(sim().requests(kQueryPath).size(), 1u);
    EXPECT_FALSE(uiHandler().mainNavigationController);
}

}  // namespace
}  // namespace kestrova::e2e
