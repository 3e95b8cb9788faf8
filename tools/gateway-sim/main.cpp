// The gateway simulator as a program: serves the three services on loopback until it is ended by
// a signal (see usage() for the options and the exit status).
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
#include "gateway-sim/Simulator.h"

namespace {

void usage(std::ostream& out) {
    const gateway_sim::SimulatorConfig defaults;
    const auto port = [](int value) {
        return value == 0 ? std::string("0: a free port") : std::to_string(value);
    };
    out << "usage: gateway-sim [options]\n"
           "\n"
           "The local gateway simulator: serves the payment gateway's three HTTPS services (the\n"
           "sandbox, the live payment and the live customer host) on 127.0.0.1 with a certificate\n"
           "authority made for this run, until it is ended with Ctrl-C, SIGTERM or SIGHUP. It\n"
           "prints the three base addresses, the result page and the CA certificate file that\n"
           "clients must trust, then one line per request: host, method and path (never a query,\n"
           "a body or a header). It answers payments as a gateway's sandbox would: every gateway\n"
           "page has a \"Pay\" and a \"Cancel\" link that end at the result page. The\n"
           "transaction query answers VALID for a session paid with \"Pay\", CANCELLED for one\n"
           "ended with \"Cancel\" and UNATTEMPTED for one that neither link has ended.\n"
           "\n"
           "Options:\n"
           "  --sandbox-port N           the sandbox host's port (default "
        << port(defaults.sandboxPort)
        << ")\n"
           "  --payment-port N           the live payment host's port (default "
        << port(defaults.livePaymentPort)
        << ")\n"
           "  --customer-port N          the live customer host's port (default "
        << port(defaults.liveCustomerPort)
        << ")\n"
           "  --store-id ID              the store login it accepts (default "
        << defaults.storeId
        << ")\n"
           "  --store-password PASSWORD  (default "
        << defaults.storePassword
        << ")\n"
           "  -h, --help                 this text\n"
           "\n"
           "A payment session opened with any other store login is refused, as the gateway does.\n"
           "\n"
           "Exit status:\n"
           "  0  ended by a signal\n"
           "  1  could not start (a port in use, no certificate made)\n"
           "  2  a wrong command line\n";
}

int portArgument(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 65535) {
        throw std::invalid_argument("not a port number: " + text);
    }
    return static_cast<int>(value);
}

enum Option { SandboxPort = 256, PaymentPort, CustomerPort, StoreId, StorePassword };

}  // namespace

int main(int argc, char** argv) {
    gateway_sim::SimulatorConfig config;
    bool help = false;
    try {
        const auto fault = gateway_sim::readCommandLine(
            argc, argv,
            {{"sandbox-port", required_argument, nullptr, SandboxPort},
             {"payment-port", required_argument, nullptr, PaymentPort},
             {"customer-port", required_argument, nullptr, CustomerPort},
             {"store-id", required_argument, nullptr, StoreId},
             {"store-password", required_argument, nullptr, StorePassword},
             {"help", no_argument, nullptr, 'h'}},
            [&](int id, const char* value) {
                switch (id) {
                    case SandboxPort:
                        config.sandboxPort = portArgument(value);
                        break;
                    case PaymentPort:
                        config.livePaymentPort = portArgument(value);
                        break;
                    case CustomerPort:
                        config.liveCustomerPort = portArgument(value);
                        break;
                    case StoreId:
                        config.storeId = value;
                        break;
                    case StorePassword:
                        config.storePassword = value;
                        break;
                    case 'h':
                        help = true;
                        break;
                }
            });
        if (fault) {
            std::cerr << gateway_sim::commandLineFault("gateway-sim", *fault);
            return 2;
        }
    } catch (const std::exception& e) {
        std::cerr << gateway_sim::commandLineFault("gateway-sim", e.what());
        return 2;
    }
    if (help) {
        usage(std::cout);
        return 0;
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
    config.refusalLogger = [printLock](gateway_sim::Host host, const std::string& path,
                                       const std::string& reason) {
        std::lock_guard<std::mutex> lock(*printLock);
        std::cout << gateway_sim::hostName(host) << " refused " << path << ": " << reason
                  << std::endl;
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
