#pragma once
// A load request as the platform's `URLRequest`: an address, a method, an optional body, a time-out
// and a cache policy. It sets no header field; the session adds none of its own either.

#include <optional>
#include <string>
#include <utility>

#include "kestrova/platform/foundation/Data.h"
#include "kestrova/platform/foundation/URL.h"

namespace kestrova::platform {

struct URLRequest {
    enum class CachePolicy { useProtocolCachePolicy, reloadIgnoringLocalCacheData };

    explicit URLRequest(URL address, CachePolicy policy = CachePolicy::useProtocolCachePolicy,
                        double timeout = 60)
        : url(std::move(address)), timeoutInterval(timeout), cachePolicy(policy) {}

    URL url;
    std::string httpMethod = "GET";
    std::optional<Data> httpBody;
    // Seconds a load may stay without any progress (connecting, sending or receiving) before it
    // fails with `timedOut`.
    double timeoutInterval;
    // The most this load may take from its start to its end, in seconds, whatever the session's
    // deadline (as the session configuration's field of the same name, for one load); none or a
    // value that is not a positive finite number: the session's alone.
    std::optional<double> timeoutIntervalForResource;
    // Kept as given: the session keeps no cache, so every load goes to the server.
    CachePolicy cachePolicy;
};

}  // namespace kestrova::platform
