// The pay button's dispatch against the simulator (a new card, a saved card, a gateway's page),
// the card replies' pages and toasts, the information page, and the end of a payment from the
// result page to the host.

#include <gtest/gtest.h>

#include <chrono>

#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/ImageLoading.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/flow/FlowTestSupport.h"
#include "kestrova/platform/foundation/Timer.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"
#include "support/InputDriver.h"

namespace kestrova::testing {
namespace {

using Ops = std::vector<std::string>;

class PaymentDispatchTest : public FlowTest {
protected:
    // Taps the pay button as the customer would (a page has switched it on).
    void tapPay() {
        ASSERT_TRUE(home()->buttonPay()->isEnabled()) << "no page switched the pay button on";
        ASSERT_TRUE(test_support::tap(home()->buttonPay())) << test_support::dumpViewTree();
    }

    // Types the card on the card page and taps the pay button.
    void payWithTypedCard(const TypedCard& card = {}) {
        ASSERT_TRUE(typeCard(card));
        tapPay();
    }

    // Waits for the card payment's reply, told by its toast.
    bool waitForToast(const std::string& text) {
        return waitFor([&] {
            const auto shown = toasts();
            return std::find(shown.begin(), shown.end(), text) != shown.end();
        });
    }

    void selectMobileBanking(std::size_t tile) {
        ASSERT_TRUE(test_support::tapSegment(home()->segmentControl(), 1)) << test_support::dumpViewTree();
        test_support::advance(1);
        ASSERT_TRUE(pickGateway(PaymentMethod::MobileBanking, tile));
    }

    // Lets the result page's end run: the page closes, then the query, then the screens.
    void finishPayment() {
        ASSERT_TRUE(waitFor([&] { return webPage() && webPage()->hasReachedResultPage(); }));
        EXPECT_TRUE(sim().requests(kQueryPath).empty()) << "no query while the page is up";
        test_support::advance(kTransition);
        EXPECT_FALSE(webPage());
        ASSERT_TRUE(waitFor([&] { return !hostDelegate->results.empty() ||
                                          (navigation() && navigation()->isBeingDismissed()); }));
        test_support::advance(1);
        EXPECT_FALSE(host()->presentedViewController());
    }
};

TEST_F(PaymentDispatchTest, AGatewayPaidOnItsPageReachesTheHostOnce) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    selectMobileBanking(0);  // bkash
    tapPay();
    test_support::advance(kTransition);
    auto page = webPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->urlString, dataHandler().mobileBankingGW->at(0)->redirectGatewayURL);
    ASSERT_TRUE(followLink("pay"));
    finishPayment();

    ASSERT_EQ(hostDelegate->results.size(), 1u);
    const auto& details = hostDelegate->results[0];
    ASSERT_TRUE(details);
    EXPECT_EQ(details->status, "VALID");
    EXPECT_EQ(details->card_type, "BKASH-bkash");
    EXPECT_EQ(details->sessionkey, sim().lastSessionKey());
    EXPECT_EQ(sim().requests(kQueryPath).size(), 1u);
}

// Every logo on the gateway's host trickles in one byte every two seconds, holding a connection
// each. The gateway's page, on that host too, loads at once all the same: images have connections
// of their own. (It once waited for a free one until the logos' deadline, two minutes.)
TEST_F(PaymentDispatchTest, LogosThatTrickleInDoNotHoldTheGatewaysPageBack) {
    const std::string logo = "\x89PNG\r\n\x1a\n";
    std::size_t logos = 1;
    sim().script("/gw/images/store.png", {.body = logo, .dripIntervalSeconds = 2});
    for (const auto& gateway : sim().config().gateways) {
        sim().script("/gw/images/" + gateway.name + ".png",
                     {.body = logo, .dripIntervalSeconds = 2});
        ++logos;
    }
    ASSERT_GE(logos, 7u);
    imageCache().removeAllObjects();  // logos an earlier payment left in the cache
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    const auto trickling = [&] {
        std::size_t n = 0;
        for (const auto& r : sim().requests()) n += r.path.rfind("/gw/images/", 0) == 0;
        return n;
    };
    ASSERT_TRUE(waitFor([&] { return trickling() >= 6; })) << trickling() << " logos asked for";

    selectMobileBanking(0);
    tapPay();
    test_support::advance(kTransition);
    const auto tapped = std::chrono::steady_clock::now();
    ASSERT_TRUE(followLink("pay"));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - tapped).count(),
              5.0);
    EXPECT_GE(kestrova::platform::URLSession::openTaskCount(), 6u)
        << "the logos are still on their way";
    finishPayment();
    ASSERT_EQ(hostDelegate->results.size(), 1u);
}

