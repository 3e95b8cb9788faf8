#include "kestrova/gateway/APIRequestTransport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/gateway/APIRequestTesting.h"
#include "kestrova/host/VOLQ.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/foundation/URL.h"
#include "kestrova/platform/foundation/URLRequest.h"
#include "kestrova/platform/foundation/URLSession.h"

namespace kestrova {

using namespace exchange_transport;

namespace {

// ---- Run mode ----

// The sandbox/live choice, made once per process at the first request that passes the
// reachability check. Requests start on the main thread; the lock only makes the one-time choice
// safe should that ever not hold.
struct RunModeLatch {
    std::mutex mutex;
    std::optional<bool> runsInTestMode;
};

RunModeLatch& runModeLatch() {
    static RunModeLatch latch;
    return latch;
}

[[noreturn]] void fatalError(const char* message) {
    std::fprintf(stderr, "Fatal error: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

bool runsInTestMode() {
    RunModeLatch& latch = runModeLatch();
    std::lock_guard lock(latch.mutex);
    if (!latch.runsInTestMode) {
        // The start makes the VOLQ before the first request; a request without one is a broken
        // precondition of the library itself, not something a host or the gateway can cause.
        const std::shared_ptr<VOLQ> volq = dataHandler().volqObject;
        if (!volq)
            fatalError("Unexpectedly found nil while implicitly unwrapping an Optional value");
        latch.runsInTestMode = volq->shouldRunInTestMode;
    }
    return *latch.runsInTestMode;
}

// ---- Query text ----

// The ASCII letters and digits and - . _ ~ / ? pass; everything else is percent-encoded.
constexpr std::array<bool, 256> makeAllowedSet() {
    std::array<bool, 256> allowed{};
    for (int c = 'a'; c <= 'z'; ++c) allowed[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
    for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
    for (unsigned char c : std::string_view("-._~/?")) allowed[c] = true;
    return allowed;
}
constexpr std::array<bool, 256> urlQueryValueAllowed = makeAllowedSet();

void appendPercentEncoded(std::string& out, std::string_view bytes) {
    // Bytes that are not UTF-8 read as text first: each ill-formed sequence goes as U+FFFD.
    const std::string text = platform::validUTF8(bytes);
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (urlQueryValueAllowed[c]) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
}

void appendPair(std::string& query, std::string_view key, std::string_view value) {
    if (!query.empty()) query += '&';
    appendPercentEncoded(query, key);
    query += '=';
    appendPercentEncoded(query, value);
}

// The query text of the pairs with "lang" set to the language's code: a "lang" already there
// takes the code in its place (later ones are dropped), else it is added at the end. The pairs
// are read, not copied: the exchange keeps them for its failure line.
std::string queryWithLanguage(const std::optional<RequestPairs>& pairs, std::string_view code) {
    std::string query;
    bool set = false;
    if (pairs) {
        for (const auto& [key, value] : *pairs) {
            if (key == "lang") {
                if (set) continue;
                set = true;
                appendPair(query, key, code);
            } else {
                appendPair(query, key, value);
            }
        }
    }
    if (!set) appendPair(query, "lang", code);
    return query;
}

std::string queryWithLanguage(const std::optional<RequestPairs>& pairs) {
    return queryWithLanguage(pairs, languageCode(languageHandler().currentLanguage()));
}

// What an exchange holds while its request is in flight. The caller's callbacks are moved out of it
// into the one step posted to the main queue, so they are run and released there, never on the
// network side.
struct Exchange {
    FailureLine line;
    Step step;
    APIRequest::Failure failure;
    // The screens' turn the exchange was sent in (see KestrovaUIHandler::screensTurn).
    std::uint64_t turn = 0;
    // Its hold on the loader, taken and let go on the main queue.
    std::shared_ptr<QelLoader::Hold> loader;
    // The rest is the main thread's alone. The exchange has ended: its reply (or failure) was
    // handed over, or its bound passed; whatever comes later is dropped.
    bool ended = false;
    // Its bound on the run loop's clock (which holds the load to give up then), and the failure
    // continuation to run then (the network side has its own).
    platform::RunLoop::TimedId bound{};
    APIRequest::Failure failureAtBound;
};

// What the customer reads for a transport fault: the library's sentence for its kind, whatever
// the platform says (its words are the developer's, on the exchange's line).
const TextPair& customerSentence(platform::URLError::Code code) {
    using Code = platform::URLError::Code;
    switch (code) {
        case Code::timedOut: return requestTimedOutText;
        case Code::cannotConnectToHost: return couldNotConnectToServerText;
        case Code::cannotFindHost: return serverNotFoundText;
        case Code::secureConnectionFailed: return secureConnectionFailedText;
        case Code::unsupportedURL: return unsupportedAddressText;
        case Code::networkConnectionLost: return connectionLostText;
        case Code::dataLengthExceedsMaximum: return replyTooLargeText;
        case Code::redirectNotAllowed: return redirectedElsewhereText;
        case Code::cancelled:
        case Code::unknown: break;
    }
    return unknownErrorText;
}

// The exchange ends on the main thread, once (false when it had ended): its bound and its loader
// are let go.
bool end(Exchange& exchange) {
    if (exchange.ended) return false;
    exchange.ended = true;
    platform::RunLoop::main().cancel(exchange.bound);
    exchange.loader.reset();
    return true;
}

// The exchange's bound has passed on the main run loop's clock without its reply: its load is
// given up and it ends as a request that timed out.
void boundPassed(const std::shared_ptr<Exchange>& exchange,
                 const std::shared_ptr<platform::URLSessionDataTask>& task, double seconds) {
    if (!end(*exchange)) return;
    task->cancel();  // its completion then finds the exchange ended
    char why[64];
    std::snprintf(why, sizeof why, "The request timed out. (no reply within %.0f s)", seconds);
    exchange->line.write(why);
    // After the line, which the log writes on the main queue.
    platform::DispatchQueue::main().async(
        [exchange, failure = std::move(exchange->failureAtBound)]() mutable {
            if (failure && exchange->turn == uiHandler().screensTurn) {
                failure(localized(requestTimedOutText));
            }
            failure = nullptr;
        });
}

// The request's end, on the network side: the reply is decoded here (off the main thread), then one
// step goes to the main queue that lets go of the loader, runs exactly one continuation (success or
// failure alike) while the screens' turn it was sent in lasts, and lets go of the callbacks.
void complete(const std::shared_ptr<Exchange>& shared, std::optional<platform::Data> data,
              std::optional<platform::HTTPURLResponse> response,
              std::optional<platform::URLError> error) {
    Exchange& exchange = *shared;
    std::function<void()> continuation;
    // A cancelled load was given up by the library itself (its screens closed): nothing failed.
    if (error && error->code != platform::URLError::Code::cancelled) {
        exchange.line.write(error->detail.empty()
                                ? error->localizedDescription
                                : error->localizedDescription + " (" + error->detail + ")");
    }
    if (!error && data && exchange.step) {
        continuation = exchange.step(*data, response ? response->statusCode : 0, exchange.line);
    } else if (exchange.failure) {
        // The customer's sentence, in the language of the screens when it is shown.
        const auto code = error ? error->code : platform::URLError::Code::unknown;
        continuation = [failure = exchange.failure, code] {
            failure(localized(customerSentence(code)));
        };
    }
    platform::DispatchQueue::main().async([shared, continuation = std::move(continuation),
                                           step = std::move(exchange.step),
                                           failure = std::move(exchange.failure)]() mutable {
        if (end(*shared)) {
            shared->failureAtBound = nullptr;
            if (continuation && shared->turn == uiHandler().screensTurn) continuation();
        }
        continuation = nullptr;
        step = nullptr;
        failure = nullptr;
    });
}

}  // namespace

namespace exchange_transport {

std::shared_ptr<platform::URLSessionDataTask> send(Method method, K::BaseURL baseURL,
                                                   const std::string& path,
                                                   std::optional<RequestPairs> parameters,
                                                   Step step, APIRequest::Failure failure,
                                                   const APIRequest::NoInternet& noInternet,
                                                   const Waiting& waiting) {
    if (waiting.sender == Sender::screens && uiHandler().checkingResult()) {
        ExchangeLog::forExchange(path, parameters)
            .failed("not sent: the payment's result is being checked");
        return nullptr;
    }
    if (!Util::isConnectedToNetwork()) {
        ExchangeLog::forExchange(path, parameters).failed("not sent: no network connection");
        if (noInternet) noInternet();
        return nullptr;
    }
    Sent sent = std::make_shared<const std::optional<RequestPairs>>(std::move(parameters));
    std::string address = (runsInTestMode() ? K::sandboxURL(baseURL) : K::liveURL(baseURL)) + path;
    const std::string query = queryWithLanguage(*sent);
    if (method == Method::GET) address += "?" + query;

    // The service addresses are checked when they are set, so this holds; should it not, nothing
    // is sent and no continuation runs.
    std::optional<platform::URL> url = platform::URL::make(address);
    if (!url) return nullptr;

    platform::URLRequest request(std::move(*url),
                                 platform::URLRequest::CachePolicy::useProtocolCachePolicy, 60);
    if (method == Method::GET) {
        request.httpMethod = "GET";
    } else {
        request.httpMethod = "POST";
        request.httpBody = query;
    }

    auto exchange = std::make_shared<Exchange>();
    exchange->line = FailureLine{path, std::move(sent)};
    exchange->step = std::move(step);
    if (waiting.boundSeconds) exchange->failureAtBound = failure;
    exchange->failure = std::move(failure);
    exchange->turn = uiHandler().screensTurn;
    if (waiting.showLoader) {
        platform::DispatchQueue::main().async([exchange, sentence = waiting.sentence] {
            if (exchange->ended || exchange->turn != uiHandler().screensTurn) return;
            exchange->loader = QelLoader::hold(sentence ? std::optional(localized(*sentence))
                                                        : std::nullopt);
        });
    }
    auto task = platform::URLSession::shared().dataTask(
        std::move(request), [exchange](std::optional<platform::Data> data,
                                       std::optional<platform::HTTPURLResponse> response,
                                       std::optional<platform::URLError> error) {
            complete(exchange, std::move(data), std::move(response), std::move(error));
        });
    if (const auto seconds = waiting.boundSeconds) {
        // The timer holds the task (the session keeps only the load's state): the exchange does
        // not, so nothing holds itself once the bound is cancelled or has passed.
        platform::RunLoop& loop = platform::RunLoop::main();
        exchange->bound = loop.schedule(loop.now() + *seconds, [exchange, task, seconds = *seconds] {
            boundPassed(exchange, task, seconds);
        });
    }
    task->resume();
    return task;
}

std::size_t percentEncodedBytes(std::string_view value) {
    // Counted on the encoding itself, so the count cannot drift from what a request sends.
    std::string encoded;
    appendPercentEncoded(encoded, value);
    return encoded.size();
}

std::size_t getRequestLineBytes(K::BaseURL baseURL, const std::string& path,
                                const std::optional<RequestPairs>& pairs) {
    // The two run modes' addresses differ in their host alone (a host setting has no path), which
    // the request line does not carry: this is the line in either mode, without choosing one.
    const std::optional<platform::URL> url = platform::URL::make(K::sandboxURL(baseURL) + path);
    const std::size_t target = url ? std::max<std::size_t>(url->path().size(), 1) : 0;
    // Whichever language the customer reads when the request leaves.
    std::size_t query = 0;
    for (const Language language : {Language::English, Language::Bangla})
        query = std::max(query, queryWithLanguage(pairs, languageCode(language)).size());
    return std::string_view("GET ").size() + target + 1 + query +
           std::string_view(" HTTP/1.1").size();
}

}  // namespace exchange_transport

std::optional<bool> APIRequest::testModeChosen() {
    RunModeLatch& latch = runModeLatch();
    std::lock_guard lock(latch.mutex);
    return latch.runsInTestMode;
}

// ---- Testing ----

std::optional<bool> runModeLatchForTesting() {
    return APIRequest::testModeChosen();
}

void resetRunModeLatchForTesting() {
    RunModeLatch& latch = runModeLatch();
    std::lock_guard lock(latch.mutex);
    latch.runsInTestMode.reset();
}

// ---- Transport ----

namespace {

// A caller's reply step, which writes no failure line of its own.
Step withoutLine(APIRequest::ReplyStep step) {
    if (!step) return nullptr;
    return [step = std::move(step)](const platform::Data& bytes, int httpStatus,
                                    const FailureLine&) { return step(bytes, httpStatus); };
}

}  // namespace

std::string APIRequest::unreadableReplyReason(int httpStatus, const std::string& decoderError) {
    return httpStatus != 0 && (httpStatus < 200 || httpStatus > 299)
               ? "HTTP status " + std::to_string(httpStatus)
               : "unreadable reply (" + decoderError + ")";
}

std::shared_ptr<platform::URLSessionDataTask> APIRequest::getRequest(
    K::BaseURL baseURL, const std::string& path, std::optional<RequestPairs> parameters,
    ReplyStep step, Failure failure, NoInternet noInternet, bool showLoader) {
    return send(Method::GET, baseURL, path, std::move(parameters), withoutLine(std::move(step)),
                std::move(failure), noInternet, Waiting{.showLoader = showLoader});
}

void APIRequest::postRequest(K::BaseURL baseURL, const std::string& path,
                             std::optional<RequestPairs> parameters, ReplyStep step,
                             Failure failure, NoInternet noInternet, bool showLoader) {
    send(Method::POST, baseURL, path, std::move(parameters), withoutLine(std::move(step)),
         std::move(failure), noInternet, Waiting{.showLoader = showLoader});
}

std::shared_ptr<platform::URLSessionDataTask> APIRequest::checkRequest(
    K::BaseURL baseURL, const std::string& path, std::optional<RequestPairs> parameters,
    ReplyStep step, Failure failure, NoInternet noInternet) {
    return send(Method::GET, baseURL, path, std::move(parameters), withoutLine(std::move(step)),
                std::move(failure), noInternet,
                Waiting{.boundSeconds = std::nullopt, .sender = Sender::check});
}

std::string APIRequest::queryString(const RequestPairs& pairs) {
    std::string query;
    for (const auto& [key, value] : pairs) appendPair(query, key, value);
    return query;
}

}  // namespace kestrova
