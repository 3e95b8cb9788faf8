// The end of a payment against the gateway simulator over loopback TLS: the main object's
// transaction query, the result it makes of the reply, and what reaches the host.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gateway-sim/Simulator.h"
#include "kestrova/SimulatorSuite.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/core/Settings.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/gateway/APIRequestTesting.h"
#include "kestrova/host/VOLQ.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/foundation/Reachability.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/public/Kestrova.h"
#include "kestrova/public/KestrovaTesting.h"
#include "kestrova/records/GWProcessRequestModel.h"
#include "kestrova/records/GWProcessResponseModel.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"

namespace kestrova {
namespace {

constexpr double kTransition = kestrova::platform::UIViewController::animatedTransitionDuration;
const std::string kQueryPath = "/validator/api/merchantTransIDvalidationAPI.php";

struct RecordingDelegate : KestrovaDelegate {
    std::vector<std::shared_ptr<TransactionDetails>> results;
    void transactionCompletedWithTransactionData(
        std::shared_ptr<TransactionDetails> transactionData) override {
        results.push_back(std::move(transactionData));
    }
};

using test_support::setReachable;

class KestrovaGatewayTest : public kestrova::testing::SimulatorSuite {
protected:
    void SetUp() override {
        ui_ = std::make_unique<test_support::UITestEnvironment>();
        dataDir_ = test_support::useFreshDataDirectory("kestrova-public-gw");
        ASSERT_FALSE(dataDir_.empty());

        savedSettings_ = Settings::shared();
        ASSERT_TRUE(pointSettingsAtSimulator());
        setReachable(true);
        resetRunModeLatchForTesting();
        setTransactionQueryForTesting({});  // the real gateway client
        uiHandler().mainNavigationController.reset();
        dataHandler().volqObject.reset();
        sim().clearScripts();
        sim().clearRequests();

        const gateway_sim::SimulatorConfig config = sim().config();
        integration = std::make_shared<IntegrationInformation>(
            config.storeId, config.storePassword, 1500, "BDT", "T-PUBLIC-1", "goods");
        kestrova = Kestrova::make(integration, nullptr, nullptr, nullptr, nullptr, nullptr);
        kestrova->delegate = delegate;
        kestrova->start(host(), /*shouldRunInTestMode=*/true);
        test_support::advance(kTransition);
        navigation = uiHandler().mainNavigationController;
        ASSERT_EQ(host()->presentedViewController(), navigation);
    }

    void TearDown() override {
        kestrova.reset();
        navigation.reset();
        resetLibraryForTesting();
        sim().clearScripts();
        kestrova::platform::setReachabilityOverrideForTesting(std::nullopt);
        (void)Settings::shared().setExtraTrustAnchorFiles(savedSettings_.extraTrustAnchorFiles());
        Settings::shared() = savedSettings_;
        ui_.reset();
        kestrova::platform::DataDirectory::set("");
        std::error_code ignored;
        std::filesystem::remove_all(dataDir_, ignored);
    }

    const std::shared_ptr<kestrova::platform::UIViewController>& host() const { return ui_->host; }

    // Opens a checkout session with the simulator, as the splash screen does, and keeps its key
    // as this start's and as the stored one.
    std::string openSession() {
        std::optional<std::string> key;
        bool done = false;
        APIRequest::initiateSession(
            GWProcessRequestModel::make(*integration),
            [&](GWProcessResponseModel reply) {
                key = reply.sessionkey;
                done = true;
            },
            [&](std::optional<std::string>) { done = true; });
        EXPECT_TRUE(test_support::runUntil([&] { return done; }));
        EXPECT_TRUE(key) << "the simulator opened no session";
        dataHandler().setSessionKey(key);
        dataHandler().volqObject->sessionKey = key;
        return key.value_or("");
    }

    // Waits until the splash screen has accepted this start's session: from then on there is a
    // payment of this checkout to ask about.
    static void waitForThisStartsSession() {
        ASSERT_TRUE(test_support::runUntil(
            [] { return dataHandler().volqObject->sessionKey.has_value(); }));
    }

