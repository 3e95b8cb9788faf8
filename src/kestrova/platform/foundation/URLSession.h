#pragma once
// The platform's shared URL session over libcurl: data tasks that load one request each over HTTP
// or HTTPS and hand (data?, response?, error?) to a completion on the session's own worker thread,
// never the main thread. The caller moves results to the main queue itself.
//
// - A reply with any HTTP status is data + response, never an error; an empty body is data ("").
// - Only http and https load; any other scheme, or no host, fails with `unsupportedURL`.
// - The session adds no header field of its own (no Accept, no Content-Type, no Expect).
// - TLS peers are always verified against the system's roots plus the extra trust anchors set with
//   setExtraTrustAnchorFiles. One TLS session cache is shared by all loads of a session, and its
//   connections are kept for the next load to the same server. Each session has connections of its
//   own (at most twelve to one server: a browser's six, and six for a client's images, which it
//   keeps to six at once): a load never waits for a connection of another session.
// - A request goes out at most once, unless it is a GET or a HEAD: a kept connection that dies
//   after the request went out and before any reply fails the load with `networkConnectionLost`;
//   a GET is sent again once on another connection, and its caller sees nothing of it. A kept
//   connection that the server has closed, or on which anything waits before the request goes
//   out, is not used; nor is one idle for about as long as its server announced it keeps one
//   (`Keep-Alive: timeout=`, less a margin for the way there), nor, for a request that goes out
//   once, one idle past 50 s when its server announced nothing. A request that skips such a
//   connection goes on another kept one when one is live, and on a new one otherwise.
// - A request to an origin where no kept connection is free, while a HEAD to that origin is out
//   on a kept connection (or about to go out), waits for that HEAD's answer and then goes on its
//   connection: the answer comes within a round trip, a new connection and its TLS take two. One
//   request waits for each HEAD; others go as they would. It waits `headWaitSeconds` at most
//   (a HEAD not answered by then is not answered as a HEAD is), and not at all once the HEAD has
//   gone out on a new connection or failed.
// - A redirect is followed only to the same scheme, host and port, and only for a GET or a HEAD;
//   any other fails the task with `redirectNotAllowed`, and nothing is sent there (a POST answered
//   with any redirect is neither sent again nor turned into a GET).
// - A reply's body is capped (setMaximumBodyBytes): past it the load stops and fails with
//   `dataLengthExceedsMaximum`.
// - A load fails with `timedOut` when it makes no progress for its request's time-out, and in any
//   case past its overall deadline (setTaskDeadline; by default twice the request's time-out), so
//   a server that drips bytes cannot hold it for ever.
// - Nothing is logged: not addresses, not bodies.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/Data.h"
#include "kestrova/platform/foundation/URLRequest.h"

namespace kestrova::platform {

struct HTTPURLResponse {
    int statusCode = 0;
    std::string url;  // the address that answered, after any redirect
    // Header fields of the final response, names as the server wrote them; repeated fields are
    // joined with ", ".
    std::map<std::string, std::string> headers;
    // A redirect reply that was not followed (setFollowsRedirects(false)): where its Location
    // leads, made absolute.
    std::optional<std::string> redirectURL;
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
        dataLengthExceedsMaximum,
        redirectNotAllowed,
        unknown
    };
    Code code = Code::unknown;
    std::string localizedDescription;
    // Why, for a developer's log, when more is known than the code: the certificate check that
    // failed for secureConnectionFailed (such as "unable to get local issuer certificate").
    // Fixed words, never a host, an address or anything the request carried.
    std::string detail{};
};

namespace url_session_detail {
struct TaskState;
class SessionCore;
}  // namespace url_session_detail

// How a session of its own is set up (part of the platform's `URLSessionConfiguration`).
struct URLSessionConfiguration {
    // The most a load may stay without progress, in seconds, whatever its request's time-out.
    std::optional<double> timeoutIntervalForRequest{};
    // The most a load may take from start to end, in seconds, whatever the task deadline.
    std::optional<double> timeoutIntervalForResource{};
};

// A kept connection as the session sees it (`URLSession::freshestKeptConnection`).
struct KeptConnection {
    // Since its last reply's head came; 0 while a request is on it.
    double idleSeconds = 0;
    // How long its server said it keeps an idle connection (`Keep-Alive: timeout=`); none when
    // it said nothing (or nothing yet).
    std::optional<double> keepAliveSeconds;
};

