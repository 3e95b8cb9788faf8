// The mobile-banking page's part of a payment, against the gateway simulator over loopback TLS: a
// session's gateways on the page, the automatic choice, the customer's tap and what the payment
// screen is told, then the chosen gateway's redirect address followed to the result page and the
// transaction query reporting that gateway. (The payment screen, which will join these steps with
// its pay button and web view screen, is not part of this layer.)

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GatewaysTestSupport.h"
#include "kestrova/core/K.h"
#include "kestrova/gateway/APIRequestFixture.h"
#include "kestrova/gateways/GatewayOptionCell.h"
#include "kestrova/gateways/MobilePaymentViewController.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "kestrova/platform/webkit/WebKitTesting.h"
#include "kestrova/records/GWProcessRequestModel.h"
#include "kestrova/records/GWProcessResponseModel.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"
#include "support/InputDriver.h"

namespace kestrova::gateways_test {
namespace {

using kestrova::platform::CGRect;
using kestrova::platform::IndexPath;
using Calls = std::vector<std::string>;

class GatewayPaymentFlowTest : public gateway_test::GatewayClientTest {
protected:
    void SetUp() override {
        testing::resetHandlers();
        gateway_test::GatewayClientTest::SetUp();
        imageCache().removeAllObjects();
        payment = std::make_shared<RecordingPaymentScreen>();
        paymentHandler().paymentDelegate = payment;
        kestrova::platform::WKWebView::setLoadsLoopbackPages(true);
        kestrova::platform::WKWebView::setExtraTrustAnchorFiles({sim().caCertificatePath()});
        sim().configure([](gateway_sim::SimulatorConfig& c) {
            c.gateways = {
                {.name = "bkash", .type = "mobilebanking", .charge = "15.00", .autoSelect = true},
                {.name = "nagad", .type = "mobilebanking", .charge = "10.00"},
                {.name = "rocket", .type = "mobilebanking"},
                {.name = "citytouch", .type = "internetbanking", .autoSelect = true},
                {.name = "qcash", .type = "othercards"},
            };
            c.finalStatus = "VALID";
        });
    }
    void TearDown() override {
        ASSERT_TRUE(test_support::runUntil([] { return pendingImageLoadsForTesting() == 0; }, 10));
        kestrova::platform::resetWebKitForTesting();
        sim().setConfig(gateway_sim::SimulatorConfig{});
        gateway_test::GatewayClientTest::TearDown();
        testing::resetHandlers();
        imageCache().removeAllObjects();
    }

    // Opens a checkout session and files its gateways as the splash screen and the payment screen
    // do: one list per kind, and the entries marked for automatic choice.
    std::optional<GWProcessResponseModel> openSession() {
        GWProcessRequestModel request;
        request.storeID = "kestrovatest";
        request.storePasswd = "kestrovatest@sim";
        request.totalAmount = 1500;
        request.currency = "BDT";
        request.tranID = "TXN-GW-1";
        request.productCategory = "goods";
        request.successURL = request.failURL = request.cancelURL = K::Transaction::resultURL();
        std::optional<GWProcessResponseModel> reply;
        bool failed = false;
        APIRequest::initiateSession(
            request, [&](GWProcessResponseModel r) { reply = std::move(r); },
            [&](std::optional<std::string>) { failed = true; });
        EXPECT_TRUE(test_support::runUntil([&] { return reply || failed; }));
        if (!reply || !reply->desc) return std::nullopt;
        auto& data = dataHandler();
        std::vector<Desc> mobile, internet, others;
        data.autoSelectedGateways.emplace();
        for (const Desc& d : *reply->desc) {
            const std::string type = d.type.value_or("");
            if (type == "mobilebanking") mobile.push_back(d);
            if (type == "internetbanking") internet.push_back(d);
            if (type == "othercards") others.push_back(d);
            if (d.autoSelect == "1") data.autoSelectedGateways->push_back(d);
        }
        data.mobileBankingGW = gatewayEntries(std::move(mobile));
        data.internetBankingGW = gatewayEntries(std::move(internet));
        data.otherCardsGW = gatewayEntries(std::move(others));
        return reply;
    }

