#pragma once
// Image download into an image view through the process-wide image cache.

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class UIImage;
class UIImageView;
}  // namespace platform

namespace kestrova {

// The process-wide cache of decoded images, keyed by the address text exactly as given. The
// library only adds to it.
class ImageCache {
public:
    std::shared_ptr<platform::UIImage> object(const std::string& key) const;
    void setObject(std::shared_ptr<platform::UIImage> image, const std::string& key);
    void removeObject(const std::string& key);
    void removeAllObjects();

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<platform::UIImage>> images_;
};

ImageCache& imageCache();

// `UIImageView.loadImage(urlString:useCache:)`. Clears the view's image; shows the cached image at
// once when `useCache` and the cache holds one; otherwise, for an http or https address, puts the
// grey placeholder behind the view and downloads the image, which arrives later on the main
// queue, decoded off the main thread (stored in the cache when `useCache`; the placeholder then
// goes). A transport error, data that is no image, or an image over the pixel budget
// (`Settings::maximumImagePixels`) leaves the view without image on the placeholder. Any other
// text leaves the view without image and without placeholder. Only the latest call for a view
// counts: an earlier download that finishes later changes nothing.
void loadImage(const std::shared_ptr<platform::UIImageView>& imageView, const std::string& urlString,
               bool useCache);

// Downloads started and not yet finished on the main queue (tests wait for them).
std::size_t pendingImageLoadsForTesting();
// Views that the bookkeeping remembers: only those with a download in flight.
std::size_t trackedImageViewsForTesting();

}  // namespace kestrova
