#pragma once
// One box of the one-time-password entry: a text field that draws itself as a circle, a square, a
// diamond or an underline, keeps its own border colour and width, and reports every backspace to
// its text-field delegate, also when it is empty (the platform asks a delegate nothing then). The
// entry view (QelOTPViews.h) makes, styles, owns and listens to the boxes; a box knows nothing of
// the others or of the code.

#include <memory>

#include "kestrova/platform/uikit/CALayer.h"
#include "kestrova/platform/uikit/UITextField.h"

namespace kestrova {

// The shape of every box of an entry view (`QelOTPViews::DisplayType`). Compares by case.
enum class QelOTPDisplayType { circular, square, diamond, underlinedBottom };

class QelOTPTextFields : public platform::UITextField {
public:
    QelOTPTextFields();
    explicit QelOTPTextFields(const platform::CGRect& frame);
    ~QelOTPTextFields() override;

    // Border of circular and square boxes; stroke of the outline of diamond and underlined ones.
    platform::UIColor borderColor = platform::UIColor::black();
    // Border width of circular and square boxes; line width of the outline.
    platform::CGFloat borderWidth = 2;
    // The outline of a diamond or underlined box (the newest one, when shaped more than once);
    // none for the other shapes and before a shape is applied.
    std::shared_ptr<platform::CAShapeLayer> shapeLayer;

    // Styles the box from its bounds, background colour, `borderColor` and `borderWidth` as they
    // are now: call it once, after those are set. Later frame changes do not reshape the box.
    virtual void applyShape(QelOTPDisplayType type);
    // The outline builders `applyShape` uses (box coordinates, origin top left).
    virtual void applyDiamondShape();
    virtual void applyUnderlineShape();

    // The platform's backspace; when that had nothing to delete (an empty box, or the cursor at
    // the start), the delegate is then asked for a change of range (0, 0) to "", so that every
    // backspace reaches it exactly once.
    void deleteBackward() override;
};

}  // namespace kestrova