class URLSessionDataTask {
public:
    // Starts the load; later calls do nothing.
    void resume();
    // Stops the load: its completion runs once with `cancelled`, unless it has run already.
    void cancel();
    // Before `resume()`: false hands a redirect reply (3xx with its Location) to the completion as
    // it is, instead of following it (a caller that decides each hop itself, as the web view).
    void setFollowsRedirects(bool follows);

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

    // A session of its own, with connections of its own. Its worker threads start with its first
    // load. Time-outs in the configuration that are not positive finite numbers are ignored.
    URLSession();
    explicit URLSession(URLSessionConfiguration configuration);
    // Stops the worker threads. Loads still in flight are dropped without their completions: at
    // process exit nothing is left to receive them.
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    // A suspended task; nothing is sent before `resume()`. The session keeps a started task until
    // its completion has run, so the caller need not keep the returned pointer.
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, Completion completion);

    // Of this session's open connections that carried a request to the origin of `address`
    // (its scheme, host and port), the one idle for the shortest time; none when the session
    // keeps none there. A connection its server has closed, or with anything waiting on it, is
    // not counted. Any thread; it looks only at what the session already knows (no request).
    std::optional<KeptConnection> freshestKeptConnection(const std::string& address) const;
    // The origin of `address` as the session keys its connections: scheme and host in lower case
    // and the port made explicit ("https://example.com:443"); none when it is no address.
    static std::optional<std::string> originOf(const std::string& address);
    // A kept connection idle for its server's announced keep-alive less this carries no further
    // request: the request takes another connection (see above).
    static constexpr double keptConnectionMarginSeconds = 1;
    // The longest a request waits for a HEAD's answer to take its connection (see above): more
    // than a mobile network's round trip, less than a connection and its TLS at a slow one.
    static constexpr double headWaitSeconds = 1;

    // Tasks of every session that were resumed and whose completion has not yet returned (or been
    // dropped). Waiting for it to reach 0 waits for the network without moving any clock.
    static std::size_t openTaskCount();
    // Of those, the tasks other than the ones whose request is out on a connection from a local
    // port that `held` accepts: a test whose server reports the requests it holds on purpose
    // (their clients' ports) waits for the rest of the network only.
    static std::size_t openTaskCountBesides(const std::function<bool(int localPort)>& held);

    // Certificates (PEM files) trusted in addition to the system's roots, for every session, from
    // the next load on. Verification is never turned off. A file that cannot be read, holds no
    // certificate or holds a malformed block refuses the whole list: false, the reason in `error`
    // (when given), and the anchors in force stay. An empty list leaves the system's roots alone.
    static bool setExtraTrustAnchorFiles(std::vector<std::string> pemPaths,
                                         std::string* error = nullptr);
    // The largest reply body accepted, in bytes (default 8 MiB); 0 is refused (false).
    static constexpr std::size_t defaultMaximumBodyBytes = 8 * 1024 * 1024;
    static bool setMaximumBodyBytes(std::size_t bytes);
    static std::size_t maximumBodyBytes();
    // The most a load may take from start to end, in seconds; none: twice its request's
    // time-out (the default). A value it cannot keep is refused (false, why in `reason` when
    // given): one that is not a number, not positive or not finite, shorter than a millisecond or
    // longer than 1e9 s (ClockSeconds.h). Every time-out is counted on the clock saturating, so a
    // request's own time-out of any size is kept as "never" at worst.
    static bool setTaskDeadline(std::optional<double> seconds, std::string* reason = nullptr);
    static std::optional<double> taskDeadline();
    // Replaces every load's time-out while set, without changing what the requests record.
    static void setTimeoutOverrideForTesting(std::optional<double> seconds);
    // The clock (seconds, read from the session's threads) that the loads' time-outs and
    // deadlines and a kept connection's idle time are counted on while set, instead of the steady
    // clock: a test that moves its clock (and whose server counts its idle close and stalls on
    // it) sets the same one, so every side sees the same time. A load whose request the server
    // holds (`openTaskCountBesides`) is waited for again once its time-out has passed on it.
    static void setClockForTesting(std::function<double()> seconds);
    // Replaces `headWaitSeconds` while set (a test of what waits, on a loaded machine, or of the
    // bound itself).
    static void setHeadWaitOverrideForTesting(std::optional<double> seconds);

private:
    std::shared_ptr<url_session_detail::SessionCore> core_;
};

}  // namespace kestrova::platform
