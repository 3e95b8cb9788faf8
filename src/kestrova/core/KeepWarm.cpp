#include "kestrova/core/KeepWarm.h"

#include <algorithm>
#include <cctype>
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

std::optional<std::string> originText(const std::string& address) {
    const auto url = platform::URL::make(address);
    if (!url || url->host().empty()) return std::nullopt;
    std::string scheme = url->scheme(), host = url->host();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    int port = url->port().value_or(scheme == "https" ? 443 : scheme == "http" ? 80 : -1);
    if (port < 0) return std::nullopt;
    return scheme + "://" + host + ":" + std::to_string(port);
}

}  // namespace

bool sameOrigin(const std::string& a, const std::string& b) {
    const auto left = originText(a);
    return left && left == originText(b);
}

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
    : pagesAddress_(std::move(pagesAddress)), logos_(std::move(logos)), link_(std::move(link)) {}

KeepWarm::~KeepWarm() {
    *self_ = nullptr;
    if (timer_) timer_->invalidate();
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

std::optional<std::string> KeepWarm::logoToAsk() const {
    for (const std::string& logo : logos_) {
        if (sameOrigin(logo, pagesAddress_) && link_.fetched(logo)) return logo;
    }
    return std::nullopt;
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
