// Whole checkouts through the library's screens against the simulator, each side by side with its
// floor in one run (`kestrova-checkout-bench`, run by scripts/bench.sh). Repetitions interleave,
// ratios are of the median real times, and the machine's load is printed beside them:
//   - start → payment screen (on screen, its mobile-banking tab opened) at 10 and 500 gateways,
//     against its floor: the raw round trips of the same start-up exchanges (the same bytes,
//     POSTed with libcurl on kept connections) with a plain JSON parse of each reply, plus the
//     logos the start fetches beside them (the same GETs with libcurl, six at once on kept
//     connections), plus the payment screen built from the session already stored (the screen
//     alone); goal <= 1.3 at 500 gateways and <= 2.0 at 10, where the fixed cost of a start
//     weighs most;
//   - the main thread's frame budget: the longest stretch of its work between two waits
//     (RunLoop::workStretches) in each start at 10, 500 and 10,000 gateways, and in a whole
//     checkout by a saved card with 1,000 saved cards and 1,000 offers, and in the end of a
//     payment (the result handed to the host, and a close), alone and while another process
//     holds the data directory's lock for 300 ms; goal <= 16 ms (one frame at 60 Hz) for the
//     median, the worst printed beside it;
//   - growth with the number of gateways (start → payment screen at 10, 1,000 and 10,000) and with
//     saved cards and offers (decoding the card and offer lists and matching them, 1 → 1,000
//     each, and 1,000 × 1,000 against the two apart): each printed as a ratio, 1 meaning linear;
//   - memory: the peak resident memory a start adds beyond the host at 10,000 gateways, against
//     the size of the session reply (goal <= 3×; the simulator runs in a process of its own for
//     it), and that of one whole checkout (goal < 8 MiB); that of a checkout whose store logo and
//     two gateway logos are hostile (refused from their headers: goal < 8 MiB), and whose three
//     logos are the largest the decoder's budgets take (goal < 8 MiB plus the budget of all
//     decodes at once);
//   - a refused card whose toast is a gateway message of a mebibyte (the hex of the session key
//     repeated, or plain words): the time from the tap to the toast, and the main thread's longest
//     stretch (goal <= 16 ms);
//   - long offer descriptions: a whole checkout by a new card that opens the offers screen and
//     chooses an offer, its offers described by 52 or 104 KB of markup that never closes, against
//     the same checkout with the usual offers (goal <= 2.0), with the processor time of the
//     screens' thread in each (what the long descriptions add: goal <= 2 frames at 60 Hz).
// Each start waits, outside its timed part, for its image downloads to end before the next.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PaymentEnd.h"
#include "demo-host/Checkout.h"
#include "demo-host/SamplePayment.h"
#include "gateway-sim/Simulator.h"
#include "kestrova/core/ImageLoading.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Settings.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/platform/automation/Automation.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/foundation/Reachability.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/uikit/ImageDecoder.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "kestrova/public/Kestrova.h"
#include "kestrova/public/KestrovaTesting.h"
#include "kestrova/records/CardsNoData.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "support/ImageFixtures.h"

