// The gateway client against its floors, in one run:
//
//   SessionRequest/APIRequest   a checkout-session request through the client: encode the record,
//                               send it over TLS to the simulator, decode the reply and hand it
//                               back on the main queue
//   SessionRequest/RawCurl      the floor: a plain libcurl POST of the same bytes to the same
//                               endpoint with the same connection and TLS-session policy (the
//                               connection kept for the next request, TLS sessions cached), plus
//                               a plain JSON parse of the reply
//   SessionRequest/URLSession   the same bytes through the platform's URL session alone, with the
//                               hand-back to the main queue (where the client's time goes)
//   SessionReply/Decode         reading a session reply with 100 gateways into the record
//   SessionReply/JSONParse      nlohmann::json::parse of the same bytes alone
//   ImageLoading/Views/N        loadImage into N live image views (cache hits and texts that are
//                               no web address): the time per view must not grow with N
//   FailureLine/LiveMode        the developer's line of a refused card payment whose secrets are
//   FailureLine/TestMode        at the longest the library takes (16 KiB), made and written: in
//                               live mode a 300-byte reason of words and numbers (shown), in test
//                               mode a 97 KB reason that holds a secret everywhere (masked): at
//                               most about a millisecond, whatever the reply and the secrets
//   FailureLine/LiveWorst       the worst live line we can write: the five values the gateway
//                               chooses and the library sends back (registration, its key, login
//                               session, customer session, session key) at 512 bytes each of
//                               mixed scripts (accented, full-width, Bangla, digits), with a
//                               status and a 300-byte reason made of pieces of them, cased,
//                               spaced and interleaved with words: the log made and the line
//                               written
//   FailureLine/LiveWorstShapes the same values, with a status and a reason of the worst shapes
//                               (`worstShape`): every reading at once, on all the bytes read
//   FailureLine/LiveWorstLigatures the same values, with a status and a reason of 300 U+FDFA each
//                               (one character that its compatibility form writes as 18)
//   FailureLine/LiveWorstLigaturesHandedToo
//                               the same, with the five values of U+FDFA too (512 bytes each)
//   FailureLine/LiveWorstHexWords the same values, with a status and a reason of words of eight
//                               hex digits apart by spaces (each a run, and all of them one)
//   FailureLine/LiveWorstHexWordsMixed
//                               the same, of words of four to nine hex digits
//
// After the run it prints each pair's ratio (of the median real times) against its goal, with the
// machine's load beside them (a busy machine stretches the network pairs unevenly). The simulator
// keeps connections alive as a standard HTTPS server does, and both sides of the request pair keep
// theirs, so in the steady state neither side pays a TLS handshake per request.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "gateway-sim/Simulator.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Settings.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/gateway/ExchangeLog.h"
#include "kestrova/host/VOLQ.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/foundation/Reachability.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URL.h"
#include "kestrova/platform/foundation/URLRequest.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/records/GWProcessRequestModel.h"
#include "kestrova/records/GWProcessResponseModel.h"

void ImageLoadingViews(benchmark::State& state);                      // image_bench.cpp
void registerImageDecodeBenchmarks();                                 // image_bench.cpp
void printSlowestImageDecodes(const bench::RatioReporter& reporter);  // image_bench.cpp