    // Waits for the query's answer, then lets the dismissal run to its end.
    // A query that failed is tried again after a wait on the manual clock: the clock moves a
    // second at a time while nothing else is to come.
    void finishPayment() {
        const auto answered = [&] { return !delegate->results.empty() || navigation->isBeingDismissed(); };
        for (int second = 0; second < 60 && !answered(); ++second) {
            test_support::runUntilIdle();
            if (!answered()) test_support::advance(1);
        }
        ASSERT_TRUE(test_support::runUntil(answered));
        test_support::advance(kTransition);
        ASSERT_EQ(delegate->results.size(), 1u);
        EXPECT_FALSE(host()->presentedViewController()) << "the library's screens are still up";
    }

    std::unique_ptr<test_support::UITestEnvironment> ui_;
    std::string dataDir_;
    Settings savedSettings_;
    std::shared_ptr<IntegrationInformation> integration;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<Kestrova> kestrova;
    std::shared_ptr<kestrova::platform::UINavigationController> navigation;
};

TEST_F(KestrovaGatewayTest, PaidTransactionReachesTheHost) {
    const std::string key = openSession();
    sim().setTransactionStatus(key, "VALID");  // as the gateway's page records a payment
    dataHandler().volqObject->transactionProcessCompleted();
    finishPayment();

    const auto& details = delegate->results[0];
    ASSERT_TRUE(details);
    EXPECT_EQ(details->status, "VALID");
    EXPECT_EQ(details->sessionkey, key);
    EXPECT_EQ(details->tran_id, "T-PUBLIC-1");
    EXPECT_TRUE(details->amount);

    // One GET by session key with the store's credentials, read at the end.
    auto queries = sim().requests(kQueryPath);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].method, "GET");
    EXPECT_EQ(queries[0].value("sessionkey"), key);
    EXPECT_EQ(queries[0].value("store_id"), integration->storeID);
    EXPECT_EQ(queries[0].value("store_passwd"), integration->storePassword);
}

// A host that posts the notification before the customer paid hears what the gateway says of
// that session, never that it was paid.
TEST_F(KestrovaGatewayTest, ANotificationBeforeAnyPaymentIsNotReportedAsPaid) {
    const std::string key = openSession();
    kestrova::platform::NotificationCenter::defaultCenter().post(
        kestrova::transactionResultAvailableNotification);
    finishPayment();
    ASSERT_TRUE(delegate->results[0]);
    EXPECT_EQ(delegate->results[0]->status, "UNATTEMPTED");
    EXPECT_EQ(delegate->results[0]->sessionkey, key);
    EXPECT_EQ(delegate->results[0]->val_id, "");
}

TEST_F(KestrovaGatewayTest, FailedAndCancelledTransactionsAreDeliveredToo) {
    for (const std::string status : {"FAILED", "CANCELLED"}) {
        SCOPED_TRACE(status);
        delegate->results.clear();
        if (!host()->presentedViewController()) {
            kestrova->start(host(), true);
            test_support::advance(kTransition);
            navigation = uiHandler().mainNavigationController;
        }
        const std::string key = openSession();
        sim().setTransactionStatus(key, status);
        kestrova::platform::NotificationCenter::defaultCenter().post(
            kestrova::transactionResultAvailableNotification);
        finishPayment();
        ASSERT_TRUE(delegate->results[0]);
        EXPECT_EQ(delegate->results[0]->status, status);
    }
}

