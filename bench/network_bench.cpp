// Whole checkouts at a mobile network's round trips (`kestrova-network-bench`, run by
// scripts/bench.sh). The library talks to the simulator through a relay in this process that
// delays each direction by half a round trip (a new connection's first bytes by one more, as TCP's
// handshake does); the demonstration host's customer drives the checkouts on the real clock, so
// that animations and timers take the time they take beside the network's.
//
// The simulator closes idle connections after the keep-alive it announces (--keep-alive, 5 s as
// Apache by default; run it at 60 s too): a start finds none kept (the last checkout was long ago,
// the relay closes them all), a Pay after typing a card waits past a 5 s keep-alive, and one
// mobile-banking Pay comes just as the server closes the connections the start and its logos used
// (the payment screen's HEADs of a logo keep one of them; their number in that checkout is
// printed). Another mobile-banking Pay is tapped the moment the second HEAD leaves, when its
// connection is the only one kept: the page waits for its answer rather than open a connection. The
// result of a page the customer stayed on finds them closed too (the relay closes them all).
//
// Each step is timed at a few round trips; its round trips in series are the slope of its median
// time against the round trip, between the smallest and the largest measured, and are printed with
// the goal that its dependencies allow (met within 0.05 round trip, the fit's noise). The
// connections the relay accepted and the full TLS handshakes it saw in one mobile-banking checkout
// (first start to the host's call) follow.
//
//   kestrova-network-bench [--rounds=N] [--rtt-ms=0,150,300] [--keep-alive=5]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "DelayRelay.h"
#include "demo-host/Checkout.h"
#include "demo-host/SamplePayment.h"
#include "gateway-sim/Simulator.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Settings.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/gateways/GatewayLogoView.h"
#include "kestrova/platform/automation/Automation.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/Reachability.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "kestrova/public/Kestrova.h"
#include "kestrova/public/KestrovaTesting.h"
#include "kestrova/web/KestrovaWebViewController.h"

