#include "kestrova/core/ImageSession.h"

#include "kestrova/platform/foundation/URLSession.h"

namespace kestrova {

platform::URLSession& imageSession() {
    static platform::URLSession session(platform::URLSessionConfiguration{
        .timeoutIntervalForRequest = kImageLoadIdleSeconds,
        .timeoutIntervalForResource = kImageLoadDeadlineSeconds,
    });
    return session;
}

}  // namespace kestrova
