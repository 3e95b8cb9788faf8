/*
 * Holds the image being shown and answers layout's size questions from it, so replacing the image
 * has to invalidate the intrinsic size.
 */
#include "kestrova/platform/uikit/UIImageView.h"

namespace kestrova::platform {

UIImageView::UIImageView() : UIImageView(CGRect{}) {}

UIImageView::UIImageView(const CGRect& frame) : UIView(frame) {
    setUserInteractionEnabled(false);
}

UIImageView::UIImageView(std::shared_ptr<UIImage> image) : UIImageView(CGRect{}) {
    if (image) setFrame({0, 0, image->size().width, image->size().height});
    // Moved last, because the frame above is read from the same pointer; a null image leaves the
    // zero frame.
    image_ = std::move(image);
}

void UIImageView::setImage(std::shared_ptr<UIImage> image) {
    image_ = std::move(image);
    invalidateIntrinsicContentSize();
}

CGSize UIImageView::intrinsicContentSize() const {
    if (!image_) return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
    return image_->size();
}

// The offered size is ignored once there is an image, and handed back unchanged without one.
CGSize UIImageView::sizeThatFits(CGSize size) const {
    if (!image_) return size;
    return image_->size();
}

std::string UIImageView::inspectableDetails() const {
    if (!image_) return "image=none";
    return "image=\"" + image_->name() + "\"";
}

}  // namespace kestrova::platform