namespace {

namespace automation = kestrova::platform::automation;
constexpr double kTransition = kestrova::platform::UIViewController::animatedTransitionDuration;
constexpr double kStartGoal = 1.3;       // at 500 gateways
constexpr double kSmallStartGoal = 2.0;  // at 10, where the fixed cost of a start weighs most
constexpr double kStretchGoalMs = 16;    // one frame at 60 Hz
constexpr int kSavedCards = 1000;
constexpr int kOffers = 1000;
constexpr double kGrowthGoal = 2.0;
constexpr double kLongOffersGoal = 2.0;  // a checkout with two long descriptions / a plain one
constexpr double kPeakGoal = 3.0;  // times the session reply's size
constexpr double kCheckoutMemoryGoalMiB = 8;
constexpr int kMemoryGateways = 10000;

// The simulator's three base addresses and its authority's certificate file.
struct Endpoints {
    std::string sandbox, livePayment, liveCustomer, caPath;
    std::string storeId, storePassword;
};

gateway_sim::Simulator* simulator = nullptr;
Endpoints local;
std::filesystem::path dataRoot;
int dataDirs = 0;

Endpoints endpointsOf(const gateway_sim::Simulator& sim) {
    return {sim.baseURL(gateway_sim::Host::Sandbox),
            sim.baseURL(gateway_sim::Host::LivePayment),
            sim.baseURL(gateway_sim::Host::LiveCustomer),
            sim.caCertificatePath(),
            sim.config().storeId,
            sim.config().storePassword};
}

std::vector<gateway_sim::GatewayEntry> gateways(int count) {
    std::vector<gateway_sim::GatewayEntry> list;
    for (int i = 0; i < count; ++i) {
        list.push_back(
            {.name = "gateway" + std::to_string(i), .type = "mobilebanking", .charge = "1.00"});
    }
    return list;
}

void useGateways(int count) {
    simulator->configure(
        [count](gateway_sim::SimulatorConfig& c) { c.gateways = gateways(count); });
}

// A clean library and UI with a fresh data directory, so each start runs the same chain (the
// device registration included).
std::unique_ptr<automation::UIEnvironment> freshScreen(const Endpoints& at) {
    kestrova::resetLibraryForTesting();
    automation::resetPlatform();
    auto screen = std::make_unique<automation::UIEnvironment>();
    const auto dir = dataRoot / std::to_string(++dataDirs);
    std::filesystem::create_directories(dir);
    kestrova::platform::DataDirectory::set(dir.string());
    kestrova::Settings& settings = kestrova::Settings::shared();
    (void)settings.setSandboxHost(at.sandbox);
    (void)settings.setLivePaymentHost(at.livePayment);
    (void)settings.setLiveCustomerHost(at.liveCustomer);
    (void)settings.setExtraTrustAnchorFiles({at.caPath});
    kestrova::platform::ReachabilityFlags reachable;
    reachable.reachable = true;
    kestrova::platform::setReachabilityOverrideForTesting(reachable);
    kestrova::platform::WKWebView::setLoadsLoopbackPages(true);
    kestrova::platform::WKWebView::setExtraTrustAnchorFiles({at.caPath});
    return screen;
}

std::shared_ptr<kestrova::KestrovaHomeViewController> home() {
    auto navigation = kestrova::uiHandler().mainNavigationController;
    return navigation ? std::dynamic_pointer_cast<kestrova::KestrovaHomeViewController>(
                            navigation->topViewController())
                      : nullptr;
}

// The image downloads of a start end before the next start (outside the timed part).
void settle() {
    automation::runUntil([] { return kestrova::platform::URLSession::openTaskCount() == 0; }, 30);
}

// Opens the mobile-banking tab of the payment screen on top.
void openMobileBanking() {
    automation::tapSegment(home()->segmentControl(), 1);
    automation::advance(1);
}

// The longest stretch of the main thread's work (milliseconds) in each start or checkout
// measured, by what was measured ("start, 10 gateways").
std::map<std::string, std::vector<double>> longestStretches;

double longestStretchMs() {
    return kestrova::platform::RunLoop::main().workStretches().longestSeconds * 1000;
}

// Starts a payment and returns the real seconds until its payment screen is on screen with the
// mobile-banking tab opened; none when it did not come. The payment stays open. The host starts
// it from an event of the main run loop, as from a tap on its pay button.
std::optional<double> startToPaymentScreen(const Endpoints& at,
                                           std::unique_ptr<automation::UIEnvironment>& screen,
                                           double* longestStretch = nullptr) {
    screen = freshScreen(at);
    auto payment = demo::makeSamplePayment(at.storeId, at.storePassword, "BENCH-1");
    auto& loop = kestrova::platform::RunLoop::main();
    loop.resetWorkStretches();
    const auto begin = std::chrono::steady_clock::now();
    loop.perform([&] { payment->start(screen->host, true); });
    automation::advance(kTransition);
    if (!automation::runUntil([] { return home() != nullptr; }, 60)) return std::nullopt;
    automation::advance(kTransition);  // the push ends: on screen
    openMobileBanking();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    if (longestStretch) *longestStretch = longestStretchMs();
    return took.count();
}

// ---- Start → payment screen and its floor ------------------------------------------------------

struct RawRequest {
    std::string url;
    std::string body;
};
std::map<int, std::vector<RawRequest>> chains;  // by number of gateways
// What a start waits for beside its chain: the payment screen's first logos are fetched as soon as
// the session is accepted, while the rest of the chain goes on, and the screen's own logos after
// the push. Against the simulator on this machine their transfers (and the TLS of their
// connections) take the same processors as the chain and the screen, so the start's time holds
// their work, and so does its floor: the addresses a start fetched, by number of gateways.
std::map<int, std::vector<std::string>> logos;

// Records the exchanges of one start-up chain, and the logos fetched beside it, as they went over
// the wire.
bool recordChain(int gatewayCount) {
    useGateways(gatewayCount);
    simulator->clearRequests();
    std::unique_ptr<automation::UIEnvironment> screen;
    const bool shown = startToPaymentScreen(local, screen).has_value();
    settle();
    kestrova::resetLibraryForTesting();
    if (!shown) return false;
    for (const auto& r : simulator->requests()) {
        // The chain's exchanges are POSTs; images are fetched with GET.
        if (r.method == "POST") {
            chains[gatewayCount].push_back({simulator->baseURL(r.host) + r.path, r.rawBody});
        } else if (r.method == "GET") {
            logos[gatewayCount].push_back(simulator->baseURL(r.host) + r.path);
        }
    }
    return !chains[gatewayCount].empty();
}

void StartToPaymentScreen(benchmark::State& state) {
    useGateways(static_cast<int>(state.range(0)));
    auto& stretches = longestStretches["start, " + std::to_string(state.range(0)) + " gateways"];
    for (auto _ : state) {
        std::unique_ptr<automation::UIEnvironment> screen;
        double stretch = 0;
        const auto took = startToPaymentScreen(local, screen, &stretch);
        stretches.push_back(stretch);
        state.PauseTiming();
        settle();
        kestrova::resetLibraryForTesting();
        state.ResumeTiming();
        if (!took) {
            state.SkipWithError("no payment screen");
            return;
        }
        state.SetIterationTime(*took);
    }
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The same exchanges on one libcurl handle (its connections kept), each reply parsed.
void RawStartUpChain(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    useGateways(count);
    CURL* curl = curl_easy_init();
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_CAINFO, local.caPath.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    for (auto _ : state) {
        for (const RawRequest& r : chains[count]) {
            reply.clear();
            curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
            if (curl_easy_perform(curl) != CURLE_OK) {
                state.SkipWithError("a raw request failed");
                break;
            }
            auto json = nlohmann::json::parse(reply, nullptr, false);
            benchmark::DoNotOptimize(json);
        }
    }
    curl_easy_cleanup(curl);
}

// The logos a start fetched, the same GETs through one libcurl multi handle: at most six at once
// to a host (the library's share of its connections for images), its connections kept.
void RawStartLogos(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    useGateways(count);
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    const std::vector<std::string>& addresses = logos[count];
    std::vector<CURL*> handles;
    std::vector<std::string> bodies(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, addresses[i].c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, local.caPath.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bodies[i]);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
        handles.push_back(curl);
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            bodies[i].clear();
            curl_multi_add_handle(multi, handles[i]);
        }
        int running = 0;
        do {
            curl_multi_perform(multi, &running);
            if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        } while (running);
        int left = 0;
        bool failed = false;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            failed |= message->msg == CURLMSG_DONE && message->data.result != CURLE_OK;
        }
        for (CURL* curl : handles) curl_multi_remove_handle(multi, curl);
        if (failed) {
            state.SkipWithError("a raw logo download failed");
            break;
        }
    }
    for (CURL* curl : handles) curl_easy_cleanup(curl);
    curl_multi_cleanup(multi);
    state.counters["logos"] = static_cast<double>(addresses.size());
}

