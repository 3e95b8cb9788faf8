#pragma once
// The gateway client against the gateway simulator over loopback TLS: a headless UI with the
// library's navigation controller presented, the simulator's hosts and certificate authority in
// the settings, the network reachable, a test-mode VOLQ and a fresh run-mode latch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gateway-sim/Simulator.h"
#include "kestrova/SimulatorSuite.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/core/Settings.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/gateway/APIRequestTesting.h"
#include "kestrova/host/VOLQ.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/Reachability.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"

namespace kestrova::gateway_test {

// What became of one exchange.
struct Outcome {
    int successes = 0;
    int failures = 0;
    std::optional<std::string> message;  // the failure continuation's text
    std::shared_ptr<void> reply;         // the success continuation's record
    bool offMainThread = false;          // a continuation ran off the main thread
    bool loaderShownAtContinuation = false;
    bool done() const { return successes + failures > 0; }
    template <class Reply>
    std::shared_ptr<Reply> as() const {
        return std::static_pointer_cast<Reply>(reply);
    }
};

inline bool loaderShown() {
    return QelLoader::shared()->isAnimating;
}

template <class Reply>
APIRequest::Success<Reply> recordSuccess(const std::shared_ptr<Outcome>& outcome) {
    return [outcome](std::shared_ptr<Reply> reply) {
        outcome->offMainThread |= !kestrova::platform::isMainThread();
        outcome->loaderShownAtContinuation = loaderShown();
        ++outcome->successes;
        outcome->reply = std::move(reply);
    };
}

inline APIRequest::Failure recordFailure(const std::shared_ptr<Outcome>& outcome) {
    return [outcome](std::optional<std::string> message) {
        outcome->offMainThread |= !kestrova::platform::isMainThread();
        outcome->loaderShownAtContinuation = loaderShown();
        ++outcome->failures;
        outcome->message = std::move(message);
    };
}

// The length of an animated presentation or dismissal on the manual clock.
inline constexpr double kTransition =
    kestrova::platform::UIViewController::animatedTransitionDuration;

inline std::vector<std::string> sorted(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

using test_support::setReachable;

class GatewayClientTest : public kestrova::testing::SimulatorSuite {
protected:
    void SetUp() override {
        ui_ = std::make_unique<test_support::UITestEnvironment>();
        dataDir_ = test_support::useFreshDataDirectory("kestrova-gateway");
        ASSERT_FALSE(dataDir_.empty());

        savedSettings_ = Settings::shared();
        ASSERT_TRUE(pointSettingsAtSimulator());
        setReachable(true);
        resetRunModeLatchForTesting();
        dataHandler().volqObject = std::make_shared<VOLQ>(true);
        languageHandler().setLanguage(Language::English);

        navigation_ = std::make_shared<kestrova::platform::UINavigationController>(
            std::make_shared<kestrova::platform::UIViewController>());
        uiHandler().mainNavigationController = navigation_;
        ui_->host->present(navigation_, false);
        test_support::runUntilIdle();

        sim().clearScripts();
        sim().clearRequests();
    }

    void TearDown() override {
        QelLoader::shared()->hideLoader();
        kestrova::platform::URLSession::setTimeoutOverrideForTesting(std::nullopt);
        sim().clearScripts();
        uiHandler().mainNavigationController.reset();
        navigation_.reset();
        dataHandler().volqObject.reset();
        resetRunModeLatchForTesting();
        kestrova::platform::setReachabilityOverrideForTesting(std::nullopt);
        languageHandler().setLanguage(Language::English);
        (void)Settings::shared().setExtraTrustAnchorFiles({});
        Settings::shared() = savedSettings_;
        ui_.reset();
        kestrova::platform::DataDirectory::set("");
        std::error_code ignored;
        std::filesystem::remove_all(dataDir_, ignored);
    }

    // The requests the simulator received at `path` ("/securepay/api.php/get_emi", ...).
    static std::vector<gateway_sim::RecordedRequest> received(const std::string& path) {
        return sim().requests(path);
    }
    static gateway_sim::RecordedRequest onlyRequest(const std::string& path) {
        auto requests = received(path);
        EXPECT_EQ(requests.size(), 1u) << path;
        return requests.empty() ? gateway_sim::RecordedRequest{} : requests.front();
    }

    // Waits for the outcome as `runUntil` does, moving the manual clock a second at a time while
    // nothing else is to come: the transaction query waits on the clock before a next try.
    static bool runUntilDoneMovingTheClock(const std::shared_ptr<Outcome>& outcome) {
        for (int second = 0; second < 60 && !outcome->done(); ++second) {
            test_support::runUntilIdle();
            if (!outcome->done()) test_support::advance(1);
        }
        return test_support::runUntil([&] { return outcome->done(); });
    }

    std::shared_ptr<kestrova::platform::UIViewController> host() const { return ui_->host; }
    std::shared_ptr<kestrova::platform::UINavigationController> navigation() const {
        return navigation_;
    }

private:
    std::unique_ptr<test_support::UITestEnvironment> ui_;
    std::shared_ptr<kestrova::platform::UINavigationController> navigation_;
    std::string dataDir_;
    Settings savedSettings_;
};

inline const std::string kSessionPath = "/gwprocess/v4/sdk.php";
inline const std::string kQueryPath = "/validator/api/merchantTransIDvalidationAPI.php";
inline std::string customerPath(const std::string& operation) {
    return "/securepay/api.php/" + operation;
}

}  // namespace kestrova::gateway_test
