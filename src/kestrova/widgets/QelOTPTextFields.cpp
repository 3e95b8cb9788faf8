#include "kestrova/widgets/QelOTPTextFields.h"

#include "kestrova/platform/uikit/UIBezierPath.h"

namespace kestrova {

using platform::CGFloat;
using platform::CGPoint;

QelOTPTextFields::QelOTPTextFields() = default;

QelOTPTextFields::QelOTPTextFields(const platform::CGRect& frame) : UITextField(frame) {}

QelOTPTextFields::~QelOTPTextFields() = default;

void QelOTPTextFields::applyShape(QelOTPDisplayType type) {
    switch (type) {
        case QelOTPDisplayType::circular:
            layer()->cornerRadius = bounds().width() / 2;
            break;
        case QelOTPDisplayType::square:
            layer()->cornerRadius = 0;
            break;
        case QelOTPDisplayType::diamond:
            applyDiamondShape();
            break;
        case QelOTPDisplayType::underlinedBottom:
            applyUnderlineShape();
            break;
    }
    // Diamonds and underlines draw their outline with `shapeLayer`, not with the layer's border.
    if (type != QelOTPDisplayType::diamond && type != QelOTPDisplayType::underlinedBottom) {
        layer()->borderColor = borderColor;
        layer()->borderWidth = borderWidth;
    }
    setAutocorrectionType(platform::UITextAutocorrectionType::no);
    setTextAlignment(platform::NSTextAlignment::center);
}

void QelOTPTextFields::applyDiamondShape() {
    const CGFloat w = bounds().width();
    const CGFloat h = bounds().height();
    platform::UIBezierPath path;
    path.move(CGPoint{w / 2, 0});
    path.addLine(CGPoint{w, h / 2});
    path.addLine(CGPoint{w / 2, h});
    path.addLine(CGPoint{0, h / 2});
    path.close();

    // The mask keeps background, text and outline inside the diamond.
    auto mask = std::make_shared<platform::CAShapeLayer>();
    mask->path = path.cgPath();
    layer()->mask = mask;

    shapeLayer = std::make_shared<platform::CAShapeLayer>();
    shapeLayer->path = path.cgPath();
    shapeLayer->lineWidth = borderWidth;
    shapeLayer->fillColor = backgroundColor();
    shapeLayer->strokeColor = borderColor;
    layer()->addSublayer(shapeLayer);
}

void QelOTPTextFields::applyUnderlineShape() {
    const CGFloat w = bounds().width();
    const CGFloat h = bounds().height();
    platform::UIBezierPath path;
    path.move(CGPoint{0, h});
    path.addLine(CGPoint{w, h});
    path.close();

    shapeLayer = std::make_shared<platform::CAShapeLayer>();
    shapeLayer->path = path.cgPath();
    shapeLayer->lineWidth = borderWidth;
    shapeLayer->fillColor = backgroundColor();
    shapeLayer->strokeColor = borderColor;
    layer()->addSublayer(shapeLayer);
}

void QelOTPTextFields::deleteBackward() {
    // The platform asks the delegate only when there is something before the cursor (or a
    // selection) to delete; an empty box would otherwise never hear of a backspace. Asking again
    // after the platform did would take a second character (the entry view clears the box, moves
    // back, and the second request clears the box before it too).
    const platform::NSRange selection = selectedRange();
    const bool platformAsks =
        isFirstResponder() && isEnabled() && (selection.length > 0 || selection.location > 0);
    auto keep = weak_from_this().lock();
    UITextField::deleteBackward();
    if (platformAsks) return;
    if (auto* d = delegate()) (void)d->shouldChangeCharactersIn(*this, platform::NSRange{0, 0}, "");
}

}  // namespace kestrova
