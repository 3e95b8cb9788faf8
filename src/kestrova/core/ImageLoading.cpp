#include "kestrova/core/ImageLoading.h"

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "kestrova/core/ImageSession.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLRequest.h"
#include "platform/foundation/URLSession.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"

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

// Main-thread bookkeeping of the downloads in flight. A pending download keeps its view alive
// here (not in the session's completion, which ends on a worker thread), so the view is only
// ever released on the main thread. A view with a download in flight remembers its latest one; a
// completion that is not the latest for its view is dropped. Both maps hold only what is in
// flight: a call that ends at once (a cache hit, an address that is not a web address) only
// forgets the view's earlier download, so every call costs the same whatever the number of views.
struct PendingLoads {
    struct Pending {
        std::shared_ptr<platform::UIImageView> view;
        std::string urlString;
        bool useCache = false;
    };
    std::uint64_t nextId = 0;
    std::unordered_map<std::uint64_t, Pending> pending;
    // By the view's address: safe, as a view in here is kept alive by its pending download.
    std::unordered_map<const platform::UIImageView*, std::uint64_t> latest;

    bool isLatest(const platform::UIImageView* view, std::uint64_t id) const {
        auto it = latest.find(view);
        return it != latest.end() && it->second == id;
    }
};

PendingLoads& pendingLoads() {
    static PendingLoads* loads = new PendingLoads();
    return *loads;
}

bool isWebAddress(const platform::URL& url) {
    const std::string scheme = platform::lowercased(url.scheme());
    return (scheme == "http" || scheme == "https") && !url.host().empty();
}

// Runs on the main queue with the image decoded where the download ended (none when the data is
// no image, or one over the pixel budget).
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

void loadImage(const std::shared_ptr<platform::UIImageView>& imageView, const std::string& urlString,
               bool useCache) {
    if (!imageView) return;
    auto& loads = pendingLoads();
    // This call supersedes any download still in flight for the view.
    loads.latest.erase(imageView.get());

    imageView->setImage(nullptr);
    if (useCache) {
        if (auto cached = imageCache().object(urlString)) {
            imageView->setImage(std::move(cached));
            return;
        }
    }
    const std::optional<platform::URL> url = platform::URL::make(urlString);
    if (!url || !isWebAddress(*url)) return;

    imageView->setBackgroundColor(kPlaceholderGrey);
    const std::uint64_t id = ++loads.nextId;
    loads.latest[imageView.get()] = id;
    loads.pending[id] = PendingLoads::Pending{imageView, urlString, useCache};

    auto task = imageSession().dataTask(
        platform::URLRequest(*url),
        [id](std::optional<platform::Data> data, std::optional<platform::HTTPURLResponse>,
             std::optional<platform::URLError> error) {
            // Decoded here, on the session's thread, so that the main thread never waits for it;
            // only the finished image goes to the main queue.
            const bool failed = error.has_value();
            std::shared_ptr<platform::UIImage> image;
            if (!failed && data) image = platform::UIImage::fromData(*data);
            platform::DispatchQueue::main().async([id, image = std::move(image), failed]() mutable {
                finish(id, std::move(image), failed);
            });
        });
    task->resume();
}

std::size_t pendingImageLoadsForTesting() { return pendingLoads().pending.size(); }

std::size_t trackedImageViewsForTesting() { return pendingLoads().latest.size(); }

}  // namespace kestrova
