#pragma once
// Image download into an image view through the process-wide image cache.

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kestrova::platform {
class UIImage;
class UIImageView;
}  // namespace kestrova::platform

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
// once when `useCache` and the cache holds one (held for a slot at least as large as the view's);
// otherwise, for an http or https address, puts the grey placeholder behind the view. An https
// image is downloaded and decoded by the one image decoder
// (kestrova/platform/uikit/ImageDecodeQueue.h), never on the main thread or the network's, and
// held at the size of the view's slot: the view's size at the screen's scale, or before the view
// has a size the largest slot (a third of the screen's width, square); it arrives later on the
// main queue (stored in the cache when `useCache`; the placeholder then goes). An http address is
// refused as the platform refuses clear text, without a request. An address that a prefetch holds
// or downloads (kestrova/core/ImagePrefetch.h) sends no request: the view decodes its bytes, or
// joins its download. That, a transport error, data that
// is no image, or an image over the decoder's caps (larger than the screens' slots need:
// kestrova/platform/uikit/ImageDecoder.h) leaves the view without image on the placeholder. Any
// other text leaves the view without image and without placeholder. Only the latest call for a view
// counts: a later call, or letting the view go, cancels the view's download in flight (its
// connection is freed at once); one that ends all the same changes nothing and is not decoded (its
// image goes to no view and no cache). The download holds no reference to the view, which is only
// ever let go where its owner lets it go.
void loadImage(const std::shared_ptr<platform::UIImageView>& imageView,
               const std::string& urlString, bool useCache);

// Downloads started whose end has neither run on the main queue nor been dropped on its way there
// (tests wait for them).
std::size_t pendingImageLoadsForTesting();
// Views with a download in flight (each holds one token for it).
std::size_t trackedImageViewsForTesting();

}  // namespace kestrova
