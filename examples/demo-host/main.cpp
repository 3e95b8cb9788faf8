// A demonstration host application: it describes one payment with sample information, starts the
// library in test mode and takes the payment through the library's own screens as a customer
// would (taps, typing, picks, the gateway page's links), printing what the customer sees on each
// screen and, at the end, every field of the TransactionDetails it receives.
//
// Without gateway options it starts the embedded gateway simulator on loopback and points the
// library at it. With them it talks to the gateway they name, as any host application would
// configure the library (see --help).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "demo-host/Checkout.h"
#include "demo-host/SamplePayment.h"
#include "gateway-sim/CommandLine.h"
#include "gateway-sim/Simulator.h"
#include "kestrova/core/Settings.h"
#include "kestrova/platform/automation/Environment.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/Reachability.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIViewController.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "kestrova/public/Kestrova.h"

namespace {

void usage(std::ostream& out) {
    out << "usage: demo-host [options]\n"
           "\n"
           "Takes one payment through the library's screens as a customer would, printing what\n"
           "the customer sees and every field of the TransactionDetails the host receives.\n"
           "Without any gateway address it starts the embedded gateway simulator and uses it.\n"
           "\n"
           "Checkout:\n"
           "  --path NAME               mobile-banking (default), internet-banking, new-card,\n"
           "                            new-card-emi, saved-card, offer, closed (saved-card reads\n"
           "                            the one-time password from the embedded simulator only)\n"
           "  --language LANGUAGE       en (default) or bn: the language the customer picks\n"
           "  --gateway NAME            the gateway the customer taps (default: the tab's first)\n"
           "  --cancel-on-page          follow the gateway page's \"Cancel\" link instead of \"Pay\"\n"
           "\n"
           "Gateway (hosts as https:// and an authority, such as https://sandbox.example.com):\n"
           "  --sandbox-host URL        the sandbox services (session, customer, transaction query)\n"
           "  --live-payment-host URL   the live session and transaction-query services\n"
           "  --live-customer-host URL  the live customer service\n"
           "  --result-page URL         the gateway's result page (default: /gw/apps/result.php on\n"
           "                            the live payment host)\n"
           "  --trust-anchor FILE       a certificate authority (PEM) to trust besides the system's\n"
           "  --live                    use the live services (default: test mode, the sandbox)\n"
           "  --store-id ID             the store's credentials (default: the simulator's;\n"
           "                            required with any gateway address)\n"
           "  --store-password PASSWORD the store's password; better in the environment variable\n"
           "                            KESTROVA_STORE_PASSWORD, which other users of the machine\n"
           "                            cannot read in the process list (read with a gateway\n"
           "                            address; the option wins)\n"
           "\n"
           "Other:\n"
           "  --data-dir DIR            where the library keeps what outlives a run (default: a\n"
           "                            fresh temporary one with the embedded simulator, else the\n"
           "                            platform's data directory)\n"
           "  --timeout SECONDS         how long to wait for the network at each step (default 60)\n"
           "  -h, --help                this text\n"
           "\n"
           "Exit status:\n"
           "  0  the path ended as it should: the host received one TransactionDetails (the\n"
           "     closed path: the screens closed without calling the host)\n"
           "  1  the payment ended otherwise (no result, a second call), or the simulator could\n"
           "     not start\n"
           "  2  a wrong command line, or a setting the library refused\n"
           "  3  the screens did not do what a customer expects (the transcript says where and\n"
           "     shows the screen the customer is left with; the host ends 4 s later)\n"
           "  4  the path is not available with this gateway\n";
}

enum OptionId {
    PathOption = 256,
    LanguageOption,
    GatewayOption,
    CancelOnPage,
    SandboxHost,
    LivePaymentHost,
    LiveCustomerHost,
    ResultPage,
    TrustAnchor,
    Live,
    StoreId,
    StorePassword,
    DataDir,
    Timeout,
};

// The store password's environment variable: unlike the command line, not visible to other
// users in the process list.
constexpr const char* kStorePasswordVariable = "KESTROVA_STORE_PASSWORD";

struct Options {
    std::optional<std::string> sandboxHost;
    std::optional<std::string> livePaymentHost;
    std::optional<std::string> liveCustomerHost;
    std::optional<std::string> resultPage;
    std::optional<std::string> trustAnchor;
    std::optional<std::string> dataDir;
    std::optional<std::string> storeId;
    std::optional<std::string> storePassword;
    bool live = false;
    double timeoutSeconds = 60;
    demo::CheckoutOptions checkout;

