#pragma once

// httplib's SSL client set up for the simulator, for the tests that speak HTTP themselves.

#include <httplib.h>

#include <memory>
#include <string>

#include "SimClient.h"

namespace simtest {

// Trusts only the simulator's own authority, with certificate and host-name checks on.
std::unique_ptr<httplib::SSLClient> client(const gateway_sim::Simulator& sim, gateway_sim::Host host,
                                          const std::string& hostName = "127.0.0.1");

}  // namespace simtest
