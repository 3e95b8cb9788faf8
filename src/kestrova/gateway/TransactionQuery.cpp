// The transaction query at a payment's end, tried again after a transport fault, a server error,
// a try without a reply in its time, or no network: it only reads, and without its answer a
// customer who paid is not known to the host as paid. The customer waits under the loader for it,
// so all of it fits in one time from the call, on the main run loop's clock.

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "kestrova/core/K.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/gateway/APIRequestTransport.h"
#include "kestrova/gateway/ExchangeLog.h"
#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"

namespace kestrova {

namespace {

constexpr const char* kPath = "merchantTransIDvalidationAPI.php";

// The waits before the second, third and every later try: a gateway's restart or a dropped route
// gets a quick second try, and a network that comes back is found within 4 seconds.
constexpr std::array<double, 3> kWaitsSeconds = {1, 2, 4};

// One query with its tries. Changed on the main thread only: the reply step (on the network side)
// reads what was sent, which never changes, and hands the rest on to the main queue untouched.
struct Query {
    // What each try sends, shared with the developer's line of a try whose reply fails.
    std::shared_ptr<const std::optional<RequestPairs>> pairs;
    APIRequest::Success<TransactionQueryBySessionIdResponseModel> success;
    APIRequest::Failure failure;
    double giveUpAt = 0;
    int tries = 0;
    // The try out now: nothing of it is heard once it has ended (by its reply, its failure or its
    // time-out), so a late reply or the cancelled load's failure cannot end the query twice.
    bool tryOut = false;
    std::shared_ptr<platform::URLSessionDataTask> task;
    platform::RunLoop::TimedId timeOut{};
    std::shared_ptr<QelLoader::Hold> loader;
};

void tryQuery(const std::shared_ptr<Query>& query);

// Ends the try `tryNumber` if it is still out: false for news of a try that has ended.
bool endTry(Query& query, int tryNumber) {
    if (tryNumber != query.tries || !query.tryOut) return false;
    query.tryOut = false;
    platform::RunLoop::main().cancel(query.timeOut);
    if (auto task = std::move(query.task)) task->cancel();  // nothing once it has ended
    return true;
}

void succeed(Query& query, std::shared_ptr<TransactionQueryBySessionIdResponseModel> reply) {
    auto success = std::move(query.success);
    query.failure = nullptr;
    query.loader.reset();
    if (success) success(std::move(reply));
}

void fail(Query& query, std::optional<std::string> message) {
    auto failure = std::move(query.failure);
    query.success = nullptr;
    query.loader.reset();
    if (failure) failure(std::move(message));
}

// After a try that gave no reply to go by: the next try after its wait, or the caller's failure
// when the wait would end past the query's time.
void tryAgainOrFail(const std::shared_ptr<Query>& query, std::optional<std::string> message) {
    platform::RunLoop& loop = platform::RunLoop::main();
    const auto wait = kWaitsSeconds[std::min<std::size_t>(
        static_cast<std::size_t>(query->tries - 1), kWaitsSeconds.size() - 1)];
    if (loop.now() + wait >= query->giveUpAt) {
        fail(*query, std::move(message));
        return;
    }
    loop.schedule(loop.now() + wait, [query] { tryQuery(query); });
}

void tryQuery(const std::shared_ptr<Query>& query) {
    const int tryNumber = ++query->tries;
    query->tryOut = true;
    // A try waits for its reply as long as the query's time allows, and its own time-out at most:
    // a gateway that stalls, or trickles a byte now and then, holds the customer no longer.
    platform::RunLoop& loop = platform::RunLoop::main();
    const double timeOut = std::min(APIRequest::kTransactionQueryTrySeconds,
                                    std::max(0.0, query->giveUpAt - loop.now()));
    query->timeOut = loop.schedule(loop.now() + timeOut, [query, tryNumber, timeOut] {
        if (!endTry(*query, tryNumber)) return;
        char why[64];
        std::snprintf(why, sizeof why, "The request timed out. (no reply within %.0f s)", timeOut);
        ExchangeLog::exchangeFailed(kPath, query->pairs, why);
        tryAgainOrFail(query, std::string("The request timed out."));
    });
    APIRequest::ReplyStep step = [query, tryNumber](const platform::Data& bytes,
                                                    int httpStatus) -> std::function<void()> {
        auto decoded =
            platform::JSONDecoder::decode<TransactionQueryBySessionIdResponseModel>(bytes);
        if (decoded.ok()) {
            return [query, tryNumber,
                    reply = std::make_shared<TransactionQueryBySessionIdResponseModel>(
                        std::move(*decoded.value))]() mutable {
                if (endTry(*query, tryNumber)) succeed(*query, std::move(reply));
            };
        }
        ExchangeLog::exchangeFailed(kPath, query->pairs,
                                    APIRequest::unreadableReplyReason(httpStatus, decoded.error));
        // The decoder's account went to the developer's line; the failure carries the
        // platform's sentence.
        const bool serverError = httpStatus >= 500 && httpStatus <= 599;
        return [query, tryNumber, serverError, message = decoded.localizedDescription()] {
            if (!endTry(*query, tryNumber)) return;
            if (serverError) {
                tryAgainOrFail(query, message);
            } else {
                fail(*query, message);
            }
        };
    };
    // No network is a transport fault like the others: the customer may have paid, so the try
    // is made again on the same clock instead of leaving the payment with an alert.
    APIRequest::NoInternet noInternet = [query, tryNumber] {
        if (endTry(*query, tryNumber)) tryAgainOrFail(query, std::string("no network connection"));
    };
    auto task = APIRequest::checkRequest(
        K::BaseURL::TransactionQuery, kPath, *query->pairs, std::move(step),
        [query, tryNumber](std::optional<std::string> message) {
            if (endTry(*query, tryNumber)) tryAgainOrFail(query, std::move(message));
        },
        std::move(noInternet));
    // Kept while the try is out, to be cancelled at its time-out.
    if (query->tries == tryNumber && query->tryOut) query->task = std::move(task);
}

}  // namespace

std::size_t exchange_transport::transactionQueryRequestLineBytes(
    const TransactionQueryBySessionRequestModel& request) {
    return getRequestLineBytes(K::BaseURL::TransactionQuery, kPath,
                               APIRequest::encodeToDictionary(request));
}

void APIRequest::validateTransaction(const TransactionQueryBySessionRequestModel& request,
                                     Success<TransactionQueryBySessionIdResponseModel> success,
                                     Failure failure) {
    validateTransaction(request, std::move(success), std::move(failure),
                        platform::RunLoop::main().now() + kTransactionQuerySeconds);
}

void APIRequest::validateTransaction(const TransactionQueryBySessionRequestModel& request,
                                     Success<TransactionQueryBySessionIdResponseModel> success,
                                     Failure failure, double giveUpAt) {
    auto query = std::make_shared<Query>();
    query->pairs = std::make_shared<const std::optional<RequestPairs>>(encodeToDictionary(request));
    query->success = std::move(success);
    query->failure = std::move(failure);
    query->giveUpAt = giveUpAt;
    // The customer sees the loader from the first try to the answer, whatever the waits between.
    query->loader = QelLoader::hold();
    tryQuery(query);
}

}  // namespace kestrova