namespace {

constexpr double kRequestGoal = 1.20;
// Time per view at 10,000 views over the time per view at 10: 1 is perfectly linear.
constexpr double kImageGrowthGoal = 2.0;
constexpr double kDecodeGoal = 1.5;
constexpr double kFailureLineGoalMicroseconds = 1000;

struct Environment {
    std::unique_ptr<gateway_sim::Simulator> sim;
    std::string dataDir;
    kestrova::GWProcessRequestModel record;
    std::string sessionURL;   // the sandbox "sdk.php"
    std::string requestBody;  // the bytes the client sends for `record`
    std::string reply100;     // a session reply with 100 gateways
};

Environment& environment() {
    static Environment env;
    return env;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A libcurl handle that POSTs `body` to `url` as the client does: no header field of its own,
// the peer verified against the simulator's authority, TLS sessions kept in a share handle (as the
// URL session keeps them). Kept across calls, so the connection is reused as the URL session's
// multi handle reuses its own.
class RawPost {
public:
    RawPost(const std::string& url, const std::string& body, const std::string& caPath)
        : handle_(curl_easy_init()), share_(curl_share_init()), body_(body) {
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_easy_setopt(handle_, CURLOPT_SHARE, share_);
        headers_ = curl_slist_append(headers_, "Content-Type:");
        headers_ = curl_slist_append(headers_, "Accept:");
        headers_ = curl_slist_append(headers_, "Expect:");
        curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle_, CURLOPT_CAINFO, caPath.c_str());
        curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(handle_, CURLOPT_POST, 1L);
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body_.data());
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(body_.size()));
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &reply_);
    }
    ~RawPost() {
        curl_easy_cleanup(handle_);
        curl_share_cleanup(share_);
        curl_slist_free_all(headers_);
    }
    RawPost(const RawPost&) = delete;
    RawPost& operator=(const RawPost&) = delete;

    // The reply's body, or none when the exchange failed.
    std::optional<std::string> perform() {
        reply_.clear();
        if (curl_easy_perform(handle_) != CURLE_OK) return std::nullopt;
        long status = 0;
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) return std::nullopt;
        return reply_;
    }

private:
    CURL* handle_;
    CURLSH* share_;
    curl_slist* headers_ = nullptr;
    std::string body_;
    std::string reply_;
};

void SessionRequestThroughAPIRequest(benchmark::State& state) {
    Environment& env = environment();
    for (auto _ : state) {
        bool done = false;
        bool ok = false;
        kestrova::APIRequest::initiateSession(
            env.record,
            [&](kestrova::GWProcessResponseModel reply) {
                ok = reply.sessionkey.has_value();
                done = true;
            },
            [&](std::optional<std::string>) { done = true; });
        kestrova::platform::RunLoop::main().runUntil([&] { return done; }, 30);
        if (!ok) {
            state.SkipWithError("the session request failed");
            break;
        }
    }
}

void SessionRequestThroughRawCurl(benchmark::State& state) {
    Environment& env = environment();
    RawPost post(env.sessionURL, env.requestBody, env.sim->caCertificatePath());
    for (auto _ : state) {
        auto reply = post.perform();
        if (!reply || reply->empty()) {
            state.SkipWithError("the raw POST failed");
            break;
        }
        auto json = nlohmann::json::parse(*reply, nullptr, false);
        if (json.is_discarded()) {
            state.SkipWithError("the raw reply is no JSON");
            break;
        }
        benchmark::DoNotOptimize(json);
    }
}

void SessionRequestThroughURLSession(benchmark::State& state) {
    Environment& env = environment();
    for (auto _ : state) {
        bool done = false;
        kestrova::platform::URLRequest request(*kestrova::platform::URL::make(env.sessionURL));
        request.httpMethod = "POST";
        request.httpBody = env.requestBody;
        kestrova::platform::URLSession::shared()
            .dataTask(std::move(request),
                      [&](std::optional<kestrova::platform::Data>,
                          std::optional<kestrova::platform::HTTPURLResponse>,
                          std::optional<kestrova::platform::URLError>) {
                          kestrova::platform::DispatchQueue::main().async([&] { done = true; });
                      })
            ->resume();
        kestrova::platform::RunLoop::main().runUntil([&] { return done; }, 30);
    }
}

