// A host built against the installed package: it configures the library, starts a payment with
// the network switched off and checks that the library's own screens come up over its window with
// the library's images found where the package put them. Exits 0 when all of that holds.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "kestrova/core/ResourceDirectory.h"
#include "kestrova/core/Settings.h"
#include "kestrova/public/Kestrova.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIViewController.h"

namespace {

int fail(const char* what) {
    std::cerr << "install-check: " << what << "\n";
    return 1;
}

struct Host : kestrova::KestrovaDelegate {
    void transactionCompletedWithTransactionData(
        std::shared_ptr<kestrova::TransactionDetails>) override {}
};

}  // namespace

int main() {
    platform::RunLoop& loop = platform::RunLoop::main();
    loop.useManualClock();

    const std::string images = kestrova::bundledResourceDirectory();
    auto logo = platform::UIImage::named("kestrova_logo", images);
    if (!logo || logo->size().width <= 0) return fail("the library's images are not installed");

    const auto data = std::filesystem::temp_directory_path() / "kestrova-install-check";
    std::filesystem::create_directories(data);
    platform::DataDirectory::set(data.string());
    if (!kestrova::Settings::shared().setSandboxHost("https://127.0.0.1:9")) {
        return fail("the settings refused a host address");
    }
    platform::ReachabilityFlags offline;
    platform::setReachabilityOverrideForTesting(offline);

    auto host = std::make_shared<platform::UIViewController>();
    auto window = std::make_shared<platform::UIWindow>();
    window->setRootViewController(host);
    window->makeKeyAndVisible();

    auto integration = std::make_shared<kestrova::IntegrationInformation>(
        "store", "password", 100, "BDT", "install-check-1", "general");
    auto payment = kestrova::Kestrova::make(integration);
    payment->delegate = std::make_shared<Host>();
    payment->start(host, true);
    loop.advance(5);
    if (!host->presentedViewController()) return fail("the library's screens did not come up");

    std::filesystem::remove_all(data);
    std::cout << "install-check: ok (" << images << ")\n";
    return 0;
}