TEST_F(PaymentDispatchTest, EachGridOpensItsSelectedGatewaysPage) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
    auto screen = home();
    // The card page's "Other Cards" shows its grid of other cards in place of the form.
    ASSERT_TRUE(test_support::tap(cardsPage()->otherCardsBtn())) << test_support::dumpViewTree();
    ASSERT_EQ(cardsPage()->getVisibleView(), 7);
    struct Case {
        const char* what;
        int page;
        PaymentMethod method;
    };
    for (const Case& c : {Case{"other cards", 0, PaymentMethod::OtherCards},
                          Case{"internet banking", 2, PaymentMethod::InternetBanking},
                          Case{"mobile banking", 1, PaymentMethod::MobileBanking}}) {
        SCOPED_TRACE(c.what);
        test_support::swipeToPage(*screen->pagerScroll(), c.page);
        test_support::advance(1);
        EXPECT_EQ(screen->paymentMethod, c.method);
        ASSERT_TRUE(pickGateway(c.method, 1));
        tapPay();
        test_support::advance(kTransition);
        ASSERT_TRUE(webPage());
        EXPECT_EQ(webPage()->urlString, gridSelection(c.method)->redirectGatewayURL);
        EXPECT_EQ(webPage()->delegate.lock(), screen);
        ASSERT_TRUE(test_support::tap(webPage()->butttonClose));
        test_support::advance(kTransition);
        EXPECT_EQ(host()->presentedViewController(), navigation()) << "the payment stays open";
    }
}

TEST_F(PaymentDispatchTest, ACancelledPaymentReachesTheHostAsCancelled) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    selectMobileBanking(1);
    tapPay();
    test_support::advance(kTransition);
    ASSERT_TRUE(followLink("cancel"));
    finishPayment();
    ASSERT_EQ(hostDelegate->results.size(), 1u);
    ASSERT_TRUE(hostDelegate->results[0]);
    EXPECT_EQ(hostDelegate->results[0]->status, "CANCELLED");
}

TEST_F(PaymentDispatchTest, ReachingTheResultPageStopsTheCountdown) {
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.timeoutMinutes = 1; });
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    ASSERT_TRUE(home()->sessionTimer && home()->sessionTimer->isValid());
    test_support::advance(50);  // ten seconds of the session are left when the customer pays
    selectMobileBanking(0);
    tapPay();
    test_support::advance(kTransition);
    ASSERT_TRUE(followLink("pay"));
    ASSERT_TRUE(waitFor([&] { return webPage() && webPage()->hasReachedResultPage(); }));
    EXPECT_FALSE(home()->sessionTimer->isValid());
    auto screen = home();
    const auto left = screen->timeOutInSeconds;
    // The session's minute runs out while the query meets server errors: nothing closes the
    // screens but the query's end.
    sim().script(kQueryPath, {.status = 500, .body = "busy", .contentType = "text/plain"});
    ::testing::internal::CaptureStderr();
    for (int second = 0; second < 20; ++second) {
        test_support::runUntilIdle();
        test_support::advance(1);
    }
    EXPECT_FALSE(test_support::presentedAlert());
    EXPECT_TRUE(hostDelegate->results.empty());
    EXPECT_EQ(host()->presentedViewController(), navigation());
    sim().clearScripts();
    const auto answered = [&] {
        return !hostDelegate->results.empty() || navigation()->isBeingDismissed();
    };
    for (int second = 0; second < 10 && !answered(); ++second) {
        test_support::runUntilIdle();
        if (!answered()) test_support::advance(1);
    }
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(waitFor(answered));
    test_support::advance(1);
    ASSERT_EQ(hostDelegate->results.size(), 1u);
    EXPECT_TRUE(hostDelegate->results[0]);
    EXPECT_EQ(screen->timeOutInSeconds, left) << "no tick after the result page";
}

