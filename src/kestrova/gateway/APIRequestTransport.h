#pragma once
// How one request of the library's travels to the gateway and ends: the run mode's service, the
// query text, the loader's hold, the reply read off the main thread and one continuation on it.
// Private to the gateway client: the exchanges themselves (what each sends and decodes) are in
// APIRequest.cpp.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kestrova/core/K.h"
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

// Sends one request, or when there is no network writes its line and calls `noInternet` instead.
// The step decodes on the network side; what it returns runs on the main queue while the screens'
// turn the request was sent in lasts. The task is returned so that a caller can cancel it.
std::shared_ptr<platform::URLSessionDataTask> send(Method method, K::BaseURL baseURL,
                                                   const std::string& path,
                                                   std::optional<RequestPairs> parameters,
                                                   Step step, APIRequest::Failure failure,
                                                   const APIRequest::NoInternet& noInternet,
                                                   bool showLoader);

}  // namespace kestrova::exchange_transport
