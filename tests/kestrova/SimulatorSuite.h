#pragma once
// A test suite whose tests share one running gateway simulator, with the library's service
// settings pointed at it.

#include <gtest/gtest.h>

#include <string>

#include "gateway-sim/Simulator.h"
#include "kestrova/core/Settings.h"
#include "kestrova/platform/automation/Time.h"
#include "kestrova/platform/foundation/URLSession.h"

namespace kestrova::testing {

// Over `Base`, the fixture of a layer's tests.
template <class Base>
class SimulatorSuiteOver : public Base {
protected:
    static void SetUpTestSuite() {
        sim_ = new gateway_sim::Simulator();
        sim_->start();
        // What the simulator holds until the test lets it go waits for the test: a wait for
        // the network does not wait for it.
        kestrova::platform::automation::setHeldLoads([](int port) { return sim_->holds(port); });
    }
    static void TearDownTestSuite() {
        kestrova::platform::automation::setHeldLoads({});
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

using SimulatorSuite = SimulatorSuiteOver<::testing::Test>;

// A suite whose plain URL-session downloads (images, logos) trust the simulator's test authority
// for as long as the suite runs; nothing else changes the library's settings.
template <class Base>
class DownloadSimulatorSuite : public SimulatorSuiteOver<Base> {
protected:
    // A 1 × 1 and a 2 × 3 PNG for the simulator to serve, told apart by their sizes.
    static inline const std::string kSmallPNG = std::string(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
        "\x00"
        "\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8"
        "\xcf"
        "\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60"
        "\x82",
        69);
    static inline const std::string kLargePNG = std::string(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00"
        "\x00"
        "\x03\x08\x02\x00\x00\x00\x36\x88\x49\xd6\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8"
        "\xcf"
        "\xc0\x00\x44\x0c\x28\x14\x00\x44\xd0\x05\xfb\xa4\xcf\xde\x80\x00\x00\x00\x00\x49\x45\x4e"
        "\x44"
        "\xae\x42\x60\x82",
        73);

    static void SetUpTestSuite() {
        SimulatorSuiteOver<Base>::SetUpTestSuite();
        kestrova::platform::URLSession::setExtraTrustAnchorFiles(
            {SimulatorSuiteOver<Base>::sim().caCertificatePath()});
    }
    static void TearDownTestSuite() {
        kestrova::platform::URLSession::setExtraTrustAnchorFiles({});
        SimulatorSuiteOver<Base>::TearDownTestSuite();
    }
};

}  // namespace kestrova::testing