    std::shared_ptr<RecordingPaymentScreen> payment;
};

TEST_F(GatewayPaymentFlowTest, ATappedGatewayLeadsThroughItsPageToTheResult) {
    const auto session = openSession();
    ASSERT_TRUE(session && session->sessionkey);

    // The page inside the library's screen, where the payment screen puts it.
    auto screen = navigation()->topViewController();
    auto page = std::make_shared<MobilePaymentViewController>();
    screen->addChild(page);
    page->view()->setFrame(CGRect{0, 0, 375, 600});
    screen->view()->addSubview(page->view());
    page->didMove(screen.get());
    test_support::runUntilIdle();
    const auto& grid = page->mobilePaymentOptionsCollectionView();
    ASSERT_EQ(grid->numberOfItems(0), 3);

    // Every tile shows its gateway's logo from the gateway.
    ASSERT_TRUE(test_support::runUntil([] { return pendingImageLoadsForTesting() == 0; }, 10));
    for (int i = 0; i < 3; ++i) {
        auto tile = tileAt<MobilePaymentOptionCell>(grid, i);
        ASSERT_TRUE(tile && tile->paymentOptionIconImageView()->image()) << i;
        EXPECT_EQ(tile->paymentOptionIconImageView()->image()->size(),
                  (kestrova::platform::CGSize{2, 2}));
    }
    EXPECT_EQ(sim().requests().size(), 4u);  // the session and three logos

    // Entering the page applies the session's automatic choice of the kind.
    auto grid_delegate = paymentHandler().paymentMethodMobileBankingDelegate.lock();
    ASSERT_TRUE(grid_delegate);
    grid_delegate->applyAutoSelection();
    EXPECT_EQ(payment->calls, (Calls{"pay on", "gateway bkash"}));
    EXPECT_TRUE(payment->payButtonEnabled);
    EXPECT_EQ(payment->selectedGateway->payableAmt, "1515.00");

    // The customer prefers another gateway.
    payment->calls.clear();
    ASSERT_TRUE(test_support::tapItem(grid, IndexPath{1, 0}));
    EXPECT_EQ(payment->calls, (Calls{"pay on", "gateway nagad"}));
    EXPECT_TRUE(payment->payButtonEnabled);
    EXPECT_EQ(payment->selectedGateway->payableAmt, "1510.00");

    // The pay button asks the page for its gateway and opens its redirect address: the gateway's
    // page, which leads on to the result page.
    const auto chosen = grid_delegate->getSelectedGateway();
    ASSERT_TRUE(chosen && chosen->redirectGatewayURL);
    const auto address = kestrova::platform::URL::make(std::string(*chosen->redirectGatewayURL));
    ASSERT_TRUE(address);
    auto webView = std::make_shared<kestrova::platform::WKWebView>(CGRect{0, 0, 375, 600});
    webView->load(kestrova::platform::URLRequest(*address));
    ASSERT_TRUE(test_support::runUntil(
        [&] { return !webView->isLoading() && !webView->visitedURLs().empty(); }));
    ASSERT_EQ(webView->visitedURLs().size(), 1u);
    EXPECT_EQ(webView->visitedURLs()[0], *chosen->redirectGatewayURL);

    // The customer pays on the gateway's page, whose link leads on to the result page.
    const std::string& html = webView->pageContent();
    const std::string marker = "id=\"pay\" href=\"";
    const auto at = html.find(marker);
    ASSERT_NE(at, std::string::npos) << html;
    std::string href = html.substr(at + marker.size());
    href = href.substr(0, href.find('"'));
    for (std::size_t i; (i = href.find("&amp;")) != std::string::npos;) href.replace(i, 5, "&");
    const auto pay = kestrova::platform::URL::make(href);
    ASSERT_TRUE(pay) << href;
    webView->navigate(*pay);
    ASSERT_TRUE(test_support::runUntil(
        [&] { return !webView->isLoading() && webView->visitedURLs().size() == 3; }));
    EXPECT_EQ(webView->visitedURLs()[1], href);
    EXPECT_EQ(webView->visitedURLs()[2], K::Transaction::resultURL());
    EXPECT_NE(webView->pageContent().find("Transaction finished"), std::string::npos);

    // The result, asked for by the session key, names the chosen gateway.
    std::shared_ptr<TransactionQueryBySessionIdResponseModel> result;
    bool failed = false;
    APIRequest::validateTransaction(
        TransactionQueryBySessionRequestModel(*session->sessionkey, "kestrovatest",
                                              "kestrovatest@sim"),
        [&](std::shared_ptr<TransactionQueryBySessionIdResponseModel> r) { result = std::move(r); },
        [&](std::optional<std::string>) { failed = true; });
    ASSERT_TRUE(test_support::runUntil([&] { return result || failed; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, "VALID");
    EXPECT_EQ(result->cardIssuer, "nagad");
    EXPECT_EQ(result->cardBrand, "MOBILEBANKING");
}

}  // namespace
}  // namespace kestrova::gateways_test
