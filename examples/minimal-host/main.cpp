// A minimal host application: what a merchant's application does to take one payment with
// Kestrova, written against the installed package alone (docs/host-guide.md walks through it).
// On this headless platform a stand-in customer (Customer.cpp) taps through the library's
// screens as a person would.
//
//   minimal-host [OPTIONS] SANDBOX_HOST RESULT_PAGE CA_CERTIFICATE
//
// with the store login in the environment variables KESTROVA_STORE_ID and KESTROVA_STORE_PASSWORD,
// and the addresses and the certificate file that the gateway simulator (`gateway-sim`) prints.
// The options choose what the stand-in customer does, as a host's tests would:
//   --path mobile-banking|card|saved-card   how the customer pays (default mobile-banking)
//   --ending pay|cancel|close|wait          "Pay" or "Cancel" on the gateway's page, the close
//                                           button, or nothing until the session times out
//                                           (on a manual clock; default pay)
//   --otp CODE                              the saved-card path's one-time password
//   --card DIGITS                           the card path's card (default a test card the
//                                           simulator charges)
//   --cvv CVV                               the card's CVV on either card path (default 123)
//   --data-dir DIR                          the library's data directory (default: a fresh one,
//                                           removed at the end)
//   --no-network                            the platform reports no network
//   --sign-out                              once the payment has ended, the app's "sign out":
//                                           the customer's login leaves the data directory
// Prints the library's version, what the stand-in customer sees and does, the TransactionDetails
// it receives and the library's reading of them. Exit status: 0 for a payment the library reads
// paid (VALID for this order), 1 for any other ending, 2 for a wrong command line or a setting
// the library refused.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Customer.h"
#include "HostScreen.h"
#include "kestrova/core/Settings.h"
#include "kestrova/host/PaymentReading.h"
#include "kestrova/host/TransactionDetails.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/Reachability.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIViewController.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "kestrova/public/Kestrova.h"
#include "kestrova/public/Version.h"

namespace {

constexpr double kPaymentLimitSeconds = 120;
// On the manual clock (the time-out ending) time moves by itself only as the host moves it.
constexpr double kManualLimitSeconds = 2 * 60 * 60;
constexpr double kManualStep = 0.2, kManualWaitStep = 60;

struct Options {
    minimal_host::Plan plan;
    std::string dataDir;
    bool noNetwork = false;
    bool signOut = false;
    std::vector<std::string> positional;
};

// The options, or none with the fault in `fault`.
std::optional<Options> readOptions(int argc, char** argv, std::string& fault) {
    using minimal_host::Ending;
    using minimal_host::Path;
    const std::map<std::string, Path> paths = {{"mobile-banking", Path::MobileBanking},
                                               {"card", Path::Card},
                                               {"saved-card", Path::SavedCard}};
    const std::map<std::string, Ending> endings = {{"pay", Ending::Pay},
                                                   {"cancel", Ending::Cancel},
                                                   {"close", Ending::Close},
                                                   {"wait", Ending::Wait}};
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool hasValue = i + 1 < argc;
        if (word == "--sign-out") {
            options.signOut = true;
        } else if (word == "--no-network") {
            options.noNetwork = true;
        } else if (word == "--path" && hasValue && paths.count(argv[i + 1])) {
            options.plan.path = paths.at(argv[++i]);
        } else if (word == "--ending" && hasValue && endings.count(argv[i + 1])) {
            options.plan.ending = endings.at(argv[++i]);
        } else if (word == "--otp" && hasValue) {
            options.plan.oneTimePassword = argv[++i];
        } else if (word == "--card" && hasValue) {
            options.plan.cardNumber = argv[++i];
        } else if (word == "--cvv" && hasValue) {
            options.plan.cvv = argv[++i];
        } else if (word == "--data-dir" && hasValue) {
            options.dataDir = argv[++i];
        } else if (word.rfind("--", 0) == 0) {
            fault = "not an option, or a value it does not take: " + word;
            return std::nullopt;
        } else {
            options.positional.push_back(word);
        }
    }
    if (options.positional.size() != 3) {
        fault = "three arguments are needed";
        return std::nullopt;
    }
    if (options.plan.path == Path::SavedCard && options.plan.oneTimePassword.empty()) {
        fault = "the saved-card path needs --otp";
        return std::nullopt;
    }
    return options;
}

