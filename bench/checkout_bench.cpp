// Benchmarks of whole checkouts through the library's screens against the embedded simulator,
// each side by side with its floor in one run (`kestrova-checkout-bench`, run by
// scripts/bench.sh):
//   - from `start` to the payment screen on screen, against the sum of the raw round trips of the
//     same start-up exchanges (the same request bytes, POSTed with libcurl on one connection with
//     TLS session reuse) to the same simulator; goal <= 1.05;
//   - the payment screen built (and its mobile-banking tab opened) with 500 gateways, against
//     10; goal <= 1.2 (only what is on screen is made);
//   - the peak resident memory that one whole checkout adds beyond the host; goal < 8 MiB,
//     measured once before the benchmarks run.
// Ratios are of the median real times; the figures are printed, not checked.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "demo-host/Checkout.h"
#include "demo-host/SamplePayment.h"
#include "gateway-sim/Simulator.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Settings.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/public/Kestrova.h"
#include "kestrova/public/KestrovaTesting.h"
#include "platform/automation/Automation.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/webkit/WKWebView.h"

namespace {

namespace automation = platform::automation;
constexpr double kTransition = platform::UIViewController::animatedTransitionDuration;
constexpr double kStartGoal = 1.05;
constexpr double kGatewaysGoal = 1.2;
constexpr double kMemoryGoalMiB = 8;

gateway_sim::Simulator* simulator = nullptr;
std::filesystem::path dataRoot;
int dataDirs = 0;

// A clean library and UI with a fresh data directory, so each start runs the same chain (the
// device registration included).
std::unique_ptr<automation::UIEnvironment> freshScreen() {
    kestrova::resetLibraryForTesting();
    automation::resetPlatform();
    auto screen = std::make_unique<automation::UIEnvironment>();
    const auto dir = dataRoot / std::to_string(++dataDirs);
    std::filesystem::create_directories(dir);
    platform::DataDirectory::set(dir.string());
    kestrova::Settings& settings = kestrova::Settings::shared();
    (void)settings.setSandboxHost(simulator->baseURL(gateway_sim::Host::Sandbox));
    (void)settings.setLivePaymentHost(simulator->baseURL(gateway_sim::Host::LivePayment));
    (void)settings.setLiveCustomerHost(simulator->baseURL(gateway_sim::Host::LiveCustomer));
    (void)settings.setExtraTrustAnchorFiles({simulator->caCertificatePath()});
    platform::ReachabilityFlags reachable;
    reachable.reachable = true;
    platform::setReachabilityOverrideForTesting(reachable);
    platform::WKWebView::setLoadsLoopbackPages(true);
    platform::WKWebView::setExtraTrustAnchorFiles({simulator->caCertificatePath()});
    return screen;
}

std::shared_ptr<kestrova::KestrovaHomeViewController> home() {
    auto navigation = kestrova::uiHandler().mainNavigationController;
    return navigation ? std::dynamic_pointer_cast<kestrova::KestrovaHomeViewController>(navigation->topViewController())
                      : nullptr;
}

// Starts a payment and returns the real seconds until its payment screen is on screen (with the
// mobile-banking tab opened when asked); none when it did not come.
std::optional<double> startToPaymentScreen(bool openMobileBanking) {
    auto screen = freshScreen();
    auto payment = demo::makeSamplePayment(simulator->config().storeId, simulator->config().storePassword, "BENCH-1");
    const auto begin = std::chrono::steady_clock::now();
    payment->start(screen->host, true);
    automation::advance(kTransition);
    if (!automation::runUntil([] { return home() != nullptr; }, 30)) return std::nullopt;
    automation::advance(kTransition);  // the push ends: on screen
    if (openMobileBanking) {
        automation::tapSegment(home()->segmentControl(), 1);
        automation::advance(1);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    kestrova::resetLibraryForTesting();
    return took.count();
}

// ---- Raw round trips of the start-up chain -----------------------------------------------------

struct RawRequest {
    std::string url;
    std::string body;
};
std::vector<RawRequest> chainRequests;

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Records the exchanges of one start-up chain as they went over the wire.
bool recordChain() {
    simulator->clearRequests();
    if (!startToPaymentScreen(false)) return false;
    for (const auto& r : simulator->requests()) {
        if (r.method != "POST") continue;  // the chain's exchanges; images are fetched with GET
        chainRequests.push_back({simulator->baseURL(r.host) + r.path, r.rawBody});
    }
    return !chainRequests.empty();
}

void StartToPaymentScreen(benchmark::State& state) {
    for (auto _ : state) {
        const auto took = startToPaymentScreen(false);
        if (!took) {
            state.SkipWithError("no payment screen");
            return;
        }
        state.SetIterationTime(*took);
    }
}

void RawStartUpChain(benchmark::State& state) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_CAINFO, simulator->caCertificatePath().c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    for (auto _ : state) {
        for (const RawRequest& r : chainRequests) {
            curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
            if (curl_easy_perform(curl) != CURLE_OK) {
                state.SkipWithError("a raw request failed");
                break;
            }
        }
    }
    curl_easy_cleanup(curl);
}

void PaymentScreenWithGateways(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    simulator->configure([count](gateway_sim::SimulatorConfig& c) {
        c.gateways.clear();
        for (int i = 0; i < count; ++i) {
            c.gateways.push_back({.name = "gateway" + std::to_string(i), .type = "mobilebanking", .charge = "1.00"});
        }
    });
    for (auto _ : state) {
        const auto took = startToPaymentScreen(true);
        if (!took) {
            state.SkipWithError("no payment screen");
            break;
        }
        state.SetIterationTime(*took);
    }
    simulator->setConfig({});
}

// ---- Memory ---------------------------------------------------------------------------------------

// The process's peak resident memory so far (VmHWM), in KiB.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

// One whole checkout (the default path, paid) in this process before anything else has run: the
// peak it adds over the host's (the simulator's and the UI's set-up included in the host).
std::optional<double> checkoutPeakMiB() {
    auto screen = freshScreen();
    const long before = peakResidentKiB();
    NullBuffer nothing;
    std::ostream out(&nothing);
    auto payment = demo::makeSamplePayment(simulator->config().storeId, simulator->config().storePassword, "MEM-1");
    const auto outcome = demo::runCheckout(screen->host, payment, {}, out);
    const long after = peakResidentKiB();
    kestrova::resetLibraryForTesting();
    if (outcome.ending != demo::CheckoutOutcome::Ending::Result || before < 0 || after < 0) return std::nullopt;
    return static_cast<double>(after - before) / 1024.0;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // Keyed by the name and argument alone ("Checkout/PaymentScreenWithGateways/10").
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[name] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> medians;
};

void printRatio(const RatioReporter& reporter, const std::string& a, const std::string& b, double goal) {
    const auto x = reporter.medians.find(a);
    const auto y = reporter.medians.find(b);
    const std::string label = a + " / " + b;
    if (x == reporter.medians.end() || y == reporter.medians.end() || y->second <= 0) {
        std::printf("%-62s n/a (a benchmark did not run)\n", label.c_str());
        return;
    }
    const double ratio = x->second / y->second;
    std::printf("%-62s %.3f  (goal <= %.2f: %s)\n", label.c_str(), ratio, goal, ratio <= goal ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    gateway_sim::Simulator sim;
    sim.start();
    simulator = &sim;
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrova-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    dataRoot = pattern;

    const auto memory = checkoutPeakMiB();
    if (!recordChain()) {
        std::fprintf(stderr, "kestrova-checkout-bench: the start-up chain did not reach the payment screen\n");
        return 1;
    }

    benchmark::RegisterBenchmark("Checkout/StartToPaymentScreen", StartToPaymentScreen)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("Checkout/RawStartUpChain", RawStartUpChain)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("Checkout/PaymentScreenWithGateways", PaymentScreenWithGateways)
        ->Arg(10)
        ->Arg(500)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios of the median real times (%zu start-up exchanges):\n", chainRequests.size());
    printRatio(reporter, "Checkout/StartToPaymentScreen", "Checkout/RawStartUpChain", kStartGoal);
    printRatio(reporter, "Checkout/PaymentScreenWithGateways/500", "Checkout/PaymentScreenWithGateways/10",
               kGatewaysGoal);
    if (memory) {
        std::printf("%-62s %.2f MiB  (goal < %.0f MiB: %s)\n", "Peak resident memory of one checkout beyond the host",
                    *memory, kMemoryGoalMiB, *memory < kMemoryGoalMiB ? "met" : "missed");
    } else {
        std::printf("Peak resident memory of one checkout: n/a (the checkout did not end with a result)\n");
    }

    kestrova::resetLibraryForTesting();
    automation::resetPlatform();
    platform::DataDirectory::set("");
    sim.stop();
    std::error_code ignored;
    std::filesystem::remove_all(dataRoot, ignored);
    curl_global_cleanup();
    return 0;
}