// A payment that reached its result page is settled. While its result is asked for, even with
// the loader taken away, Pay opens no gateway page a second time and the close waits for the
// query; the query's answer ends the payment once.
TEST_F(PaymentDispatchTest, AfterTheResultPageNeitherPayNorCloseActsUntilTheQueryAnswers) {
    std::function<void(std::shared_ptr<TransactionQueryBySessionIdResponseModel>)> answer;
    setTransactionQueryForTesting(
        [&answer](const TransactionQueryBySessionRequestModel&,
                  std::function<void(std::shared_ptr<TransactionQueryBySessionIdResponseModel>)> success,
                  std::function<void(std::optional<std::string>)>) { answer = std::move(success); });
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    selectMobileBanking(0);
    tapPay();
    test_support::advance(kTransition);
    ASSERT_TRUE(followLink("pay"));
    ASSERT_TRUE(waitFor([&] { return webPage() && webPage()->hasReachedResultPage(); }));
    test_support::advance(kTransition);
    ASSERT_TRUE(waitFor([&] { return static_cast<bool>(answer); }));
    ASSERT_FALSE(webPage());

    QelLoader::shared()->hideLoader();
    home()->payButtonTapped(nullptr);
    test_support::advance(kTransition);
    EXPECT_FALSE(webPage()) << "the gateway's page was offered again";
    home()->closeButtonTapped(nullptr);
    test_support::advance(kTransition);
    EXPECT_EQ(host()->presentedViewController(), navigation()) << "closed under the query";
    EXPECT_TRUE(hostDelegate->results.empty());

    answer(std::make_shared<TransactionQueryBySessionIdResponseModel>());
    test_support::advance(1);
    EXPECT_FALSE(host()->presentedViewController());
    EXPECT_EQ(hostDelegate->results.size(), 1u);
}

TEST_F(PaymentDispatchTest, ANewCardIsSentAndItsPageOpened) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
    setCustomerSessionForTesting(std::nullopt);  // a guest
    payWithTypedCard();
    ASSERT_TRUE(waitForToast("Please complete your payment"));

    auto sent = sim().requests(customerPath("transact"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].keys(), (Ops{"reg_id", "enc_key", "token", "card_no", "expiry", "card_cvv",
                                   "name", "save", "session_key", "is_emi", "emi_tenure",
                                   "emi_bank_id", "offer_id", "is_offer", "need_json", "lang"}));
    EXPECT_EQ(sent[0].value("token"), "");
    EXPECT_EQ(sent[0].value("card_no"), "4111 1111 1111 1111");
    EXPECT_EQ(sent[0].value("session_key"), dataHandler().loginSessionId());
    EXPECT_EQ(sent[0].value("need_json"), "1");
    EXPECT_EQ(sent[0].value("card_cvv"), "123");
    EXPECT_FALSE(home()->cardPaymentData.cvv) << "the card's data is dropped once sent";
    EXPECT_FALSE(home()->cardPaymentData.cardNumber);

    // The "moto" reply names the card's page by its address; paying there ends the payment.
    test_support::advance(kTransition);
    auto page = webPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->urlString);
    EXPECT_NE(page->urlString->find("method=card"), std::string::npos);
    ASSERT_TRUE(followLink("pay"));
    finishPayment();
    ASSERT_EQ(hostDelegate->results.size(), 1u);
    EXPECT_EQ(hostDelegate->results[0]->status, "VALID");
}