// The host's side of the payment. The library calls it once, on the main thread, after its
// screens have closed; a payment that ends without a result (the close button, the time-out, a
// failed start-up step) never calls it.
// The library's reading comes with every call: paid (VALID for this order), not paid (the
// gateway's final word, and nothing the library sent is still out) or not known.
class PaymentResult : public kestrova::KestrovaDelegate {
public:
    bool called = false;
    std::shared_ptr<kestrova::TransactionDetails> details;
    kestrova::PaymentReading reading;

    void transactionCompleted(std::shared_ptr<kestrova::TransactionDetails> transactionData,
                              const kestrova::PaymentReading& read) override {
        called = true;
        details = std::move(transactionData);
        reading = read;
        kestrova::platform::RunLoop::main().stop();
    }
};

// The library takes the order's amount as a number: 25000 poisha are 250.0 taka.
// The order this host sells. Money is kept as a whole number of the currency's minor unit (poisha
// for BDT, 100 to the taka), and turned into the number the library takes once, here; the
// library's reading checks the result against the order as started, to the poisha.
struct Order {
    std::string tranId;
    std::int64_t amountInMinorUnits = 0;  // 25000: 250.00 BDT
    std::string currency;
};

double amountAsNumber(const Order& order) {
    return static_cast<double>(order.amountInMinorUnits) / 100;
}

