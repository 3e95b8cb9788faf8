// A demonstration host application: it describes one payment with sample information, starts the
// library in test mode, ends the payment by posting "TransactionResultAvailableNotification" once
// the library's screens are up, and prints the TransactionDetails it receives, one field with a
// value per line, as "name: value".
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

#include "gateway-sim/Simulator.h"
#include "kestrova/core/Settings.h"
#include "kestrova/public/Kestrova.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"

namespace {

void usage(std::ostream& out) {
    out << "usage: demo-host [options]\n"
           "\n"
           "Takes one payment through the library and prints the TransactionDetails it receives.\n"
           "Without any gateway address it starts the embedded gateway simulator and uses it.\n"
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
           "  --store-password PASSWORD\n"
           "\n"
           "Other:\n"
           "  --data-dir DIR            where the library keeps what outlives a run (default: a\n"
           "                            fresh temporary one with the embedded simulator, else the\n"
           "                            platform's data directory)\n"
           "  --timeout SECONDS         how long to wait for the result (default 60)\n"
           "  -h, --help                this text\n";
}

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

    bool namesAGateway() const {
        return sandboxHost || livePaymentHost || liveCustomerHost || resultPage;
    }
};

Options parse(int argc, char** argv, bool& helpShown) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            helpShown = true;
            return options;
        }
        if (option == "--live") {
            options.live = true;
            continue;
        }
        if (i + 1 >= argc) throw std::invalid_argument("missing value for " + option);
        const std::string value = argv[++i];
        if (option == "--sandbox-host") {
            options.sandboxHost = value;
        } else if (option == "--live-payment-host") {
            options.livePaymentHost = value;
        } else if (option == "--live-customer-host") {
            options.liveCustomerHost = value;
        } else if (option == "--result-page") {
            options.resultPage = value;
        } else if (option == "--trust-anchor") {
            if (!std::filesystem::is_regular_file(value)) {
                throw std::invalid_argument("no such file: " + value);
            }
            options.trustAnchor = value;
        } else if (option == "--data-dir") {
            options.dataDir = value;
        } else if (option == "--store-id") {
            options.storeId = value;
        } else if (option == "--store-password") {
            options.storePassword = value;
        } else if (option == "--timeout") {
            char* end = nullptr;
            options.timeoutSeconds = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(options.timeoutSeconds > 0)) {
                throw std::invalid_argument("not a number of seconds: " + value);
            }
        } else {
            throw std::invalid_argument("unknown option " + option);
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
                                        : "--store-password"));
        }
    }
    return options;
}

// The host's side of the library: hears the end of the payment.
class PrintingDelegate : public kestrova::KestrovaDelegate {
public:
    bool called = false;
    std::shared_ptr<kestrova::TransactionDetails> result;

    void transactionCompletedWithTransactionData(
        std::shared_ptr<kestrova::TransactionDetails> transactionData) override {
        called = true;
        result = std::move(transactionData);
    }
};

void printDetails(const kestrova::TransactionDetails& details) {
    using Field = std::optional<std::string> kestrova::TransactionDetails::*;
    using D = kestrova::TransactionDetails;
    static const std::pair<const char*, Field> fields[] = {
        {"status", &D::status},
        {"sessionkey", &D::sessionkey},
        {"tran_date", &D::tran_date},
        {"tran_id", &D::tran_id},
        {"val_id", &D::val_id},
        {"amount", &D::amount},
        {"store_amount", &D::store_amount},
        {"bank_tran_id", &D::bank_tran_id},
        {"card_type", &D::card_type},
        {"card_no", &D::card_no},
        {"card_issuer", &D::card_issuer},
        {"card_brand", &D::card_brand},
        {"card_issuer_country", &D::card_issuer_country},
        {"card_issuer_country_code", &D::card_issuer_country_code},
        {"currency_type", &D::currency_type},
        {"currency_amount", &D::currency_amount},
        {"currency_rate", &D::currency_rate},
        {"base_fair", &D::base_fair},
        {"value_a", &D::value_a},
        {"value_b", &D::value_b},
        {"value_c", &D::value_c},
        {"value_d", &D::value_d},
        {"risk_title", &D::risk_title},
        {"risk_level", &D::risk_level},
        {"apiConnect", &D::apiConnect},
        {"validated_on", &D::validated_on},
        {"gw_version", &D::gw_version},
    };
    for (const auto& [name, field] : fields) {
        if (const auto& value = details.*field) std::cout << name << ": " << *value << "\n";
    }
}

