#include "kestrova/core/ImageLoading.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "kestrova/core/ImageSession.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/foundation/URL.h"
#include "kestrova/platform/foundation/URLRequest.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/uikit/ImageDecodeQueue.h"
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

// What a download shares with its decoding on the decoder's thread: whether it still counts.
// `superseded` is set on the main thread when a newer call for the view takes over; the view
// itself is watched through a weak reference, as the decoder's thread must not hold it.
struct LoadTicket {
    std::atomic<bool> superseded{false};
    std::weak_ptr<platform::UIImageView> view;

    // The bookkeeping below holds one reference to the view while its download is in flight; when
    // no one else holds it, nothing can show the image any more.
    bool wanted() const { return !superseded.load() && view.use_count() > 1; }
};

// Main-thread bookkeeping of the downloads in flight. A pending download keeps its view alive
// here (not in the session's completion or the decoder, which end on other threads), so the view
// is only ever released on the main thread. A view with a download in flight remembers its latest
// one; a completion that is not the latest for its view is dropped. Both maps hold only what is in
// flight: a call that ends at once (a cache hit, an address that is not a web address) only
// forgets the view's earlier download, so every call costs the same whatever the number of views.
struct PendingLoads {
    struct Pending {
        std::shared_ptr<platform::UIImageView> view;
        std::string urlString;
        bool useCache = false;
        std::shared_ptr<LoadTicket> ticket;
    };
    std::uint64_t nextId = 0;
    std::unordered_map<std::uint64_t, Pending> pending;
    // By the view's address: safe, as a view in here is kept alive by its pending download.
    std::unordered_map<const platform::UIImageView*, std::uint64_t> latest;

    bool isLatest(const platform::UIImageView* view, std::uint64_t id) const {
        auto it = latest.find(view);
        return it != latest.end() && it->second == id;
    }

    // A new call for the view takes over from its download in flight, if any: that download's
    // result will be dropped, and its decoding is not worth starting.
    void supersede(const platform::UIImageView* view) {
        auto it = latest.find(view);
        if (it == latest.end()) return;
        if (auto p = pending.find(it->second); p != pending.end())
            p->second.ticket->superseded = true;
        latest.erase(it);
    }
};

PendingLoads& pendingLoads() {
    static PendingLoads* loads = new PendingLoads();
    return *loads;
}

std::string schemeOf(const platform::URL& url) {
    return url.host().empty() ? std::string() : platform::lowercased(url.scheme());
}

// Runs on the main queue with the image decoded off the main thread (none when the data is no
// image, one over the decoder's budgets, or its decoding was dropped).
void finish(std::uint64_t id, std::shared_ptr<platform::UIImage> image, bool failed) {
    auto& loads = pendingLoads();
    auto it = loads.pending.find(id);
    if (it == loads.pending.end()) return;
    PendingLoads::Pending done = std::move(it->second);
    loads.pending.erase(it);
    if (!loads.isLatest(done.view.get(), id)) return;  // a newer request for this view took over
    loads.latest.erase(done.view.get());

    if (failed) {
        done.view->setImage(nullptr);
        return;
    }
    if (!image) return;
    if (done.useCache) imageCache().setObject(image, done.urlString);
    done.view->setBackgroundColor(std::nullopt);
    done.view->setImage(std::move(image));
}

}  // namespace

void loadImage(const std::shared_ptr<platform::UIImageView>& imageView,
               const std::string& urlString, bool useCache) {
    if (!imageView) return;
    auto& loads = pendingLoads();
    // This call supersedes any download still in flight for the view.
    loads.supersede(imageView.get());

    imageView->setImage(nullptr);
    if (useCache) {
        if (auto cached = imageCache().object(urlString)) {
            imageView->setImage(std::move(cached));
            return;
        }
    }
    const std::optional<platform::URL> url = platform::URL::make(urlString);
    const std::string scheme = url ? schemeOf(*url) : std::string();
    if (scheme != "http" && scheme != "https") return;

    imageView->setBackgroundColor(kPlaceholderGrey);
    // Clear text is refused as the platform refuses it by default: anyone on the path could
    // choose the bytes the decoder reads. The load fails at once; the placeholder stays.
    if (scheme == "http") return;

    const std::uint64_t id = ++loads.nextId;
    auto ticket = std::make_shared<LoadTicket>();
    ticket->view = imageView;
    loads.latest[imageView.get()] = id;
    loads.pending[id] = PendingLoads::Pending{imageView, urlString, useCache, ticket};

    auto task = imageSession().dataTask(
        platform::URLRequest(*url),
        [id, ticket](std::optional<platform::Data> data, std::optional<platform::HTTPURLResponse>,
                     std::optional<platform::URLError> error) {
            if (error || !data) {
                const bool failed = error.has_value();
                platform::DispatchQueue::main().async(
                    [id, failed] { finish(id, nullptr, failed); });
                return;
            }
            // Decoded by the one image decoder, never here: the session's thread serves every
            // exchange, and an image may take far longer to decode than an exchange to end.
            platform::ImageDecodeQueue::shared().decode(
                std::move(*data), [ticket] { return ticket->wanted(); },
                [id](std::shared_ptr<platform::UIImage> image) {
                    finish(id, std::move(image), false);
                });
        });
    task->resume();
}

std::size_t pendingImageLoadsForTesting() {
    return pendingLoads().pending.size();
}

std::size_t trackedImageViewsForTesting() {
    return pendingLoads().latest.size();
}

}  // namespace kestrova
