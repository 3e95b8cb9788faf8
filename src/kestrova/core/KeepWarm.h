#pragma once
// Keeps the connection to the gateway pages' server open while the customer may tap Pay.
//
// A server closes a kept connection idle for the time it announced (`Keep-Alive: timeout=`,
// Apache's 5 s). A Pay that comes after that opens a new connection and its TLS session first: two
// round trips more before the page, a second on a mobile network. So while the payment screen is
// up, just before the freshest kept connection to the pages' server would stop carrying requests
// (its announced time less the session's margin), a HEAD of a logo already fetched from that
// server goes out on it: a small request whose answer restarts the server's idle time. Nothing
// else is sent:
//
// - nothing when the server announced no keep-alive (its time is not guessed), when it keeps
//   connections too briefly for a request to make it in time, when no logo of that server was
//   fetched, or when no connection is kept there (none is opened for this);
// - one HEAD at a time, only on a connection that the session would still use (a late turn lets
//   the connection go rather than open a new one);
// - not past `kKeepWarmSeconds` from the first start, and never again after a HEAD fails;
// - only between `start()` and `stop()`: the owner stops it when the screen leaves or is covered,
//   when Pay is tapped, when the app goes to the background and when the session ends. A HEAD
//   under way at a stop ends on its own; a page's request that comes meanwhile waits for its
//   answer and takes its connection (the URL session's rule).
//
// The server warmed is that of the page Pay would open now: the owner names it again when the
// customer chooses another tile (`setPagesAddress`).
//
// Main thread; its turns run on the main run loop's timers.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/URLSession.h"

namespace kestrova::platform {
class Timer;
}

namespace kestrova {

// How long a payment screen keeps its connection warm, at most, from its first start: a
// customer who has not paid by then reads or waits, and pays one connection's set-up later.
inline constexpr double kKeepWarmSeconds = 180;

class KeepWarm {
public:
    // What it works through: the shared URL session and the image cache by default.
    struct Link {
        // The freshest kept connection to the origin of the address given.
        std::function<std::optional<platform::KeptConnection>(const std::string& address)> freshest;
        // Whether the logo at the address was fetched (its image is held).
        std::function<bool(const std::string& address)> fetched;
        // Sends a HEAD to the address; `done(true)` on the main thread once any reply came,
        // `done(false)` when none did.
        std::function<void(const std::string& address, std::function<void(bool)> done)> head;
    };
    static Link sharedSessionLink();

    // Warms the connection to `pagesAddress`'s server with a HEAD of the first of `logos` from
    // that server that was fetched.
    KeepWarm(std::string pagesAddress, std::vector<std::string> logos,
             Link link = sharedSessionLink());
    ~KeepWarm();
    KeepWarm(const KeepWarm&) = delete;
    KeepWarm& operator=(const KeepWarm&) = delete;

    // The page Pay would open now: from the next turn on (at once, for another server), its
    // server is the one warmed.
    void setPagesAddress(const std::string& pagesAddress);

    // Starts, or starts again after a stop, within its bound.
    void start();
    // Stops: no turn comes until the next start. A HEAD under way ends on its own.
    void stop();

    // HEADs sent so far (tests, the benchmark).
    int headsSent() const { return heads_; }

    // A turn comes this long before the connection would stop carrying requests: time for the
    // HEAD to reach the server at a mobile network's round trips, and for a busy main thread.
    static constexpr double kLeadSeconds = 0.5;
    // With nothing to warm yet (no connection, no logo fetched, a request on the connection), it
    // looks again after this; only the session's own records are read.
    static constexpr double kLookAgainSeconds = 1;

private:
    void turn();
    void schedule(double seconds);
    std::optional<std::string> logoToAsk();
    void end();

    std::string pagesAddress_;
    std::optional<std::string> pagesOrigin_;  // none when the address is none
    std::vector<std::string> logos_;
    std::optional<std::string> asked_;  // the logo found to ask for, while it is held
    Link link_;
    std::shared_ptr<platform::Timer> timer_;
    std::optional<double> firstStart_;  // on the run loop's clock
    bool running_ = false;
    bool over_ = false;  // its bound passed or a HEAD failed: it never starts again
    bool headUnderWay_ = false;
    int heads_ = 0;
    // Tells a HEAD's late answer whether this object is still there.
    std::shared_ptr<KeepWarm*> self_ = std::make_shared<KeepWarm*>(this);
};

}  // namespace kestrova
