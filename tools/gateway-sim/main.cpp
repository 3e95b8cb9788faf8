// The gateway simulator as a program: serves the three services on loopback until it is ended by
// a signal (see programUsage() for the options and the exit status).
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

#include "gateway-sim/CommandLine.h"
#include "gateway-sim/ProgramOptions.h"
#include "gateway-sim/Simulator.h"

int main(int argc, char** argv) {
    gateway_sim::ProgramOptions options;
    try {
        options = gateway_sim::readProgramOptions(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << gateway_sim::commandLineFault("gateway-sim", e.what());
        return 2;
    }
    if (options.help) {
        gateway_sim::programUsage(std::cout);
        return 0;
    }
    // The program keeps its authority (and its registration key) across restarts, so that a host
    // that trusts it outlives a restart.
    try {
        gateway_sim::prepareKeptState(options);
    } catch (const std::exception& e) {
        std::cerr << "gateway-sim: " << e.what() << "\n";
        return 1;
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

    gateway_sim::SimulatorConfig& config = options.config;
    auto printLock = std::make_shared<std::mutex>();
    config.requestLogger = [printLock](gateway_sim::Host host, const std::string& method,
                                       const std::string& path) {
        std::lock_guard<std::mutex> lock(*printLock);
        std::cout << gateway_sim::hostName(host) << " " << method << " " << path << std::endl;
    };
    config.refusalLogger = [printLock](gateway_sim::Host host, const std::string& path,
                                       const std::string& reason) {
        std::lock_guard<std::mutex> lock(*printLock);
        std::cout << gateway_sim::hostName(host) << " refused " << path << ": " << reason
                  << std::endl;
    };

    try {
        gateway_sim::Simulator simulator(std::move(config));
        gateway_sim::scriptHTTPErrors(simulator, options.httpErrors);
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
