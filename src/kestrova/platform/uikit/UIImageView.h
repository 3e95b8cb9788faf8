#pragma once
// Image views: show an image (or none). They take no touches by default. Made with an image, the
// view takes the image's size.

#include <memory>

#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/platform/uikit/UIView.h"

namespace kestrova::platform {

class UIImageView : public UIView {
public:
    UIImageView();
    explicit UIImageView(const CGRect& frame);
    explicit UIImageView(std::shared_ptr<UIImage> image);

    const std::shared_ptr<UIImage>& image() const { return image_; }
    virtual void setImage(std::shared_ptr<UIImage> image);
    const std::shared_ptr<UIImage>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<UIImage> image) {
        highlightedImage_ = std::move(image);
    }

    // Work under way for this view that is worth nothing without it (an image download): held
    // here alone, so that it ends when the view is let go or when another replaces it.
    void setLoadToken(std::shared_ptr<void> token) { loadToken_ = std::move(token); }
    const std::shared_ptr<void>& loadToken() const { return loadToken_; }

    // The image's size, or none without an image.
    CGSize intrinsicContentSize() const override;
    CGSize sizeThatFits(CGSize size) const override;
    std::string inspectableDetails() const override;

private:
    std::shared_ptr<UIImage> image_;
    std::shared_ptr<UIImage> highlightedImage_;
    std::shared_ptr<void> loadToken_;
};

}  // namespace kestrova::platform
