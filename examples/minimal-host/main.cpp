// A minimal host application: what a merchant's application does to take one payment with
// Kestrova, written against the installed package alone (docs/host-guide.md walks through it).
// On this headless platform a stand-in customer (Customer.cpp) taps through the library's
// screens as a person would.
//
//   minimal-host SANDBOX_HOST RESULT_PAGE CA_CERTIFICATE
//
// with the store login in the environment variables KESTROVA_STORE_ID and KESTROVA_STORE_PASSWORD,
// and the addresses and the certificate file that the gateway simulator (`gateway-sim`) prints.
// Prints the library's version, what the stand-in customer sees and does, and the
// TransactionDetails it receives. Exit status: 0 for a VALID payment, 1 for any other
// ending, 2 for a wrong command line or a setting the library refused.

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "Customer.h"
#include "kestrova/core/Settings.h"
#include "kestrova/platform/foundation/DataDirectory.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIViewController.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "kestrova/public/Kestrova.h"
#include "kestrova/public/Version.h"

namespace {

constexpr double kPaymentLimitSeconds = 120;

// The host's side of the payment. The library calls it once, on the main thread, after its
// screens have closed; a payment that ends without a result (the close button, the time-out, a
// failed start-up step) never calls it.
class PaymentResult : public kestrova::KestrovaDelegate {
public:
    bool called = false;
    std::shared_ptr<kestrova::TransactionDetails> details;

    void transactionCompletedWithTransactionData(
        std::shared_ptr<kestrova::TransactionDetails> transactionData) override {
        called = true;
        details = std::move(transactionData);
        kestrova::platform::RunLoop::main().stop();
    }
};

int refuse(const std::string& what) {
    std::cerr << "minimal-host: " << what << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* storeId = std::getenv("KESTROVA_STORE_ID");
    const char* storePassword = std::getenv("KESTROVA_STORE_PASSWORD");
    if (argc != 4 || !storeId || !storePassword) {
        return refuse(
            "usage: KESTROVA_STORE_ID=ID KESTROVA_STORE_PASSWORD=PASSWORD minimal-host "
            "SANDBOX_HOST RESULT_PAGE CA_CERTIFICATE");
    }
    // Everything below runs on the main thread: the process's first thread, which runs the main
    // run loop at the end.

    // 1. The settings, before the first start: where the gateway is, the certificate authority
    //    that signed its certificate (besides the system's roots), and that its pages may be on
    //    this machine's loopback (the simulator's are; a real gateway's never are).
    kestrova::Settings& settings = kestrova::Settings::shared();
    if (!settings.setSandboxHost(argv[1]))
        return refuse("not a usable host address: " + std::string(argv[1]));
    if (!settings.setResultPageURL(std::string(argv[2]))) {
        return refuse("not a usable result page: " + std::string(argv[2]));
    }
    if (std::string reason; !settings.setExtraTrustAnchorFiles({argv[3]}, &reason)) {
        return refuse("the trust anchor was refused: " + reason);
    }
    kestrova::platform::WKWebView::setLoadsLoopbackPages(true);
    // Where the library keeps what outlives a run (its registration with the gateway): a folder of
    // this application's own.
    std::string dataDir = (std::filesystem::temp_directory_path() / "minimal-host-XXXXXX").string();
    if (!::mkdtemp(dataDir.data())) return refuse("no data directory could be made");
    kestrova::platform::DataDirectory::set(dataDir);

    std::cout << "minimal-host: Kestrova " << kestrova::versionText() << "\n";

    // 2. The host's own screen in the key window: the library presents its screens over it.
    auto window = std::make_shared<kestrova::platform::UIWindow>();
    auto hostScreen = std::make_shared<kestrova::platform::UIViewController>();
    window->setRootViewController(hostScreen);
    window->makeKeyAndVisible();

    // 3. The payment's information: the store, the amount and the host's own transaction id (the
    //    one required object), and the customer.
    auto integration = std::make_shared<kestrova::IntegrationInformation>(
        storeId, storePassword, 250.0, "BDT", "MINIMAL-" + std::to_string(::getpid()), "general");
    auto customer = std::make_shared<kestrova::CustomerInformation>(
        "Rahim Uddin", "rahim@example.com", "House 12, Road 5", "Dhaka", "1205", "Bangladesh",
        "01711000000");
    auto payment =
        kestrova::Kestrova::make(integration, nullptr, customer, nullptr, nullptr, nullptr);
    auto result = std::make_shared<PaymentResult>();
    payment->delegate = result;

    // 4. Start in test mode (the gateway's sandbox), then run the main loop until the result.
    payment->start(hostScreen, /*shouldRunInTestMode=*/true);
    std::make_shared<minimal_host::Customer>(std::cout)->begin();
    kestrova::platform::RunLoop& loop = kestrova::platform::RunLoop::main();
    loop.schedule(loop.now() + kPaymentLimitSeconds, [&loop] { loop.stop(); });
    loop.run();

    std::filesystem::remove_all(dataDir);
    if (!result->called) {
        std::cout << "minimal-host: the payment ended without a result\n";
        return 1;
    }
    if (!result->details) {
        std::cout << "minimal-host: the transaction query failed\n";
        return 1;
    }
    const kestrova::TransactionDetails& details = *result->details;
    std::cout << "minimal-host: status " << details.status.value_or("(none)") << ", transaction "
              << details.tran_id.value_or("(none)") << ", amount "
              << details.amount.value_or("(none)") << " " << details.currency_type.value_or("")
              << "\n";
    return details.status == "VALID" ? 0 : 1;
}