TEST_F(PaymentDispatchTest, ANewCardTypedOnTheCardPageIsPaidThroughThePayButtonToTheHost) {
    // From the splash to the payment screen of a known customer without saved cards: the card
    // page opens on the card form.
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
    auto screen = home();
    EXPECT_EQ(screen->paymentMethod, PaymentMethod::CardPayment);
    EXPECT_FALSE(screen->buttonPay()->isEnabled());

    ASSERT_TRUE(typeCard({}));
    test_support::advance(1);  // the offer's title fades in; the card page hears of the offer
    EXPECT_TRUE(screen->buttonPay()->isEnabled()) << "the card page switched it on";
    EXPECT_EQ(screen->buttonPay()->title(kestrova::platform::UIControl::State::normal),
              " PAY 1350.00")
        << "411111 has an offer";
    tapPay();
    ASSERT_TRUE(waitForToast("Please complete your payment"));

    auto sent = sim().requests(customerPath("transact"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("card_no"), "4111 1111 1111 1111");
    EXPECT_EQ(sent[0].value("expiry"), "09/29");
    EXPECT_EQ(sent[0].value("card_cvv"), "123");
    EXPECT_EQ(sent[0].value("name"), "Rahim Uddin");
    EXPECT_EQ(sent[0].value("save"), "false");
    EXPECT_EQ(sent[0].value("is_offer"), "1");
    EXPECT_EQ(sent[0].value("offer_id"), "101");
    EXPECT_EQ(sent[0].value("token"), dataHandler().customerSession());
    EXPECT_EQ(cardsPage()->tfCVV()->text(), "") << "the CVV does not stay in the form";
    EXPECT_FALSE(screen->buttonPay()->isEnabled());

    // The card reply's page opens in the web page screen; paying there reaches the result page,
    // and the query's transaction goes to the host once.
    test_support::advance(kTransition);
    auto page = webPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->urlString);
    EXPECT_NE(page->urlString->find("method=card"), std::string::npos);
    EXPECT_EQ(page->delegate.lock(), screen);
    ASSERT_TRUE(followLink("pay"));
    finishPayment();
    ASSERT_EQ(hostDelegate->results.size(), 1u);
    const auto& details = hostDelegate->results[0];
    ASSERT_TRUE(details);
    EXPECT_EQ(details->status, "VALID");
    EXPECT_EQ(details->tran_id, "T-FLOW-1");
    EXPECT_EQ(details->sessionkey, sim().lastSessionKey());
    EXPECT_EQ(details->card_no, "411111XXXXXX1111");
    EXPECT_EQ(details->card_brand, "VISA");
    EXPECT_EQ(sim().requests(kQueryPath).size(), 1u);
    test_support::advance(5);
    EXPECT_EQ(hostDelegate->results.size(), 1u);
}

TEST_F(PaymentDispatchTest, ANewCardWithABlankFieldIsNotSent) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
    setRegistrationIdForTesting(std::nullopt);
    for (int field = 0; field < 3; ++field) {
        SCOPED_TRACE(field);
        // The form with one field left empty (the expiry never picked), and the pay button
        // switched on all the same: the payment screen's own check stops the payment.
        TypedCard card;
        std::string* fields[] = {&card.digits, &card.name, &card.cvv};
        fields[field]->clear();
        ASSERT_TRUE(typeCard(card));
        EXPECT_FALSE(home()->buttonPay()->isEnabled()) << "the card page keeps it off";
        home()->setPayButtonEnabled(true);
        tapPay();
        test_support::advance(0.5);
        EXPECT_TRUE(sim().requests(customerPath("transact")).empty());
        EXPECT_FALSE(webPage());
    }
    {
        SCOPED_TRACE("expiry");
        cardsPage()->resetCardInputForm();  // as an offer's choice clears it
        ASSERT_TRUE(typeCard({.monthRow = -1}));
        ASSERT_EQ(cardsPage()->tfExpiryDate()->text(), "");
        home()->setPayButtonEnabled(true);
        tapPay();
        test_support::advance(0.5);
        EXPECT_TRUE(sim().requests(customerPath("transact")).empty());
    }
    // With every field filled, a missing registration goes out as an empty value.
    payWithTypedCard();
    ASSERT_TRUE(waitForToast("Invalid device registration"));
    auto sent = sim().requests(customerPath("transact"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("reg_id"), "");
    test_support::advance(kTransition);
    EXPECT_FALSE(webPage()) << "a refused payment opens no page";
}

