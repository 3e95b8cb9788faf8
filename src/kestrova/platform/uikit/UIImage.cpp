#include "kestrova/platform/uikit/UIImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "kestrova/platform/foundation/AtomicFile.h"
#include "kestrova/platform/uikit/ImageDecoder.h"

namespace kestrova::platform {

namespace {

std::mutex& foldersMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& folders() {
    static std::vector<std::string> list;
    return list;
}

std::shared_ptr<UIImage> readAndDecode(const std::string& name,
                                       const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, double>> candidates;
    if (std::filesystem::path(name).has_extension()) {
        candidates.push_back({name, 1});
    } else {
        candidates = {{name + ".png", 1}, {name + "@2x.png", 2}, {name + "@3x.png", 3},
                      {name + ".jpg", 1}, {name + ".jpeg", 1},   {name + ".gif", 1}};
    }
    for (const auto& [file, scale] : candidates) {
        const std::string path = (folder / file).string();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        const FileReadResult read = readWholeFile(path);
        if (read.status != FileReadStatus::Ok) continue;
        auto decoded = decodeImage(read.bytes);
        if (!decoded) continue;
        double s = scale;
        if (file.find("@2x.") != std::string::npos) s = 2;
        if (file.find("@3x.") != std::string::npos) s = 3;
        return std::make_shared<UIImage>(CGSize{decoded->width / s, decoded->height / s}, s, name,
                                         path, decoded->format,
                                         CGSize{static_cast<CGFloat>(decoded->pixelWidth),
                                                static_cast<CGFloat>(decoded->pixelHeight)},
                                         std::move(decoded->pixels));
    }
    return nullptr;
}

// Named images, read and decoded once: the screens ask for the same few resource images every
// time they are built (a start asked about thirty times for fifteen of them), and reading and
// decoding them again took a fifth of a start's main-thread time. Keyed by folder and name; only
// images that were found are kept. Like the platform's own cache it treats the resource folders as
// a read-only bundle: a file changed while the process runs is not read again.
struct NamedCache {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<UIImage>> images;
};

NamedCache& namedCache() {
    static NamedCache cache;
    return cache;
}

std::shared_ptr<UIImage> load(const std::string& name, const std::filesystem::path& folder) {
    NamedCache& cache = namedCache();
    auto key = std::make_pair(folder.string(), name);
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.images.find(key); it != cache.images.end()) return it->second;
    }
    auto image = readAndDecode(name, folder);
    if (!image) return nullptr;
    std::lock_guard lock(cache.mutex);
    return cache.images.try_emplace(std::move(key), image).first->second;
}

}  // namespace

std::shared_ptr<UIImage> UIImage::named(const std::string& name) {
    if (name.empty()) return nullptr;
    for (const auto& folder : resourceFolders()) {
        if (auto image = load(name, folder)) return image;
    }
    return nullptr;
}

std::shared_ptr<UIImage> UIImage::named(const std::string& name, const std::string& folder) {
    if (name.empty() || folder.empty()) return nullptr;
    return load(name, folder);
}

namespace {

// A box of whole pixels: at least one each way, at most what the decoder could ever hold.
ImageBox boxOf(CGSize pixels) {
    const auto side = [](CGFloat value) {
        if (!(value >= 1)) return std::uint32_t{1};
        return static_cast<std::uint32_t>(std::min<CGFloat>(std::floor(value), maximumImageSide));
    };
    return {side(pixels.width), side(pixels.height)};
}

}  // namespace

std::shared_ptr<UIImage> UIImage::fromData(const Data& data, std::optional<CGSize> fitting) {
    std::optional<ImageBox> box;
    if (fitting) box = boxOf(*fitting);
    auto decoded = decodeImage(data, box);
    if (!decoded) return nullptr;
    return std::make_shared<UIImage>(
        CGSize{static_cast<CGFloat>(decoded->width), static_cast<CGFloat>(decoded->height)}, 1.0,
        std::string(), std::string(), decoded->format,
        CGSize{static_cast<CGFloat>(decoded->pixelWidth),
               static_cast<CGFloat>(decoded->pixelHeight)},
        std::move(decoded->pixels));
}

bool UIImage::holdsEnoughFor(CGSize pixels) const {
    const CGSize whole{size_.width * scale_, size_.height * scale_};
    if (pixelSize_.width >= whole.width && pixelSize_.height >= whole.height) return true;
    const ImageBox needed =
        fittedPixelSize(static_cast<std::uint32_t>(std::lround(whole.width)),
                        static_cast<std::uint32_t>(std::lround(whole.height)), boxOf(pixels));
    return pixelSize_.width >= needed.width && pixelSize_.height >= needed.height;
}

std::shared_ptr<UIImage> UIImage::blank(CGSize size, const std::string& name) {
    return std::make_shared<UIImage>(size, 1.0, name, std::string(), std::string());
}

void UIImage::addResourceFolder(const std::string& folder) {
    std::lock_guard lock(foldersMutex());
    if (std::find(folders().begin(), folders().end(), folder) == folders().end())
        folders().push_back(folder);
}

void UIImage::setResourceFolders(std::vector<std::string> list) {
    std::lock_guard lock(foldersMutex());
    folders() = std::move(list);
}

std::vector<std::string> UIImage::resourceFolders() {
    std::lock_guard lock(foldersMutex());
    return folders();
}

}  // namespace kestrova::platform
