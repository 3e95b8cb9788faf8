#pragma once
// The platform's shared URL session over libcurl: data tasks that load one request each over HTTP
// or HTTPS and hand (data?, response?, error?) to a completion on the session's own worker thread,
// never the main thread. The caller moves results to the main queue itself.
//
// - A reply with any HTTP status is data + response, never an error; an empty body is data ("").
// - Only http and https load; any other scheme, or no host, fails with `unsupportedURL`.
// - The session adds no header field of its own (no Accept, no Content-Type, no Expect).
// - TLS peers are always verified against the system's roots plus the extra trust anchors set with
//   setExtraTrustAnchorFiles; a redirect never leaves https for http.
// - Nothing is logged: not addresses, not bodies.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/URLRequest.h"

namespace platform {

struct HTTPURLResponse {
    int statusCode = 0;
    std::string url;  // the address that answered, after any redirect
    // Header fields of the final response, names as the server wrote them; repeated fields are
    // joined with ", ".
    std::map<std::string, std::string> headers;
};

struct URLError {
    enum class Code {
        timedOut,
        cannotConnectToHost,
        cannotFindHost,
        secureConnectionFailed,
        unsupportedURL,
        networkConnectionLost,
        cancelled,
        unknown
    };
    Code code = Code::unknown;
    std::string localizedDescription;
};

namespace url_session_detail {
struct TaskState;
class SessionCore;
}  // namespace url_session_detail

class URLSessionDataTask {
public:
    // Starts the load; later calls do nothing.
    void resume();
    // Stops the load: its completion runs once with `cancelled`, unless it has run already.
    void cancel();

private:
    friend class URLSession;
    explicit URLSessionDataTask(std::shared_ptr<url_session_detail::TaskState> state)
        : state_(std::move(state)) {}
    std::shared_ptr<url_session_detail::TaskState> state_;
};

class URLSession {
public:
    using Completion = std::function<void(std::optional<Data>, std::optional<HTTPURLResponse>,
                                          std::optional<URLError>)>;

    static URLSession& shared();

    // A session of its own (tests). Its worker threads start with its first load.
    URLSession();
    // Stops the worker threads. Loads still in flight are dropped without their completions: at
    // process exit nothing is left to receive them.
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    // A suspended task; nothing is sent before `resume()`. The session keeps a started task until
    // its completion has run, so the caller need not keep the returned pointer.
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, Completion completion);

    // Tasks of every session that were resumed and whose completion has not yet returned (or been
    // dropped). Waiting for it to reach 0 waits for the network without moving any clock.
    static std::size_t openTaskCount();

    // Certificates (PEM files) trusted in addition to the system's roots, for every session, from
    // the next load on. Verification is never turned off. Files that hold no readable certificate
    // add nothing. An empty list leaves the system's roots alone.
    static void setExtraTrustAnchorFiles(std::vector<std::string> pemPaths);
    // Replaces every load's time-out while set, without changing what the requests record.
    static void setTimeoutOverrideForTesting(std::optional<double> seconds);

private:
    std::shared_ptr<url_session_detail::SessionCore> core_;
};

}  // namespace platform
