/*
 * Looks up an image's compiled-in bytes by name, decodes them on first request and keeps the
 * result for later ones. The cache and the list of reported failures are shared by the whole
 * process behind one mutex.
 */
#include "kestrova/core/BundledImages.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "kestrova/platform/uikit/UIImage.h"

namespace kestrova {

namespace {

struct Decoded {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<platform::UIImage>, std::less<>> images;
    std::set<std::string, std::less<>> reported;  // names already said to be missing
};

Decoded& decoded() {
    static Decoded state;
    return state;
}

std::shared_ptr<platform::UIImage> decode(const std::string& name, std::string_view bytes) {
    auto image = platform::UIImage::fromData(platform::Data(bytes));
    if (!image) return nullptr;
    // Known by its name, as an image loaded by name is.
    return std::make_shared<platform::UIImage>(image->size(), image->scale(), name, std::string(),
                                               image->format());
}

}  // namespace

std::shared_ptr<platform::UIImage> bundledImage(const std::string& name) {
    if (name.empty()) return nullptr;
    Decoded& state = decoded();
    // Held through decoding as well, so two threads asking for the same name cannot both decode
    // it.
    std::lock_guard lock(state.mutex);
    if (auto it = state.images.find(name); it != state.images.end()) return it->second;
    const auto bytes = bundledImageBytes(name);
    auto image = bytes ? decode(name, *bytes) : nullptr;
    if (image) {
        state.images.emplace(name, image);
    } else if (state.reported.insert(name).second) {
        // Reached just on a name's first failure, when insert() really adds it. Failures are not
        // cached: later requests try again, silently.
        std::fprintf(stderr, "Kestrova: the library's image \"%s\" %s; the screen shows none\n",
                     name.c_str(), bytes ? "does not decode" : "is not among its images");
    }
    return image;
}

}  // namespace kestrova
