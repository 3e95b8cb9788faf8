#pragma once
// A test suite whose tests share one running gateway simulator, with the library's service
// settings pointed at it.

#include <gtest/gtest.h>

#include "gateway-sim/Simulator.h"
#include "kestrova/core/Settings.h"

namespace kestrova::testing {

class SimulatorSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = new gateway_sim::Simulator();
        sim_->start();
    }
    static void TearDownTestSuite() {
        sim_->stop();
        delete sim_;
        sim_ = nullptr;
    }

    static gateway_sim::Simulator& sim() { return *sim_; }

    // Points the service hosts and the extra trust anchor at the simulator; false when the
    // settings refuse any of them.
    static bool pointSettingsAtSimulator() {
        Settings& settings = Settings::shared();
        return settings.setSandboxHost(sim().baseURL(gateway_sim::Host::Sandbox)) &&
               settings.setLivePaymentHost(sim().baseURL(gateway_sim::Host::LivePayment)) &&
               settings.setLiveCustomerHost(sim().baseURL(gateway_sim::Host::LiveCustomer)) &&
               settings.setExtraTrustAnchorFiles({sim().caCertificatePath()});
    }

private:
    static inline gateway_sim::Simulator* sim_ = nullptr;
};

}  // namespace kestrova::testing
