#include "kestrova/core/ImageLoading.h"

#include <atomic>
#include <cmath>
#include <optional>

#include "kestrova/core/ImagePrefetch.h"
#include "kestrova/core/ImageSession.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URL.h"
#include "kestrova/platform/foundation/URLRequest.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/uikit/ImageDecodeQueue.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/platform/uikit/UIImageView.h"

namespace kestrova {

std::shared_ptr<platform::UIImage> ImageCache::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = images_.find(key);
    return it == images_.end() ? nullptr : it->second;
}

void ImageCache::setObject(std::shared_ptr<platform::UIImage> image, const std::string& key) {
    std::lock_guard lock(mutex_);
    if (image) {
        images_[key] = std::move(image);
    } else {
        images_.erase(key);
    }
}

void ImageCache::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    images_.erase(key);
}

void ImageCache::removeAllObjects() {
    std::lock_guard lock(mutex_);
    images_.clear();
}

ImageCache& imageCache() {
    static ImageCache* cache = new ImageCache();
    return *cache;
}

namespace {

const platform::UIColor kPlaceholderGrey{238.0 / 255.0, 238.0 / 255.0, 238.0 / 255.0, 0.8};

// What a download shares with its completion and its decoding, on other threads: whether it still
// counts. Neither holds the view.
struct LoadState {
    std::atomic<bool> wanted{true};
};

// The view's token for its download in flight, held by the view alone: a later call for the view
// replaces it, and letting the view go destroys it, both on the main thread. Either way the
// download is no longer wanted and is cancelled, which frees its connection at once (a download
// may otherwise hold one of the few connections to a logo server for its whole deadline).
struct ImageLoad {
    std::shared_ptr<LoadState> state = std::make_shared<LoadState>();
    std::shared_ptr<platform::URLSessionDataTask> task;
    ImageLoad();
    ~ImageLoad();
    ImageLoad(const ImageLoad&) = delete;
    ImageLoad& operator=(const ImageLoad&) = delete;
};

// Counts for tests: downloads whose end has not yet run on the main queue, and the tokens alive
// (the views with a download in flight; main thread only).
struct LoadCounts {
    std::atomic<std::size_t> unfinished{0};
    std::size_t tokens = 0;
};

LoadCounts& loadCounts() {
    static LoadCounts* counts = new LoadCounts();
    return *counts;
}

// A download counted as unfinished. Its end ends the count; so does letting go of the last step
// that could still bring the end about (the main queue's work dropped, as between two tests, or a
// queue stopped at exit), which would otherwise leave the download counted for ever. Every step on
// the way to the main queue holds it.
class Unfinished {
public:
    Unfinished() { ++loadCounts().unfinished; }
    ~Unfinished() { end(); }
    Unfinished(const Unfinished&) = delete;
    Unfinished& operator=(const Unfinished&) = delete;
    void end() {
        if (counted_.exchange(false)) --loadCounts().unfinished;
    }

private:
    std::atomic<bool> counted_{true};
};

ImageLoad::ImageLoad() {
    ++loadCounts().tokens;
}

ImageLoad::~ImageLoad() {
    state->wanted = false;
    if (task) task->cancel();  // nothing when it has ended already
    --loadCounts().tokens;
}

// The pixels a view shows its image in: its size at the screen's scale. A view not yet laid out
// (a tile's logo before its first layout) counts as the largest slot an image from the network
// fills: a gateway's tile on the card page, a third of the screen's width, square.
platform::CGSize slotPixels(const platform::UIImageView& view) {
    const platform::UIScreen& screen = platform::UIScreen::main();
    platform::CGSize points = view.bounds().size;
    if (!(points.width > 0 && points.height > 0)) {
        const double side = screen.bounds().width() / 3;
        points = {side, side};
    }
    return {std::ceil(points.width * screen.scale()), std::ceil(points.height * screen.scale())};
}

// Runs on the main queue with the image decoded off the main thread (none when the data is no
// image, one past the decoder's caps, or its decoding was dropped), or after the download
// failed or was cancelled.
void finish(Unfinished& unfinished, const std::weak_ptr<platform::UIImageView>& weakView,
            const std::shared_ptr<LoadState>& state, const std::string& urlString, bool useCache,
            std::shared_ptr<platform::UIImage> image, bool failed) {
    unfinished.end();
    if (!state->wanted.load()) return;  // a newer call for the view took over, or it is gone
    const std::shared_ptr<platform::UIImageView> view = weakView.lock();
    if (!view) return;
    view->setLoadToken(nullptr);

    if (failed) {
        view->setImage(nullptr);
        return;
    }
    if (!image) return;
    if (useCache) imageCache().setObject(image, urlString);
    view->setBackgroundColor(std::nullopt);
    view->setImage(std::move(image));
}

}  // namespace

void loadImage(const std::shared_ptr<platform::UIImageView>& imageView,
               const std::string& urlString, bool useCache) {
    if (!imageView) return;
    // This call supersedes any download still in flight for the view: its token goes, and with
    // it the download.
    imageView->setLoadToken(nullptr);

    imageView->setImage(nullptr);
    const platform::CGSize slot = slotPixels(*imageView);
    if (useCache) {
        // An image held for a smaller slot is downloaded again for this one.
        if (auto cached = imageCache().object(urlString); cached && cached->holdsEnoughFor(slot)) {
            imageView->setImage(std::move(cached));
            return;
        }
    }
    const ImageAddress address = readImageAddress(urlString);
    if (address.kind == ImageAddress::Kind::none) return;

    imageView->setBackgroundColor(kPlaceholderGrey);
    // Clear text is refused as the platform refuses it by default: the load fails at once; the
    // placeholder stays.
    if (address.kind == ImageAddress::Kind::clearText) return;

    auto load = std::make_shared<ImageLoad>();
    const std::shared_ptr<LoadState> state = load->state;
    imageView->setLoadToken(load);
    // What becomes of the bytes, from a download of the view's own or from a prefetch it joined
    // (on the session's thread, or on this one for bytes already here).
    auto received = [view = std::weak_ptr<platform::UIImageView>(imageView), state, urlString,
                     useCache, unfinished = std::make_shared<Unfinished>(),
                     slot](std::optional<platform::Data> data, bool failed) {
        if (!data) {
            platform::DispatchQueue::main().async(
                [view, state, urlString, useCache, unfinished, failed] {
                    finish(*unfinished, view, state, urlString, useCache, nullptr, failed);
                });
            return;
        }
        // Decoded by the one image decoder, never here: the session's thread serves every
        // exchange, and an image may take far longer to decode than an exchange to end.
        platform::ImageDecodeQueue::shared().decode(
            std::move(*data), slot, [state] { return state->wanted.load(); },
            [view, state, urlString, useCache,
             unfinished](std::shared_ptr<platform::UIImage> image) {
                finish(*unfinished, view, state, urlString, useCache, std::move(image), false);
            });
    };
    // Fetched already, or on its way: no request of the view's own.
    if (joinImagePrefetch(urlString, {[state] { return state->wanted.load(); }, received})) return;

    auto turn = std::make_shared<ImageTurn>();
    load->task = imageDownloadTask(*address.url, turn, std::move(received));
    turn->start(load->task);
}

std::size_t pendingImageLoadsForTesting() {
    return loadCounts().unfinished;
}

std::size_t trackedImageViewsForTesting() {
    return loadCounts().tokens;
}

}  // namespace kestrova