void SessionReplyDecode(benchmark::State& state) {
    const std::string& bytes = environment().reply100;
    for (auto _ : state) {
        auto decoded =
            kestrova::platform::JSONDecoder::decode<kestrova::GWProcessResponseModel>(bytes);
        if (!decoded.ok()) {
            state.SkipWithError("the reply did not decode");
            break;
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void SessionReplyJSONParse(benchmark::State& state) {
    const std::string& bytes = environment().reply100;
    for (auto _ : state) {
        auto json = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The line of a refusal made to cost the most, with everything a failure's line does: the log is
// made from the secrets of a card payment at the longest the library takes (the registration id,
// encryption key, login session, customer session, kept session key: 16 KiB each; one almost
// matching the others, one a PEM key with its newlines) and the line written. In test mode the
// 97 KB reason holds a secret at every offset; in live mode the reason is the longest a line shows
// (300 bytes), every piece of it a word or a number to look at, compared with the secrets.
void FailureLine(benchmark::State& state, bool testMode) {
    const std::size_t bound = kestrova::APIRequest::maxHandedSecretBytes;
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    while (pem.size() + 65 < bound) pem += std::string(64, 'a') + "\n";
    const std::vector<std::string> secrets = {
        std::string(bound, 'a'), std::string(bound - 1, 'a') + "b", pem, std::string(bound, 'a'),
        std::string(bound, 'a'), "4111 1111 1111 1111", "12/39", "123", "kestrovatest@sim"};
    std::string reason;
    if (testMode) {
        reason.assign(97'000, 'a');
    } else {
        while (reason.size() < kestrova::ExchangeLog::maxGatewayTextCharacters)
            reason += "Code 05 card_cvv অনুগ্রহ 7 Insufficient Funds ";
        reason.resize(reason.rfind(' ', kestrova::ExchangeLog::maxGatewayTextCharacters - 1));
    }
    const kestrova::Refusal refusal{"the gateway refused the request", "fail", reason};
    for (auto _ : state) {
        // As a failed exchange gathers them: the first bytes of each, all that a line reads.
        std::vector<std::string> read;
        for (const std::string& secret : secrets)
            read.push_back(secret.substr(0, kestrova::ExchangeLog::maxLineBytes));
        const kestrova::ExchangeLog log("the gateway exchange transact failed", "ORDER-1", testMode,
                                        std::move(read));
        std::string line = log.line(refusal);
        benchmark::DoNotOptimize(line);
    }
}

// Text of `bytes` UTF-8 bytes at most drawn from letters and figures of several scripts (each
// non-ASCII one asks the Unicode tables), with a separator now and then.
std::string mixedText(std::mt19937& random, std::size_t bytes) {
    static const char* const pool[] = {"a",      "K",       "7",      "0",      "z",      "Q",
                                       "\u00e9", "\u00df",  "\u017f", "\u00c5", "\u03c2", "\u03a3",
                                       "\uff21", "\uff19",  "\u0995", "\u09be", "\u09ef", "\u0661",
                                       "\u2460", "e\u0301", "\u00bd", "-",      " ",      "_"};
    std::string out;
    while (true) {
        const std::string piece = pool[random() % std::size(pool)];
        if (out.size() + piece.size() > bytes) break;
        out += piece;
    }
    return out;
}

// A status or reason of the worst shapes found: every reading a text can ask for at once (an
// entity, which asks for the HTML reader; Greek capitals, which read otherwise as they show; a
// run of hex that spells UTF-16; pieces of the handed values) with combining marks, two hundred
// on a letter, so that the 300 characters a line shows hold all the 4,800 bytes read of it.
std::string worstShape(std::mt19937& random, const std::vector<std::string>& secrets) {
    std::string text = "0034003100320033 ";
    while (true) {
        std::string piece = "&amp;\u039c";
        for (int k = 0; k < 200; ++k) piece += "\u0301";
        const std::string& value = secrets[random() % 5];
        std::size_t at = random() % (value.size() - 16);
        while (at > 0 && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80) --at;
        std::size_t end = at + 4 + random() % 10;
        while (end < value.size() && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) ++end;
        piece += value.substr(at, end - at) + " ";
        if (text.size() + piece.size() > kestrova::ExchangeLog::maxGatewayTextBytesToCount) break;
        text += piece;
    }
    return text;
}

// Words of hex digits apart by single spaces, `shortest` to `longest` digits each, as many as a
// line reads: each word may begin a run, and all of them may be one cut into words.
std::string hexWords(std::mt19937& random, std::size_t shortest, std::size_t longest) {
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    while (true) {
        std::string word;
        const std::size_t length = shortest + random() % (longest - shortest + 1);
        for (std::size_t k = 0; k < length; ++k) word += digits[random() % digits.size()];
        if (text.size() + word.size() + 1 > kestrova::ExchangeLog::maxGatewayTextBytesToCount)
            break;
        text += word + " ";
    }
    return text;
}

enum class WorstReply { words, shapes, ligatures, ligaturesHandedToo, hexWords, hexWordsMixed };

void FailureLineWorst(benchmark::State& state, WorstReply worst) {
    std::mt19937 random(20261217);
    std::vector<std::string> secrets;
    for (int v = 0; v < 5; ++v) secrets.push_back(mixedText(random, 512));
    if (worst == WorstReply::ligaturesHandedToo) {
        for (std::string& value : secrets) {
            value.clear();
            while (value.size() + 3 <= 512) value += "\uFDFA";
        }
    }
    for (const char* value : {"4111 1111 1111 1111", "12/39", "123", "kestrovatest@sim"})
        secrets.emplace_back(value);
    // The reply: pieces of the values (some upper-cased or spaced), words and separators between
    // them, a status and a reason at the longest a line shows.
    const auto reply = [&](std::size_t bytes) {
        std::string text;
        while (true) {
            std::string piece;
            switch (random() % 4) {
                case 0: {
                    const std::string& value = secrets[random() % 5];
                    std::size_t at = random() % (value.size() - 16);
                    while (at > 0 && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80) --at;
                    std::size_t end = at + 4 + random() % 10;
                    while (end < value.size() &&
                           (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
                        ++end;
                    piece = value.substr(at, end - at);
                    break;
                }
                case 1:
                    piece = mixedText(random, 6);
                    break;
                case 2:
                    piece = "Declined";
                    break;
                default:
                    piece = "\u09ac\u09cd\u09af\u09b0\u09cd\u09a5";
                    break;
            }
            piece += random() % 2 ? " " : ". ";
            if (text.size() + piece.size() > bytes) break;
            text += piece;
        }
        return text;
    };
    kestrova::Refusal refusal{"the gateway refused the request", reply(40), reply(300)};
    if (worst == WorstReply::shapes)
        refusal = {"the gateway refused the request", worstShape(random, secrets),
                   worstShape(random, secrets)};
    if (worst == WorstReply::hexWords || worst == WorstReply::hexWordsMixed) {
        const std::size_t shortest = worst == WorstReply::hexWords ? 8 : 4;
        const std::size_t longest = worst == WorstReply::hexWords ? 8 : 9;
        refusal = {"the gateway refused the request", hexWords(random, shortest, longest),
                   hexWords(random, shortest, longest)};
    }
    if (worst == WorstReply::ligatures || worst == WorstReply::ligaturesHandedToo) {
        std::string ligatures;
        for (int k = 0; k < 300; ++k) ligatures += "\uFDFA";
        refusal = {"the gateway refused the request", ligatures, ligatures};
    }
    for (auto _ : state) {
        std::vector<std::string> read;
        for (const std::string& secret : secrets)
            read.push_back(secret.substr(0, kestrova::ExchangeLog::maxLineBytes));
        const kestrova::ExchangeLog log("the gateway exchange transact failed", "ORDER-1", false,
                                        std::move(read));
        std::string line = log.line(refusal);
        benchmark::DoNotOptimize(line);
    }
}

std::optional<double> ratioOf(const bench::RatioReporter& r, const std::string& a,
                              const std::string& b) {
    const auto x = r.time(a), y = r.time(b);
    if (!x || !y || *y <= 0) return std::nullopt;
    return *x / *y;
}

bool printRatio(const bench::RatioReporter& reporter, const std::string& subject,
                const std::string& floor, std::optional<double> goal) {
    return bench::printGoal(subject + " / " + floor, ratioOf(reporter, subject, floor), goal);
}

void printFailureLines(const bench::RatioReporter& reporter) {
    std::printf("\nThe failure line, secrets at the 16 KiB bound (test mode: a 97 KB reason):\n");
    for (const char* mode :
         {"LiveMode", "TestMode", "LiveWorst", "LiveWorstShapes", "LiveWorstLigatures",
          "LiveWorstLigaturesHandedToo", "LiveWorstHexWords", "LiveWorstHexWordsMixed"}) {
        const auto time = reporter.time(std::string("FailureLine/") + mode);
        if (!time) continue;
        std::printf("  %-50s %8.1f us  (goal <= %.0f us: %s)\n", mode, *time,
                    kFailureLineGoalMicroseconds,
                    *time <= kFailureLineGoalMicroseconds ? "met" : "missed");
    }
}

void printImageGrowth(const bench::RatioReporter& reporter) {
    std::optional<double> first, last;
    for (const int views : {10, 100, 1000, 10000}) {
        const auto time = reporter.time("ImageLoading/Views/" + std::to_string(views));
        if (!time) continue;  // not run (a filter)
        if (!first) std::printf("\nloadImage, time per view by the number of views:\n");
        const double perView = *time / views * 1000;  // ns (times are in microseconds)
        std::printf("  %6d views  %8.1f ns per view\n", views, perView);
        if (!first) first = perView;
        last = perView;
    }
    if (first && last && *first > 0) {
        const double growth = *last / *first;
        std::printf("%-52s %.3f  (goal <= %.2f: %s)\n", "per-view time, 10000 views / 10 views",
                    growth, kImageGrowthGoal, growth <= kImageGrowthGoal ? "met" : "missed");
    }
}

bool setUp() {
    Environment& env = environment();
    kestrova::platform::RunLoop::main();  // this thread is the main thread

    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrova-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;
    env.dataDir = pattern;
    kestrova::platform::DataDirectory::set(env.dataDir);

    env.sim = std::make_unique<gateway_sim::Simulator>();
    env.sim->start();
    kestrova::Settings& settings = kestrova::Settings::shared();
    if (!settings.setSandboxHost(env.sim->baseURL(gateway_sim::Host::Sandbox)) ||
        !settings.setLivePaymentHost(env.sim->baseURL(gateway_sim::Host::LivePayment)) ||
        !settings.setLiveCustomerHost(env.sim->baseURL(gateway_sim::Host::LiveCustomer)) ||
        !settings.setExtraTrustAnchorFiles({env.sim->caCertificatePath()})) {
        return false;
    }
    kestrova::platform::ReachabilityFlags reachable;
    reachable.reachable = true;
    kestrova::platform::setReachabilityOverrideForTesting(reachable);
    kestrova::dataHandler().volqObject = std::make_shared<kestrova::VOLQ>(true);

    kestrova::GWProcessRequestModel& r = env.record;
    const gateway_sim::SimulatorConfig config = env.sim->config();
    r.storeID = config.storeId;
    r.storePasswd = config.storePassword;
    r.totalAmount = 1500;
    r.currency = "BDT";
    r.tranID = "BENCH-1";
    r.productCategory = "goods";
    r.successURL = r.failURL = r.cancelURL = kestrova::K::Transaction::resultURL();
    r.customerName = "Rahim Uddin";
    r.customerEmail = "rahim@example.com";
    r.customerPhone = "01711000000";
    r.productName = "Shoes";
    r.productAmount = 1450.5;

    env.sessionURL = kestrova::K::sandboxURL(kestrova::K::BaseURL::SDKInit) + "sdk.php";
    auto pairs = r.wirePairs();
    if (!pairs) return false;
    pairs->emplace_back("lang", "en");
    env.requestBody = kestrova::APIRequest::queryString(*pairs);

    // The client must send exactly these bytes, or the comparison means nothing.
    bool done = false;
    kestrova::APIRequest::initiateSession(
        r, [&](kestrova::GWProcessResponseModel) { done = true; },
        [&](std::optional<std::string>) { done = true; });
    kestrova::platform::RunLoop::main().runUntil([&] { return done; }, 30);
    const auto sent = env.sim->requests("/gwprocess/v4/sdk.php");
    if (sent.size() != 1 || sent.front().rawBody != env.requestBody) {
        std::fprintf(stderr, "kestrova-bench: the client's request differs from the raw one\n");
        return false;
    }

    // A session that offers 100 gateways.
    gateway_sim::SimulatorConfig many = config;
    many.gateways.clear();
    const char* types[] = {"mobilebanking", "internetbanking", "othercards",
                           "visa",          "master",          "amex"};
    for (int i = 0; i < 100; ++i) {
        gateway_sim::GatewayEntry entry;
        entry.name = "gateway" + std::to_string(i);
        entry.type = types[i % 6];
        entry.charge = std::to_string(i % 7) + ".50";
        entry.autoSelect = i == 3;
        many.gateways.push_back(entry);
    }
    env.sim->setConfig(many);
    RawPost post(env.sessionURL, env.requestBody, env.sim->caCertificatePath());
    auto reply = post.perform();
    env.sim->setConfig(config);
    if (!reply) return false;
    env.reply100 = *reply;
    auto decoded =
        kestrova::platform::JSONDecoder::decode<kestrova::GWProcessResponseModel>(env.reply100);
    if (!decoded.ok() || !decoded.value->desc || decoded.value->desc->size() != 100) {
        std::fprintf(stderr, "kestrova-bench: the 100-gateway reply did not decode: %s\n",
                     decoded.error.c_str());
        return false;
    }
    env.sim->clearRequests();
    return true;
}

void tearDown() {
    Environment& env = environment();
    if (env.sim) env.sim->stop();
    env.sim.reset();
    if (!env.dataDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(env.dataDir, ignored);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::initializeInterleaved(argc, argv)) return 1;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (!setUp()) {
        std::fprintf(stderr, "kestrova-bench: set-up failed\n");
        tearDown();
        return 1;
    }

    // Network pairs are timed by the wall clock: the work happens on the session's threads.
    benchmark::RegisterBenchmark("SessionRequest/APIRequest", SessionRequestThroughAPIRequest)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(10)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("SessionRequest/RawCurl", SessionRequestThroughRawCurl)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(10)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("SessionRequest/URLSession", SessionRequestThroughURLSession)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(10)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("SessionReply/Decode", SessionReplyDecode)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(10)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("SessionReply/JSONParse", SessionReplyJSONParse)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(10)
        ->ReportAggregatesOnly(true);

    benchmark::RegisterBenchmark("ImageLoading/Views", ImageLoadingViews)
        ->Arg(10)
        ->Arg(100)
        ->Arg(1000)
        ->Arg(10000)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    registerImageDecodeBenchmarks();
    for (const auto& [name, testMode] :
         {std::pair{"FailureLine/LiveMode", false}, std::pair{"FailureLine/TestMode", true}}) {
        benchmark::RegisterBenchmark(name, FailureLine, testMode)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
    for (const auto& [name, worst] :
         {std::pair{"FailureLine/LiveWorst", WorstReply::words},
          std::pair{"FailureLine/LiveWorstShapes", WorstReply::shapes},
          std::pair{"FailureLine/LiveWorstLigatures", WorstReply::ligatures},
          std::pair{"FailureLine/LiveWorstLigaturesHandedToo", WorstReply::ligaturesHandedToo},
          std::pair{"FailureLine/LiveWorstHexWords", WorstReply::hexWords},
          std::pair{"FailureLine/LiveWorstHexWordsMixed", WorstReply::hexWordsMixed}}) {
        benchmark::RegisterBenchmark(name, FailureLineWorst, worst)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }

    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios of the median real times (%s):\n", bench::machineLoad().c_str());
    printRatio(reporter, "SessionRequest/APIRequest", "SessionRequest/RawCurl", kRequestGoal);
    // Where the time over the floor goes: the platform's session (its threads and the hand-back
    // to the main queue) and the client's own encoding and decoding on top of it.
    printRatio(reporter, "SessionRequest/URLSession", "SessionRequest/RawCurl", std::nullopt);
    printRatio(reporter, "SessionRequest/APIRequest", "SessionRequest/URLSession", std::nullopt);
    printRatio(reporter, "SessionReply/Decode", "SessionReply/JSONParse", kDecodeGoal);
    printImageGrowth(reporter);
    printFailureLines(reporter);
    printSlowestImageDecodes(reporter);
    tearDown();
    curl_global_cleanup();
    return 0;
}
