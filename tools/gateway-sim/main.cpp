// The gateway simulator as a program: serves the three services on loopback until killed.
//
//   gateway-sim [--sandbox-port N] [--payment-port N] [--customer-port N]
//               [--store-id ID] [--store-password PASSWORD]
//
// Prints the three base addresses and the path of the CA file to trust, then one line per
// request with its host, method and path only (never its query, body or headers).

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>

#include "gateway-sim/Simulator.h"

namespace {

void usage(std::ostream& out) {
    out << "usage: gateway-sim [--sandbox-port N] [--payment-port N] [--customer-port N]\n"
           "                   [--store-id ID] [--store-password PASSWORD]\n";
}

int portArgument(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 65535) {
        throw std::invalid_argument("not a port number: " + text);
    }
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
    gateway_sim::SimulatorConfig config;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string option = argv[i];
            if (option == "--help" || option == "-h") {
                usage(std::cout);
                return 0;
            }
            if (i + 1 >= argc) throw std::invalid_argument("missing value for " + option);
            const std::string value = argv[++i];
            if (option == "--sandbox-port") {
                config.sandboxPort = portArgument(value);
            } else if (option == "--payment-port") {
                config.livePaymentPort = portArgument(value);
            } else if (option == "--customer-port") {
                config.liveCustomerPort = portArgument(value);
            } else if (option == "--store-id") {
                config.storeId = value;
            } else if (option == "--store-password") {
                config.storePassword = value;
            } else {
                throw std::invalid_argument("unknown option " + option);
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "gateway-sim: " << e.what() << "\n";
        usage(std::cerr);
        return 2;
    }

    // Wait for the end signals in this thread; the server threads (which inherit this mask)
    // must never take them, nor die of a client that hangs up.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto printLock = std::make_shared<std::mutex>();
    config.requestLogger = [printLock](gateway_sim::Host host, const std::string& method,
                                       const std::string& path) {
        std::lock_guard<std::mutex> lock(*printLock);
        std::cout << gateway_sim::hostName(host) << " " << method << " " << path << std::endl;
    };

    try {
        gateway_sim::Simulator simulator(std::move(config));
        simulator.start();
        {
            std::lock_guard<std::mutex> lock(*printLock);
            std::cout << "sandbox        " << simulator.baseURL(gateway_sim::Host::Sandbox) << "\n"
                      << "live-payment   " << simulator.baseURL(gateway_sim::Host::LivePayment)
                      << "\n"
                      << "live-customer  " << simulator.baseURL(gateway_sim::Host::LiveCustomer)
                      << "\n"
                      << "result-page    " << simulator.resultPageURL() << "\n"
                      << "ca-certificate " << simulator.caCertificatePath() << std::endl;
        }
        sigset_t endSignals = signals;
        sigdelset(&endSignals, SIGPIPE);
        int received = 0;
        sigwait(&endSignals, &received);
        simulator.stop();
    } catch (const std::exception& e) {
        std::cerr << "gateway-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