namespace {

namespace automation = kestrova::platform::automation;
using Clock = std::chrono::steady_clock;
constexpr double kLimit = 30;  // real seconds for any one wait
constexpr double kSlopeNoise = 0.05;  // round trips

const char* const kFirstStart = "start -> payment screen, first start";
const char* const kGuestStart = "start -> payment screen, registered guest";
const char* const kLoggedInStart = "start -> payment screen, logged in";
const char* const kLogos = "logos on screen, after the push";
const char* const kMobilePay = "mobile banking Pay -> gateway page";
// The customer typed the card (or its CVV) for longer than the server keeps idle connections.
const char* const kNewCardPay = "new card Pay -> card page (typed)";
const char* const kSavedCardPay = "saved card Pay -> card page (typed)";
const char* const kIdleClosePay = "mobile banking Pay at the server's idle close";
// Pay tapped the moment the payment screen's HEAD leaves on the pages' connection.
const char* const kHeadPay = "mobile banking Pay during the screen's HEAD";
const char* const kLinkToResult = "page's link -> result page";
const char* const kResult = "result page -> host hears (connection kept)";
const char* const kResultNew = "result page -> host hears (connection closed)";

struct Goal {
    const char* step;
    double roundTrips;
};
// The accepted minimums, so that "missed" means a regression: the start's exchanges go one after
// another (a first start 6, a registered guest 5, a logged-in customer 6); a card Pay after typing
// is its request and the card page's (2), after a new connection's TCP and TLS handshakes (2 more)
// where the server closed the kept ones at 5 s (libcurl 7.88.1 hands no connect-only connection to
// a later transfer), on the kept connections where it keeps them 60 s.
std::vector<Goal> goals(double keepAliveSeconds) {
    const double typedPay = keepAliveSeconds >= 60 ? 2 : 4;
    // A Pay as the screen's HEAD leaves: the HEAD's answer (a round trip), then the page on its
    // connection.
    return {{kFirstStart, 6},        {kGuestStart, 5},          {kLoggedInStart, 6},
            {kLogos, 0.5},           {kMobilePay, 1},           {kIdleClosePay, 1.3},
            {kHeadPay, 2},           {kNewCardPay, typedPay},   {kSavedCardPay, typedPay},
            {kLinkToResult, 1.3},
            {kResult, 1},
            // Past the server's idle close the query needs a connection and its TLS.
            {kResultNew, 3}};
}

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

double secondsSince(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

std::shared_ptr<kestrova::KestrovaHomeViewController> home() {
    auto navigation = kestrova::uiHandler().mainNavigationController;
    return navigation ? std::dynamic_pointer_cast<kestrova::KestrovaHomeViewController>(
                            navigation->topViewController())
                      : nullptr;
}

std::shared_ptr<kestrova::KestrovaWebViewController> webPage() {
    return std::dynamic_pointer_cast<kestrova::KestrovaWebViewController>(
        automation::topViewController());
}

bool pageLoaded() {
    auto page = webPage();
    return page && page->wkWebView && !page->wkWebView->isLoading() &&
           !page->wkWebView->pageContent().empty();
}

// Every logo of the payment screen holds its image: the store's and each gateway tile's.
bool logosShown() {
    auto screen = home();
    if (!screen || !screen->merchantLogo()->image()) return false;
    const auto tiles = automation::findViews<kestrova::GatewayLogoView>(screen->view());
    if (tiles.empty()) return false;
    for (const auto& tile : tiles) {
        if (!tile->image()) return false;
    }
    return true;
}

struct Bench {
    gateway_sim::Simulator* simulator = nullptr;
    bench::DelayRelay* relay = nullptr;
    std::filesystem::path dataRoot;
    int dataDirs = 0;
    std::unique_ptr<automation::UIEnvironment> screen;
    NullBuffer nothing;
    std::ostream quiet{&nothing};
    // By step: the times measured at each round trip (seconds).
    std::map<std::string, std::map<double, std::vector<double>>> times;
    std::map<double, bench::DelayRelay::Counts> checkoutCounts;
    // HEADs the simulator received in the checkout whose Pay meets the idle close, by round trip.
    std::map<double, std::size_t> idleCloseHeads;
    double keepAliveSeconds = 5;
    std::optional<double> linkToResult;

    std::string relayed(gateway_sim::Host host, std::size_t index) const {
        (void)host;
        return "https://127.0.0.1:" + std::to_string(relay->port(index));
    }

    // A clean library and screen on the real clock, the data directory kept or new.
    void freshScreen(bool newDirectory) {
        screen.reset();
        kestrova::resetLibraryForTesting();
        automation::resetPlatform();
        screen = std::make_unique<automation::UIEnvironment>();
        if (newDirectory) {
            const auto dir = dataRoot / std::to_string(++dataDirs);
            std::filesystem::create_directories(dir);
            kestrova::platform::DataDirectory::set(dir.string());
        }
        kestrova::Settings& settings = kestrova::Settings::shared();
        (void)settings.setSandboxHost(relayed(gateway_sim::Host::Sandbox, 0));
        (void)settings.setLivePaymentHost(relayed(gateway_sim::Host::LivePayment, 1));
        (void)settings.setLiveCustomerHost(relayed(gateway_sim::Host::LiveCustomer, 2));
        (void)settings.setExtraTrustAnchorFiles({simulator->caCertificatePath()});
        kestrova::platform::ReachabilityFlags reachable;
        reachable.reachable = true;
        kestrova::platform::setReachabilityOverrideForTesting(reachable);
        kestrova::platform::WKWebView::setLoadsLoopbackPages(true);
        kestrova::platform::WKWebView::setExtraTrustAnchorFiles({simulator->caCertificatePath()});
        kestrova::platform::RunLoop::main().useSteadyClock();
    }

    demo::CheckoutOptions options(demo::Path path) const {
        demo::CheckoutOptions o;
        o.path = path;
        o.networkLimitSeconds = kLimit;
        o.readOneTimePassword = [sim = simulator](const std::string& mobile) {
            return sim->lastOneTimePassword(mobile);
        };
        return o;
    }

    // Starts the payment and waits for its payment screen; the time it took, none at a failure.
    std::optional<double> timedStart(const std::shared_ptr<kestrova::Kestrova>& payment) {
        // A start finds no connection kept: the last checkout was minutes ago.
        relay->closeAll();
        const auto begin = Clock::now();
        kestrova::platform::RunLoop::main().perform([&] { payment->start(screen->host, true); });
        if (!automation::runUntil([] { return home() || automation::presentedAlert(); }, kLimit) ||
            !home()) {
            return std::nullopt;
        }
        return secondsSince(begin);
    }

    // Taps Pay and waits for the page it opens to load. `typed`: the customer typed a card
    // first, for longer than the server keeps an idle connection: it waited that long, and a
    // server that keeps them 5 s has closed them meanwhile. `idleClose`: Pay is tapped as the
    // server's idle close of the connections the logos used comes (`since` their end).
    std::optional<double> timedPay(bool typed = false,
                                   std::optional<Clock::time_point> since = std::nullopt) {
        auto screen = home();
        if (!screen) return std::nullopt;
        if (typed) {
            if (keepAliveSeconds >= 60) {
                // A customer types within the minute.
                (void)automation::runUntil([] { return false; }, 2);
            } else {
                (void)automation::runUntil([] { return false; }, keepAliveSeconds + 1);
            }
        }
        if (since) {
            const double left = keepAliveSeconds - secondsSince(*since);
            if (left > 0) (void)automation::runUntil([] { return false; }, left);
        }
        const auto begin = Clock::now();
        if (!automation::tap(screen->buttonPay())) return std::nullopt;
        if (!automation::runUntil(pageLoaded, kLimit)) return std::nullopt;
        return secondsSince(begin);
    }

    // Follows the page's "Pay" link; the time from the result page caught to the host's call.
    std::optional<double> timedResult(demo::Checkout& checkout, bool connectionsClosed = false) {
        auto page = webPage();
        if (connectionsClosed) {
            // The customer stayed on the page longer than the server keeps an idle connection.
            relay->closeAll();
        }
        const auto followed = Clock::now();
        if (!page || !automation::followLink(*page->wkWebView, "Pay")) return std::nullopt;
        if (!automation::runUntil([&] { return page->hasReachedResultPage(); }, kLimit)) {
            return std::nullopt;
        }
        const auto caught = Clock::now();
        if (!connectionsClosed) linkToResult = std::chrono::duration<double>(caught - followed).count();
        if (!automation::runUntil([&] { return checkout.hostCalls() > 0; }, kLimit)) {
            return std::nullopt;
        }
        return secondsSince(caught);
    }

    void keep(const char* step, double rtt, std::optional<double> seconds, bool& ok) {
        if (!seconds) {
            std::fprintf(stderr, "network bench: \"%s\" failed at %.0f ms\n", step, rtt * 1000);
            ok = false;
            return;
        }
        times[step][rtt].push_back(*seconds);
    }

    // One round at `rtt`: a first start paid by mobile banking, a registered guest's start paid
    // by a new card, a guest who logs in and pays by a saved card, and a logged-in start.
    bool round(double rtt, bool countConnections) {
        bool ok = true;
        relay->setRoundTripSeconds(rtt);
        freshScreen(true);
        {
            auto payment = demo::makeSamplePayment(simulator->config().storeId,
                                                   simulator->config().storePassword, "NET-1");
            demo::Checkout checkout(screen->host, payment, options(demo::Path::MobileBanking),
                                    quiet);
            relay->resetCounts();
            const auto started = timedStart(payment);
            keep(kFirstStart, rtt, started, ok);
            if (!started) return false;
            const auto pushed = Clock::now();
            automation::tapSegment(home()->segmentControl(), 1);
            keep(kLogos, rtt,
                 automation::runUntil(logosShown, kLimit) ? std::optional(secondsSince(pushed))
                                                          : std::nullopt,
                 ok);
            if (!checkout.chooseGateway("")) return false;
            keep(kMobilePay, rtt, timedPay(), ok);
            linkToResult.reset();
            keep(kResult, rtt, timedResult(checkout), ok);
            keep(kLinkToResult, rtt, linkToResult, ok);
            if (checkout.finish(0).ending != demo::CheckoutOutcome::Ending::Result) return false;
            if (countConnections) checkoutCounts[rtt] = relay->counts();
        }
        freshScreen(false);
        {
            // The payment screen stays up until the server closes the connections its start and
            // its logos used; Pay comes just then (at a 60 s keep-alive, a minute later).
            auto payment = demo::makeSamplePayment(simulator->config().storeId,
                                                   simulator->config().storePassword, "NET-5");
            demo::Checkout checkout(screen->host, payment, options(demo::Path::MobileBanking),
                                    quiet);
            simulator->clearRequests();
            if (!timedStart(payment)) return false;
            automation::tapSegment(home()->segmentControl(), 1);
            if (!automation::runUntil(logosShown, kLimit)) return false;
            const auto logosEnded = Clock::now();
            if (!checkout.chooseGateway("")) return false;
            keep(kIdleClosePay, rtt, timedPay(false, logosEnded), ok);
            std::size_t heads = 0;
            for (const auto& request : simulator->requests()) heads += request.method == "HEAD";
            idleCloseHeads[rtt] = heads;
            if (!checkout.followGatewayLink("Pay")) return false;
            if (checkout.finish(0).ending != demo::CheckoutOutcome::Ending::Result) return false;
        }
        freshScreen(false);
        {
            // Pay comes as the payment screen's HEAD leaves on the pages' connection.
            auto payment = demo::makeSamplePayment(simulator->config().storeId,
                                                   simulator->config().storePassword, "NET-6");
            demo::Checkout checkout(screen->host, payment, options(demo::Path::MobileBanking),
                                    quiet);
            if (!timedStart(payment)) return false;
            automation::tapSegment(home()->segmentControl(), 1);
            if (!automation::runUntil(logosShown, kLimit)) return false;
            if (!checkout.chooseGateway("")) return false;
            // The second HEAD: by then the server has closed the other connections the start and
            // the logos used, and the HEAD's is the only one kept. (A server that keeps
            // connections a minute gets its HEADs a minute apart.)
            const int sent = home()->connectionWarmingHeads();
            const bool headOut = automation::runUntil(
                [&] { return home() && home()->connectionWarmingHeads() >= sent + 2; },
                2 * keepAliveSeconds + kLimit);
            keep(kHeadPay, rtt, headOut ? timedPay() : std::nullopt, ok);
            if (!checkout.followGatewayLink("Pay")) return false;
            if (checkout.finish(0).ending != demo::CheckoutOutcome::Ending::Result) return false;
        }
        freshScreen(false);
        {
            auto payment = demo::makeSamplePayment(simulator->config().storeId,
                                                   simulator->config().storePassword, "NET-2");
            demo::Checkout checkout(screen->host, payment, options(demo::Path::NewCard), quiet);
            keep(kGuestStart, rtt, timedStart(payment), ok);
            demo::NewCard card;
            card.number = "4012888888881881";
            if (!(checkout.wait(0), checkout.openTab(0) && checkout.skipLogin() &&
                  checkout.typeCard(card) && checkout.closeKeyboard())) {
                return false;
            }
            keep(kNewCardPay, rtt, timedPay(true), ok);
            keep(kResultNew, rtt, timedResult(checkout, true), ok);
            if (checkout.finish(0).ending != demo::CheckoutOutcome::Ending::Result) return false;
        }
        freshScreen(false);
        {
            auto payment = demo::makeSamplePayment(simulator->config().storeId,
                                                   simulator->config().storePassword, "NET-3");
            demo::Checkout checkout(screen->host, payment, options(demo::Path::SavedCard), quiet);
            keep(kGuestStart, rtt, timedStart(payment), ok);
            if (!(checkout.wait(0), checkout.openTab(0) && checkout.logInWithCode() &&
                  checkout.chooseSavedCard(0, "123"))) {
                return false;
            }
            keep(kSavedCardPay, rtt, timedPay(true), ok);
            if (!checkout.followGatewayLink("Pay") ||
                checkout.finish(0).ending != demo::CheckoutOutcome::Ending::Result) {
                return false;
            }
        }
        freshScreen(false);
        {
            auto payment = demo::makeSamplePayment(simulator->config().storeId,
                                                   simulator->config().storePassword, "NET-4");
            demo::Checkout checkout(screen->host, payment, options(demo::Path::Closed), quiet);
            keep(kLoggedInStart, rtt, timedStart(payment), ok);
            checkout.wait(0);
            if (!checkout.tapClose()) return false;
            checkout.finish(0);
        }
        return ok;
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<double> parseRoundTrips(const std::string& text) {
    std::vector<double> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(std::atof(item.c_str()) / 1000);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 2;
    int keepAlive = 5;
    std::vector<double> rtts = {0, 0.15, 0.3};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--rounds=", 0) == 0) {
            rounds = std::max(1, std::atoi(arg.c_str() + 9));
        } else if (arg.rfind("--rtt-ms=", 0) == 0) {
            rtts = parseRoundTrips(arg.substr(9));
        } else if (arg.rfind("--keep-alive=", 0) == 0) {
            keepAlive = std::max(1, std::atoi(arg.c_str() + 13));
        } else if (arg.rfind("--benchmark_", 0) == 0) {
            // scripts/bench.sh hands Google Benchmark's options to every program: not ours.
        } else {
            std::fprintf(stderr, "usage: %s [--rounds=N] [--rtt-ms=0,150,300] [--keep-alive=S]\n",
                         argv[0]);
            return 2;
        }
    }
    if (rtts.size() < 2) {
        std::fprintf(stderr, "network bench: at least two round trips are needed\n");
        return 2;
    }
    std::sort(rtts.begin(), rtts.end());

    gateway_sim::SimulatorConfig config;
    config.idleTimeoutSeconds = keepAlive;
    gateway_sim::Simulator simulator(config);
    simulator.start();
    bench::DelayRelay relay({simulator.port(gateway_sim::Host::Sandbox),
                             simulator.port(gateway_sim::Host::LivePayment),
                             simulator.port(gateway_sim::Host::LiveCustomer)});
    simulator.configure([&](gateway_sim::SimulatorConfig& c) {
        c.pagesBase = "https://127.0.0.1:" + std::to_string(relay.port(1));
    });
    Bench bench;
    bench.keepAliveSeconds = keepAlive;
    bench.simulator = &simulator;
    bench.relay = &relay;
    bench.dataRoot = std::filesystem::temp_directory_path() /
                     ("kestrova-network-bench-" + std::to_string(::getpid()));
    bool ok = true;
    for (int r = 0; r < rounds && ok; ++r) {
        for (double rtt : rtts) {
            if (!bench.round(rtt, r == 0)) {
                std::fprintf(stderr, "network bench: a checkout did not end at %.0f ms\n",
                             rtt * 1000);
                ok = false;
                break;
            }
        }
    }
    bench.screen.reset();
    kestrova::resetLibraryForTesting();
    automation::resetPlatform();
    kestrova::platform::DataDirectory::set("");
    std::error_code ignored;
    std::filesystem::remove_all(bench.dataRoot, ignored);

    const double low = rtts.front(), high = rtts.back();
    std::printf("\nRound trips in series (median of %d round%s; slope from %.0f to %.0f ms; the "
                "server keeps idle connections %d s):\n",
                rounds, rounds == 1 ? "" : "s", low * 1000, high * 1000, keepAlive);
    std::printf("%-46s", "step");
    for (double rtt : rtts) std::printf(" %8.0fms", rtt * 1000);
    std::printf("\n");
    bool met = ok;
    for (const Goal& goal : goals(keepAlive)) {
        if (bench.times.find(goal.step) == bench.times.end()) continue;  // not run at this keep-alive
        const auto& byRtt = bench.times[goal.step];
        std::printf("%-46s", goal.step);
        for (double rtt : rtts) {
            auto it = byRtt.find(rtt);
            if (it == byRtt.end() || it->second.empty()) {
                std::printf(" %10s", "n/a");
            } else {
                std::printf(" %8.0fms", median(it->second) * 1000);
            }
        }
        std::printf("\n");
        std::optional<double> slope;
        auto a = byRtt.find(low), b = byRtt.find(high);
        if (a != byRtt.end() && b != byRtt.end() && !a->second.empty() && !b->second.empty()) {
            slope = (median(b->second) - median(a->second)) / (high - low);
        }
        // Met within the fit's noise (the relay's own pass of each byte, the machine's load).
        const bool reached = slope && *slope <= goal.roundTrips + kSlopeNoise;
        if (slope) {
            std::printf("  round trips in series: %.2f  (goal <= %g: %s)\n", *slope,
                        goal.roundTrips, reached ? "met" : "missed");
        } else {
            std::printf("  round trips in series: n/a\n");
        }
        met = reached && met;
    }
    std::printf("\nOne mobile-banking checkout (first start to the host's call), at the relay:\n");
    for (const auto& [rtt, counts] : bench.checkoutCounts) {
        std::printf("  at %3.0f ms: %llu connections, %llu full TLS handshakes, %llu resumed\n",
                    rtt * 1000, static_cast<unsigned long long>(counts.connections),
                    static_cast<unsigned long long>(counts.fullHandshakes),
                    static_cast<unsigned long long>(counts.resumedHandshakes));
    }
    if (!bench.idleCloseHeads.empty()) {
        std::printf("HEADs that kept the pages' connection, first start to the Pay at the idle "
                    "close:\n");
        for (const auto& [rtt, heads] : bench.idleCloseHeads)
            std::printf("  at %3.0f ms: %zu\n", rtt * 1000, heads);
    }
    std::printf("%s\n%s\n", met ? "every goal met" : "a goal missed",
                bench::machineLoad().c_str());
    return ok ? 0 : 1;
}