TEST_F(KestrovaGatewayTest, EveryFieldOfTheReplyReachesTheHost) {
    const char* keys[] = {"status", "sessionkey", "tran_date", "tran_id", "val_id", "amount",
                          "store_amount", "bank_tran_id", "card_type", "card_no", "card_issuer",
                          "card_brand", "card_issuer_country", "card_issuer_country_code",
                          "currency_type", "currency_amount", "currency_rate", "base_fair",
                          "value_a", "value_b", "value_c", "value_d", "risk_title", "risk_level",
                          "APIConnect", "validated_on", "gw_version"};
    std::string body = "{";
    for (const char* key : keys) {
        if (body.size() > 1) body += ",";
        body += "\"" + std::string(key) + "\":\"<" + key + ">\"";
    }
    body += "}";
    sim().script(kQueryPath, {.status = 200, .body = body});
    ASSERT_NO_FATAL_FAILURE(waitForThisStartsSession());
    dataHandler().volqObject->transactionProcessCompleted();
    finishPayment();

    const auto& d = delegate->results[0];
    ASSERT_TRUE(d);
    const std::pair<const char*, const std::optional<std::string>&> fields[] = {
        {"status", d->status},
        {"sessionkey", d->sessionkey},
        {"tran_date", d->tran_date},
        {"tran_id", d->tran_id},
        {"val_id", d->val_id},
        {"amount", d->amount},
        {"store_amount", d->store_amount},
        {"bank_tran_id", d->bank_tran_id},
        {"card_type", d->card_type},
        {"card_no", d->card_no},
        {"card_issuer", d->card_issuer},
        {"card_brand", d->card_brand},
        {"card_issuer_country", d->card_issuer_country},
        {"card_issuer_country_code", d->card_issuer_country_code},
        {"currency_type", d->currency_type},
        {"currency_amount", d->currency_amount},
        {"currency_rate", d->currency_rate},
        {"base_fair", d->base_fair},
        {"value_a", d->value_a},
        {"value_b", d->value_b},
        {"value_c", d->value_c},
        {"value_d", d->value_d},
        {"risk_title", d->risk_title},
        {"risk_level", d->risk_level},
        {"APIConnect", d->apiConnect},
        {"validated_on", d->validated_on},
        {"gw_version", d->gw_version},
    };
    ASSERT_EQ(std::size(fields), std::size(keys));
    for (const auto& [key, value] : fields) EXPECT_EQ(value, "<" + std::string(key) + ">") << key;
}

TEST_F(KestrovaGatewayTest, RepliesThatCannotBeReadDeliverNoObject) {
    struct Case {
        const char* what;
        gateway_sim::ScriptedReply reply;
        bool delivered;
        bool retried;  // a transport fault or a server's error page is tried again
    };
    const Case cases[] = {
        {"dropped connection", {.dropConnection = true}, false, true},
        {"not JSON", {.status = 200, .body = "<html>busy</html>"}, false, false},
        {"HTTP 502 with an error page", {.status = 502, .body = "<html>busy</html>"}, false, true},
        {"empty body", {.status = 200, .body = ""}, false, false},
        {"a number under amount", {.status = 200, .body = R"({"amount":1500})"}, false, false},
        {"an array at the top", {.status = 200, .body = R"([{"status":"VALID"}])"}, false, false},
        {"HTTP 500 with a readable reply",
         {.status = 500, .body = R"({"status":"VALID"})"},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delegate->results.clear();
        sim().clearRequests();
        if (!host()->presentedViewController()) {
            kestrova->start(host(), true);
            test_support::advance(kTransition);
            navigation = uiHandler().mainNavigationController;
        }
        sim().script(kQueryPath, c.reply);
        ASSERT_NO_FATAL_FAILURE(waitForThisStartsSession());
        dataHandler().volqObject->transactionProcessCompleted();
        finishPayment();
        EXPECT_EQ(static_cast<bool>(delegate->results[0]), c.delivered);
        const std::size_t tries = sim().requests(kQueryPath).size();
        EXPECT_TRUE(c.retried ? tries > 1 : tries == 1) << tries;
    }
}

// No network at the query is a fault like the others: the tries go on on the clock, without an
// alert, and with the network back the host hears the gateway's answer.
TEST_F(KestrovaGatewayTest, WithoutNetworkTheQueryIsTriedAgainOnTheClock) {
    // The network goes once the payment screen is up: cut while the splash still opens the
    // session, it would rightly bring the splash's own alert.
    ASSERT_TRUE(test_support::runUntil([&] {
        return std::dynamic_pointer_cast<KestrovaHomeViewController>(
                   navigation->topViewController()) != nullptr;
    })) << test_support::dumpViewTree();
    setReachable(false);
    kestrova::platform::NotificationCenter::defaultCenter().post(
        kestrova::transactionResultAvailableNotification);
    test_support::advance(2.5);  // the first two tries found no network; the third is due at 3

    EXPECT_TRUE(sim().requests(kQueryPath).empty());
    EXPECT_TRUE(delegate->results.empty());
    EXPECT_FALSE(test_support::presentedAlert()) << test_support::dumpViewTree();
    EXPECT_EQ(host()->presentedViewController(), navigation) << "the payment screens stay up";

    setReachable(true);
    finishPayment();
    EXPECT_EQ(sim().requests(kQueryPath).size(), 1u);
}

}  // namespace
}  // namespace kestrova