    bool namesAGateway() const {
        return sandboxHost || livePaymentHost || liveCustomerHost || resultPage;
    }
};

// Reads the command line into `options`; returns the fault, or none.
std::optional<std::string> parse(int argc, char** argv, Options& options, bool& helpShown) {
    const auto take = [&](int id, const char* text) {
        const std::string value = text ? text : "";
        switch (id) {
            case 'h':
                helpShown = true;
                break;
            case Live:
                options.live = true;
                break;
            case CancelOnPage:
                options.checkout.payOnGatewayPage = false;
                break;
            case PathOption: {
                const auto path = demo::pathNamed(value);
                if (!path) throw std::invalid_argument("unknown path: " + value);
                options.checkout.path = *path;
                break;
            }
            case LanguageOption:
                if (value == "en" || value == "English") {
                    options.checkout.language = demo::Language::English;
                } else if (value == "bn" || value == "Bangla") {
                    options.checkout.language = demo::Language::Bangla;
                } else {
                    throw std::invalid_argument("unknown language: " + value + " (en or bn)");
                }
                break;
            case GatewayOption:
                options.checkout.gateway = value;
                break;
            case SandboxHost:
                options.sandboxHost = value;
                break;
            case LivePaymentHost:
                options.livePaymentHost = value;
                break;
            case LiveCustomerHost:
                options.liveCustomerHost = value;
                break;
            case ResultPage:
                options.resultPage = value;
                break;
            case TrustAnchor:
                options.trustAnchor = value;
                break;
            case DataDir:
                options.dataDir = value;
                break;
            case StoreId:
                options.storeId = value;
                break;
            case StorePassword:
                options.storePassword = value;
                break;
            case Timeout: {
                char* end = nullptr;
                options.timeoutSeconds = std::strtod(value.c_str(), &end);
                if (value.empty() || *end != '\0' || !(options.timeoutSeconds > 0)) {
                    throw std::invalid_argument("not a number of seconds: " + value);
                }
                break;
            }
        }
    };
    const auto fault = gateway_sim::readCommandLine(
        argc, argv,
        {{"path", required_argument, nullptr, PathOption},
         {"language", required_argument, nullptr, LanguageOption},
         {"gateway", required_argument, nullptr, GatewayOption},
         {"cancel-on-page", no_argument, nullptr, CancelOnPage},
         {"sandbox-host", required_argument, nullptr, SandboxHost},
         {"live-payment-host", required_argument, nullptr, LivePaymentHost},
         {"live-customer-host", required_argument, nullptr, LiveCustomerHost},
         {"result-page", required_argument, nullptr, ResultPage},
         {"trust-anchor", required_argument, nullptr, TrustAnchor},
         {"live", no_argument, nullptr, Live},
         {"store-id", required_argument, nullptr, StoreId},
         {"store-password", required_argument, nullptr, StorePassword},
         {"data-dir", required_argument, nullptr, DataDir},
         {"timeout", required_argument, nullptr, Timeout},
         {"help", no_argument, nullptr, 'h'}},
        take);
    if (fault || helpShown) return fault;
    // The embedded simulator lends its own login; the variable is for the gateway named.
    if (!options.storePassword && options.namesAGateway()) {
        if (const char* password = std::getenv(kStorePasswordVariable)) {
            options.storePassword = password;
        }
    }
    // Only the embedded simulator has credentials to lend; any other gateway needs the store's
    // own, and would only refuse empty ones.
    if (options.namesAGateway()) {
        const bool hasId = options.storeId && !options.storeId->empty();
        const bool hasPassword = options.storePassword && !options.storePassword->empty();
        if (!hasId || !hasPassword) {
            throw std::invalid_argument(
                std::string("a gateway other than the embedded simulator needs the store's "
                            "credentials: give ") +
                (!hasId && !hasPassword ? "--store-id and --store-password"
                 : !hasId               ? "--store-id"
                                        : "--store-password") +
                " (or " + kStorePasswordVariable + ")");
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        bool helpShown = false;
        if (const auto fault = parse(argc, argv, options, helpShown)) {
            std::cerr << gateway_sim::commandLineFault("demo-host", *fault);
            return 2;
        }
        if (helpShown) {
            usage(std::cout);
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << gateway_sim::commandLineFault("demo-host", e.what());
        return 2;
    }

    kestrova::Settings& settings = kestrova::Settings::shared();
    std::vector<std::string> trustAnchors;
    std::string storeId = options.storeId.value_or("");
    std::string storePassword = options.storePassword.value_or("");

    std::unique_ptr<gateway_sim::Simulator> simulator;
    std::optional<std::filesystem::path> temporaryDataDir;
    if (!options.namesAGateway()) {
        try {
            simulator = std::make_unique<gateway_sim::Simulator>();
            simulator->start();
        } catch (const std::exception& e) {
            std::cerr << "demo-host: the gateway simulator could not start: " << e.what() << "\n";
            return 1;
        }
        const bool accepted =
            settings.setSandboxHost(simulator->baseURL(gateway_sim::Host::Sandbox)) &&
            settings.setLivePaymentHost(simulator->baseURL(gateway_sim::Host::LivePayment)) &&
            settings.setLiveCustomerHost(simulator->baseURL(gateway_sim::Host::LiveCustomer));
        if (!accepted) {
            std::cerr << "demo-host: the library refused the simulator's addresses\n";
            return 1;
        }
        trustAnchors.push_back(simulator->caCertificatePath());
        if (!options.storeId) storeId = simulator->config().storeId;
        if (!options.storePassword) storePassword = simulator->config().storePassword;
        // The embedded gateway answers on this machine's loopback, whatever its network.
        kestrova::platform::ReachabilityFlags reachable;
        reachable.reachable = true;
        kestrova::platform::setReachabilityOverrideForTesting(reachable);
        // Its registrations and sessions end with it, so nothing is kept for a later run.
        if (!options.dataDir) {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "kestrova-demo-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) {  // a fresh directory for its owner only
                std::cerr << "demo-host: no temporary data directory could be made\n";
                return 1;
            }
            temporaryDataDir = pattern;
            options.dataDir = pattern;
        }
        std::cerr << "Gateway simulator: sandbox " << settings.sandboxHost() << "\n";
    } else {
        // The library checks each address as it is set and refuses one it could not use, saying
        // why.
        using Setter = bool (kestrova::Settings::*)(const std::string&, std::string*);
        const std::pair<const std::optional<std::string>&, Setter> hosts[] = {
            {options.sandboxHost, &kestrova::Settings::setSandboxHost},
            {options.livePaymentHost, &kestrova::Settings::setLivePaymentHost},
            {options.liveCustomerHost, &kestrova::Settings::setLiveCustomerHost}};
        std::string reason;
        for (const auto& [address, set] : hosts) {
            if (address && !(settings.*set)(*address, &reason)) {
                std::cerr << "demo-host: not a usable https host address: " << *address << " ("
                          << reason << ")\n";
                return 2;
            }
        }
        if (options.resultPage && !settings.setResultPageURL(options.resultPage, &reason)) {
            std::cerr << "demo-host: not a usable https result-page address: "
                      << *options.resultPage << " (" << reason << ")\n";
            return 2;
        }
    }
    if (options.trustAnchor) trustAnchors.push_back(*options.trustAnchor);
    // The library says which file it refused and why.
    if (std::string reason; !settings.setExtraTrustAnchorFiles(trustAnchors, &reason)) {
        std::cerr << "demo-host: the library refused the trust anchors: " << reason << "\n";
        return 2;
    }
    if (options.dataDir) kestrova::platform::DataDirectory::set(*options.dataDir);

    // The pages the customer visits are fetched with the same trust as the library's exchanges;
    // the embedded gateway's pages are on loopback.
    kestrova::platform::WKWebView::setExtraTrustAnchorFiles(trustAnchors);
    // A gateway named on this machine's loopback (a simulator run as its own program) serves its
    // pages there too.
    const auto onLoopback = [](const std::optional<std::string>& address) {
        if (!address) return false;
        for (const char* host : {"https://127.", "https://localhost", "https://[::1]"}) {
            if (address->rfind(host, 0) == 0) return true;
        }
        return false;
    };
    if (simulator || onLoopback(options.sandboxHost) || onLoopback(options.livePaymentHost) ||
        onLoopback(options.liveCustomerHost)) {
        kestrova::platform::WKWebView::setLoadsLoopbackPages(true);
    }

    std::cout << std::unitbuf;  // each line of the transcript as it happens
    int exitCode = 0;
    {
        // The host's own screen in a key window, from which it starts the payment.
        kestrova::platform::automation::UIEnvironment screen;
        // A host runs on the steady clock, and so does this one: the library bounds by it what
        // takes real time (another process's lock on the data folder, a page or a gateway that
        // does not answer), and on a clock that only the customer's pauses move, such a bound
        // would never pass while the customer waits for the screen it ends. The customer's
        // pauses take real time here (seconds in all); the tests keep the manual clock.
        kestrova::platform::RunLoop::main().useSteadyClock();
        options.checkout.networkLimitSeconds = options.timeoutSeconds;
        // The embedded gateway's text messages are the customer's phone.
        if (simulator) {
            options.checkout.readOneTimePassword = [sim = simulator.get()](const std::string& mobile) {
                return sim->lastOneTimePassword(mobile);
            };
        }
        auto payment =
            demo::makeSamplePayment(storeId, storePassword, "DEMO-" + std::to_string(::getpid()));
        const demo::CheckoutOutcome outcome = demo::runCheckout(screen.host, payment, options.checkout,
                                                                std::cout, /*testMode=*/!options.live);
        switch (outcome.ending) {
            case demo::CheckoutOutcome::Ending::Result:
                exitCode = outcome.hostCalls == 1 ? 0 : 1;
                break;
            case demo::CheckoutOutcome::Ending::NoObject:
                exitCode = 1;
                break;
            case demo::CheckoutOutcome::Ending::NotCalled:
                // What the closed path asks for; any other path expected a result.
                exitCode = options.checkout.path == demo::Path::Closed ? 0 : 1;
                break;
            case demo::CheckoutOutcome::Ending::NotAvailable:
                std::cerr << "demo-host: not available: " << outcome.problem << "\n";
                exitCode = 4;
                break;
            case demo::CheckoutOutcome::Ending::Stuck:
                std::cerr << "demo-host: " << outcome.problem << "\n";
                exitCode = 3;
                break;
        }
    }

    if (simulator) simulator->stop();
    if (temporaryDataDir) {
        kestrova::platform::DataDirectory::set("");
        std::error_code ignored;
        std::filesystem::remove_all(*temporaryDataDir, ignored);
    }
    return exitCode;
}
