#pragma once
// How one request of the library's travels to the gateway and ends: the run mode's service, the
// query text, the loader's hold, the reply read off the main thread and one continuation on it.
// Private to the gateway client: the exchanges themselves (what each sends and decodes) are in
// APIRequest.cpp.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kestrova/core/K.h"
#include "kestrova/core/Texts.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/gateway/ExchangeLog.h"
#include "kestrova/platform/foundation/Data.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/records/RequestPairs.h"

namespace kestrova::exchange_transport {

enum class Method { GET, POST };

// What the exchange sent, shared with its failure line (nothing is copied or worked out for the
// line unless the exchange fails).
using Sent = std::shared_ptr<const std::optional<RequestPairs>>;

// The developer's line of one exchange, should it fail.
struct FailureLine {
    std::string path;
    Sent sent;

    void write(std::string why) const { ExchangeLog::exchangeFailed(path, sent, std::move(why)); }
    // A refusal's line, on the main queue (where the library's state is read).
    void write(Refusal refusal) const {
        platform::DispatchQueue::main().async(
            [path = path, sent = sent, refusal = std::move(refusal)] {
                ExchangeLog::forExchange(path, *sent).refused(refusal);
            });
    }
};

// A reply step of the library's own exchanges, which writes the exchange's failure line itself.
using Step = std::function<std::function<void()>(const platform::Data& bytes, int httpStatus,
                                                 const FailureLine& line)>;

// Who sends an exchange: the screens (every exchange but one), or the check of a payment's result
// (its transaction query). While the check runs (`KestrovaUIHandler::checkingResult()`) it owns the
// screens, and nothing new leaves them: an exchange of the screens is refused before anything else
// (nothing sent, no alert, no loader, no continuation), with its line for the developer.
enum class Sender { screens, check };

// What the customer waits under while an exchange runs, and for how long.
struct Waiting {
    // The loader over the screens, and the sentence under it that says what the wait is for.
    bool showLoader = false;
    const TextPair* sentence = nullptr;
    // The longest the exchange waits for its reply, counted on the main run loop's clock from its
    // sending: then it ends as a request that timed out ("The request timed out.", and its line),
    // its load given up. None: only the request's own time-out (the transaction query's tries,
    // which keep their own).
    std::optional<double> boundSeconds = APIRequest::kExchangeSeconds;
    Sender sender = Sender::screens;
};

// Sends one request, or when there is no network writes its line and calls `noInternet` instead.
// The step decodes on the network side; what it returns runs on the main queue while the screens'
// turn the request was sent in lasts, unless the exchange's bound passed first. The task is
// returned so that a caller can cancel it.
std::shared_ptr<platform::URLSessionDataTask> send(Method method, K::BaseURL baseURL,
                                                   const std::string& path,
                                                   std::optional<RequestPairs> parameters,
                                                   Step step, APIRequest::Failure failure,
                                                   const APIRequest::NoInternet& noInternet,
                                                   const Waiting& waiting);

// The bytes `value` takes in a request once percent-encoded, as every key and value is.
std::size_t percentEncodedBytes(std::string_view value);

// The bytes of the request line ("GET", the target with its query, "HTTP/1.1", without the line's
// end) of a GET of `path` on the service with these pairs, in whichever run mode and language it
// leaves.
std::size_t getRequestLineBytes(K::BaseURL baseURL, const std::string& path,
                                const std::optional<RequestPairs>& pairs);

// The request line of the result check's GET (the transaction query) for this record.
std::size_t transactionQueryRequestLineBytes(const TransactionQueryBySessionRequestModel& request);

}  // namespace kestrova::exchange_transport
