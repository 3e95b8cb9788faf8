#include "kestrova/core/KeepWarm.h"

#include <algorithm>
#include <utility>

#include "kestrova/core/ImageLoading.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/Timer.h"
#include "kestrova/platform/foundation/URL.h"
#include "kestrova/platform/foundation/URLRequest.h"

namespace kestrova {

namespace {

// A HEAD of a logo is answered at once by any server; one that takes longer than this is not
// keeping the connection for us.
constexpr double kHeadTimeoutSeconds = 10;
// The shortest wait before a turn: a server whose keep-alive leaves less than this before the
// session's margin cannot be kept warm (the HEADs would go out back to back).
constexpr double kShortestWaitSeconds = 0.5;
// A turn this close to the connection's usable end lets it go: the HEAD must reach the session's
// thread (a few milliseconds) before that end, or it would open a connection of its own.
constexpr double kLateSeconds = 0.1;

}  // namespace

KeepWarm::Link KeepWarm::sharedSessionLink() {
    Link link;
    link.freshest = [](const std::string& address) {
        return platform::URLSession::shared().freshestKeptConnection(address);
    };
    link.fetched = [](const std::string& address) {
        return imageCache().object(address) != nullptr;
    };
    link.head = [](const std::string& address, std::function<void(bool)> done) {
        const auto url = platform::URL::make(address);
        if (!url) {
            done(false);
            return;
        }
        platform::URLRequest request(
            *url, platform::URLRequest::CachePolicy::useProtocolCachePolicy, kHeadTimeoutSeconds);
        request.httpMethod = "HEAD";
        request.timeoutIntervalForResource = kHeadTimeoutSeconds;
        auto task = platform::URLSession::shared().dataTask(
            std::move(request),
            [done = std::move(done)](std::optional<platform::Data>,
                                     std::optional<platform::HTTPURLResponse> response,
                                     std::optional<platform::URLError>) {
                const bool answered = response.has_value();
                platform::DispatchQueue::main().async([done, answered] { done(answered); });
            });
        task->resume();
    };
    return link;
}

KeepWarm::KeepWarm(std::string pagesAddress, std::vector<std::string> logos, Link link)
    : pagesAddress_(std::move(pagesAddress)),
      pagesOrigin_(platform::URLSession::originOf(pagesAddress_)),
      logos_(std::move(logos)),
      link_(std::move(link)) {}

KeepWarm::~KeepWarm() {
    *self_ = nullptr;
    if (timer_) timer_->invalidate();
}

void KeepWarm::setPagesAddress(const std::string& pagesAddress) {
    if (pagesAddress == pagesAddress_) return;
    auto origin = platform::URLSession::originOf(pagesAddress);
    pagesAddress_ = pagesAddress;
    if (origin == pagesOrigin_) return;
    pagesOrigin_ = std::move(origin);
    asked_.reset();
    // The turn that was due looked at the other server's connection.
    if (running_ && !headUnderWay_) schedule(0);
}

void KeepWarm::start() {
    if (over_ || running_) return;
    const double now = platform::RunLoop::main().now();
    if (!firstStart_) firstStart_ = now;
    running_ = true;
    if (!headUnderWay_) schedule(0);
}

void KeepWarm::stop() {
    running_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void KeepWarm::end() {
    over_ = true;
    stop();
}

void KeepWarm::schedule(double seconds) {
    if (timer_) timer_->invalidate();
    std::weak_ptr<KeepWarm*> weak = self_;
    timer_ =
        platform::Timer::scheduledTimer(std::max(0.0, seconds), false, [weak](platform::Timer&) {
            if (auto self = weak.lock(); self && *self) (*self)->turn();
        });
}

std::optional<std::string> KeepWarm::logoToAsk() {
    // The logo asked last, while it is still held; else the first held one of the pages' server
    // (an address is read only once it is held: a reply may name thousands).
    if (asked_ && link_.fetched(*asked_)) return asked_;
    asked_.reset();
    if (!pagesOrigin_) return std::nullopt;
    for (const std::string& logo : logos_) {
        if (link_.fetched(logo) && platform::URLSession::originOf(logo) == pagesOrigin_) {
            asked_ = logo;
            break;
        }
    }
    return asked_;
}

void KeepWarm::turn() {
    timer_.reset();
    if (!running_ || over_ || headUnderWay_) return;
    const double now = platform::RunLoop::main().now();
    const double left = *firstStart_ + kKeepWarmSeconds - now;
    if (left <= 0) {
        end();
        return;
    }
    const auto connection = link_.freshest(pagesAddress_);
    const auto logo = logoToAsk();
    if (!connection || !logo) {
        // Nothing kept there yet (the logos may still be loading): only the session's records
        // are read again.
        schedule(std::min(kLookAgainSeconds, left));
        return;
    }
    if (!connection->keepAliveSeconds) {
        // The server said nothing of its keep-alive: no HEAD on a guess. A later reply may say.
        schedule(std::min(kLookAgainSeconds, left));
        return;
    }
    // Past this the session sends nothing on the connection: a request would open another.
    const double usable =
        *connection->keepAliveSeconds - platform::URLSession::keptConnectionMarginSeconds;
    const double warmAt = usable - kLeadSeconds;
    if (warmAt < kShortestWaitSeconds) {
        // Kept too briefly to be kept warm.
        end();
        return;
    }
    if (connection->idleSeconds < warmAt) {
        // A request on it (0) or a recent reply: its time starts again from there.
        schedule(
            std::min(std::max(warmAt - connection->idleSeconds, kShortestWaitSeconds / 5), left));
        return;
    }
    if (connection->idleSeconds >= usable - kLateSeconds) {
        // Too late for this one: the HEAD would open a connection of its own. Another kept one
        // (a page's, a logo's) may come later.
        schedule(std::min(kLookAgainSeconds, left));
        return;
    }
    headUnderWay_ = true;
    ++heads_;
    std::weak_ptr<KeepWarm*> weak = self_;
    link_.head(*logo, [weak](bool answered) {
        auto self = weak.lock();
        if (!self || !*self) return;
        KeepWarm& warm = **self;
        warm.headUnderWay_ = false;
        if (!answered) {
            warm.end();
            return;
        }
        if (warm.running_) warm.schedule(0);
    });
}

}  // namespace kestrova
