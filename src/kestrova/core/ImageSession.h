#pragma once
// How images (logos, banners, offer pictures) load: through the platform's shared URL session, the
// one the library's exchanges and pages use, so that a server's kept connection and its TLS
// session serve whatever goes to it next (a gateway's page after its logos).
//
// The exchanges never wait behind an image for a connection: at most six images load at once
// (the rest wait their turn, in order), and the session opens six more connections to a server
// than that. And an image gives up sooner than an exchange: one that makes no progress for 10
// seconds, or is not whole after 20, fails (the view keeps its placeholder), where an exchange
// waits 60 and 120.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kestrova/platform/foundation/Data.h"
#include "kestrova/platform/foundation/URL.h"
#include "kestrova/platform/foundation/URLRequest.h"

namespace kestrova::platform {
class URLSessionDataTask;
}

namespace kestrova {

inline constexpr double kImageLoadIdleSeconds = 10;
inline constexpr double kImageLoadDeadlineSeconds = 20;
inline constexpr std::size_t kImageLoadsAtOnce = 6;

// What an image's address text allows: an https address is downloaded; clear text (an http
// address) is refused as the platform refuses it, without a request, since anyone on the path
// could choose the bytes the decoder reads; any other text is no image address at all.
struct ImageAddress {
    enum class Kind { none, clearText, https };
    Kind kind = Kind::none;
    std::optional<platform::URL> url;  // for clear text and https
};
ImageAddress readImageAddress(const std::string& text);

// A request for an image at `url`, with the images' bounds.
platform::URLRequest imageRequest(platform::URL url);

// An image download's turn: its task starts when fewer than `kImageLoadsAtOnce` others run, and
// its end (whatever ends it, a cancellation before its start included) lets the next one start.
class ImageTurn : public std::enable_shared_from_this<ImageTurn> {
public:
    // Starts `task` now or when its turn comes; its completion must call `end`.
    void start(std::shared_ptr<platform::URLSessionDataTask> task);
    // From the task's completion (any thread); later calls do nothing.
    void end();

    // Downloads running and waiting (tests).
    static std::size_t runningForTesting();
    static std::size_t waitingForTesting();

private:
    std::shared_ptr<platform::URLSessionDataTask> task_;  // until its end
    bool running_ = false;
    bool over_ = false;
};

// The download of an image at `url` on the shared session, in `turn` (started by the caller with
// `turn->start(task)`): its completion ends the turn, then hands `done` the bytes, or none and
// whether the download failed.
std::shared_ptr<platform::URLSessionDataTask> imageDownloadTask(
    platform::URL url, std::shared_ptr<ImageTurn> turn,
    std::function<void(std::optional<platform::Data> bytes, bool failed)> done);

}  // namespace kestrova
