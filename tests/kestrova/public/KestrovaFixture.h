#pragma once
// The main object's test fixture: a host window, fresh checkout state and a transaction query
// replaced by a fake whose continuations the tests run by hand. The splash screen's requests go
// to a loopback address that never answers: an answer (a failure's alert ends a presentation
// under way at once) would otherwise come at a moment the test does not choose.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrova/core/K.h"
#include "kestrova/core/Settings.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Util.h"
#include "kestrova/flow/KestrovaSplashViewController.h"
#include "kestrova/host/VOLQ.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIKitTesting.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/public/Kestrova.h"
#include "kestrova/public/KestrovaTesting.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"
#include "support/PlainHTTPServer.h"
#include "support/StoredValues.h"
#include "support/TestEnvironment.h"

namespace kestrova::public_test {

using kestrova::platform::RunLoop;
using kestrova::platform::UIViewController;

constexpr double kTransition = UIViewController::animatedTransitionDuration;

struct RecordingDelegate : KestrovaDelegate {
    std::vector<std::shared_ptr<TransactionDetails>> results;
    std::function<void()> onCall;
    void transactionCompletedWithTransactionData(
        std::shared_ptr<TransactionDetails> transactionData) override {
        results.push_back(std::move(transactionData));
        if (onCall) onCall();
    }
};

// One query as the main object asked for it, with its continuations.
struct Query {
    std::string sessionKey, storeId, storePassword;
    std::function<void(std::shared_ptr<TransactionQueryBySessionIdResponseModel>)> success;
    std::function<void(std::optional<std::string>)> failure;
};

inline std::shared_ptr<TransactionQueryBySessionIdResponseModel> reply(const std::string& json) {
    auto decoded =
        kestrova::platform::JSONDecoder::decode<TransactionQueryBySessionIdResponseModel>(json);
    EXPECT_TRUE(decoded.ok()) << decoded.error;
    return decoded.ok() ? std::make_shared<TransactionQueryBySessionIdResponseModel>(*decoded.value)
                        : nullptr;
}

inline void postResultNotification() {
    kestrova::platform::NotificationCenter::defaultCenter().post(
        kestrova::transactionResultAvailableNotification);
}

class KestrovaTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().useManualClock();
        dataDir_ = test_support::useFreshDataDirectory("kestrova-public");
        ASSERT_FALSE(dataDir_.empty());

        resetLibraryForTesting();
        unanswered_ = std::make_unique<test_support::UnansweredServer>();
        Settings& settings = Settings::shared();
        ASSERT_TRUE(settings.setSandboxHost(unanswered_->httpsBase()) &&
                    settings.setLivePaymentHost(unanswered_->httpsBase()) &&
                    settings.setLiveCustomerHost(unanswered_->httpsBase()));
        setTransactionQueryForTesting([this](const TransactionQueryBySessionRequestModel& request,
                                             auto success, auto failure) {
            queries.push_back(Query{request.sessionKey, request.storeId, request.storePassword,
                                    std::move(success), std::move(failure)});
        });

        host = std::make_shared<UIViewController>();
        window = std::make_shared<kestrova::platform::UIWindow>();
        window->setRootViewController(host);
        window->makeKeyAndVisible();
        RunLoop::main().drain();

        integration = std::make_shared<IntegrationInformation>("store", "secret", 1500, "BDT",
                                                               "T-1", "goods");
    }

    void TearDown() override {
        // The requests still waiting fail now and are answered in this test, not the next.
        unanswered_.reset();
        RunLoop::main().runUntil(
            [] { return kestrova::platform::URLSession::openTaskCount() == 0; }, 10);
        resetLibraryForTesting();
        kestrova::platform::resetTransitionsForTesting();
        window.reset();
        host.reset();
        resetForTesting(kestrova::platform::UIApplication::shared());
        resetForTesting(RunLoop::main());
        RunLoop::main().useSteadyClock();
        kestrova::platform::DataDirectory::set("");
        std::error_code ignored;
        std::filesystem::remove_all(dataDir_, ignored);
    }

    // A started main object whose screens are fully presented, its session with the gateway
    // opened.
    std::shared_ptr<Kestrova> startedKestrova(bool testMode = true) {
        auto kestrova = Kestrova::make(integration);
        kestrova->delegate = delegate;
        kestrova->start(host, testMode);
        RunLoop::main().advance(kTransition);
        sessionOpened();
        return kestrova;
    }

    // The last start's session reply was accepted, as the splash screen accepts it: its session
    // is the one the check asks about.
    static void sessionOpened(const std::string& key = "SESSION-OF-THIS-START") {
        dataHandler().volqObject->sessionKey = key;
    }

    std::shared_ptr<kestrova::platform::UINavigationController> libraryNavigation() const {
        return uiHandler().mainNavigationController;
    }

    // Closes whatever the host presents and lets the transition end.
    void closeLibraryScreens() {
        host->dismiss(false);
        RunLoop::main().advance(kTransition);
    }

    std::filesystem::path dataDir_;
    std::unique_ptr<test_support::UnansweredServer> unanswered_;
    std::shared_ptr<UIViewController> host;
    std::shared_ptr<kestrova::platform::UIWindow> window;
    std::shared_ptr<IntegrationInformation> integration;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::vector<Query> queries;
};

}  // namespace kestrova::public_test
