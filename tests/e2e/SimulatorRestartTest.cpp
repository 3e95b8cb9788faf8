// A host outlives a restart of the simulator: one running host, its addresses and trust anchor set
// once, pays a checkout, the simulator is stopped and started again on the same ports with the
// same state folder (as its program keeps them), and the next checkout pays too.
//
// The ports lie below the kernel's range for unnamed binds and outgoing connections: while the
// simulator is down, another process (a test binary beside this one) takes a free port from that
// range, never one of these, so the restart finds its ports free.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "E2ETestSupport.h"
#include "demo-host/Checkout.h"
#include "demo-host/SamplePayment.h"
#include "gateway-sim/Simulator.h"
#include "kestrova/core/Settings.h"
#include "kestrova/host/TransactionDetails.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "support/TestEnvironment.h"

namespace kestrova::e2e {
namespace {

namespace fs = std::filesystem;

class SimulatorRestartTest : public ::testing::Test, protected CleanHost {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startCleanHost("kestrova-e2e-restart"));
        state_ = fs::temp_directory_path() / ("kestrova-gwsim-state-" + std::to_string(::getpid()));
        fs::remove_all(state_);
        test_support::setReachable(true);
        kestrova::platform::WKWebView::setLoadsLoopbackPages(true);
    }

    void TearDown() override {
        sim_.reset();
        endCleanHost();
        std::error_code ignored;
        fs::remove_all(state_, ignored);
    }

    // A simulator started with the state folder, on the ports given (0: free ones), as the program
    // started again with the same options would be; the registration key is the program's file's.
    void startSimulator(int sandbox = 0, int payment = 0, int customer = 0) {
        gateway_sim::SimulatorConfig config;
        config.stateDirectory = state_.string();
        config.registrationKey = "kept-registration-key-0123456789";
        config.sandboxPort = sandbox;
        config.livePaymentPort = payment;
        config.liveCustomerPort = customer;
        sim_ = std::make_unique<gateway_sim::Simulator>(std::move(config));
        sim_->start();
    }

    // Started on three ports picked at random below the kernel's range (a few tries, as one may be
    // taken); on ports the kernel picks if that range has no room below it.
    void startSimulatorOnPortsOfItsOwn() {
        int low = 32768;
        std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
        const int first = 10000;
        if (low - first < 1000) return startSimulator();
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> pick(first, low - 1);
        for (int attempt = 0;; ++attempt) {
            try {
                return startSimulator(pick(random), pick(random), pick(random));
            } catch (const std::runtime_error&) {
                if (attempt == 20) throw;
            }
        }
    }

    demo::CheckoutOutcome pay(const std::string& tranId) {
        auto payment =
            demo::makeSamplePayment(sim_->config().storeId, sim_->config().storePassword, tranId);
        demo::CheckoutOptions options;
        options.networkLimitSeconds = 20;
        transcript_.str("");
        return demo::runCheckout(screen_->host, payment, options, transcript_);
    }

    std::unique_ptr<gateway_sim::Simulator> sim_;
    fs::path state_;
    std::ostringstream transcript_;
};

TEST_F(SimulatorRestartTest, AHostPaysAgainAfterTheSimulatorRestarts) {
    ASSERT_NO_THROW(startSimulatorOnPortsOfItsOwn());
    // The host's set-up, once for its whole run: the addresses and the certificate file printed.
    Settings& settings = Settings::shared();
    ASSERT_TRUE(settings.setSandboxHost(sim_->baseURL(gateway_sim::Host::Sandbox)));
    ASSERT_TRUE(settings.setLivePaymentHost(sim_->baseURL(gateway_sim::Host::LivePayment)));
    ASSERT_TRUE(settings.setLiveCustomerHost(sim_->baseURL(gateway_sim::Host::LiveCustomer)));
    ASSERT_TRUE(settings.setExtraTrustAnchorFiles({sim_->caCertificatePath()}));
    kestrova::platform::WKWebView::setExtraTrustAnchorFiles({sim_->caCertificatePath()});

    const auto first = pay("RESTART-1");
    ASSERT_EQ(first.ending, demo::CheckoutOutcome::Ending::Result) << transcript_.str();
    ASSERT_TRUE(first.details);
    EXPECT_EQ(first.details->status, "VALID");

    const int sandbox = sim_->port(gateway_sim::Host::Sandbox),
              payment = sim_->port(gateway_sim::Host::LivePayment),
              customer = sim_->port(gateway_sim::Host::LiveCustomer);
    sim_->stop();
    sim_.reset();
    ASSERT_NO_THROW(startSimulator(sandbox, payment, customer));

    const auto second = pay("RESTART-2");
    ASSERT_EQ(second.ending, demo::CheckoutOutcome::Ending::Result) << transcript_.str();
    ASSERT_TRUE(second.details);
    EXPECT_EQ(second.details->status, "VALID");
    EXPECT_EQ(second.details->tran_id, "RESTART-2");
    EXPECT_EQ(second.details->sessionkey, sim_->lastSessionKey());
}

}  // namespace
}  // namespace kestrova::e2e