// The payment screen built again from the session the start stored: pushed, on screen, its
// mobile-banking tab opened.
void PaymentScreenAlone(benchmark::State& state) {
    useGateways(static_cast<int>(state.range(0)));
    std::unique_ptr<automation::UIEnvironment> screen;
    std::shared_ptr<kestrova::platform::UINavigationController> navigation;
    double startedAt = 0;
    // Each iteration moves the manual clock a few seconds: a payment is started anew long before
    // its 30 minutes run out and its screens close.
    auto freshPayment = [&] {
        kestrova::resetLibraryForTesting();
        screen.reset();  // its end gives the clock back to the steady one
        if (!startToPaymentScreen(local, screen)) return false;
        settle();
        navigation = kestrova::uiHandler().mainNavigationController;
        startedAt = kestrova::platform::RunLoop::main().now();
        return true;
    };
    if (!freshPayment()) {
        state.SkipWithError("no payment screen");
        return;
    }
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        navigation->pushViewController(std::make_shared<kestrova::KestrovaHomeViewController>(),
                                       true);
        automation::advance(kTransition);
        openMobileBanking();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        state.SetIterationTime(took.count());
        state.PauseTiming();
        navigation->popViewController(false);
        settle();
        if (kestrova::platform::RunLoop::main().now() - startedAt > 10 * 60 && !freshPayment()) {
            state.SkipWithError("no payment screen");
            return;
        }
        state.ResumeTiming();
    }
    kestrova::resetLibraryForTesting();
}

// ---- Saved cards and offers ------------------------------------------------------------------

// The saved-card list of a login reply, as the library reads it.
struct CardList {
    std::optional<std::vector<std::shared_ptr<kestrova::CardsNoData>>> cardNos;
    static void describe(kestrova::platform::JSONFields<CardList>& f) {
        f.optional("cardNos", &CardList::cardNos);
    }
};

// Card i has prefix 400000 + i % 100; offer j allows that of card j and one no card has.
std::string cardsReply(int cards) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < cards; ++i) {
        list.push_back({{"cardindex", std::to_string(i)},
                        {"cardNo", std::to_string(400000 + i % 100) + "XXXXXX" +
                                       std::to_string(1000 + i % 9000)},
                        {"bankName", "Bank"},
                        {"type", "VISA"},
                        {"withoutOTP", 0}});
    }
    return nlohmann::json{{"cardNos", list}}.dump();
}

std::string offersReply(int offers) {
    nlohmann::json list = nlohmann::json::array();
    for (int j = 0; j < offers; ++j) {
        list.push_back(
            {{"AvailDiscountId", std::to_string(j)},
             {"discountTitle", "Offer " + std::to_string(j)},
             {"priority", 1},
             {"allowedBIN", {std::to_string(400000 + j % 100), std::to_string(500000 + j)}}});
    }
    return nlohmann::json{{"status", "success"},
                          {"data", {{"status", "success"}, {"data", {{"discountList", list}}}}}}
        .dump();
}

// Both lists decoded as the library reads them, and each card's eligible offers found.
void SavedCardsAndOffers(benchmark::State& state) {
    const std::string cards = cardsReply(static_cast<int>(state.range(0)));
    const std::string offers = offersReply(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto cardList = kestrova::platform::JSONDecoder::decode<CardList>(cards);
        auto offerList =
            kestrova::platform::JSONDecoder::decode<kestrova::OffersListResponseModel>(offers);
        if (!cardList.ok() || !offerList.ok()) {
            state.SkipWithError("a list did not decode");
            break;
        }
        kestrova::dataHandler().offerListResponse =
            std::make_shared<kestrova::OffersListResponseModel>(std::move(*offerList.value));
        kestrova::paymentHandler().updateEligibleOffers(*cardList.value->cardNos);
        benchmark::DoNotOptimize(cardList);
    }
    kestrova::dataHandler().offerListResponse.reset();
}

// ---- A whole checkout with many saved cards and offers ---------------------------------------

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