TEST_F(PaymentDispatchTest, CardRepliesOpenTheirPageByStatusAndType) {
    struct Case {
        const char* what;
        bool savedCard;
        std::string body;
        bool opensPage;
        bool asAddress;
    };
    const std::string data = R"("data":{"type":"moto","html":"<p>x</p>","url":"https://127.0.0.1:1/pay"})";
    const Case cases[] = {
        {"new card SUCCESS", false, R"({"status":"SUCCESS","message":"m1",)" + data + "}", true, true},
        {"new card Success", false, R"({"status":"Success","message":"m2",)" + data + "}", true, true},
        {"new card MOTO type", false,
         R"({"status":"success","message":"m3","data":{"type":"MOTO","url":"<b>bank</b>"}})", true, false},
        {"new card no type", false, R"({"status":"success","message":"m4","data":{"url":"<i>x</i>"}})",
         true, false},
        {"new card without data", false, R"({"status":"success","message":"m5"})", false, false},
        {"new card refused", false, R"({"status":"fail","message":"m6",)" + data + "}", false, false},
        {"saved card success", true, R"({"status":"success","message":"m7",)" + data + "}", true, true},
        {"saved card SUCCESS", true, R"({"status":"SUCCESS","message":"m8",)" + data + "}", true, true},
        {"saved card Success", true, R"({"status":"Success","message":"m9",)" + data + "}", false, false},
    };
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
    setCustomerSessionForTesting(std::nullopt);  // a guest's payments
    auto saved = std::make_shared<FakeSavedCard>();
    saved->data = {"321", "1", "false", "", "", "", "false"};
    paymentHandler().paymentMethodSaveCardDelegate = saved;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim().clearScripts();
        sim().script(customerPath(c.savedCard ? "payment/card_index" : "transact"), {.body = c.body});
        home()->setPaymentMethod(c.savedCard ? PaymentMethod::SavedCardPayment
                                             : PaymentMethod::CardPayment);
        // A new card is typed each time (the card page empties the CVV once it has handed it
        // over); the saved card is chosen as the saved-card row would choose it.
        ASSERT_TRUE(typeCard({}));
        if (c.savedCard) home()->setPayButtonEnabled(true);
        tapPay();
        const std::string message = c.body.substr(c.body.find(":\"m") + 2, 2);
        ASSERT_TRUE(waitForToast(message));
        test_support::advance(kTransition);
        auto page = webPage();
        EXPECT_EQ(static_cast<bool>(page), c.opensPage);
        if (page) {
            EXPECT_EQ(static_cast<bool>(page->urlString), c.asAddress);
            EXPECT_EQ(static_cast<bool>(page->htmlString), !c.asAddress);
            ASSERT_TRUE(test_support::tap(page->butttonClose));
            test_support::advance(kTransition);
        }
        test_support::advance(5);  // the toast goes
    }
    auto savedSent = sim().requests(customerPath("payment/card_index"));
    ASSERT_FALSE(savedSent.empty());
    EXPECT_EQ(savedSent[0].keys(), (Ops{"reg_id", "enc_key", "token", "card_cvv", "session_key",
                                        "is_emi", "emi_tenure", "emi_bank_id", "offer_id",
                                        "is_offer", "cardindex", "need_json", "lang"}));
    EXPECT_EQ(savedSent[0].value("token"), "") << "no customer session: an empty value";
    EXPECT_EQ(savedSent[0].value("cardindex"), "1");
    EXPECT_FALSE(home()->savedCardPaymentData.card_cvv) << "the saved card's data is dropped once sent";
}