int refuse(const std::string& what) {
    std::cerr << "minimal-host: " << what << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* storeId = std::getenv("KESTROVA_STORE_ID");
    const char* storePassword = std::getenv("KESTROVA_STORE_PASSWORD");
    std::string fault;
    const std::optional<Options> options = readOptions(argc, argv, fault);
    if (!options || !storeId || !storePassword) {
        return refuse(
            (options ? std::string() : fault + "\n") +
            "usage: KESTROVA_STORE_ID=ID KESTROVA_STORE_PASSWORD=PASSWORD minimal-host [--path "
            "mobile-banking|card|saved-card] [--ending pay|cancel|close|wait] [--otp CODE] "
            "[--card DIGITS] [--cvv CVV] "
            "[--data-dir DIR] [--no-network] [--sign-out] SANDBOX_HOST RESULT_PAGE CA_CERTIFICATE");
    }
    const std::string sandboxHost = options->positional[0];
    const std::string resultPage = options->positional[1];
    const std::string caCertificate = options->positional[2];
    // Everything below runs on the main thread: the process's first thread, which runs the main
    // run loop at the end.

    // 1. The settings, before the first start: where the gateway is, the certificate authority
    //    that signed its certificate (besides the system's roots), and that its pages may be on
    //    this machine's loopback (the simulator's are; a real gateway's never are).
    kestrova::Settings& settings = kestrova::Settings::shared();
    std::string reason;
    if (!settings.setSandboxHost(sandboxHost, &reason)) {
        return refuse("not a usable host address: " + sandboxHost + " (" + reason + ")");
    }
    if (!settings.setResultPageURL(resultPage, &reason)) {
        return refuse("not a usable result page: " + resultPage + " (" + reason + ")");
    }
    if (!settings.setExtraTrustAnchorFiles({caCertificate}, &reason)) {
        return refuse("the trust anchor was refused: " + reason);
    }
    kestrova::platform::WKWebView::setLoadsLoopbackPages(true);
    // Where the library keeps what outlives a run (its registration with the gateway): a folder of
    // this application's own. Kept across runs, the registration is made once.
    std::string dataDir = options->dataDir;
    if (dataDir.empty()) {
        dataDir = (std::filesystem::temp_directory_path() / "minimal-host-XXXXXX").string();
        if (!::mkdtemp(dataDir.data())) return refuse("no data directory could be made");
    }
    kestrova::platform::DataDirectory::set(dataDir);
    if (options->noNetwork) {
        // The platform stand-in's network check, told there is no network (a test's hook).
        kestrova::platform::ReachabilityFlags none;
        kestrova::platform::setReachabilityOverrideForTesting(none);
    }

    std::cout << "minimal-host: Kestrova " << kestrova::versionText() << "\n";

    // 2. The host's own screen in the key window: the library presents its screens over it.
    auto window = std::make_shared<kestrova::platform::UIWindow>();
    auto hostScreen = std::make_shared<minimal_host::HostScreen>();
    window->setRootViewController(hostScreen);
    window->makeKeyAndVisible();

    // 3. The payment's information: the store, the amount and the host's own transaction id (the
    //    one required object), and the customer.
    const Order order{"MINIMAL-" + std::to_string(::getpid()), 25000, "BDT"};
    auto integration = std::make_shared<kestrova::IntegrationInformation>(
        storeId, storePassword, amountAsNumber(order), order.currency, order.tranId, "general");
    auto customer = std::make_shared<kestrova::CustomerInformation>(
        "Rahim Uddin", "rahim@example.com", "House 12, Road 5", "Dhaka", "1205", "Bangladesh",
        "01711000000");
    auto payment =
        kestrova::Kestrova::make(integration, nullptr, customer, nullptr, nullptr, nullptr);
    auto result = std::make_shared<PaymentResult>();
    payment->delegate = result;

    // 4. Start in test mode (the gateway's sandbox), then run the main loop until the result.
    //    A test of the session's time-out runs on the manual clock and moves it itself.
    kestrova::platform::RunLoop& loop = kestrova::platform::RunLoop::main();
    const bool manualClock = options->plan.ending == minimal_host::Ending::Wait;
    if (manualClock) loop.useManualClock();
    // The screen starts it and takes this host's pointer: the library keeps a started payment
    // alive until it has called the host or ended without a result, and the screen's weak pointer
    // expiring is how the host learns of an ending without a result (HostScreen.h). Its
    // viewDidAppear says the library's screens closed; a result, when there is one, reaches the
    // delegate after that, before the library lets go of the payment.
    hostScreen->startPayment(std::move(payment), /*shouldRunInTestMode=*/true);
    auto person = std::make_shared<minimal_host::Customer>(std::cout, options->plan, hostScreen);
    person->begin();
    const auto ended = [&] {
        return result->called || hostScreen->endedWithoutResult(result->called);
    };
    if (manualClock) {
        while (!ended() && loop.now() < kManualLimitSeconds) {
            loop.runUntil(ended, kManualStep);  // the network's replies and the work they bring
            loop.advance(person->onlyWaits() ? kManualWaitStep : kManualStep);
        }
    } else {
        loop.schedule(loop.now() + kPaymentLimitSeconds, [&loop] { loop.stop(); });
        const std::function<void()> watch = [&] {
            if (ended()) loop.stop();
            loop.schedule(loop.now() + 0.2, watch);
        };
        watch();
        loop.run();
    }

    // 5. The app's "sign out", once no checkout is on screen, in the folder named above (it is
    //    refused before a folder is named): it returns at once, and its completion says, on the
    //    main thread, when the folder holds it.
    if (options->signOut) {
        auto onDisk = std::make_shared<std::optional<bool>>();
        if (!kestrova::Kestrova::clearUserData(/*deviceRegistration=*/false,
                                               [onDisk](bool written) { *onDisk = written; })) {
            std::cout << "minimal-host: the sign-out was refused\n";
        } else {
            loop.runUntil([onDisk] { return onDisk->has_value(); }, 15);
            std::cout << "minimal-host: signed out, "
                      << (*onDisk == true ? "on disk" : "not on disk yet") << "\n";
        }
    }

    if (options->dataDir.empty()) std::filesystem::remove_all(dataDir);
    if (!result->called) {
        std::cout << "minimal-host: the payment ended without a result\n";
        return 1;
    }
    // What the app does rests on the reading: it ships on paid, offers a new checkout on not
    // paid, and keeps the order awaiting payment on not known while its server asks the gateway.
    std::cout << "minimal-host: the library reads " << kestrova::describe(result->reading.paid)
              << " (" << result->reading.reason << ")\n";
    if (!result->details) {
        std::cout << "minimal-host: the transaction query failed\n";
        return 1;
    }
    const kestrova::TransactionDetails& details = *result->details;
    std::cout << "minimal-host: status " << details.status.value_or("(none)") << ", transaction "
              << details.tran_id.value_or("(none)") << ", order "
              << details.currency_amount.value_or("(none)") << " "
              << details.currency_type.value_or("") << ", charged "
              << details.amount.value_or("(none)") << "\n";
    // The reading is paid only for this order's transaction id, currency and amount (its reason
    // above says which differs when the answer is another order's).
    return result->reading.paid == kestrova::PaymentReading::Paid::paid ? 0 : 1;
}