// The longest stretch of the main thread's work (ms) in one whole checkout by a saved card, the
// customer logging in by one-time password to `cards` saved cards, with `offers` offers; none
// when the checkout did not end with a result.
std::optional<double> savedCardCheckoutStretchMs(int cards, int offers) {
    const gateway_sim::SimulatorConfig defaults;
    simulator->configure([&](gateway_sim::SimulatorConfig& c) {
        c.customers = defaults.customers;
        auto& saved = c.customers.front().cards;
        saved.clear();
        for (int i = 0; i < cards; ++i) {
            saved.push_back({.cardIndex = std::to_string(i + 1),
                             .cardNo = std::to_string(400000 + i % 100) + "XXXXXX" +
                                       std::to_string(1000 + i % 9000),
                             .bankName = "Bank " + std::to_string(i % 10),
                             .type = "VISA",
                             .friendlyName = "Card " + std::to_string(i)});
        }
        c.offers.clear();
        for (int j = 0; j < offers; ++j) {
            gateway_sim::Offer offer;
            offer.id = std::to_string(j + 1);
            offer.title = "Offer " + std::to_string(j);
            offer.percentage = 5;
            offer.allowedBins = {std::to_string(400000 + j % 100), std::to_string(500000 + j)};
            offer.visa = true;
            c.offers.push_back(std::move(offer));
        }
    });
    auto screen = freshScreen(local);
    NullBuffer nothing;
    std::ostream out(&nothing);
    demo::CheckoutOptions options;
    options.path = demo::Path::SavedCard;
    options.readOneTimePassword = [](const std::string& mobile) {
        return simulator->lastOneTimePassword(mobile);
    };
    auto payment = demo::makeSamplePayment(local.storeId, local.storePassword, "FRAME-1");
    kestrova::platform::RunLoop::main().resetWorkStretches();
    const auto outcome = demo::runCheckout(screen->host, payment, options, out);
    const double longest = longestStretchMs();
    settle();
    kestrova::resetLibraryForTesting();
    simulator->configure([&](gateway_sim::SimulatorConfig& c) {
        c.customers = defaults.customers;
        c.offers = defaults.offers;
    });
    if (outcome.ending != demo::CheckoutOutcome::Ending::Result) return std::nullopt;
    return longest;
}

// ---- A refused card's toast of a mebibyte ----------------------------------------------------

struct ToastRun {
    double tapToToastMs = 0;
    double longestStretchMs = 0;
};

// A live checkout by new card whose refusal's message is a mebibyte: `hostile`, the hex of the
// session key's bytes repeated as one word (each window of it a piece of the key's encoded form:
// it took the rule seconds); or plain words. The time
// from the tap on "Pay" to the toast, and the main thread's longest stretch of work in it.
std::optional<ToastRun> refusedCardToast(bool hostile) {
    simulator->script(
        "/securepay/api.php/transact",
        {.status = 200, .bodyFromRequest = [hostile](const gateway_sim::RecordedRequest& r) {
             std::string key;  // the hex of the session key's bytes
             for (const char b : r.value("session_key").value_or("")) {
                 static constexpr char digits[] = "0123456789abcdef";
                 key += digits[static_cast<unsigned char>(b) >> 4];
                 key += digits[static_cast<unsigned char>(b) & 0xF];
             }
             const std::string piece = hostile && !key.empty() ? key : "plain words of a refusal ";
             std::string message = "We could not use ";
             while (message.size() < (std::size_t{1} << 20)) message += piece;
             return nlohmann::json{{"status", "fail"}, {"message", message}}.dump();
         }});
    auto screen = freshScreen(local);
    NullBuffer nothing;
    std::ostream out(&nothing);
    auto payment = demo::makeSamplePayment(local.storeId, local.storePassword, "TOAST-1");
    demo::CheckoutOptions options;
    options.card.number = "4012888888881881";
    options.card.cvv = "737";
    demo::Checkout checkout(screen->host, payment, options, out);
    std::optional<ToastRun> run;
    if (checkout.start(/*testMode=*/false) && checkout.openTab(0) && checkout.skipLogin() &&
        checkout.typeCard(options.card) && checkout.closeKeyboard()) {
        auto& loop = kestrova::platform::RunLoop::main();
        loop.resetWorkStretches();
        const auto begin = std::chrono::steady_clock::now();
        const auto toasted = [] {
            for (const auto& label : automation::findViews<kestrova::platform::UILabel>()) {
                if (label->accessibilityIdentifier() == "KestrovaToast" &&
                    label->text().value_or("").rfind("We could not use", 0) == 0)
                    return true;
            }
            return false;
        };
        if (checkout.tapPay() && automation::runUntil(toasted, 60)) {
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - begin;
            run = ToastRun{took.count(), longestStretchMs()};
        }
    }
    settle();
    kestrova::resetLibraryForTesting();
    simulator->clearScripts();
    return run;
}

// ---- Offers with long descriptions -----------------------------------------------------------

double threadProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The processor time (ms) of the screens' thread in each offer checkout, by description size.
std::map<std::int64_t, std::vector<double>> offerScreensThreadMs;

// A whole checkout by a new card that opens the offers screen and chooses the first offer, the
// offers described by `kb` KB of "<p><b>5% off " over and over (0: the simulator's own).
void OfferCheckout(benchmark::State& state) {
    const auto kb = static_cast<std::size_t>(state.range(0));
    const gateway_sim::SimulatorConfig defaults;
    simulator->configure([&](gateway_sim::SimulatorConfig& c) {
        c.offers = defaults.offers;
        for (auto& offer : c.offers) {
            if (kb == 0) continue;
            offer.description.clear();
            while (offer.description.size() < kb * 1000) offer.description += "<p><b>5% off ";
        }
    });
    auto& threadMs = offerScreensThreadMs[state.range(0)];
    for (auto _ : state) {
        auto screen = freshScreen(local);
        NullBuffer nothing;
        std::ostream out(&nothing);
        demo::CheckoutOptions options;
        options.path = demo::Path::Offer;
        auto payment = demo::makeSamplePayment(local.storeId, local.storePassword, "OFFER-1");
        const double threadBefore = threadProcessorSeconds();
        const auto begin = std::chrono::steady_clock::now();
        const auto outcome = demo::runCheckout(screen->host, payment, options, out);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        threadMs.push_back((threadProcessorSeconds() - threadBefore) * 1000);
        state.PauseTiming();
        settle();
        kestrova::resetLibraryForTesting();
        state.ResumeTiming();
        if (outcome.ending != demo::CheckoutOutcome::Ending::Result) {
            state.SkipWithError("the offer checkout did not end with a result");
            break;
        }
        state.SetIterationTime(took.count());
    }
    simulator->configure([&](gateway_sim::SimulatorConfig& c) { c.offers = defaults.offers; });
}