// The sample payment: a store selling tea to a customer in Dhaka.
std::shared_ptr<kestrova::Kestrova> makePayment(const std::string& storeId,
                                                const std::string& storePassword) {
    using namespace kestrova;
    auto integration = std::make_shared<IntegrationInformation>(
        storeId, storePassword, 1500.0, "BDT", "DEMO-" + std::to_string(::getpid()), "Groceries");

    auto emi = std::make_shared<EMIInformation>(EMIOptions::Enabled);
    emi->setEmiMaximumInstallmentOption(12);

    auto customer = std::make_shared<CustomerInformation>(
        "Rahim Uddin", "rahim@example.com", "House 12, Road 5", "Dhaka", "1205", "Bangladesh",
        "01711000000");

    auto shipment = ShipmentOptions(ShipmentOptions::Required{
                                        2, "Rahim Uddin", "House 12, Road 5", "Dhanmondi",
                                        "Dhaka", "1205", "Bangladesh"})
                        .info();

    auto product = std::make_shared<ProductInformation>(
        "Assam tea", "Groceries", ProductProfileOptions(ProductProfileOptions::PhysicalGoods{}).profile());
    product->cart = std::vector<std::shared_ptr<CartItem>>{
        std::make_shared<CartItem>("Assam tea 500 g", "2", "700.00"),
        std::make_shared<CartItem>("Tea strainer", "1", "100.00"),
    };
    product->setProductAmount(1500.0);
    product->setVat(0);

    auto additional =
        std::make_shared<AdditionalInformation>("demo-host", std::nullopt, std::nullopt, std::nullopt);

    return Kestrova::make(integration, emi, customer, shipment, product, additional);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        bool helpShown = false;
        options = parse(argc, argv, helpShown);
        if (helpShown) {
            usage(std::cout);
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "demo-host: " << e.what() << "\n";
        usage(std::cerr);
        return 2;
    }

    platform::RunLoop& loop = platform::RunLoop::main();  // this thread is the main thread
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
        platform::ReachabilityFlags reachable;
        reachable.reachable = true;
        platform::setReachabilityOverrideForTesting(reachable);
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
        // The library checks each address as it is set and refuses one it could not use.
        const std::pair<const std::optional<std::string>&, bool (kestrova::Settings::*)(const std::string&)>
            hosts[] = {{options.sandboxHost, &kestrova::Settings::setSandboxHost},
                       {options.livePaymentHost, &kestrova::Settings::setLivePaymentHost},
                       {options.liveCustomerHost, &kestrova::Settings::setLiveCustomerHost}};
        for (const auto& [address, set] : hosts) {
            if (address && !(settings.*set)(*address)) {
                std::cerr << "demo-host: not a usable https host address: " << *address << "\n";
                return 2;
            }
        }
        if (options.resultPage && !settings.setResultPageURL(options.resultPage)) {
            std::cerr << "demo-host: not a usable https result-page address: "
                      << *options.resultPage << "\n";
            return 2;
        }
    }
    if (options.trustAnchor) trustAnchors.push_back(*options.trustAnchor);
    if (!settings.setExtraTrustAnchorFiles(trustAnchors)) {
        std::cerr << "demo-host: a trust-anchor file cannot be read\n";
        return 2;
    }
    if (options.dataDir) platform::DataDirectory::set(*options.dataDir);

    // The host's own screen, from which it starts the payment.
    auto hostScreen = std::make_shared<platform::UIViewController>();
    auto window = std::make_shared<platform::UIWindow>();
    window->setRootViewController(hostScreen);
    window->makeKeyAndVisible();

    int exitCode = 0;
    {
        auto delegate = std::make_shared<PrintingDelegate>();
        auto kestrova = makePayment(storeId, storePassword);
        kestrova->delegate = delegate;
        kestrova->start(hostScreen, /*shouldRunInTestMode=*/!options.live);

        // The library listens for the result notification once its screens are up.
        const bool shown = loop.runUntil(
            [&] {
                auto presented = hostScreen->presentedViewController();
                return presented && !presented->isBeingPresented();
            },
            10);
        if (!shown) {
            std::cerr << "demo-host: the library's screens did not come up\n";
            exitCode = 3;
        } else {
            std::cerr << "Payment started; ending it by the result notification.\n";
            platform::NotificationCenter::defaultCenter().post(
                "TransactionResultAvailableNotification");
            if (!loop.runUntil([&] { return delegate->called; }, options.timeoutSeconds)) {
                std::cerr << "demo-host: no result within " << options.timeoutSeconds
                          << " seconds (is the gateway reachable?)\n";
                exitCode = 3;
            } else if (delegate->result) {
                printDetails(*delegate->result);
            } else {
                std::cout << "No transaction details: the transaction query failed.\n";
                exitCode = 1;
            }
        }
    }

    window.reset();
    hostScreen.reset();
    if (simulator) simulator->stop();
    if (temporaryDataDir) {
        platform::DataDirectory::set("");
        std::error_code ignored;
        std::filesystem::remove_all(*temporaryDataDir, ignored);
    }
    return exitCode;
}