TEST_F(PaymentDispatchTest, AFailedCardExchangeShowsACustomersSentenceAndNoPage) {
    // What the customer reads is the platform's sentence; the reader's and the transport's own
    // words go to the developer's line on standard error.
    struct Case {
        const char* what;
        gateway_sim::ScriptedReply reply;
        std::string toast;
        std::string line;
    };
    const std::string unreadable = kestrova::platform::kDecodingErrorDescription;
    const std::vector<Case> cases = {
        {"server error page",
         {.status = 500, .body = "Internal Server Error", .contentType = "text/plain"},
         unreadable,
         "HTTP status 500"},
        {"not JSON", {.body = "oops"}, unreadable, "unreadable reply (not valid JSON (at byte 1))"},
        {"dropped",
         {.dropConnection = true},
         "The network connection was lost.",
         "The network connection was lost."},
    };
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim().clearScripts();
        sim().script(customerPath("transact"), c.reply);
        ::testing::internal::CaptureStderr();
        payWithTypedCard();
        const auto before = toasts().size();  // typing's own toasts; the reply comes later
        const bool toasted = waitFor([&] { return toasts().size() > before; });
        const std::string captured = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(toasted);
        EXPECT_EQ(toasts().back(), c.toast);
        EXPECT_NE(captured.find("Kestrova: the gateway exchange transact failed: " + c.line +
                                " [tran_id T-FLOW-1]\n"),
                  std::string::npos)
            << captured;
        test_support::advance(kTransition);
        EXPECT_FALSE(webPage());
        EXPECT_TRUE(hostDelegate->results.empty());
        test_support::advance(5);  // the toast goes
    }
}

// A reply that comes after its payment's screens closed belongs to no screen of the next payment:
// it opens no page there and shows no toast.
TEST_F(PaymentDispatchTest, AReplyAfterTheScreensClosedActsOnNothingOfTheNextPayment) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
    auto earlier = home();
    // The reply comes on the customer's clock, once the next payment's screen is up.
    sim().configure([](gateway_sim::SimulatorConfig& c) {
        c.clock = [] { return kestrova::platform::RunLoop::main().now(); };
    });
    sim().script(
        customerPath("transact"),
        {.body =
             R"({"status":"success","message":"late","data":{"type":"moto","url":"https://127.0.0.1:1/x"}})",
         .delaySeconds = 5,
         .delayOnTestsClock = true});
    payWithTypedCard();
    ASSERT_TRUE(waitFor([] { return sim().heldCount() == 1; }));
    // The screens close while the exchange runs (as the session's end would close them), and
    // the next payment starts.
    earlier->closeButtonTapped(nullptr);
    test_support::advance(1);
    ASSERT_FALSE(host()->presentedViewController());
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    ASSERT_NE(home(), earlier);
    ASSERT_EQ(sim().heldCount(), 1u) << "the reply came before the next payment's screen";
    test_support::advance(5);
    // The late reply has come.
    ASSERT_TRUE(waitFor([] {
        return kestrova::platform::URLSession::openTaskCount() == 0 && test_support::isIdle();
    }));
    test_support::advance(kTransition);
    const auto shown = toasts();
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "late"), shown.end()) << "its toast shows";
    EXPECT_FALSE(QelLoader::shared()->isAnimating) << "its loader shows";
    EXPECT_FALSE(navigation()->presentedViewController()) << "no page of the closed payment";
}

TEST_F(PaymentDispatchTest, AGatewayWithoutAddressOpensNothingAndTheInformationPageHasNoDelegate) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    // A gateway entry without an address.
    auto& list = *dataHandler().mobileBankingGW;
    Desc withoutAddress = *list.at(0);
    withoutAddress.redirectGatewayURL.reset();
    list.at(0) = std::make_shared<const Desc>(std::move(withoutAddress));
    selectMobileBanking(0);
    ASSERT_TRUE(gridSelection(PaymentMethod::MobileBanking));
    ASSERT_FALSE(gridSelection(PaymentMethod::MobileBanking)->redirectGatewayURL);
    tapPay();
    test_support::advance(kTransition);
    EXPECT_FALSE(webPage());

    ASSERT_TRUE(test_support::tap(home()->btnInfo()));
    test_support::advance(kTransition);
    auto page = webPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->urlString, dataHandler().gwProcessResponse->FAQContentHTML);
    EXPECT_FALSE(page->delegate.lock());
}

}  // namespace
}  // namespace kestrova::testing