// ---- Memory
// ---------------------------------------------------------------------------------------

// The peak resident memory (MiB) that `run` adds over what is resident before it.
template <class Run>
std::optional<double> peakBeyondMiB(Run run) {
    // Memory that the allocator kept from an earlier start is free, not the host's: returned to
    // the system first, it does not flatter (or, kept by a start that copies more, hide) what the
    // start itself needs.
    ::malloc_trim(0);
    if (!bench::resetPeakResident()) return std::nullopt;
    const long before = bench::residentKiB();
    if (!run()) return std::nullopt;
    const long after = bench::peakResidentKiB();
    if (before < 0 || after < 0) return std::nullopt;
    return static_cast<double>(after - before) / 1024.0;
}

// One whole checkout (the default path, paid), after a first one has warmed the host up.
std::optional<double> checkoutPeakMiB() {
    auto once = [] {
        auto screen = freshScreen(local);
        NullBuffer nothing;
        std::ostream out(&nothing);
        auto payment = demo::makeSamplePayment(local.storeId, local.storePassword, "MEM-1");
        const auto outcome = demo::runCheckout(screen->host, payment, {}, out);
        settle();
        kestrova::resetLibraryForTesting();
        return outcome.ending == demo::CheckoutOutcome::Ending::Result;
    };
    if (!once()) return std::nullopt;
    return peakBeyondMiB(once);
}

// One whole checkout whose store logo and first two gateway logos are `logos`, the customer
// waiting on the mobile-banking tab until the decoder has dealt with all three (the screens gone,
// their work would be dropped). The plain checkout before it warmed the host up; a first one with
// the same logos would not do: the decoder thread's allocator keeps what a decode freed resident,
// which would hide the next decode's memory.
std::optional<double> checkoutWithLogosPeakMiB(const std::vector<std::string>& logos) {
    static const char* const paths[] = {"/gw/images/store.png", "/gw/images/bkash.png",
                                        "/gw/images/nagad.png"};
    for (std::size_t i = 0; i < logos.size() && i < 3; ++i) {
        simulator->script(paths[i], {.status = 200, .body = logos[i], .contentType = "image/png"});
    }
    auto once = [] {
        simulator->clearRequests();
        auto screen = freshScreen(local);
        NullBuffer nothing;
        std::ostream out(&nothing);
        auto payment = demo::makeSamplePayment(local.storeId, local.storePassword, "MEM-2");
        demo::Checkout checkout(screen->host, payment, {}, out);
        const auto logosDealtWith = [] {
            for (const char* path : paths) {
                if (simulator->requests(path).empty()) return false;
            }
            return kestrova::pendingImageLoadsForTesting() == 0;
        };
        const bool paid = checkout.start() && checkout.openTab(1) &&
                          automation::runUntil(logosDealtWith, 30) && checkout.chooseGateway("") &&
                          checkout.tapPay() && checkout.followGatewayLink("Pay") &&
                          checkout.finish().ending == demo::CheckoutOutcome::Ending::Result;
        settle();
        kestrova::resetLibraryForTesting();
        return paid;
    };
    const std::optional<double> peak = peakBeyondMiB(once);
    simulator->clearScripts();
    return peak;
}

// A simulator with 10,000 gateways in a process of its own, so that building its replies is not
// counted as the library's memory. Started before any thread of this process.
struct RemoteSimulator {
    pid_t pid = -1;
    int keepAlive = -1;  // closing it ends the child
    Endpoints at;
};

