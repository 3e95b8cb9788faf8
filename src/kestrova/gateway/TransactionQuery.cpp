// The transaction query at a payment's end, tried again after a transport fault or a server
// error: it only reads, and without its answer a customer who paid is not known to the host as
// paid.

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "kestrova/core/K.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/gateway/ExchangeLog.h"
#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"

namespace kestrova {

namespace {

constexpr const char* kPath = "merchantTransIDvalidationAPI.php";

// The waits before the second, third and fourth tries: about 7 seconds in all, short beside the
// customer's wait on the result page, long enough for a gateway's restart or a dropped route.
constexpr std::array<double, APIRequest::kTransactionQueryTries - 1> kWaitsSeconds = {1, 2, 4};

// One query with its tries. Changed on the main thread only: the reply step (on the network side)
// reads what was sent, which never changes, and hands the rest on to the main queue untouched.
struct Query {
    // What each try sends, shared with the developer's line of a try whose reply fails.
    std::shared_ptr<const std::optional<RequestPairs>> pairs;
    APIRequest::Success<TransactionQueryBySessionIdResponseModel> success;
    APIRequest::Failure failure;
    int tries = 0;
};

void tryQuery(const std::shared_ptr<Query>& query);

// After a try that gave no reply to go by: the next try after its wait, or the caller's failure.
void tryAgainOrFail(const std::shared_ptr<Query>& query, std::optional<std::string> message) {
    if (query->tries >= APIRequest::kTransactionQueryTries) {
        auto failure = std::move(query->failure);
        query->success = nullptr;
        if (failure) failure(std::move(message));
        return;
    }
    // The customer keeps seeing the loader while the query waits.
    QelLoader::shared()->showLoader();
    platform::RunLoop& loop = platform::RunLoop::main();
    loop.schedule(loop.now() + kWaitsSeconds[static_cast<std::size_t>(query->tries - 1)], [query] {
        QelLoader::shared()->hideLoader();
        tryQuery(query);
    });
}

void tryQuery(const std::shared_ptr<Query>& query) {
    ++query->tries;
    APIRequest::ReplyStep step = [query](const platform::Data& bytes,
                                         int httpStatus) -> std::function<void()> {
        auto decoded =
            platform::JSONDecoder::decode<TransactionQueryBySessionIdResponseModel>(bytes);
        if (decoded.ok()) {
            return [query, reply = std::make_shared<TransactionQueryBySessionIdResponseModel>(
                               std::move(*decoded.value))]() mutable {
                auto success = std::move(query->success);
                query->failure = nullptr;
                if (success) success(std::move(reply));
            };
        }
        ExchangeLog::exchangeFailed(kPath, query->pairs,
                                    APIRequest::unreadableReplyReason(httpStatus, decoded.error));
        // The decoder's account went to the developer's line; the failure carries the
        // platform's sentence.
        if (httpStatus >= 500 && httpStatus <= 599) {
            return [query, message = decoded.localizedDescription()] {
                tryAgainOrFail(query, message);
            };
        }
        return [query, message = decoded.localizedDescription()] {
            auto failure = std::move(query->failure);
            query->success = nullptr;
            if (failure) failure(message);
        };
    };
    // No network is a transport fault like the others: the customer may have paid, so the try
    // is made again on the same clock instead of leaving the payment with an alert.
    APIRequest::NoInternet noInternet = [query] {
        tryAgainOrFail(query, std::string("no network connection"));
    };
    APIRequest::getRequest(
        K::BaseURL::TransactionQuery, kPath, *query->pairs, std::move(step),
        [query](std::optional<std::string> message) { tryAgainOrFail(query, std::move(message)); },
        std::move(noInternet), true);
}

}  // namespace

void APIRequest::validateTransaction(const TransactionQueryBySessionRequestModel& request,
                                     Success<TransactionQueryBySessionIdResponseModel> success,
                                     Failure failure) {
    auto query = std::make_shared<Query>();
    query->pairs = std::make_shared<const std::optional<RequestPairs>>(encodeToDictionary(request));
    query->success = std::move(success);
    query->failure = std::move(failure);
    tryQuery(query);
}

}  // namespace kestrova
