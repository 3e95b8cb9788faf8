#pragma once
// Images. `UIImage::named` reads image files from the resource folders (the library's resource
// folder once it has been added); `UIImage::fromData` decodes PNG, JPEG and GIF bytes through
// libpng, libjpeg-turbo and giflib (ImageDecoder.h), held at their own size or reduced to fit the
// pixels of the slot they are shown in. An image keeps its pixels (8-bit RGBA) as held; nothing is
// drawn. An absent image is a null pointer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/Data.h"
#include "kestrova/platform/uikit/Geometry.h"

namespace kestrova::platform {

class UIImage {
public:
    // `UIImage(named:)`: looks in each resource folder, in the order added, for "NAME" as given
    // when it has an extension, else "NAME.png", "NAME@2x.png", "NAME@3x.png", "NAME.jpg",
    // "NAME.jpeg", "NAME.gif"; a file that does not decode counts as missing. None for a name
    // that no folder holds (the empty name included). An image found is kept and handed out again
    // (images are immutable); the folders are taken to be read-only while the process runs.
    static std::shared_ptr<UIImage> named(const std::string& name);
    // The same look-up in one given folder only (a bundle of its own).
    static std::shared_ptr<UIImage> named(const std::string& name, const std::string& folder);
    // `UIImage(data:)`: none unless the bytes are a PNG, JPEG or GIF image that decodes (an HTML
    // error page, empty data and truncated images give none). With `fitting`, a box of pixels, an
    // image larger than the box is held reduced to fit it (its size stays its own).
    static std::shared_ptr<UIImage> fromData(const Data& data,
                                             std::optional<CGSize> fitting = std::nullopt);
    // An image of a given size without pixels, for tests and placeholders.
    static std::shared_ptr<UIImage> blank(CGSize size, const std::string& name = "");

    // Resource folders searched by `named`, in order.
    static void addResourceFolder(const std::string& folder);
    static void setResourceFolders(std::vector<std::string> folders);
    static std::vector<std::string> resourceFolders();

    // Size in points (pixels divided by `scale`).
    CGSize size() const { return size_; }
    double scale() const { return scale_; }
    // The name it was loaded by (empty for images made from data); kept for tests.
    const std::string& name() const { return name_; }
    // The file it was read from, if any.
    const std::string& path() const { return path_; }
    // "png", "jpeg", "gif", or "" for a blank image.
    const std::string& format() const { return format_; }

    // The pixels held (RGBA, 8 bits a sample, straight alpha, rows top down) and their size: the
    // image's own (its size times its scale), or less when it was reduced to fit its slot. A blank
    // image holds none and counts as held whole.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    CGSize pixelSize() const { return pixelSize_; }
    // Whether the pixels held are as many as a slot of `pixels` (a box of pixels) shows: held
    // whole, or reduced to that box or a larger one.
    bool holdsEnoughFor(CGSize pixels) const;

    UIImage(CGSize size, double scale, std::string name, std::string path, std::string format,
            CGSize pixelSize = {}, std::vector<std::uint8_t> pixels = {})
        : size_(size),
          scale_(scale),
          name_(std::move(name)),
          path_(std::move(path)),
          format_(std::move(format)),
          pixelSize_(pixels.empty() ? CGSize{size.width * scale, size.height * scale} : pixelSize),
          pixels_(std::move(pixels)) {}

private:
    CGSize size_;
    double scale_ = 1;
    std::string name_;
    std::string path_;
    std::string format_;
    CGSize pixelSize_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace kestrova::platform