RemoteSimulator startRemoteSimulator() {
    RemoteSimulator remote;
    int toParent[2], fromParent[2];
    if (::pipe(toParent) != 0 || ::pipe(fromParent) != 0) return remote;
    remote.pid = ::fork();
    if (remote.pid == 0) {
        ::close(toParent[0]);
        ::close(fromParent[1]);
        int status = 0;
        {
            // Ended before _exit, which runs no destructor: the simulator removes its folder.
            gateway_sim::SimulatorConfig config;
            config.gateways = gateways(kMemoryGateways);
            gateway_sim::Simulator sim(config);
            sim.start();
            const Endpoints e = endpointsOf(sim);
            const std::string lines =
                e.sandbox + "\n" + e.livePayment + "\n" + e.liveCustomer + "\n" + e.caPath + "\n";
            if (::write(toParent[1], lines.data(), lines.size()) < 0) {
                status = 1;
            } else {
                ::close(toParent[1]);
                char byte;
                while (::read(fromParent[0], &byte, 1) > 0) {
                }
            }
            sim.stop();
        }
        _exit(status);
    }
    ::close(toParent[1]);
    ::close(fromParent[0]);
    remote.keepAlive = fromParent[1];
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(toParent[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(toParent[0]);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (lines.size() == 4) {
        const gateway_sim::SimulatorConfig defaults;
        remote.at = {lines[0], lines[1],         lines[2],
                     lines[3], defaults.storeId, defaults.storePassword};
    }
    return remote;
}

void stopRemoteSimulator(RemoteSimulator& remote) {
    if (remote.keepAlive >= 0) ::close(remote.keepAlive);
    if (remote.pid > 0) ::waitpid(remote.pid, nullptr, 0);
}

struct StartPeak {
    double peakMiB = 0;
    double replyMiB = 0;
};

// The peak of one start to the payment screen at 10,000 gateways (after a first one), against the
// size of its session reply.
std::optional<StartPeak> startPeak(const Endpoints& at) {
    std::size_t replyBytes = 0;
    auto once = [&] {
        std::unique_ptr<automation::UIEnvironment> screen;
        const bool shown = startToPaymentScreen(at, screen).has_value();
        settle();
        kestrova::resetLibraryForTesting();
        return shown;
    };
    if (!once()) return std::nullopt;
    const auto peak = peakBeyondMiB(once);
    if (!peak) return std::nullopt;
    // The session reply's size, fetched again with the same bytes.
    for (const RawRequest& r : chains[10]) {
        if (r.url.find("/sdk.php") == std::string::npos) continue;
        CURL* curl = curl_easy_init();
        std::string reply;
        const std::string url = at.sandbox + r.url.substr(r.url.find('/', 8));
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, at.caPath.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        if (curl_easy_perform(curl) == CURLE_OK) replyBytes = reply.size();
        curl_easy_cleanup(curl);
        break;
    }
    if (replyBytes == 0) return std::nullopt;
    return StartPeak{*peak, static_cast<double>(replyBytes) / (1024.0 * 1024.0)};
}

// Prints the peak of a start against its reply; false when there is none.
bool printStartPeak(const std::optional<StartPeak>& peak) {
    if (!peak) {
        std::printf(
            "peak of a start at 10,000 gateways: n/a (the start did not reach the payment "
            "screen)\n");
        return false;
    }
    std::printf("%-64s %.2f MiB, reply %.2f MiB\n",
                "peak of a start beyond the host, 10,000 gateways", peak->peakMiB, peak->replyMiB);
    bench::printGoal("  peak / session reply size", peak->peakMiB / peak->replyMiB, kPeakGoal);
    return true;
}

}  // namespace

// Removes the data directories' folder however main returns.
struct DataRootRemoval {
    ~DataRootRemoval() {
        if (dataRoot.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(dataRoot, ignored);
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == bench::kHoldDatabaseLock) {
        return bench::holdDatabaseLockMain(argc, argv);
    }
    // "--start-peak" takes the peak of a start at 10,000 gateways alone (the figure to compare
    // while working on it), without the rest of the measures before it.
    const bool startPeakOnly = argc > 1 && std::string(argv[1]) == "--start-peak";
    if (startPeakOnly) {
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    // glibc moves its thresholds for mapping and returning memory as blocks come and go: a large
    // block freed once raises them, and later blocks of that size stay in the heap, resident or
    // not as the blocks beside them fall. Fixed at their first values, the memory figures do not
    // depend on what the runs before them allocated.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    RemoteSimulator remote = startRemoteSimulator();
    const DataRootRemoval removal;
    if (!bench::initializeInterleaved(argc, argv)) {
        stopRemoteSimulator(remote);
        return 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    gateway_sim::Simulator sim;
    sim.start();
    simulator = &sim;
    local = endpointsOf(sim);
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrova-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    dataRoot = pattern;

    if (startPeakOnly) {
        std::optional<StartPeak> peak;
        if (recordChain(10) && !remote.at.caPath.empty()) peak = startPeak(remote.at);
        stopRemoteSimulator(remote);
        const int status = printStartPeak(peak) ? 0 : 1;
        kestrova::resetLibraryForTesting();
        automation::resetPlatform();
        kestrova::platform::DataDirectory::set("");
        sim.stop();
        curl_global_cleanup();
        return status;
    }

    const auto checkoutMemory = checkoutPeakMiB();
    const auto hostileLogosMemory = checkoutWithLogosPeakMiB(
        {test_support::zeroPNG(4096, 4096, 16, 6), test_support::gifDeclaring(4096, 4096),
         test_support::progressiveJPEG(1024, 1024, 5000)});
    // The caps' pixels at the widest, and a colour JPEG whose coefficients take the most.
    const auto largestLogosMemory = checkoutWithLogosPeakMiB(
        {test_support::zeroPNG(2048, 512, 8, 6), test_support::gifDeclaring(2048, 512),
         test_support::progressiveColourJPEG(1024, 1024, 32)});
    for (int count : {10, 500}) {
        if (!recordChain(count)) {
            std::fprintf(
                stderr,
                "kestrova-checkout-bench: the start-up chain did not reach the payment screen\n");
            stopRemoteSimulator(remote);
            return 1;
        }
    }
    {
        auto& stretches = longestStretches["whole checkout, " + std::to_string(kSavedCards) +
                                           " saved cards x " + std::to_string(kOffers) + " offers"];
        for (int i = 0; i < 5; ++i) {
            if (const auto ms = savedCardCheckoutStretchMs(kSavedCards, kOffers)) {
                stretches.push_back(*ms);
            }
        }
    }
    std::map<std::string, std::vector<double>> toastMs;
    for (int i = 0; i < 5; ++i) {
        for (const bool hostile : {true, false}) {
            const std::string measured = std::string("refused card, toast of 1 MiB of ") +
                                         (hostile ? "the session key" : "plain words");
            if (const auto run = refusedCardToast(hostile)) {
                longestStretches[measured].push_back(run->longestStretchMs);
                toastMs[measured].push_back(run->tapToToastMs);
            }
        }
    }
    const std::pair<const char*, bench::PaymentEnd> ends[] = {
        {"end of a payment, result", bench::PaymentEnd::Result},
        {"end of a payment, close", bench::PaymentEnd::Closed}};
    std::vector<std::string> heardLines;
    for (const auto& [name, end] : ends) {
        for (const int lockMs : {0, 300, 2000}) {
            const std::string measured =
                std::string(name) +
                (lockMs > 0 ? ", database locked " + std::to_string(lockMs) + " ms elsewhere"
                            : "");
            std::vector<double> heard;
            for (int i = 0; i < (lockMs >= 2000 ? 2 : 5); ++i) {
                auto screen = freshScreen(local);
                auto payment = demo::makeSamplePayment(local.storeId, local.storePassword, "END-1");
                double heardMs = 0;
                const auto ms = bench::paymentEndStretchMs(
                    screen->host, payment, end, std::chrono::milliseconds(lockMs), &heardMs);
                if (ms) {
                    longestStretches[measured].push_back(*ms);
                    heard.push_back(heardMs);
                }
                settle();
                kestrova::resetLibraryForTesting();
            }
            std::sort(heard.begin(), heard.end());
            char line[200];
            std::snprintf(line, sizeof line, "%-64s %s", (measured + ": host heard after").c_str(),
                          heard.empty() ? "n/a"
                                        : (std::to_string(static_cast<int>(heard[heard.size() / 2])) +
                                           " ms (median of " + std::to_string(heard.size()) + ")")
                                              .c_str());
            heardLines.push_back(line);
        }
    }
    std::optional<std::uint64_t> startSyncs;
    {
        auto screen = freshScreen(local);
        auto payment = demo::makeSamplePayment(local.storeId, local.storePassword, "SYNC-1");
        startSyncs = bench::firstStartSyncs(screen->host, payment);
        settle();
        kestrova::resetLibraryForTesting();
    }
    std::optional<StartPeak> peak;
    if (!remote.at.caPath.empty()) peak = startPeak(remote.at);
    stopRemoteSimulator(remote);

    // The starts and their floor vary from run to run on a shared machine: nine interleaved
    // repetitions give steadier medians than five.
    auto timed = [](benchmark::internal::Benchmark* b) {
        b->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(9)
            ->ReportAggregatesOnly(true);
    };
    timed(benchmark::RegisterBenchmark("Checkout/StartToPaymentScreen", StartToPaymentScreen)
              ->Arg(10)
              ->Arg(500)
              ->Arg(1000)
              ->Arg(10000));
    // The start's floor, in two parts timed as the starts are (their sum is the floor).
    auto floorPart = [](benchmark::internal::Benchmark* b) {
        b->Arg(10)
            ->Arg(500)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(9)
            ->ReportAggregatesOnly(true);
    };
    floorPart(benchmark::RegisterBenchmark("Checkout/RawStartUpChain", RawStartUpChain));
    floorPart(benchmark::RegisterBenchmark("Checkout/RawStartLogos", RawStartLogos));
    timed(benchmark::RegisterBenchmark("Checkout/PaymentScreenAlone", PaymentScreenAlone)
              ->Arg(10)
              ->Arg(500));
    benchmark::RegisterBenchmark("Checkout/SavedCardsAndOffers", SavedCardsAndOffers)
        ->Args({1, 1})
        ->Args({100, 1})
        ->Args({1000, 1})
        ->Args({1, 100})
        ->Args({1, 1000})
        ->Args({1000, 1000})
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);

    timed(benchmark::RegisterBenchmark("Checkout/OfferWithDescriptionsOfKB", OfferCheckout)
              ->Arg(0)
              ->Arg(52)
              ->Arg(104));

    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nGoals, of the median real times (%s):\n", bench::machineLoad().c_str());
    for (const char* n : {"10", "500"}) {
        const std::string count = n;
        const auto start = reporter.time("Checkout/StartToPaymentScreen/" + count);
        const auto raw = reporter.time("Checkout/RawStartUpChain/" + count);
        const auto rawLogos = reporter.time("Checkout/RawStartLogos/" + count);
        const auto screen = reporter.time("Checkout/PaymentScreenAlone/" + count);
        std::optional<double> floor;
        if (raw && rawLogos && screen) floor = *raw + *rawLogos + *screen;
        bench::printGoal("start -> payment screen / floor, " + count + " gateways",
                         start && floor ? std::optional(*start / *floor) : std::nullopt,
                         count == "10" ? kSmallStartGoal : kStartGoal);
        bench::printGoal("  raw start-up chain share of the floor",
                         floor ? std::optional(*raw / *floor) : std::nullopt, std::nullopt);
        bench::printGoal("  the start's logos' share of the floor",
                         floor ? std::optional(*rawLogos / *floor) : std::nullopt, std::nullopt);
    }
    const auto t = [&](const std::string& name) { return reporter.time(name); };
    bench::printGoal("growth, gateways 10 -> 1,000 -> 10,000 (start -> payment screen)",
                     bench::growthRatio(t("Checkout/StartToPaymentScreen/10"),
                                        t("Checkout/StartToPaymentScreen/1000"),
                                        t("Checkout/StartToPaymentScreen/10000"), 10, 1000, 10000),
                     kGrowthGoal);
    bench::printGoal("growth, saved cards 1 -> 100 -> 1,000",
                     bench::growthRatio(t("Checkout/SavedCardsAndOffers/1/1"),
                                        t("Checkout/SavedCardsAndOffers/100/1"),
                                        t("Checkout/SavedCardsAndOffers/1000/1"), 1, 100, 1000),
                     kGrowthGoal);
    bench::printGoal("growth, offers 1 -> 100 -> 1,000",
                     bench::growthRatio(t("Checkout/SavedCardsAndOffers/1/1"),
                                        t("Checkout/SavedCardsAndOffers/1/100"),
                                        t("Checkout/SavedCardsAndOffers/1/1000"), 1, 100, 1000),
                     kGrowthGoal);
    {
        const auto base = t("Checkout/SavedCardsAndOffers/1/1");
        const auto cards = t("Checkout/SavedCardsAndOffers/1000/1");
        const auto offers = t("Checkout/SavedCardsAndOffers/1/1000");
        const auto both = t("Checkout/SavedCardsAndOffers/1000/1000");
        std::optional<double> ratio;
        if (base && cards && offers && both && (*cards - *base) + (*offers - *base) > 0) {
            ratio = (*both - *base) / ((*cards - *base) + (*offers - *base));
        }
        bench::printGoal("1,000 cards x 1,000 offers / the two apart", ratio, kGrowthGoal);
    }
    const auto medianOf = [](std::vector<double> ms) -> std::optional<double> {
        if (ms.empty()) return std::nullopt;
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    };
    const auto plainOffers = t("Checkout/OfferWithDescriptionsOfKB/0");
    const auto plainThread = medianOf(offerScreensThreadMs[0]);
    for (const std::int64_t kb : {52, 104}) {
        const auto longOffers = t("Checkout/OfferWithDescriptionsOfKB/" + std::to_string(kb));
        bench::printGoal(
            "offer checkout, two " + std::to_string(kb) + " KB descriptions / the usual ones",
            plainOffers && longOffers ? std::optional(*longOffers / *plainOffers) : std::nullopt,
            kLongOffersGoal);
        const auto longThread = medianOf(offerScreensThreadMs[kb]);
        if (plainThread && longThread) {
            const double added = *longThread - *plainThread;
            std::printf("%-64s %.2f ms (%.2f against %.2f)  (goal <= %.0f ms: %s)\n",
                        ("  screens' thread added, " + std::to_string(kb) + " KB").c_str(), added,
                        *longThread, *plainThread, 2 * kStretchGoalMs,
                        added <= 2 * kStretchGoalMs ? "met" : "missed");
        }
    }
    for (const char* measured :
         {"start, 10 gateways", "start, 500 gateways", "start, 10000 gateways",
          "whole checkout, 1000 saved cards x 1000 offers", "end of a payment, result",
          "end of a payment, result, database locked 300 ms elsewhere",
          "end of a payment, result, database locked 2000 ms elsewhere", "end of a payment, close",
          "end of a payment, close, database locked 300 ms elsewhere",
          "end of a payment, close, database locked 2000 ms elsewhere",
          "refused card, toast of 1 MiB of the session key",
          "refused card, toast of 1 MiB of plain words"}) {
        const std::string label = std::string("longest main-thread stretch, ") + measured;
        auto found = longestStretches.find(measured);
        if (found == longestStretches.end() || found->second.empty()) {
            std::printf("%-64s n/a (nothing was measured)\n", label.c_str());
            continue;
        }
        std::vector<double> ms = found->second;
        std::sort(ms.begin(), ms.end());
        const double median = ms[ms.size() / 2];
        std::printf("%-64s %.2f ms, worst %.2f ms of %zu  (goal <= %.0f ms: %s)\n", label.c_str(),
                    median, ms.back(), ms.size(), kStretchGoalMs,
                    median <= kStretchGoalMs ? "met" : "missed");
    }
    for (const auto& line : heardLines) std::printf("%s\n", line.c_str());
    for (auto& [measured, ms] : toastMs) {
        std::sort(ms.begin(), ms.end());
        std::printf("%-64s %.1f ms (median of %zu)\n", (measured + ": tap to toast").c_str(),
                    ms[ms.size() / 2], ms.size());
    }
    if (startSyncs) {
        std::printf("%-64s %llu\n", "syncs of a first start (database forced to the disk)",
                    static_cast<unsigned long long>(*startSyncs));
    } else {
        std::printf("syncs of a first start: n/a (the start did not reach the payment screen)\n");
    }
    printStartPeak(peak);
    if (checkoutMemory) {
        std::printf("%-64s %.2f MiB  (goal < %.0f MiB: %s)\n",
                    "peak of one checkout beyond the host", *checkoutMemory, kCheckoutMemoryGoalMiB,
                    *checkoutMemory < kCheckoutMemoryGoalMiB ? "met" : "missed");
    } else {
        std::printf("peak of one checkout: n/a (the checkout did not end with a result)\n");
    }
    const double logosGoalMiB =
        kCheckoutMemoryGoalMiB +
        kestrova::platform::maximumImageDecodeBytesInAll / (1024.0 * 1024.0);
    struct LogoRun {
        const char* label;
        std::optional<double> mib;
        double goal;
    };
    const LogoRun logoRuns[] = {
        {"peak of a checkout with three hostile logos", hostileLogosMemory, kCheckoutMemoryGoalMiB},
        {"peak of a checkout with the three largest logos taken", largestLogosMemory,
         logosGoalMiB}};
    for (const auto& [label, mib, goal] : logoRuns) {
        if (mib) {
            std::printf("%-64s %.2f MiB  (goal < %.0f MiB: %s)\n", label, *mib, goal,
                        *mib < goal ? "met" : "missed");
        } else {
            std::printf("%s: n/a (the checkout did not end with a result)\n", label);
        }
    }

    kestrova::resetLibraryForTesting();
    automation::resetPlatform();
    kestrova::platform::DataDirectory::set("");
    sim.stop();
    curl_global_cleanup();
    return 0;
}
